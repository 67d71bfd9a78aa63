/*
 * Reads a file's identity with a single stat, following symbolic links.
 */
#include "viewer/fileidentity.h"

#include <sys/stat.h>

std::optional<FileIdentity> FileIdentity::of(const QByteArray& path)
{
    struct stat status { };
    // A path with an embedded NUL is refused, because stat would read it only up to the NUL.
    if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
        status.st_ctim.tv_sec, status.st_ctim.tv_nsec };
}
