/*
 * Hands out one shared ColourTransform per distinct key, built at most once per entry. find()
 * holds the mutex only to look up or insert an entry and evict the oldest past capacity, then
 * builds under the entry's once_flag outside the lock; keyOf reduces a description to what build()
 * reads.
 */
#include "formats/colourtransformcache.h"

#include <QDataStream>
#include <QIODevice>

ColourTransformCache& ColourTransformCache::instance()
{
    static ColourTransformCache cache;
    return cache;
}

ColourTransformCache::ColourTransformCache(int capacity)
    : m_capacity(std::max(1, capacity))
{
}

std::shared_ptr<const ColourTransform> ColourTransformCache::find(
    const ColourDescription& colour, ColourTransform::Depth depth)
{
    const Key key = keyOf(colour, depth);
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard lock(m_mutex);
        entry = m_entries.value(key);
        if (!entry) {
            entry = std::make_shared<Entry>();
            m_entries.insert(key, entry);
            m_order.push_back(key);
            if (int(m_order.size()) > m_capacity) {
                // Eviction drops only the table's reference; the local entry keeps this call's
                // transform alive.
                m_entries.remove(m_order.front());
                m_order.pop_front();
            }
        }
    }
    // If build() throws, the flag stays unset and the next caller tries again.
    std::call_once(entry->built, [&] {
        entry->transform = ColourTransform::build(colour, depth);
        ++m_builds;
    });
    return entry->transform;
}

int ColourTransformCache::builds() const { return m_builds; }

// Everything build() reads, and nothing else, so descriptions that build the
// same transform share it.
ColourTransformCache::Key ColourTransformCache::keyOf(const ColourDescription& colour, ColourTransform::Depth depth)
{
    using Model = ColourDescription::Model;
    Key key;
    QDataStream settings(&key.settings, QIODevice::WriteOnly);
    settings << qint8(depth) << qint8(colour.model) << (colour.model == Model::cmyk && colour.invertedCmyk);
    // Lab is read as CIE Lab whatever the file says.
    if (colour.model != Model::lab && !colour.iccProfile.isEmpty()) {
        key.profile = colour.iccProfile;
    } else if ((colour.model == Model::rgb || colour.model == Model::grey) && !colour.srgb) {
        // The has_value flag keeps absent chromaticities apart from present ones.
        settings << qint32(colour.gamma) << colour.chromaticities.has_value();
        if (const auto& c = colour.chromaticities) {
            settings << c->whiteX << c->whiteY << c->redX << c->redY << c->greenX << c->greenY << c->blueX << c->blueY;
        }
    }
    return key;
}
