// How the POSIX host turns a DOS name into a path of its own. Used inside the POSIX host
// and by the tests that check it on temporary directories.
#pragma once

#include "bytes.h"

namespace qwk {

struct HostName {
    Bytes path;             // the host path; empty when the name names nothing
    uint16_t error = 0;     // a DOS error number when the name cannot be resolved
    bool wildcard = false;  // the last component holds `*` or `?`
};

// Resolves a DOS name: a leading `C:` maps to the directory in QWK_DRIVE_C (`C:X` and
// `C:\X` alike), a leading separator starts at the host root, other names are relative to
// the working directory. Each component matches a directory entry ignoring ASCII case (an
// exact match wins, then the byte-wise smallest); a component that matches nothing is kept
// as written.
HostName resolveHostName(ByteView dosName);

}  // namespace qwk
