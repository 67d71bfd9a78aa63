/*
 * Feeds libtiff from a descriptor through client procedures. They read with pread at a position
 * kept in the handle's own Source, so the descriptor's file offset is never moved. open() records
 * the length at open time, then opens libtiff read-only with those procedures, a per-allocation
 * cap and handlers that drop messages. Writing fails, while closing, mapping and unmapping do
 * nothing, so the descriptor stays the caller's to close.
 */
#include "formats/tiffhandle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

struct TiffHandle::Source {
    int descriptor = -1;
    toff_t length = 0;
    toff_t position = 0;
};

namespace {

using Source = TiffHandle::Source;

tmsize_t readSource(thandle_t handle, void* into, tmsize_t count)
{
    auto* source = static_cast<Source*>(handle);
    // Reads stop at the length recorded at open, so later growth of the file is never seen.
    if (count <= 0 || source->position >= source->length)
        return 0;
    const toff_t wanted = std::min<toff_t>(toff_t(count), source->length - source->position);
    auto* bytes = static_cast<char*>(into);
    toff_t done = 0;
    // pread may return fewer bytes than asked, so the loop repeats. On end of file (0) or error
    // (−1) it stops and reports the bytes read so far.
    while (done < wanted) {
        const ssize_t got = ::pread(source->descriptor, bytes + done, size_t(wanted - done), off_t(source->position));
        if (got <= 0)
            break;
        done += toff_t(got);
        source->position += toff_t(got);
    }
    return tmsize_t(done);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

// Only the position moves, with no check against the length. readSource returns 0 for any position
// at or past it.
toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<Source*>(handle);
    switch (whence) {
    case SEEK_SET:
        source->position = offset;
        break;
    case SEEK_CUR:
        source->position += offset;
        break;
    case SEEK_END:
        source->position = source->length + offset;
        break;
    default:
        return toff_t(-1);
    }
    return source->position;
}

int closeNothing(thandle_t) { return 0; }

toff_t sizeOfSource(thandle_t handle) { return static_cast<Source*>(handle)->length; }

// Not mapped: a file cut short while mapped would end the process with
// SIGBUS.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) { }

// Returning 1 keeps libtiff from passing the message on to the process-wide handlers.
int dropMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

TiffHandle::TiffHandle() = default;
TiffHandle::TiffHandle(TiffHandle&&) noexcept = default;
TiffHandle& TiffHandle::operator=(TiffHandle&&) noexcept = default;
TiffHandle::~TiffHandle() = default;

TiffHandle TiffHandle::open(int descriptor)
{
    TiffHandle handle;
    struct stat status { };
    // Eight bytes is the classic TIFF header's size. A shorter file, like a failed fstat, leaves
    // the handle null.
    if (::fstat(descriptor, &status) != 0 || status.st_size < 8)
        return handle;
    handle.m_source = std::make_unique<Source>();
    handle.m_source->descriptor = descriptor;
    handle.m_source->length = toff_t(status.st_size);

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Here the source exists but m_tiff stays null, so the handle still tests false.
    if (!options)
        return handle;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, largestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, dropMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropMessage, nullptr);
    // "m": never mapped, whatever the mapping procedure says.
    handle.m_tiff.reset(TIFFClientOpenExt("tiff", "rm", handle.m_source.get(), readSource, writeNothing, seekSource,
        closeNothing, sizeOfSource, mapNothing, unmapNothing, options));
    // The options are freed whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return handle;
}
