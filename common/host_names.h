// How the host turns a DOS name into a path of its own. Used inside the host layer and by
// the tests that check it on temporary directories.
#pragma once

#include "bytes.h"

namespace qwk {

struct HostName {
    Bytes path;             // the host path; empty when the name names nothing
    uint16_t error = 0;     // a DOS error number when the name cannot be resolved
    bool wildcard = false;  // the last component holds `*` or `?`
};

// Resolves a DOS name: `\` and `/` separate components, empty components are ignored, a
// leading `C:` maps to the directory in QWK_DRIVE_C, a leading separator starts at the host
// root. Each component matches a directory entry ignoring ASCII case (an exact match wins,
// then the byte-wise smallest); a component that matches nothing is kept as written.
HostName resolveHostName(ByteView dosName);

// `*` matches any run of bytes, dots included; `?` exactly one byte; ASCII case is ignored.
bool wildcardMatch(ByteView pattern, ByteView name);

}  // namespace qwk
