// The Windows side of the workspace: temporary directories, listings and runs of the built
// programs through wide-character Win32 calls. Paths the tests hold are UTF-8.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "workspace.h"
#include "workspace_windows.h"

namespace qwk::testing {
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), count);
    return result;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), count, nullptr,
                          nullptr);
    return result;
}

// A POSIX path that CMake handed over (the build tree lies in the Unix file system), as
// Wine names it; any other path as it is.
std::wstring systemPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return wide(path);
    using Convert = LPWSTR(CDECL*)(LPCSTR);
    const FARPROC entry = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    if (entry != nullptr) {
        Convert convert = nullptr;
        std::memcpy(&convert, &entry, sizeof convert);
        if (LPWSTR dosName = convert(path.c_str())) {
            std::wstring result(dosName);
            ::HeapFree(::GetProcessHeap(), 0, dosName);
            return result;
        }
    }
    std::wstring result = L"Z:" + wide(path);
    for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
    }
    return result;
}

// One argument on a command line, quoted the way the C run-time and CommandLineToArgvW
// take it apart again.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A built program's file as the system names it, with the `.exe` a bare name lacks.
std::wstring applicationName(const std::string& program) {
    std::wstring application = systemPath(program);
    if (application.find(L'.', application.find_last_of(L"\\/") + 1) == std::wstring::npos) application += L".exe";
    return application;
}

// The command line that starts the program with these arguments.
std::wstring commandLine(const std::wstring& application, const std::vector<std::string>& arguments) {
    std::wstring line;
    appendArgument(line, application);
    for (const std::string& argument : arguments) appendArgument(line, wide(argument));
    return line;
}

// The process's environment with the entries given ("NAME=value") added or replaced.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
    std::vector<std::wstring> variables;
    if (LPWCH current = ::GetEnvironmentStringsW()) {
        for (LPWCH entry = current; *entry != L'\0'; entry += ::lstrlenW(entry) + 1) variables.emplace_back(entry);
        ::FreeEnvironmentStringsW(current);
    }
    for (const std::string& entry : entries) {
        const std::wstring added = wide(entry);
        const std::wstring name = added.substr(0, added.find(L'=') + 1);
        std::erase_if(variables, [&](const std::wstring& variable) {
            return variable.size() >= name.size() &&
                   ::CompareStringOrdinal(variable.data(), static_cast<int>(name.size()), name.data(),
                                          static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        variables.push_back(added);
    }
    std::wstring block;
    for (const std::wstring& variable : variables) block += variable + L'\0';
    block += L'\0';
    return block;
}

void drain(HANDLE pipe, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) into.append(buffer, got);
    ::CloseHandle(pipe);
}

int64_t unixSteps(Stamp stamp) {
    constexpr int64_t secondsFrom1601To1970 = 11644473600;
    return (stamp.seconds + secondsFrom1601To1970) * 10000000 + stamp.nanoseconds / 100;
}

}  // namespace

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    const DWORD size = ::GetTempPathW(MAX_PATH + 1, base);
    if (size == 0 || size > MAX_PATH) std::abort();
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        ::wsprintfW(name, L"qwk-test-%lx-%x", ::GetCurrentProcessId(), counter++);
        const std::wstring path = std::wstring(base) + name;
        if (::CreateDirectoryW(path.c_str(), nullptr) != 0) {
            path_ = utf8(path);
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path root(wide(path_));
    // Read-only entries a test made must not stop the clean-up; an entry the walk cannot
    // reach ends it, never the test.
    for (fs::recursive_directory_iterator entry(root, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        ::SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root, ignored);
}

bool pathExists(const std::string& path) {
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileW((wide(path) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(utf8(name));
    } while (::FindNextFileW(search, &entry) != 0);
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Starts a built program with the standard handles given (each inheritable), in the
// environment block given or the test's own; the process's handle, or null when it did not
// start. The thread's handle is closed.
HANDLE startChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, HANDLE input, HANDLE output, HANDLE errors,
                  std::wstring* environment = nullptr) {
    const std::wstring application = applicationName(program);
    std::wstring line = commandLine(application, arguments);
    const std::wstring directory = wide(workingDirectory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | (environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0);
    // Wine now and then cannot start a process on a loaded machine (the new process cannot map
    // its shared data where it must), and nothing of it runs: such a start is tried again.
    constexpr int startAttempts = 5;
    for (int attempt = 1; attempt <= startAttempts; ++attempt) {
        if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                             environment != nullptr ? environment->data() : nullptr, directory.c_str(), &startup,
                             &process) != 0) {
            ::CloseHandle(process.hThread);
            return process.hProcess;
        }
        ::Sleep(100);
    }
    return nullptr;
}

// The standard handles of a child whose output and errors the test reads: input from the
// null device, and a pipe each for output and errors whose writing ends the child inherits.
struct ChildEnds {
    HANDLE input, outRead, outWrite, errRead, errWrite;
};

ChildEnds childEnds() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ChildEnds ends{};
    if (::CreatePipe(&ends.outRead, &ends.outWrite, &inherited, 0) == 0 ||
        ::CreatePipe(&ends.errRead, &ends.errWrite, &inherited, 0) == 0) {
        std::abort();
    }
    ::SetHandleInformation(ends.outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(ends.errRead, HANDLE_FLAG_INHERIT, 0);
    ends.input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                               nullptr);
    return ends;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const std::vector<std::string>& environment,
                     OutputEnd outputEnd) {
    auto [input, outRead, outWrite, errRead, errWrite] = childEnds();
    if (outputEnd == OutputEnd::readerGone) {
        ::CloseHandle(outRead);
        outRead = nullptr;
    }

    std::wstring block = environmentBlock(environment);
    const HANDLE process = startChild(program, arguments, workingDirectory, input,
                                      outputEnd == OutputEnd::closed ? nullptr : outWrite, errWrite, &block);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    ::CloseHandle(input);
    RunResult result;
    if (process == nullptr) {
        if (outRead != nullptr) ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        result.errors = "cannot start " + program;
        return result;
    }
    std::thread errors;
    if (outRead != nullptr) errors = std::thread([&] { drain(errRead, result.errors); });
    if (outRead != nullptr) {
        drain(outRead, result.output);
    } else {
        drain(errRead, result.errors);
    }
    if (errors.joinable()) errors.join();
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    result.exitCode = static_cast<int>(code);
    return result;
}

StartedProgram launchProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory) {
    auto [input, outRead, outWrite, errRead, errWrite] = childEnds();
    const HANDLE process = startChild(program, arguments, workingDirectory, input, outWrite, errWrite);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    ::CloseHandle(input);
    if (process == nullptr) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        std::abort();
    }
    StartedProgram running;
    running.process = reinterpret_cast<intptr_t>(process);
    running.output = reinterpret_cast<intptr_t>(outRead);
    running.errors = reinterpret_cast<intptr_t>(errRead);
    return running;
}

size_t readFromChild(intptr_t stream, char* buffer, size_t size) {
    DWORD got = 0;
    if (::ReadFile(reinterpret_cast<HANDLE>(stream), buffer, static_cast<DWORD>(size), &got, nullptr) == 0) return 0;
    return got;
}

void killProgram(StartedProgram& started) { ::TerminateProcess(reinterpret_cast<HANDLE>(started.process), 137); }

RunResult finishProgram(StartedProgram& started) {
    RunResult result;
    std::thread errors([&] { drain(reinterpret_cast<HANDLE>(started.errors), result.errors); });
    drain(reinterpret_cast<HANDLE>(started.output), result.output);
    errors.join();
    result.output.insert(0, started.outputRead);
    result.errors.insert(0, started.errorsRead);
    const HANDLE process = reinterpret_cast<HANDLE>(started.process);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    result.exitCode = static_cast<int>(code);
    started = StartedProgram{};
    return result;
}

HANDLE startProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE process = startChild(program, arguments, workingDirectory, null, null, null);
    ::CloseHandle(null);
    return process;
}

// Windows has no FIFOs in its file system, no umask, no drive map (its drives are
// real) and no names that end in a blank; its symbolic links are not POSIX links (they need
// a privilege and know files from directories), so the tests of POSIX links skip and the
// reparse-point tests of the Windows build stand in for them.
bool platformHas(Feature) { return false; }

std::string nullDevice() { return "NUL"; }

bool makeFifo(const std::string&) { return false; }

bool makeSymbolicLink(const std::string&, const std::string&) { return false; }

namespace {

// The Unix name Wine gives a path; empty when not under Wine.
std::string unixName(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const FARPROC entry = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (entry == nullptr) return std::string();
    Convert convert = nullptr;
    std::memcpy(&convert, &entry, sizeof convert);
    char* name = convert(systemPath(path).c_str());
    if (name == nullptr) return std::string();
    std::string result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Starts a Unix command under Wine. Wine gives no handle to wait on for it, so the caller
// waits for its effect.
void runUnix(std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                         &process) == 0) {
        return;
    }
    // For a Unix program Wine gives no process handle, and leaves in the thread's place a
    // value that may be any handle of this process: closing it would close a file a run holds.
    if (process.hProcess == nullptr) return;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

// Whether the name comes to exist (or, for `exists` false, to be gone) within ten seconds.
bool awaitEntry(const std::string& path, bool exists) {
    for (int i = 0; i < 10000; ++i) {
        if ((::GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) == exists) return true;
        ::Sleep(1);
    }
    return false;
}

}  // namespace

bool makePosixLink(const std::string& target, const std::string& link) {
    const std::string unixLink = unixName(link);
    if (unixLink.empty()) return false;
    std::string unixTarget = target;
    if (target.size() >= 2 && target[1] == ':') {
        unixTarget = unixName(target);
    } else {
        std::replace(unixTarget.begin(), unixTarget.end(), '\\', '/');
    }
    runUnix(L"/bin/ln -s " + wide(unixTarget) + L" " + wide(unixLink));
    return awaitEntry(link, true);
}

bool exchangePosixNames(const std::string& first, const std::string& second) {
    const std::string a = unixName(first), b = unixName(second);
    if (a.empty() || b.empty()) return false;
    // Wine would move what a link leads to, not the link: the Unix side moves the names, and
    // makes a mark when done, which is waited for and removed.
    const std::string mark = second + ".DONE";
    const std::string unixMark = b + ".DONE";
    runUnix(L"/bin/sh -c \"mv -T '" + wide(a) + L"' '" + wide(a) + L".held' && mv -T '" + wide(b) + L"' '" + wide(a) +
            L"' && mv -T '" + wide(a) + L".held' '" + wide(b) + L"'; : > '" + wide(unixMark) + L"'\"");
    if (!awaitEntry(mark, true)) return false;
    return ::DeleteFileW(systemPath(mark).c_str()) != 0;
}

bool removePosixLink(const std::string& link) {
    const std::string unixLink = unixName(link);
    if (unixLink.empty()) return false;
    runUnix(L"/bin/rm " + wide(unixLink));
    return awaitEntry(link, false);
}

namespace {

// The Unix name of the link that makes a drive under Wine; empty elsewhere.
std::string driveLink(char letter) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || unixName("C:\\").empty()) return std::string();
    return std::string(prefix) + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ":";
}

}  // namespace

char mapDrive(const std::string& directory) {
    // A file of the directory's own shows that a letter leads to it and not to another's.
    static unsigned counter = 0;
    const std::string marker = "qwk-drive-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    std::FILE* file = ::_wfopen(systemPath(directory + "\\" + marker).c_str(), L"wb");
    if (file == nullptr) return 0;
    std::fclose(file);
    char mapped = 0;
    for (char letter = 'P'; letter >= 'D' && mapped == 0; --letter) {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR) continue;
        const std::string link = driveLink(letter);
        const std::string shown = std::string(1, letter) + ":\\" + marker;
        if (!link.empty()) {
            runUnix(L"/bin/ln -s " + wide(unixName(directory)) + L" " + wide(link));
            if (awaitEntry(shown, true)) mapped = letter;
        } else {
            const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
            if (::DefineDosDeviceW(0, drive, systemPath(directory).c_str()) != 0) {
                if (::GetFileAttributesW(wide(shown).c_str()) != INVALID_FILE_ATTRIBUTES) {
                    mapped = letter;
                } else {
                    ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive, nullptr);
                }
            }
        }
    }
    ::DeleteFileW(systemPath(directory + "\\" + marker).c_str());
    return mapped;
}

void unmapDrive(char letter) {
    const std::string link = driveLink(letter);
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (!link.empty()) {
        runUnix(L"/bin/rm " + wide(link));
        for (int i = 0; i < 1000 && ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR; ++i) ::Sleep(10);
        return;
    }
    const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
    ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive, nullptr);
}

int64_t timeStepNanoseconds() { return 100; }

bool setModifiedTime(const std::string& path, Stamp stamp) {
    HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const uint64_t steps = static_cast<uint64_t>(unixSteps(stamp));
    FILETIME written{static_cast<DWORD>(steps & 0xffffffffu), static_cast<DWORD>(steps >> 32)};
    const bool done = ::SetFileTime(file, nullptr, nullptr, &written) != 0;
    ::CloseHandle(file);
    return done;
}

Stamp modifiedTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) == 0) return Stamp{-1, -1};
    const int64_t steps = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
    const int64_t fromUnix = steps - unixSteps(Stamp{0, 0});
    return Stamp{fromUnix / 10000000, fromUnix % 10000000 * 100};
}

int64_t fileLength(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) == 0) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

}  // namespace qwk::testing
