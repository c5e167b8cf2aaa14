#pragma once

#include "bytes.h"
#include "host.h"

namespace qwk {

// One run of Peekpack over the host; the arguments are ignored.
int runPeekpack(Host& host, ByteView arguments);

}  // namespace qwk
