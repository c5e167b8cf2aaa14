// A host for in-process runs: the real host underneath, the console captured, and any
// call made to fail, the Nth time or from the Nth time on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace qwk::testing {

// One kind of call per entry of host_entries.h, and `any` for calls of every kind.
enum class HostCall : uint8_t {
#define QWK_HOST_ENTRY(name, result, parameters, ...) name,
#include "host_entries.h"
    any,
};

struct Fault {
    HostCall call = HostCall::any;
    int nth = 1;              // the call that fails, counted from 1 over calls of this kind
    bool persistent = false;  // fail every later call of the kind too
    uint16_t error = dosError::generalFailure;
    // For reads, writes and copies: how many bytes get through before the failure (a short
    // transfer); a write cut short with no error stands for a full disk, a copy cut short
    // with no error for one the system stopped short or, at 0, did not make.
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
    int calls[static_cast<int>(HostCall::any) + 1] = {};  // made so far, per kind; [any] in all
    std::vector<HostCall> trace;                          // every call in order

    // Ends the process by SIGKILL at the call in this position of the run (counted from 1
    // over calls of every kind, 0 for none): before it takes effect or, with killAfter, right
    // after it took effect.
    int killAt = 0;
    bool killAfter = false;

    // Whether the call about to be made fails; counts it either way.
    const Fault* fails(HostCall call);
    // Called right after a call that changes files took effect.
    void returned();
};

// Whether a call of the kind can change what files hold or which names there are (its column of
// host_entries.h).
bool changesFiles(HostCall call);

// The failures a call of each kind can have, by its column of host_entries.h: a refused open or
// create; for reads, writes and copies a short transfer of `shortTransfer` bytes with no error
// (the end of a file, a full disk, a copy the system stopped short), a full disk after one
// byte, and an I/O error; for copies also none copied with no error (a copy the system does
// not make); for every other call an I/O error. Each fails the nth call of its kind, once or
// from then on.
std::vector<Fault> failuresOf(HostCall call, int nth, bool persistent, int64_t shortTransfer = 200);

// One run of a fault sweep: the fault to inject, and words naming it for a failed check.
struct SweptFault {
    Fault fault;
    std::string what;
};

// Every call of a fault-free run's trace made to fail in turn, the first, the second, ...,
// the last, once and from then on, with each failure its kind can have.
std::vector<SweptFault> faultSweep(const std::vector<HostCall>& trace, int64_t shortTransfer = 200);

}  // namespace qwk::testing
