#pragma once

#include "decoder/decoderprocess.h"
#include "decoder/decoderprotocol.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ProcessKeeper;

// Decodes picture files in a small pool of persistent lumigrid-decoder
// helper processes, so that no file can crash, hang or exhaust the program.
// Each helper runs in a bubblewrap sandbox where /usr/bin/bwrap works (no
// network, no host sockets, the file system read-only), as a plain process
// otherwise, always with an address-space limit. A helper that crashes, runs
// out of memory, exceeds the time limit or answers out of bounds is killed;
// that file gives no picture and the next request gets a fresh helper.
//
// Thread-safe: any number of threads may call thumbnail() and
// viewerPicture() at once, so call from worker threads. A helper takes a
// second request while it decodes one, so it goes straight on to the next
// file instead of waiting for its caller to come back with one; callers
// beyond that wait for a place, and a waiting caller goes ahead of every
// caller of a lower priority that could take the same place: the picture
// the viewer shows, then the viewer's preloads, then thumbnails.
class DecoderPool {
public:
    enum class Sandbox {
        WhenAvailable, // bubblewrap when it starts, else plain processes
        Required, // bubblewrap or nothing (Unavailable)
        Off, // plain processes
    };

    struct Options {
        QString program; // the helper; empty: lumigrid-decoder beside the running program (or in the build tree)
        int helpers = 0; // 0: one per core
        std::int64_t memoryLimit = 2LL << 30; // address space of each helper in bytes; 0: none
        std::chrono::milliseconds timeLimit { 10000 }; // per thumbnail, from request to answer
        // Per viewer picture: the viewer decodes while the window goes on,
        // and a 200-megapixel TIFF may take a while to shrink.
        std::chrono::milliseconds viewerTimeLimit { 60000 };
        Sandbox sandbox = Sandbox::WhenAvailable;
        QString bwrap = QStringLiteral("/usr/bin/bwrap");
    };

    enum class Outcome {
        Picture,
        NoPicture, // the helper found no picture in the file
        Failed, // the helper crashed, ran out of time or memory, or answered out of bounds
        Unavailable, // no helper could be started (not installed, sandbox refused)
    };

    // Which waiting caller a freed place goes to first.
    enum class Priority {
        Thumbnail,
        Preload, // a picture the viewer may show next
        Viewer, // the picture the viewer is to show now
    };

    struct Result {
        Outcome outcome = Outcome::NoPicture;
        QString sizeText; // a thumbnail's full picture size, "1600 x 1200"
        QImage picture; // set for Picture only
    };

    explicit DecoderPool(Options options);
    DecoderPool();
    ~DecoderPool(); // ends every helper; no call may still be running
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // A 100 x 100 thumbnail and the full picture's size text, decoded as
    // thumbnail making does in-process.
    Result thumbnail(const ThumbnailRequest& request);

    // The picture shrunk to fit request.screen, as the viewer decodes it
    // in-process; no size text. Priority Viewer or Preload.
    Result viewerPicture(const ViewerRequest& request, Priority priority = Priority::Viewer);

    // Requests a helper holds at once: the one it decodes and the next.
    static constexpr int requestsPerHelper = 2;

    // How many callers at once keep every helper busy.
    int fullLoad() const { return int(m_slots.size()) * requestsPerHelper; }

    // Whether helpers run inside bubblewrap; known once one has started.
    bool sandboxed() const;

    // Helpers started so far, restarts included.
    int started() const;

    // The program's own pool, with the default options, made on first use.
    // It is never destroyed: a viewer decode left running when the program
    // ends may still be waiting in it (its helpers die with the program).
    static DecoderPool& instance();

private:
    // One helper and the requests it holds. A request is answered in the
    // order it was sent; a caller reads its answer when every earlier one
    // has been read. Guarded by m_mutex, except the process itself, which
    // only the caller that is sending or receiving touches.
    struct Slot {
        DecoderProcess process;
        int queued = 0; // callers holding a place, answered or not yet sent included
        bool viewerQueued = false; // one of them is a viewer request (its pixels fill the shared area)
        bool starting = false; // a caller is starting the helper and sending its first request
        std::uint64_t sent = 0; // requests sent to this process
        std::uint64_t answered = 0; // answers read from it
        std::uint64_t life = 0; // counts the processes stopped; a request sent to an earlier one is lost
        std::condition_variable turn; // an answer was read, or the process stopped
    };
    struct Ticket {
        Slot* slot = nullptr;
        std::uint64_t number = 0;
        std::uint64_t life = 0;
    };
    enum class Sent { Yes, Lost, Unavailable };

    static constexpr int priorities = 3;

    Result run(
        DecoderProtocol::FrameKind kind, const QByteArray& payload, QSize maxPicture, bool exact, Priority priority);
    Slot* pick(Priority priority, bool viewer, bool alone) const;
    Slot* freePlace(bool viewer, bool alone) const;
    Sent send(DecoderProtocol::FrameKind kind, const QByteArray& payload, Priority priority, bool alone,
        std::chrono::milliseconds timeLimit, Ticket& ticket);
    void leave(Slot& slot, bool viewer);
    bool ensureStarted(DecoderProcess& helper);

    Options m_options;
    std::unique_ptr<ProcessKeeper> m_keeper;
    std::vector<std::unique_ptr<Slot>> m_slots;

    mutable std::mutex m_mutex;
    std::condition_variable m_placeFreed;
    int m_waiting[priorities] = {}; // callers waiting for a place, by priority
    int m_started = 0;
    enum class SandboxState { Untried, Works, Broken } m_sandboxState = SandboxState::Untried;
};
