#pragma once

#include "bytes.h"
#include "host.h"

namespace qwk {

// One run of Scrubline over the host, with the arguments as one blank-joined tail.
int runScrubline(Host& host, ByteView arguments);

}  // namespace qwk
