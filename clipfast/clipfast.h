// Clipfast: copies the attached files of a packet to numbered names in a target directory
// and writes each numbered name into its message's attach line.
#pragma once

#include "bytes.h"
#include "host.h"

namespace qwk {

// One whole run with the arguments as the command tail; returns the exit code.
int runClipfast(Host& host, ByteView arguments);

}  // namespace qwk
