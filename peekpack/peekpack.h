#pragma once

#include "bytes.h"
#include "host.h"

namespace qwk {

// One run of Peekpack over the host. It takes no arguments: any it is given get a usage line
// on standard error, and the list is made all the same.
int runPeekpack(Host& host, ByteView arguments);

}  // namespace qwk
