// Writes whole copies through the host until it is ended: each made unnamed in the
// directory given, filled with a fixed pattern of the size given, then published as
// COPY.000, COPY.001, ... The test ends it with TerminateProcess in the middle of a copy.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string directory = argv[1];
    const int64_t size = std::atoll(argv[2]);
    qwk::Host host = qwk::systemHost();
    std::string chunk(65536, '\0');
    for (unsigned number = 0; number < 1000; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "COPY.%03u", number);
        const std::string path = directory + "\\" + name;
        const qwk::OpenResult made = host.createUnnamed(host, path, {});
        if (made.error != 0) return 3;
        for (int64_t at = 0; at < size; at += static_cast<int64_t>(chunk.size())) {
            for (size_t i = 0; i < chunk.size(); ++i) {
                const uint64_t offset = static_cast<uint64_t>(at) + i;
                chunk[i] = static_cast<char>(offset * 31 + offset / 4096);
            }
            const size_t count = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size())));
            if (host.write(host, made.handle, at, chunk.data(), count).count != static_cast<int64_t>(count)) return 4;
        }
        if (host.publish(host, made.handle, path) != 0) return 5;
        host.close(host, made.handle);
    }
    return 0;
}
