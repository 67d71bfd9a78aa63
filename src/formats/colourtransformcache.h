#pragma once

#include "formats/colourtransform.h"

#include <QByteArray>
#include <QHash>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

// The process's colour transforms, one per distinct description (profile
// bytes or gamma and chromaticities, model, CMYK convention) and depth, so a
// thousand photographs with the same profile build one transform. Any
// thread: the table is guarded by a mutex held only to find or add an
// entry; a transform is built outside it, once, by the first thread that
// needs it, while other threads wanting the same one wait for it and those
// wanting others go on.
class ColourTransformCache {
public:
    // The process's one cache.
    static ColourTransformCache& instance();

    explicit ColourTransformCache(int capacity = 32);

    // Never null.
    std::shared_ptr<const ColourTransform> find(const ColourDescription& colour, ColourTransform::Depth depth);

    // How many transforms were built: tests and benchmarks see the cache work.
    int builds() const;

private:
    struct Entry {
        std::once_flag built;
        std::shared_ptr<const ColourTransform> transform;
    };

    // The profile is held as the reader's own bytes (shared, not copied);
    // the rest of what build() reads is packed into settings.
    struct Key {
        QByteArray profile;
        QByteArray settings;
        bool operator==(const Key& other) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.profile, key.settings); }

    static Key keyOf(const ColourDescription& colour, ColourTransform::Depth depth);

    // A folder of files each with a different profile (a hostile one, or a
    // scanner's calibration per file) must not grow the process without
    // end: past the capacity the oldest entry goes; a thread still using
    // its transform keeps it alive.
    const int m_capacity;
    mutable std::mutex m_mutex;
    QHash<Key, std::shared_ptr<Entry>> m_entries;
    std::deque<Key> m_order; // keys, oldest first
    std::atomic<int> m_builds = 0;
};
