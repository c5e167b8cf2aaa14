#pragma once

#include "bytes.h"
#include "host.h"

namespace qwk {

// One run of Flagmark over the host, with the arguments as one blank-joined tail.
int runFlagmark(Host& host, ByteView arguments);

}  // namespace qwk
