/*
 * Runs one decoder helper over a Unix socket pair and, when it can be made, a sealed memfd that
 * the helper fills with large pictures. start() makes the socket pair and the area, has the keeper
 * launch the process with the child's socket end and the area's descriptor, then waits for a hello
 * frame. send() writes one framed request, and receive() reads one answer, checking every length
 * against a bound before it allocates. Any failure after launch goes through stop(), which closes
 * the socket, unmaps the area and hands the pid to the keeper.
 */
#include "decoder/decoderprocess.h"

#include "decoder/processkeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace DecoderProtocol;

namespace {

// Above this many bytes (40 MiB) a shared picture's pages are punched out after copying. A 3840 x
// 2160 picture uses 33,177,600 bytes and keeps its pages; an 8192 x 8192 one, at 268,435,456
// bytes, releases them.
constexpr std::int64_t keptSharedBytes = 40LL << 20;

// Reads the fixed 12-byte header. A short read, end of file, a passed deadline, a wrong magic or
// an unknown kind all give nullopt.
std::optional<FrameHeader> readHeader(int fd, const Deadline& deadline)
{
    char bytes[headerBytes];
    if (!readExactly(fd, bytes, sizeof bytes, deadline))
        return std::nullopt;
    return parseHeader(bytes);
}

} // namespace

DecoderProcess::~DecoderProcess()
{
    closeChannel();
    releaseSharedPixels();
}

void DecoderProcess::makeSharedPixels()
{
    // The area is a sparse memfd of sharedPixelBytes. Its seals fix the size, so it cannot be
    // shrunk under the mapping, and F_SEAL_SEAL stops any later seal change. If any step fails,
    // m_pixels stays null and the helper starts without the area; any SharedPicture answer is then
    // Broken.
    const int fd = ::memfd_create("lumigrid-decoder-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return;
    void* area = MAP_FAILED;
    if (::ftruncate(fd, sharedPixelBytes) == 0
        && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        area = ::mmap(nullptr, size_t(sharedPixelBytes), PROT_READ, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED) {
        ::close(fd);
        return;
    }
    m_pixelsFd = fd;
    m_pixels = static_cast<const uchar*>(area);
}

void DecoderProcess::releaseSharedPixels()
{
    if (m_pixels)
        ::munmap(const_cast<uchar*>(m_pixels), size_t(sharedPixelBytes));
    if (m_pixelsFd >= 0)
        ::close(m_pixelsFd);
    m_pixels = nullptr;
    m_pixelsFd = -1;
}

void DecoderProcess::closeChannel()
{
    if (m_channel >= 0)
        ::close(m_channel);
    m_channel = -1;
}

bool DecoderProcess::start(ProcessKeeper& keeper, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, Deadline hello)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    makeSharedPixels();
    std::vector<std::string> withPixels = arguments;
    // The argument is added only when the area exists; the keeper gets m_pixelsFd, which is -1
    // without it.
    if (m_pixels)
        withPixels.push_back("--pixels-fd=3");
    // The parent keeps ends[0]. ends[1] belongs to the child and is closed here after launch, so
    // this side sees end of file once the helper's end is gone.
    m_pid = keeper.start(withPixels, environment, ends[1], m_pixelsFd);
    ::close(ends[1]);
    m_channel = ends[0];
    // A failed launch has no pid to bury, so both descriptors are released directly instead of
    // through stop().
    if (m_pid <= 0) {
        m_pid = -1;
        closeChannel();
        releaseSharedPixels();
        return false;
    }
    // The first frame must be a Hello with a 4-byte payload carrying version. Any other frame, or
    // silence until the hello deadline, stops the helper.
    const std::optional<FrameHeader> header = readHeader(m_channel, hello);
    QByteArray payload(4, Qt::Uninitialized);
    if (!header || header->kind != FrameKind::Hello || header->length != 4
        || !readExactly(m_channel, payload.data(), payload.size(), hello) || !validHello(payload)) {
        stop(keeper);
        return false;
    }
    return true;
}

bool DecoderProcess::idle() const
{
    if (!running())
        return false;
    // With a zero timeout, poll returns 0 only when nothing is readable and no hang-up or error is
    // pending. Unasked bytes, end of file or an error all make it non-zero.
    pollfd p { m_channel, POLLIN, 0 };
    return ::poll(&p, 1, 0) == 0;
}

bool DecoderProcess::send(FrameKind kind, const QByteArray& payload, Deadline deadline)
{
    const QByteArray request = frame(kind, payload);
    return writeAll(m_channel, request.constData(), request.size(), deadline);
}

DecoderProcess::Answer DecoderProcess::receive(QSize maxPicture, bool exact, Deadline deadline, HelperPicture& decoded)
{
    // Each answer kind has its own length bound, checked before any buffer is allocated: 0 for
    // NoPicture, at most picturePrefixBytes (80) for SharedPicture, and at most 80 + 4 * width *
    // height of maxPicture for Picture, which is 40,080 for 100 x 100.
    const std::optional<FrameHeader> header = readHeader(m_channel, deadline);
    if (!header)
        return Answer::Broken;
    if (header->kind == FrameKind::NoPicture)
        return header->length == 0 ? Answer::NoPicture : Answer::Broken;
    if (header->kind == FrameKind::SharedPicture) {
        if (header->length > std::uint32_t(picturePrefixBytes))
            return Answer::Broken;
        QByteArray description(qsizetype(header->length), Qt::Uninitialized);
        if (!readExactly(m_channel, description.data(), description.size(), deadline))
            return Answer::Broken;
        std::optional<HelperPicture> picture
            = parseSharedPicture(description, maxPicture, exact, m_pixels, m_pixels ? sharedPixelBytes : 0);
        if (!picture)
            return Answer::Broken;
        // The area keeps the pages of the largest picture yet; beyond a
        // large screen's worth they are handed back.
        const std::int64_t used = std::int64_t(picture->picture.width()) * picture->picture.height() * 4;
        // Punching the first used bytes frees their pages but keeps the sealed size; later writes
        // to that range get fresh zero pages.
        if (used > keptSharedBytes)
            ::fallocate(m_pixelsFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, used);
        decoded = std::move(*picture);
        return Answer::Picture;
    }
    const std::int64_t largest = picturePrefixBytes + std::int64_t(maxPicture.width()) * maxPicture.height() * 4;
    if (header->kind != FrameKind::Picture || header->length > largest)
        return Answer::Broken;
    QByteArray reply(qsizetype(header->length), Qt::Uninitialized);
    if (!readExactly(m_channel, reply.data(), reply.size(), deadline))
        return Answer::Broken;
    std::optional<HelperPicture> picture = parsePicture(reply, maxPicture, exact);
    if (!picture)
        return Answer::Broken;
    decoded = std::move(*picture);
    return Answer::Picture;
}

void DecoderProcess::stop(ProcessKeeper& keeper)
{
    closeChannel();
    releaseSharedPixels();
    keeper.bury(m_pid);
    m_pid = -1;
}
