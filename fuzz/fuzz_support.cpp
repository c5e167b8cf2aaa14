/*
 * Redirects a host's console into strings and gives the fuzz targets a private directory and an
 * input splitter. A CapturingHost begins as the system host, then has its console and bell hooks
 * replaced; each console write finds its way back to the right strings through host.context.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace qwk::fuzz {
namespace {

CapturingHost& self(Host& host) { return *static_cast<CapturingHost*>(host.context); }

void capture(Host& host, ConsoleStream stream, const char* data, size_t count) {
    (stream == ConsoleStream::output ? self(host).output : self(host).errors).append(data, count);
}

void noBell(Host&) {}

}  // namespace

CapturingHost::CapturingHost() : host(systemHost()) {
    // The hooks receive only a Host, so context holds this object's address; a copy of a
    // CapturingHost would still append to the original's strings.
    host.context = this;
    host.consoleWrite = capture;
    host.bell = noBell;
}

const std::string& scratchDirectory() {
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qwk-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated buffer.
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) std::abort();
        return std::string(buffer.data());
    }();
    return directory;
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string part(const uint8_t* data, size_t size, int index) {
    static const std::string separator = "\n--8<--\n";
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t at = input.find(separator, start);
        // Too few separators give an empty string, just as an empty part does.
        if (at == std::string::npos) return std::string();
        start = at + separator.size();
    }
    const size_t end = input.find(separator, start);
    return input.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace qwk::fuzz
