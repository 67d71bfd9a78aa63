#pragma once

#include "viewer/picturecache.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// The viewer's decoding, off the interface thread. The picture the user is
// on and, once it is shown, the ones the user may step to next (preloads)
// are decoded by threads of their own, in the decoder helpers; each result
// comes back to the interface thread as a queued call and is used only
// where it is still wanted:
//
// - ready or failed is emitted for the picture the user is on alone; a
//   decode that ends after the user has stepped past its picture neither
//   shows nor alerts (it may be kept as a neighbour);
// - at most one decode for the picture to show runs at a time, so a held
//   key leaves no backlog: a step while one runs waits for it, then the
//   picture the user is on by then is decoded. Only a decode that has run
//   longer than `patience` (a file that hangs its helper) is left to finish
//   alone while the next one starts, and one such at a time;
// - preloads run one at a time, and only while no picture to show is
//   waiting; the helpers take them after the picture to show and before
//   thumbnails;
// - PictureCache keeps the pictures of the current neighbourhood.
//
// The decoding threads hold nothing but their request and hand their result
// to the loader, which lives as long as the program, so nothing waits for
// them, not even the program's exit. Interface thread only.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    enum class Purpose { Show, Preload };

    // Decodes the file at path fitted to screen (device pixels), as
    // decodeForScreen does; a null picture when it cannot. Runs on a
    // decoding thread, several at once.
    using Decoder = std::function<QImage(const QByteArray& path, QSize screen, bool isjpeg, Purpose purpose)>;

    struct Target {
        PictureCache::Key key;
        QSize logicalScreen; // the screen of key.screen, in logical pixels
        bool isjpeg = false; // the type filter's verdict on the name
    };

    static PictureLoader& instance();

    // The user is now on target; neighbours are the pictures to preload once
    // it is shown, in order. A picture kept for target is handed out at once
    // (ready is emitted before this returns); otherwise it is decoded.
    void show(const Target& target, const std::vector<Target>& neighbours);

    // The viewer closed: nothing is wanted or kept any more. Decodes still
    // running end unseen.
    void clear();

    // A picture is wanted or a decode is running.
    bool busy() const { return m_wanted.has_value() || !m_jobs.empty(); }

    // The pictures kept, in bytes (the one on show is among them).
    qint64 keptBytes() const { return m_cache.bytes(); }
    int kept() const { return m_cache.size(); }
    bool keeps(const QImage& picture) const { return m_cache.holds(picture); }

    // Replaces the decoder (tests); an empty one brings back decodeInHelpers.
    void setDecoder(Decoder decoder);
    static QImage decodeInHelpers(const QByteArray& path, QSize screen, bool isjpeg, Purpose purpose);

    // How long a decode for the picture to show may run before the next one
    // starts beside it.
    void setPatience(int milliseconds) { m_patience = milliseconds; }

Q_SIGNALS:
    // The picture for the target the user is on, fitted to its screen, with
    // that screen's device pixel ratio set.
    void ready(const PictureLoader::Target& target, const QImage& picture);
    // The target the user is on cannot be decoded.
    void failed(const PictureLoader::Target& target);

private:
    PictureLoader();

    struct Job {
        quint64 id = 0;
        Target target;
        Purpose purpose = Purpose::Show;
        quint64 request = 0; // the show() it began under
        QElapsedTimer running;
        bool abandoned = false;
    };

    void start(const Target& target, Purpose purpose);
    void finished(quint64 id, const std::optional<FileIdentity>& identity, const QImage& picture);
    void pump();
    void startShowing();
    void startPreloading();
    bool decoding(const PictureCache::Key& key) const;
    std::vector<PictureCache::Key> neighbourhood() const;

    Decoder m_decoder;
    PictureCache m_cache;
    std::optional<Target> m_wanted; // the target the user is on, not yet shown
    std::optional<Target> m_shown;
    std::vector<Target> m_neighbours;
    // Neighbours decoded ahead since the user came to this picture, so one
    // that gives no picture is not tried again and again.
    std::vector<PictureCache::Key> m_preloaded;
    std::vector<Job> m_jobs;
    quint64 m_lastJob = 0;
    quint64 m_request = 0;
    int m_patience = 1000;
    QTimer m_patienceTimer;
};
