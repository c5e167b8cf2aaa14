#include "test_host.h"

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <string>
#include <type_traits>

namespace qwk::testing {
namespace {

TestHost& self(Host& host) { return *static_cast<TestHost*>(host.context); }

// A failure the way an entry of the result type reports one: a refused open or create, no
// length, the error number, `false` for a question (nameTaken, findFirst), nothing
// at all where the entry reports nothing.
template <typename Result>
Result failure(const Fault& fault) {
    if constexpr (std::is_same_v<Result, bool>) {
        return false;
    } else if constexpr (std::is_same_v<Result, uint16_t>) {
        return fault.error;
    } else if constexpr (!std::is_void_v<Result>) {
        return Result{.error = fault.error};
    }
}

// The wrapper of most entries: the call fails as a fault says, or goes to the real host; a
// call that changes files may then end the run right after it took effect.
template <typename Result, typename... Parameters>
Result passOn(Host& host, HostCall call, Result (*Host::*entry)(Host&, Parameters...),
              std::type_identity_t<Parameters>... arguments) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(call)) return failure<Result>(*fault);
    if constexpr (std::is_void_v<Result>) {
        (t.real.*entry)(t.real, arguments...);
        if (changesFiles(call)) t.returned();
    } else {
        const Result result = (t.real.*entry)(t.real, arguments...);
        if (changesFiles(call)) t.returned();
        return result;
    }
}

// The entries that do more than pass on.
uint16_t close(Host& host, HostHandle handle) {
    TestHost& t = self(host);
    // The handle is closed all the same, as a failing close does on a real system.
    const Fault* fault = t.fails(HostCall::close);
    uint16_t result = t.real.close(t.real, handle);
    t.returned();
    return fault != nullptr ? fault->error : result;
}

// A read, a write or a copy: cut short as a fault says, the bytes it lets through (at most
// the count) moved first; else moved whole, after which a write or copy may end the run.
template <typename Move>
IoResult transfer(Host& host, HostCall call, size_t count, Move move) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(call)) {
        const size_t through = static_cast<size_t>(std::clamp<int64_t>(fault->transferred, 0, static_cast<int64_t>(count)));
        const IoResult partial = through > 0 ? move(t.real, through) : IoResult{};
        return IoResult{partial.count, fault->error};
    }
    const IoResult result = move(t.real, count);
    if (changesFiles(call)) t.returned();
    return result;
}

IoResult read(Host& host, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    return transfer(host, HostCall::read, count,
                    [&](Host& real, size_t bytes) { return real.read(real, handle, offset, buffer, bytes); });
}

IoResult write(Host& host, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    return transfer(host, HostCall::write, count,
                    [&](Host& real, size_t bytes) { return real.write(real, handle, offset, data, bytes); });
}

IoResult copyRange(Host& host, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    return transfer(host, HostCall::copyRange, count,
                    [&](Host& real, size_t bytes) { return real.copyRange(real, source, target, offset, bytes); });
}

void consoleWrite(Host& host, ConsoleStream stream, const char* data, size_t count) {
    TestHost& t = self(host);
    if (t.fails(HostCall::consoleWrite)) return;  // lost, as on a closed pipe
    (stream == ConsoleStream::output ? t.output : t.errors).append(data, count);
}

void bell(Host& host) {
    TestHost& t = self(host);
    if (t.fails(HostCall::bell)) return;
    ++t.bells;
}

}  // namespace

TestHost::TestHost() : real(systemHost()) {
    host.context = this;
    host.takesSlashSwitch = real.takesSlashSwitch;
    // Every entry of host_entries.h passes on to the real host...
#define QWK_HOST_ENTRY(name, result, parameters, ...)                     \
    host.name = [](Host& called, auto... arguments) -> result {           \
        return passOn(called, HostCall::name, &Host::name, arguments...); \
    };
#include "host_entries.h"
    // ...but these: a close that closes all the same, reads, writes and copies cut short, and
    // the console and the bell, which are the test's own.
    host.close = close;
    host.read = read;
    host.write = write;
    host.copyRange = copyRange;
    host.consoleWrite = consoleWrite;
    host.bell = bell;
}

namespace {

// Ends the process at once, as a kill does: no handler runs and nothing is flushed.
[[noreturn]] void endAbruptly() {
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

}  // namespace

const Fault* TestHost::fails(HostCall call) {
    const int kindCount = ++calls[static_cast<int>(call)];
    const int overall = ++calls[static_cast<int>(HostCall::any)];
    trace.push_back(call);
    if (overall == killAt && !killAfter) endAbruptly();
    for (const Fault& fault : faults) {
        const int counted = fault.call == HostCall::any ? overall : kindCount;
        if (fault.call != HostCall::any && fault.call != call) continue;
        if (counted == fault.nth || (fault.persistent && counted > fault.nth)) return &fault;
    }
    return nullptr;
}

void TestHost::returned() {
    if (killAfter && calls[static_cast<int>(HostCall::any)] == killAt) endAbruptly();
}

namespace {

// The ways a call can fail, as host_entries.h names them for each entry.
enum class Failures { refused, transfer, copy, locked, taken, ioError };

// Per entry of host_entries.h, in the order of HostCall: whether it changes files, its failures.
constexpr bool changingFiles[] = {
#define QWK_HOST_ENTRY(name, result, parameters, changes, failures) changes,
#include "host_entries.h"
};
constexpr Failures failuresByCall[] = {
#define QWK_HOST_ENTRY(name, result, parameters, changes, failures) Failures::failures,
#include "host_entries.h"
};

}  // namespace

bool changesFiles(HostCall call) { return call != HostCall::any && changingFiles[static_cast<int>(call)]; }

std::vector<Fault> failuresOf(HostCall call, int nth, bool persistent, int64_t shortTransfer) {
    const Failures failures = call == HostCall::any ? Failures::ioError : failuresByCall[static_cast<int>(call)];
    switch (failures) {
        case Failures::refused:
            return {{call, nth, persistent, dosError::accessDenied, 0},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case Failures::transfer:
            return {{call, nth, persistent, dosError::none, shortTransfer},
                    {call, nth, persistent, dosError::diskFull, 1},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case Failures::locked:
            // Held by another run, so the run waits; refused by the file system.
            return {{call, nth, persistent, dosError::lockViolation, 0},
                    {call, nth, persistent, dosError::invalidFunction, 0},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case Failures::copy:
            return {{call, nth, persistent, dosError::none, shortTransfer},
                    {call, nth, persistent, dosError::none, 0},
                    {call, nth, persistent, dosError::diskFull, 1},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case Failures::taken:
            // "exists": another run took the name meanwhile.
            return {{call, nth, persistent, dosError::fileExists, 0},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case Failures::ioError:
            break;
    }
    return {{call, nth, persistent, dosError::generalFailure, 0}};
}

std::vector<SweptFault> faultSweep(const std::vector<HostCall>& trace, int64_t shortTransfer) {
    std::vector<SweptFault> sweep;
    int seen[static_cast<int>(HostCall::any) + 1] = {};
    for (size_t position = 0; position < trace.size(); ++position) {
        const int nth = ++seen[static_cast<int>(trace[position])];
        for (bool persistent : {false, true}) {
            for (const Fault& fault : failuresOf(trace[position], nth, persistent, shortTransfer)) {
                sweep.push_back({fault, "call " + std::to_string(position + 1) +
                                            (persistent ? " from then on" : " once") + ", error " +
                                            std::to_string(fault.error) + ", " + std::to_string(fault.transferred) +
                                            " through"});
            }
        }
    }
    return sweep;
}

}  // namespace qwk::testing
