#pragma once

#include "viewer/fileidentity.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <vector>

// The viewer's fitted pictures: the one the user is on and those it may
// show next, at most four. Each keeps the identity its file had when its
// decoding began, and is handed out only while the file still has it, so a
// file replaced or rewritten since is decoded again. Interface thread only.
class PictureCache {
public:
    static constexpr int capacity = 4;

    // A picture fitted for one screen: the file and the screen's size in
    // device pixels, with the device pixels per logical pixel it is shown at.
    struct Key {
        QByteArray path;
        QSize screen;
        qreal ratio = 1;
        bool operator==(const Key&) const = default;
    };

    // The kept picture for key while its file is unchanged (one stat); a
    // picture whose file changed is dropped. Null when there is none.
    QImage find(const Key& key);

    // Keeps the picture in place of any other for its key; when the cache is
    // full, the picture kept longest goes.
    void insert(const Key& key, const FileIdentity& identity, const QImage& picture);

    // Drops every picture whose key is not among keys.
    void keepOnly(const std::vector<Key>& keys);
    void remove(const Key& key);
    void clear() { m_entries.clear(); }

    int size() const { return int(m_entries.size()); }
    // Whether picture (the same pixels, not a copy) is kept.
    bool holds(const QImage& picture) const;
    // The pixels kept, in bytes.
    qint64 bytes() const;

private:
    struct Entry {
        Key key;
        FileIdentity identity;
        QImage picture;
    };
    std::vector<Entry> m_entries; // the oldest first
};
