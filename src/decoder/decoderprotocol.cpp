/*
 * Encodes and checks the frames that pass between the program and a helper, and does the blocking
 * descriptor I/O that both sides use. Every value is a 32-bit little-endian word written by put().
 * Requests are flags, numbers and a length-prefixed path; pictures are a description (size text,
 * pixel format, width, height) followed by packed 4-byte pixel rows, either in the same payload or
 * in the shared area. Parsing goes through PayloadReader, which turns any overrun into a lasting
 * failure. Each parser therefore reads every field first, then rejects the whole payload in one
 * check of finished(), flag bits, ranges and sizes.
 */
#include "decoder/decoderprotocol.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DecoderProtocol {

namespace {

    constexpr std::uint32_t magic = 0x4C474431; // "LGD1"

    // The wire codes for the three 32-bit QImage formats; imageFormat refuses any other code.
    enum class PixelFormat : std::uint32_t { Rgb32 = 1, Argb32 = 2, Argb32Premultiplied = 3 };

    void put(QByteArray& bytes, std::uint32_t value)
    {
        const std::uint32_t le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
    }

    // A negative int travels as its two's-complement word and comes back through number()'s int
    // cast.
    void putSigned(QByteArray& bytes, int value) { put(bytes, std::uint32_t(value)); }

    // Reads the payload front to back; any read past the end fails and stays failed.
    class PayloadReader {
    public:
        // The reader holds a reference, so the payload must outlive it.
        explicit PayloadReader(const QByteArray& bytes)
            : m_bytes(bytes)
        {
        }

        // On failure this returns 0; callers judge the result by ok() or finished() afterwards,
        // not by the 0.
        std::uint32_t word()
        {
            if (!m_ok || m_bytes.size() - m_at < 4) {
                m_ok = false;
                return 0;
            }
            const std::uint32_t value = qFromLittleEndian<std::uint32_t>(m_bytes.constData() + m_at);
            m_at += 4;
            return value;
        }

        int number() { return int(word()); }

        // length comes straight from the payload, so it is compared in 64 bits against what is
        // left before mid() copies anything; a length near 4 billion just fails the reader.
        QByteArray bytes(std::uint32_t length)
        {
            if (!m_ok || std::uint64_t(m_bytes.size() - m_at) < length) {
                m_ok = false;
                return {};
            }
            const QByteArray part = m_bytes.mid(m_at, qsizetype(length));
            m_at += qsizetype(length);
            return part;
        }

        qsizetype remaining() const { return m_bytes.size() - m_at; }
        const char* here() const { return m_bytes.constData() + m_at; }
        bool ok() const { return m_ok; }
        // The whole payload must be consumed, so trailing bytes reject a payload just as missing
        // ones do.
        bool finished() const { return m_ok && m_at == m_bytes.size(); }

    private:
        const QByteArray& m_bytes;
        qsizetype m_at = 0;
        bool m_ok = true;
    };

    bool validPath(const QByteArray& path)
    {
        // A path that is empty, longer than 4096 bytes, or holds a NUL, which would end the path
        // early in system calls, is refused.
        return !path.isEmpty() && path.size() <= maxPathBytes && !path.contains('\0');
    }

    std::optional<QImage::Format> imageFormat(std::uint32_t code)
    {
        switch (PixelFormat(code)) {
        case PixelFormat::Rgb32:
            return QImage::Format_RGB32;
        case PixelFormat::Argb32:
            return QImage::Format_ARGB32;
        case PixelFormat::Argb32Premultiplied:
            return QImage::Format_ARGB32_Premultiplied;
        }
        return std::nullopt;
    }

    int remainingMs(const Deadline& deadline)
    {
        // No deadline gives -1, so poll waits forever. A passed deadline gives 0, so poll only
        // checks. Rounding up keeps a 0.3 ms remainder from becoming a non-waiting 0, and the cap
        // keeps the count within int.
        if (!deadline)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? int(std::min<std::int64_t>(left.count(), 1 << 30)) : 0;
    }

    bool waitFor(int fd, short events, const Deadline& deadline)
    {
        // Only EINTR is retried, with the time left worked out again. A timeout or any other error
        // gives false. POLLHUP and POLLERR also count as ready, so the read or write that follows
        // reports the failure.
        for (;;) {
            pollfd p { fd, events, 0 };
            const int ready = ::poll(&p, 1, remainingMs(deadline));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

} // namespace

// A frame is 12 header bytes plus the payload; the length word is the payload size cast to 32
// bits.
QByteArray frame(FrameKind kind, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.reserve(headerBytes + payload.size());
    put(bytes, magic);
    put(bytes, std::uint32_t(kind));
    put(bytes, std::uint32_t(payload.size()));
    bytes.append(payload);
    return bytes;
}

QByteArray helloPayload()
{
    QByteArray bytes;
    put(bytes, version);
    return bytes;
}

namespace {

    // Rounds the ratio to quarters and clamps the result to 4..12: 1.5 gives 6, 0.5 gives 2 and
    // then 4, 3.3 gives 13 and then 12.
    int ratioQuarters(double ratio)
    {
        return std::clamp(int(std::lround(ratio * 4)), minRatioQuarters, maxRatioQuarters);
    }

} // namespace

QSize thumbnailSize(const ThumbnailRequest& request)
{
    // 25 pixels per quarter makes 100 pixels per unit of ratio, so 6 quarters give 150 x 150.
    const int side = 25 * ratioQuarters(request.ratio);
    return QSize(side, side);
}

QByteArray thumbnailRequestPayload(const ThumbnailRequest& request)
{
    QByteArray bytes;
    // Bit 0 is isjpeg and bit 1 is constrainProportions; parseThumbnailRequest refuses any other
    // bit.
    put(bytes, (request.isjpeg ? 1u : 0u) | (request.constrainProportions ? 2u : 0u));
    put(bytes, std::uint32_t(ratioQuarters(request.ratio)));
    put(bytes, std::uint32_t(request.path.size()));
    bytes.append(request.path);
    return bytes;
}

QByteArray viewerRequestPayload(const ViewerRequest& request)
{
    QByteArray bytes;
    put(bytes, request.isjpeg ? 1u : 0u);
    putSigned(bytes, request.screen.width());
    putSigned(bytes, request.screen.height());
    put(bytes, std::uint32_t(request.path.size()));
    bytes.append(request.path);
    return bytes;
}

// Other formats become premultiplied ARGB32 when they carry alpha and RGB32 otherwise, so only the
// three wire formats are sent.
QImage as32Bits(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
}

QByteArray pictureDescription(const QString& sizeText, const QImage& image)
{
    PixelFormat code = PixelFormat::Rgb32;
    if (image.format() == QImage::Format_ARGB32)
        code = PixelFormat::Argb32;
    else if (image.format() == QImage::Format_ARGB32_Premultiplied)
        code = PixelFormat::Argb32Premultiplied;
    // The text is cut to 64 bytes, so a description is at most picturePrefixBytes: four words (16
    // bytes) plus the text.
    const QByteArray text = sizeText.toUtf8().left(maxSizeTextBytes);
    QByteArray bytes;
    put(bytes, std::uint32_t(text.size()));
    bytes.append(text);
    put(bytes, std::uint32_t(code));
    putSigned(bytes, image.width());
    putSigned(bytes, image.height());
    return bytes;
}

QByteArray picturePayload(const HelperPicture& decoded)
{
    const QImage image = as32Bits(decoded.picture);
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    QByteArray bytes = pictureDescription(decoded.sizeText, image);
    // Rows are appended one at a time at width * 4 bytes, which drops any scan-line padding; a 100
    // x 100 picture adds 40,000 pixel bytes after the description.
    bytes.reserve(bytes.size() + rowBytes * image.height());
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
    return bytes;
}

std::optional<FrameHeader> parseHeader(const char* bytes)
{
    if (qFromLittleEndian<std::uint32_t>(bytes) != magic)
        return std::nullopt;
    const std::uint32_t kind = qFromLittleEndian<std::uint32_t>(bytes + 4);
    // Only kinds 1 to 6 pass. The length is returned unchecked, and each reader applies its own
    // bound.
    if (kind < std::uint32_t(FrameKind::Hello) || kind > std::uint32_t(FrameKind::SharedPicture))
        return std::nullopt;
    return FrameHeader { FrameKind(kind), qFromLittleEndian<std::uint32_t>(bytes + 8) };
}

bool validHello(const QByteArray& payload)
{
    PayloadReader reader(payload);
    // The payload must be exactly one word, equal to version; anything longer fails finished().
    return reader.word() == version && reader.finished();
}

std::optional<ThumbnailRequest> parseThumbnailRequest(const QByteArray& payload)
{
    PayloadReader reader(payload);
    // Reads go on after a failure, yielding 0 and empty values, and the combined check at the end
    // rejects the request.
    const std::uint32_t flags = reader.word();
    ThumbnailRequest request;
    request.isjpeg = flags & 1u;
    request.constrainProportions = flags & 2u;
    const std::uint32_t quarters = reader.word();
    // For example, 6 quarters give a ratio of 1.5.
    request.ratio = quarters / 4.0;
    request.path = reader.bytes(reader.word());
    if (!reader.finished() || (flags & ~3u) || quarters < minRatioQuarters || quarters > maxRatioQuarters
        || !validPath(request.path))
        return std::nullopt;
    return request;
}

std::optional<ViewerRequest> parseViewerRequest(const QByteArray& payload)
{
    PayloadReader reader(payload);
    ViewerRequest request;
    const std::uint32_t flags = reader.word();
    request.isjpeg = flags & 1u;
    // The screen travels as two's-complement words; validRequestSize then rejects zero, negative
    // or oversized screens.
    const int width = reader.number();
    const int height = reader.number();
    request.screen = QSize(width, height);
    request.path = reader.bytes(reader.word());
    if (!reader.finished() || (flags & ~1u) || !validRequestSize(request.screen) || !validPath(request.path))
        return std::nullopt;
    return request;
}

namespace {

    // pixels null: the pixels follow the description in the payload.
    std::optional<HelperPicture> readPicture(
        const QByteArray& payload, QSize maxPicture, bool exact, const uchar* pixels, std::int64_t available)
    {
        PayloadReader reader(payload);
        const std::uint32_t textLength = reader.word();
        if (textLength > std::uint32_t(maxSizeTextBytes))
            return std::nullopt;
        const QString sizeText = QString::fromUtf8(reader.bytes(textLength));
        const std::optional<QImage::Format> format = imageFormat(reader.word());
        const int width = reader.number();
        const int height = reader.number();
        if (!reader.ok() || !format || width < 1 || height < 1)
            return std::nullopt;
        // With exact, the width and height must equal maxPicture; otherwise each may be at most
        // its side of maxPicture.
        if (exact ? QSize(width, height) != maxPicture : (width > maxPicture.width() || height > maxPicture.height()))
            return std::nullopt;
        // Inline pixels must fill the rest of the payload exactly. Shared pixels need an empty
        // rest and must fit in the area. A 1920 x 1080 picture needs 7,680 * 1,080 = 8,294,400
        // bytes.
        const qsizetype rowBytes = qsizetype(width) * 4;
        if (pixels ? (reader.remaining() != 0 || rowBytes * height > available)
                   : reader.remaining() != rowBytes * height)
            return std::nullopt;

        QImage image(width, height, *format);
        // A null image, for example after a failed allocation, is rejected before anything is
        // copied into it.
        if (image.isNull())
            return std::nullopt;
        const uchar* from = pixels ? pixels : reinterpret_cast<const uchar*>(reader.here());
        // The source rows are packed at rowBytes; each is copied into the QImage's own scan line,
        // which may be padded.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), from + rowBytes * y, size_t(rowBytes));
        return HelperPicture { sizeText, image };
    }

} // namespace

std::optional<HelperPicture> parsePicture(const QByteArray& payload, QSize maxPicture, bool exact)
{
    return readPicture(payload, maxPicture, exact, nullptr, 0);
}

std::optional<HelperPicture> parseSharedPicture(
    const QByteArray& payload, QSize maxPicture, bool exact, const uchar* pixels, std::int64_t available)
{
    // Without an area there is nothing to read pixels from, so a shared answer is refused.
    if (!pixels)
        return std::nullopt;
    return readPicture(payload, maxPicture, exact, pixels, available);
}

bool validRequestSize(QSize screen)
{
    // Each side must be 1..16384 and the area at most 8192 * 8192 pixels: 16384 x 4096 passes
    // exactly, and 16384 x 8192 fails.
    return screen.width() >= 1 && screen.height() >= 1 && screen.width() <= maxScreenSide
        && screen.height() <= maxScreenSide && std::int64_t(screen.width()) * screen.height() <= maxScreenPixels;
}

bool readExactly(int fd, char* data, std::int64_t length, Deadline deadline)
{
    while (length > 0) {
        // With a deadline, each read first waits in poll; without one, read blocks. Each read
        // takes at most 1 MiB. EINTR and EAGAIN retry, while end of file or any other error gives
        // false.
        if (deadline && !waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t got = ::read(fd, data, size_t(std::min<std::int64_t>(length, 1 << 20)));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        data += got;
        length -= got;
    }
    return true;
}

bool writeAll(int fd, const char* data, std::int64_t length, Deadline deadline)
{
    while (length > 0) {
        // With a deadline, send is non-blocking and runs only after poll reports room, so a
        // stalled reader cannot hold the writer past the deadline. A partial send advances the
        // data and loops.
        if (deadline && !waitFor(fd, POLLOUT, deadline))
            return false;
        const size_t chunk = size_t(std::min<std::int64_t>(length, 1 << 20));
        // A helper that died must not take the program with it through SIGPIPE.
        ssize_t sent = ::send(fd, data, chunk, MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
        // A descriptor that is not a socket, such as a pipe, refuses send(), so the same chunk
        // goes through write() instead.
        if (sent < 0 && errno == ENOTSOCK)
            sent = ::write(fd, data, chunk);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= sent;
    }
    return true;
}

} // namespace DecoderProtocol
