#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

// A thumbnail as the catalogue keeps it: compressed, a few kilobytes where
// the picture takes 40,000 bytes at ratio 1 and four times that at ratio 2.
// Only the reduced picture is stored, with its place in the thumbnail; the
// rest is black and comes back exactly black. Photographs go through JPEG
// (4:4:4, an even quantisation step for every frequency, chosen for a
// fidelity of 40 dB and more against the thumbnail, without the tables,
// which are the same for every thumbnail of a size); pictures with flat
// areas (screenshots, drawings, text) or of few colours where that costs no
// more are kept without loss, as rows of colours or of palette numbers,
// filtered as PNG filters them and deflated, so their edges never ring.
//
// A value: packing and unpacking touch nothing else, so they run on any
// thread; copies share the bytes.
class PackedThumbnail {
public:
    enum class Kind : quint8 { Black = 1, Jpeg = 2, Lossless = 3 };

    PackedThumbnail() = default;

    // Packs a 32-bit opaque picture (a null picture packs to a null
    // value). Its device pixel ratio is kept.
    static PackedThumbnail pack(const QImage& thumbnail);

    // The picture again: the same size and device pixel ratio, black
    // outside the stored place. Null for a null value.
    QImage unpack() const;

    // The same value in memory of its own, allocated by the calling thread:
    // the catalogue keeps its thumbnails together, away from the decoder
    // threads' short-lived pictures.
    PackedThumbnail copy() const;

    bool isNull() const { return m_bytes.isEmpty(); }
    // What the value keeps in memory, header included.
    qsizetype byteCount() const { return m_bytes.size(); }
    Kind kind() const;
    // Where the stored picture lies; everything else is black.
    QRect place() const;

private:
    QByteArray m_bytes;
};
