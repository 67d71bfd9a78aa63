#pragma once

#include "catalogue/packedthumbnail.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

// One picture file that thumbnail making turned into an entry.
struct CatalogueEntry {
    QByteArray path; // absolute path, the file system's own bytes
    QString name; // the file's name as its folder lists it, for display
    QString size; // the full picture's pixel size, "1600 x 1200"
    // The thumbnail of a 100 x 100 cell, 32 bits per pixel, as made: side
    // 100 r pixels with device pixel ratio r for a screen of ratio r.
    QImage thumbnail;
    // The thumbnail as the catalogue keeps it (see pack).
    PackedThumbnail packed {};

    // Compresses the thumbnail into packed and lets the picture go. The
    // scan does this on its decoder threads, so the interface thread never
    // compresses; an entry appended unpacked is packed by the append.
    void pack();
};

// The in-memory result of the last scan: parallel one-based lists, appended
// to in discovery order and emptied when a scan starts. Every read is
// guarded: an index outside 1 ... x() reads as empty text or a null
// picture, never a crash. Interface thread only: the scan hands finished
// entries over, so no reader ever sees the lists at different lengths.
//
// Thumbnails are kept compressed (PackedThumbnail, a few kilobytes each, so
// a million entries fit in memory) and made into pictures when they are
// read. Pictures are kept while they are near the page shown (keepAround),
// so a page change hands the cells pictures already made; the pictures of
// a page not yet made are made at once, on up to four threads.
class Catalogue {
public:
    int x() const { return int(m_bildfile.size()); }

    void empty();
    void append(CatalogueEntry entry);

    QByteArray bildfile(int i) const; // path bytes; empty when there is no entry
    QString bildname(int i) const;
    QString bildsize(int i) const;
    // The thumbnail; the same picture object on every read while it is kept.
    QImage bildscaled(int i) const;
    // The thumbnail as kept; null outside the entries.
    PackedThumbnail packedThumbnail(int i) const;

    // The page of count entries from first is shown: its pictures and those
    // of the page before and the page after are kept, every other one let
    // go, and the page's own are made now.
    void keepAround(int first, int count);
    // Makes one picture of the pages kept that is not made yet; false when
    // there is none left. The grid calls it while the window is idle, so
    // the next page is there before it is asked for.
    bool prepareOne();
    // Pictures made and kept now.
    int picturesKept() const { return int(m_pictures.size()); }

    // The catalogue index of the current picture: set by the grid (possibly
    // beyond x() for an empty cell) and by the viewer (within 1 ... x()).
    int clickedpic = 0;

private:
    bool has(int i) const { return i >= 1 && i <= x(); }
    // Makes the pictures of entries first ... last not made yet.
    void make(int first, int last) const;

    QList<QByteArray> m_bildfile;
    QStringList m_bildname;
    QStringList m_bildsize;
    QList<PackedThumbnail> m_bildscaled;

    // Pictures made from m_bildscaled, by index, and the entries whose
    // pictures are kept.
    mutable QHash<int, QImage> m_pictures;
    int m_shownFirst = 1;
    int m_shownCount = 0; // 0: no page shown since the catalogue was emptied
    bool kept(int i) const { return i >= m_shownFirst - m_shownCount && i < m_shownFirst + 2 * m_shownCount; }
};
