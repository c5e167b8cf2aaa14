// A host for in-process runs: the real host underneath, the console captured, and any
// call made to fail, the Nth time or from the Nth time on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace qwk::testing {

enum class HostCall : uint8_t {
    open, create, close, read, write, length, findFirst, isInside, remove, getFileTime, setFileTime,
    consoleWrite, bell, exit, any,
};

struct Fault {
    HostCall call = HostCall::any;
    int nth = 1;              // the call that fails, counted from 1 over calls of this kind
    bool persistent = false;  // fail every later call of the kind too
    uint16_t error = dosError::generalFailure;
    // For reads and writes: how many bytes get through before the failure (a short
    // transfer); a write cut short with no error stands for a full disk.
    int64_t transferred = 0;
};

struct TestHost {
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    Host host;  // hand this to a main routine
    Host real;
    std::vector<Fault> faults;
    std::string output;  // standard output
    std::string errors;  // standard error
    int bells = 0;
    int exitCode = -1;
    int calls[static_cast<int>(HostCall::any) + 1] = {};  // made so far, per kind; [any] in all
    std::vector<HostCall> trace;                          // every call in order

    // Whether the call about to be made fails; counts it either way.
    const Fault* fails(HostCall call);
};

}  // namespace qwk::testing
