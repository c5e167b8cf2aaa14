// Files opened and made below a directory they must not lead out of, and the checks of what
// a handle opened for writing reached: its final name shows where every link on the way led.
// Private to the Windows host.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "host.h"
#include "windows_names.h"

namespace qwk::windows {

// Refuses what the host must not write: anything but a regular file on a disk, a reparse
// point, a file whose read-only attribute is set (unless made just now), and a file that is
// not the entry its name gives but one a link leads to.
uint16_t checkWritable(HANDLE handle, const SystemName& name, bool madeNow);

// Where a name must stay: the final name of the directory it is to lie below, every link on
// the way to it followed. Empty where there is no such directory (`exists` false), or where
// the system could not tell its final name (`error`).
struct Root {
    WideName name;
    bool exists = false;
    uint16_t error = 0;
};
Root rootName(ByteView directory);

// Where what a handle opened lies: below the root (or, for a directory the file is to be
// made in, the root itself), outside it, or unknown when the system could not tell its final
// name (the reason is then the last error).
enum class Place { inside, outside, unknown };
Place placeOf(HANDLE handle, const WideName& root, bool rootItself);

inline OpenResult refusedOutside() { return OpenResult{noHandle, dosError::accessDenied, true}; }

// Where a file with no name yet is made for a name below the directory: the directory its
// last component lies in, held (or INVALID_HANDLE_VALUE where it does not exist), and the
// name to make the file in; or the refusal (`outside`), or the error that kept the host from
// telling.
struct DirectoryBelow {
    HANDLE held = INVALID_HANDLE_VALUE;
    WideName made;
    bool outside = false;
    uint16_t error = 0;
};
DirectoryBelow directoryBelow(const SystemName& name, const WideName& root);

}  // namespace qwk::windows
