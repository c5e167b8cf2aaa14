#include "test_host.h"

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <string>

namespace qwk::testing {
namespace {

TestHost& self(Host& host) { return *static_cast<TestHost*>(host.context); }

OpenResult open(Host& host, ByteView name, HostAccess access) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::open)) return OpenResult{noHandle, fault->error};
    return t.real.open(t.real, name, access);
}

OpenResult create(Host& host, ByteView name, HostCreate kind) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::create)) return OpenResult{noHandle, fault->error};
    const OpenResult result = t.real.create(t.real, name, kind);
    t.returned();
    return result;
}

OpenResult createUnnamed(Host& host, ByteView name) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::createUnnamed)) return OpenResult{noHandle, fault->error};
    const OpenResult result = t.real.createUnnamed(t.real, name);
    t.returned();
    return result;
}

uint16_t publish(Host& host, HostHandle handle, ByteView name) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::publish)) return fault->error;
    const uint16_t result = t.real.publish(t.real, handle, name);
    t.returned();
    return result;
}

bool nameTaken(Host& host, ByteView name) {
    TestHost& t = self(host);
    if (t.fails(HostCall::nameTaken)) return false;
    return t.real.nameTaken(t.real, name);
}

uint16_t close(Host& host, HostHandle handle) {
    TestHost& t = self(host);
    // The handle is closed all the same, as a failing close does on a real system.
    const Fault* fault = t.fails(HostCall::close);
    uint16_t result = t.real.close(t.real, handle);
    t.returned();
    return fault != nullptr ? fault->error : result;
}

IoResult read(Host& host, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::read)) {
        size_t through = static_cast<size_t>(std::clamp<int64_t>(fault->transferred, 0, static_cast<int64_t>(count)));
        IoResult partial = through > 0 ? t.real.read(t.real, handle, offset, buffer, through) : IoResult{};
        return IoResult{partial.count, fault->error};
    }
    return t.real.read(t.real, handle, offset, buffer, count);
}

IoResult write(Host& host, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::write)) {
        size_t through = static_cast<size_t>(std::clamp<int64_t>(fault->transferred, 0, static_cast<int64_t>(count)));
        IoResult partial = through > 0 ? t.real.write(t.real, handle, offset, data, through) : IoResult{};
        return IoResult{partial.count, fault->error};
    }
    const IoResult result = t.real.write(t.real, handle, offset, data, count);
    t.returned();
    return result;
}

IoResult copyRange(Host& host, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::copyRange)) {
        size_t through = static_cast<size_t>(std::clamp<int64_t>(fault->transferred, 0, static_cast<int64_t>(count)));
        IoResult partial = through > 0 ? t.real.copyRange(t.real, source, target, offset, through) : IoResult{};
        return IoResult{partial.count, fault->error};
    }
    const IoResult result = t.real.copyRange(t.real, source, target, offset, count);
    t.returned();
    return result;
}

LengthResult length(Host& host, HostHandle handle) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::length)) return LengthResult{0, fault->error};
    return t.real.length(t.real, handle);
}

bool findFirst(Host& host, ByteView pattern) {
    TestHost& t = self(host);
    if (t.fails(HostCall::findFirst)) return false;
    return t.real.findFirst(t.real, pattern);
}

bool isInside(Host& host, ByteView name, ByteView directory) {
    TestHost& t = self(host);
    if (t.fails(HostCall::isInside)) return false;
    return t.real.isInside(t.real, name, directory);
}

uint16_t remove(Host& host, ByteView name) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::remove)) return fault->error;
    const uint16_t result = t.real.remove(t.real, name);
    t.returned();
    return result;
}

uint16_t getFileTime(Host& host, HostHandle handle, FileTime& time) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::getFileTime)) return fault->error;
    return t.real.getFileTime(t.real, handle, time);
}

uint16_t setFileTime(Host& host, HostHandle handle, FileTime time) {
    TestHost& t = self(host);
    if (const Fault* fault = t.fails(HostCall::setFileTime)) return fault->error;
    const uint16_t result = t.real.setFileTime(t.real, handle, time);
    t.returned();
    return result;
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

void exitRun(Host& host, int code) {
    TestHost& t = self(host);
    t.fails(HostCall::exit);
    t.exitCode = code;
    host.exitCode = code;
}

}  // namespace

TestHost::TestHost() : real(systemHost()) {
    host.context = this;
    host.open = open;
    host.create = create;
    host.createUnnamed = createUnnamed;
    host.publish = publish;
    host.nameTaken = nameTaken;
    host.close = close;
    host.read = read;
    host.write = write;
    host.copyRange = copyRange;
    host.length = length;
    host.findFirst = findFirst;
    host.isInside = isInside;
    host.remove = remove;
    host.getFileTime = getFileTime;
    host.setFileTime = setFileTime;
    host.consoleWrite = consoleWrite;
    host.bell = bell;
    host.exit = exitRun;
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

bool changesFiles(HostCall call) {
    switch (call) {
        case HostCall::create:
        case HostCall::createUnnamed:  // a temporary name where no unnamed file can be made
        case HostCall::publish:
        case HostCall::write:
        case HostCall::copyRange:
        case HostCall::remove:
        case HostCall::setFileTime:
        case HostCall::close:  // an unpublished file's temporary name goes
            return true;
        default:
            return false;
    }
}

std::vector<Fault> failuresOf(HostCall call, int nth, bool persistent, int64_t shortTransfer) {
    switch (call) {
        case HostCall::open:
        case HostCall::create:
        case HostCall::createUnnamed:
            return {{call, nth, persistent, dosError::accessDenied, 0},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case HostCall::read:
        case HostCall::write:
            return {{call, nth, persistent, dosError::none, shortTransfer},
                    {call, nth, persistent, dosError::diskFull, 1},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case HostCall::copyRange:
            return {{call, nth, persistent, dosError::none, shortTransfer},
                    {call, nth, persistent, dosError::none, 0},
                    {call, nth, persistent, dosError::diskFull, 1},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        case HostCall::publish:
            // "exists": another run took the name meanwhile.
            return {{call, nth, persistent, dosError::fileExists, 0},
                    {call, nth, persistent, dosError::generalFailure, 0}};
        default:
            return {{call, nth, persistent, dosError::generalFailure, 0}};
    }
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
