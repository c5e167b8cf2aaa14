// The cost of the syncs alone: publishes a copy of each named file in the target directory
// the way Clipfast does (made under no name, written, given the source's time, flushed,
// named, the directory flushed), through the same host, with nothing else of a run around it.
// Usage: publish-copies TARGET FILE...
#include <cstdio>
#include <memory>
#include <string>

#include "buffer_sizes.h"
#include "host.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: publish-copies TARGET FILE...\n");
        return 2;
    }
    qwk::Host host = qwk::systemHost();
    // Not filled: only the reads touch it, where the system copies nothing itself.
    const std::unique_ptr<char[]> buffer(new char[qwk::copyBufferSize]);
    for (int i = 2; i < argc; ++i) {
        const std::string source = argv[i];
        const std::string target = std::string(argv[1]) + "/" + std::to_string(i - 2) + ".000";
        const qwk::OpenResult in = host.open(host, source, qwk::HostAccess::read, {});
        // Made below the target directory, as Clipfast makes its copies, so it is named there.
        const qwk::OpenResult out = host.createUnnamed(host, target, argv[1]);
        if (in.handle == qwk::noHandle || out.handle == qwk::noHandle) {
            std::fprintf(stderr, "publish-copies: %s: cannot copy\n", source.c_str());
            return 1;
        }
        qwk::FileTime stamp;
        host.getFileTime(host, in.handle, stamp);
        // Inside the system where it copies, then through the buffer from where it stopped.
        qwk::FileOffset offset = 0;
        for (;;) {
            const qwk::IoResult copied = host.copyRange(host, in.handle, out.handle, offset, size_t{1} << 30);
            if (copied.count <= 0) break;
            offset += copied.count;
        }
        for (;;) {
            const qwk::IoResult got = host.read(host, in.handle, offset, buffer.get(), qwk::copyBufferSize);
            if (got.count <= 0) break;
            host.write(host, out.handle, offset, buffer.get(), static_cast<size_t>(got.count));
            offset += got.count;
        }
        host.setFileTime(host, out.handle, stamp);
        const uint16_t error = host.publish(host, out.handle, target);
        host.close(host, out.handle);
        host.close(host, in.handle);
        if (error != qwk::dosError::none) {
            std::fprintf(stderr, "publish-copies: %s: not published (%u)\n", target.c_str(), error);
            return 1;
        }
    }
    return 0;
}
