/*
 * Entries sit in a vector from oldest to newest and are searched linearly, since there are never
 * more than capacity of them.
 */
#include "viewer/picturecache.h"

#include <algorithm>

QImage PictureCache::find(const Key& key)
{
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    if (entry == m_entries.end())
        return {};
    // A file that can no longer be read by stat yields nothing. Nothing never equals a kept
    // identity, so that entry is dropped too.
    if (FileIdentity::of(key.path) != entry->identity) {
        m_entries.erase(entry);
        return {};
    }
    return entry->picture;
}

void PictureCache::insert(const Key& key, const FileIdentity& identity, const QImage& picture)
{
    if (picture.isNull())
        return;
    // Removing the key first makes a re-inserted key the newest entry.
    remove(key);
    if (int(m_entries.size()) >= capacity)
        m_entries.erase(m_entries.begin(), m_entries.end() - (capacity - 1));
    m_entries.push_back({ key, identity, picture });
}

void PictureCache::keepOnly(const std::vector<Key>& keys)
{
    std::erase_if(m_entries, [&](const Entry& e) { return std::find(keys.begin(), keys.end(), e.key) == keys.end(); });
}

void PictureCache::remove(const Key& key)
{
    std::erase_if(m_entries, [&](const Entry& e) { return e.key == key; });
}

qint64 PictureCache::bytes() const
{
    qint64 total = 0;
    for (const Entry& entry : m_entries)
        total += entry.picture.sizeInBytes();
    return total;
}

bool PictureCache::holds(const QImage& picture) const
{
    // cacheKey matches only the same shared pixel data, not an equal copy.
    return std::any_of(
        m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.picture.cacheKey() == picture.cacheKey(); });
}
