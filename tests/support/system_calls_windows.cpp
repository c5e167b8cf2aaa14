#include "system_calls.h"
#include "system_fault_sweep.h"

#include <cstdlib>

namespace qwk::testing {

bool directoryRead(SystemCall call) { return call == SystemCall::FindNextFileW; }

bool takesNameBack(SystemCall call) {
    return call == SystemCall::SetFileInformationByHandle || call == SystemCall::DeleteFileW;
}

namespace {

SystemCallTrap* active = nullptr;

SystemCallTrap& trap() { return *active; }

// The default wrapper of a call: counted, failed when chosen (the error set last, so nothing
// after it changes it), else passed on; a call that changes files is marked when it does not
// return its value on failure (a call whose success says more has a wrapper of its own below, and
// leaves its default unused).
template <SystemCall kind, bool changes, typename Result, typename Call>
Result passOn(Result failed, Call call) {
    SystemCallTrap& t = trap();
    if (const uint32_t error = t.enter(kind)) {
        ::SetLastError(error);
        return failed;
    }
    const Result result = call(t.real);
    if constexpr (changes) {
        if (result != failed) {
            const DWORD error = ::GetLastError();
            t.changed();
            ::SetLastError(error);
        }
    }
    return result;
}

namespace passed {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) \
    [[maybe_unused]] result WINAPI name parameters {                                 \
        return passOn<SystemCall::name, changes, result>(                            \
            failed, [&](const WindowsCalls& calls) { return calls.name arguments; });  \
    }
#include "windows_calls.h"

// The calls that do more, each under the call's own name: in `own`, a call's name finds its
// wrapper here where it has one, else the default above, so the table is filled from the list
// alone (install).
namespace own {

// An open changes files only where it makes or empties one.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE model) {
    SystemCallTrap& t = trap();
    if (const uint32_t error = t.enter(SystemCall::CreateFileW)) {
        ::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = t.real.CreateFileW(name, access, share, security, disposition, flags, model);
    const DWORD error = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        const bool existed = (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) && error == ERROR_ALREADY_EXISTS;
        if ((disposition != OPEN_EXISTING && !existed) || disposition == TRUNCATE_EXISTING) t.changed();
    }
    ::SetLastError(error);
    return handle;
}

// A failing close has closed the handle all the same, as a failing close does on POSIX; so
// does a failing FindClose.
BOOL WINAPI CloseHandle(HANDLE handle) {
    SystemCallTrap& t = trap();
    const uint32_t error = t.enter(SystemCall::CloseHandle);
    const BOOL result = t.real.CloseHandle(handle);
    if (error != 0) {
        ::SetLastError(error);
        return FALSE;
    }
    return result;
}

BOOL WINAPI FindClose(HANDLE search) {
    SystemCallTrap& t = trap();
    const uint32_t error = t.enter(SystemCall::FindClose);
    const BOOL result = t.real.FindClose(search);
    if (error != 0) {
        ::SetLastError(error);
        return FALSE;
    }
    return result;
}

// A write changes the file only when it moved bytes.
BOOL WINAPI WriteFile(HANDLE handle, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED place) {
    SystemCallTrap& t = trap();
    if (const uint32_t error = t.enter(SystemCall::WriteFile)) {
        if (done != nullptr) *done = 0;
        ::SetLastError(error);
        return FALSE;
    }
    const BOOL result = t.real.WriteFile(handle, data, count, done, place);
    const DWORD error = ::GetLastError();
    if (result != 0 && done != nullptr && *done > 0) t.changed();
    ::SetLastError(error);
    return result;
}

// The rename by a held directory returns a status and sets no last error: a failure chosen
// returns the status the system gives for that error, and a rename changes files only when it
// succeeds.
NTSTATUS statusOf(uint32_t error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return static_cast<NTSTATUS>(0xC0000022L);      // STATUS_ACCESS_DENIED
        case ERROR_SHARING_VIOLATION: return static_cast<NTSTATUS>(0xC0000043L);  // STATUS_SHARING_VIOLATION
        case ERROR_ALREADY_EXISTS: return static_cast<NTSTATUS>(0xC0000035L);     // STATUS_OBJECT_NAME_COLLISION
        default: return static_cast<NTSTATUS>(0xC0000185L);                       // STATUS_IO_DEVICE_ERROR
    }
}

NTSTATUS WINAPI NtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID info, ULONG size,
                                     FILE_INFORMATION_CLASS kind) {
    SystemCallTrap& t = trap();
    if (const uint32_t error = t.enter(SystemCall::NtSetInformationFile)) return statusOf(error);
    const NTSTATUS status = t.real.NtSetInformationFile(handle, io, info, size, kind);
    if (status >= 0) t.changed();
    return status;
}

void install(WindowsCalls& table) {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) table.name = name;
#include "windows_calls.h"
}

}  // namespace own
}  // namespace passed

}  // namespace

const char* systemCallName(SystemCall call) {
    static const char* const names[] = {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) #name,
#include "windows_calls.h"
        "any",
    };
    return names[static_cast<int>(call)];
}

SystemCallTrap::SystemCallTrap() : real(realWindowsCalls()), saved(windowsCalls()) {
    if (active != nullptr) std::abort();
    active = this;
    passed::own::install(windowsCalls());
}

SystemCallTrap::~SystemCallTrap() {
    windowsCalls() = saved;
    active = nullptr;
}

uint32_t SystemCallTrap::enter(SystemCall call) {
    trace.push_back(call);
    if (onCall) onCall(static_cast<int>(trace.size()));
    const int kindCount = ++calls[static_cast<int>(call)];
    if (!directoryRead(call) && ++positions == killAt && !killAfter) ::TerminateProcess(::GetCurrentProcess(), killedExitCode);
    for (const SystemFault& fault : faults) {
        if (fault.call != call) continue;
        if (kindCount == fault.nth || (fault.persistent && kindCount > fault.nth)) return fault.error;
    }
    return 0;
}

void SystemCallTrap::changed() {
    changes.push_back(positions);
    if (killAfter && positions == killAt) ::TerminateProcess(::GetCurrentProcess(), killedExitCode);
}

namespace {

// The errors a call of each kind is failed with in a sweep, from windows_calls.h.
std::vector<uint32_t> errorsOf(SystemCall call) {
#define QWK_WINDOWS_ERRORS(...) {__VA_ARGS__}
    switch (call) {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) \
    case SystemCall::name: return QWK_WINDOWS_ERRORS errors;
#include "windows_calls.h"
        case SystemCall::any: break;
    }
#undef QWK_WINDOWS_ERRORS
    return {};
}

}  // namespace

std::vector<SweptSystemFault> systemFaultSweep(const std::vector<SystemCall>& trace) {
    return sweepOfTrace(trace, errorsOf, [](uint32_t) { return true; }, "error");
}

}  // namespace qwk::testing
