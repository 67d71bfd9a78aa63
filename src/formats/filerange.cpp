/*
 * Reads byte ranges of an open file by offset, bounded by the length fstat gave at construction
 * (zero if fstat fails).
 */
#include "formats/filerange.h"

#include <sys/stat.h>
#include <unistd.h>

FileRange::FileRange(int descriptor)
    : m_descriptor(descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) == 0)
        m_length = status.st_size;
}

bool FileRange::read(qint64 at, void* into, qint64 count) const
{
    // Compared as count > m_length - at so that at + count cannot overflow.
    if (at < 0 || count < 0 || at > m_length || count > m_length - at)
        return false;
    auto* bytes = static_cast<char*>(into);
    while (count > 0) {
        // pread may return less than asked, so it loops; end of file or an error stops it with
        // false.
        const ssize_t got = ::pread(m_descriptor, bytes, size_t(count), off_t(at));
        if (got <= 0)
            return false;
        bytes += got;
        at += got;
        count -= got;
    }
    return true;
}
