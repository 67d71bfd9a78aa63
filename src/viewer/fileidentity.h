#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <optional>

// What one stat says of a file that tells whether it is still the file a
// picture was made from: a file replaced (a new inode), rewritten (size,
// modification or change time) or gone no longer matches. Symbolic links
// are followed, as the decoders follow them.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    long long changedSeconds = 0;
    long changedNanoseconds = 0;

    // The file's identity now, or nothing when it cannot be read.
    static std::optional<FileIdentity> of(const QByteArray& path);

    bool operator==(const FileIdentity&) const = default;
};
