#include "catalogue/catalogue.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Pictures kept besides the pages around the one shown, for readers that
// are not the grid (the scan's first page before any page change).
constexpr int keptBeyondPages = 60;

// Below this many pictures to make, a second thread costs more than it saves.
constexpr size_t madeAlone = 4;

} // namespace

void CatalogueEntry::pack()
{
    if (thumbnail.isNull())
        return;
    packed = PackedThumbnail::pack(thumbnail);
    thumbnail = QImage();
}

void Catalogue::empty()
{
    m_bildfile.clear();
    m_bildname.clear();
    m_bildsize.clear();
    m_bildscaled.clear();
    m_pictures.clear();
    m_shownFirst = 1;
    m_shownCount = 0;
}

void Catalogue::append(CatalogueEntry entry)
{
    entry.pack();
    // Everything the catalogue keeps is copied here, on the interface
    // thread: memory from the decoder threads, where the entry was made
    // among large pictures that come and go, would keep their space from
    // being reused. Pictures of one folder often share their size.
    if (!m_bildsize.isEmpty() && m_bildsize.constLast() == entry.size)
        m_bildsize.append(m_bildsize.constLast());
    else
        m_bildsize.append(QString(entry.size.constData(), entry.size.size()));
    m_bildname.append(QString(entry.name.constData(), entry.name.size()));
    m_bildscaled.append(entry.packed.copy());
    m_bildfile.append(QByteArray(entry.path.constData(), entry.path.size()));
}

QByteArray Catalogue::bildfile(int i) const { return has(i) ? m_bildfile.at(i - 1) : QByteArray(); }

QString Catalogue::bildname(int i) const { return has(i) ? m_bildname.at(i - 1) : QString(); }

QString Catalogue::bildsize(int i) const { return has(i) ? m_bildsize.at(i - 1) : QString(); }

PackedThumbnail Catalogue::packedThumbnail(int i) const { return has(i) ? m_bildscaled.at(i - 1) : PackedThumbnail(); }

QImage Catalogue::bildscaled(int i) const
{
    if (!has(i))
        return {};
    const auto made = m_pictures.constFind(i);
    if (made != m_pictures.constEnd())
        return *made;
    if (m_pictures.size() >= 3 * m_shownCount + keptBeyondPages) {
        // Only pictures of the pages kept stay.
        for (auto at = m_pictures.begin(); at != m_pictures.end();)
            at = kept(at.key()) ? std::next(at) : m_pictures.erase(at);
    }
    const QImage picture = m_bildscaled.at(i - 1).unpack();
    m_pictures.insert(i, picture);
    return picture;
}

void Catalogue::make(int first, int last) const
{
    std::vector<int> missing;
    for (int i = std::max(first, 1); i <= std::min(last, x()); ++i) {
        if (!m_pictures.contains(i))
            missing.push_back(i);
    }
    std::vector<QImage> made(missing.size());
    // A page not yet made is made on every core there is, up to four: the
    // window waits for it.
    const size_t threads = missing.size() < madeAlone ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const auto makeEvery = [&](size_t from) {
        for (size_t n = from; n < missing.size(); n += threads)
            made[n] = m_bildscaled.at(missing[n] - 1).unpack();
    };
    std::vector<std::thread> helpers;
    for (size_t from = 1; from < threads; ++from)
        helpers.emplace_back(makeEvery, from);
    makeEvery(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (size_t n = 0; n < missing.size(); ++n)
        m_pictures.insert(missing[n], made[n]);
}

void Catalogue::keepAround(int first, int count)
{
    m_shownFirst = first;
    m_shownCount = std::max(0, count);
    for (auto at = m_pictures.begin(); at != m_pictures.end();)
        at = kept(at.key()) ? std::next(at) : m_pictures.erase(at);
    make(first, first + count - 1);
}

bool Catalogue::prepareOne()
{
    // Entries that reached the page shown after it was shown, then the page
    // after it (paging goes forward more often), then the page before it,
    // nearest entries first.
    for (int i = m_shownFirst; i < m_shownFirst + 2 * m_shownCount && i <= x(); ++i) {
        if (!m_pictures.contains(i)) {
            m_pictures.insert(i, m_bildscaled.at(i - 1).unpack());
            return true;
        }
    }
    for (int i = std::min(m_shownFirst - 1, x()); i >= std::max(1, m_shownFirst - m_shownCount); --i) {
        if (!m_pictures.contains(i)) {
            m_pictures.insert(i, m_bildscaled.at(i - 1).unpack());
            return true;
        }
    }
    return false;
}
