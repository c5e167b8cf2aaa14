// The program-wide state of one run: made afresh for every run of a main routine.
#pragma once

#include <array>
#include <cstdint>

#include "bytes.h"
#include "host.h"
#include "buffer_sizes.h"

namespace qwk {

// One entry of the file table.
struct FileSlot {
    HostHandle handle = noHandle;
    int32_t recordLength = 0;  // 0 for byte access
};

struct Program {
    Program(Host& theHost, ByteView programName, ByteView arguments)
        : host(&theHost), name(programName), rawTail(arguments) {}

    Host* host;
    Bytes name;     // the program's name in diagnostics, "scrubline"
    Bytes rawTail;  // the arguments as the host gave them (hostRawTail), for commandTail

    // Frame state.
    size_t tokenPosition = 0;
    uint8_t tokenDelimiter = ' ';
    Bytes consoleBuffer;

    // File operations state.
    uint16_t errorNumber = 0;
    bool criticalHandlerInstalled = false;
    std::array<FileSlot, fileTableSize> files{};
    HostHandle packetLock = noHandle;  // holds the packet's lock while the run uses its files
};

}  // namespace qwk
