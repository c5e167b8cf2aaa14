// What every host shares about DOS names: how a name splits into a drive, a root and
// components, how `*` and `?` match, and how ASCII case is ignored. Each platform's host
// maps the parts onto its own file system.
#pragma once

#include <vector>

#include "bytes.h"

namespace qwk {

struct DosName {
    char drive = 0;                    // upper-case drive letter, 0 when the name has none
    bool rooted = false;               // a separator follows the drive (or starts the name)
    std::vector<ByteView> components;  // the non-empty components, in order
    bool wildcard = false;             // the last component holds `*` or `?`
    uint16_t error = 0;                // a DOS error number when the name names nothing
};

// Splits a DOS name: `\` and `/` separate components, empty components are ignored, a
// leading letter and `:` is a drive. An empty name, one holding a NUL, a drive that is not
// a letter, and a wildcard before the last component name nothing.
DosName splitDosName(ByteView name);

// `\` and `/` both separate the components of a name.
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

uint8_t lowerAscii(uint8_t c);
bool equalIgnoringCase(ByteView a, ByteView b);

// `*` matches any run of bytes, dots included; `?` exactly one byte; ASCII case is ignored.
bool wildcardMatch(ByteView pattern, ByteView name);

// The program's arguments joined by single blanks.
Bytes joinArguments(int argc, char** argv);

}  // namespace qwk
