// Names kept inside a directory as they are followed: the walk of a name from the directory
// it must stay below, one component at a time from a directory held open, each link met on
// the way read and followed by the walk itself, never by the kernel. Private to the POSIX
// host.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "host.h"

namespace qwk::posix {

// Opens an existing regular file below the directory, as the open entry says.
OpenResult openBelow(ByteView name, HostAccess access, ByteView directory);

// Where a file with no name yet is made for a name below the directory: the directory its
// last component lies in, approved and owned by the caller; or the refusal (`outside`) or
// error with no directory.
struct DirectoryBelow {
    int directory = -1;
    uint16_t error = 0;
    bool outside = false;
};
DirectoryBelow directoryBelow(ByteView name, ByteView directory);

}  // namespace qwk::posix
