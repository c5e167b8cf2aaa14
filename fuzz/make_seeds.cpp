// Writes the seed corpus of each fuzz target from the fixture builder.
// Usage: make-fuzz-seeds CORPUS_DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "packet.h"

namespace {

using qwk::fixture::packet;

bool writeSeed(const std::string& directory, const std::string& name, const std::string& bytes) {
    const std::string path = directory + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds CORPUS_DIRECTORY\n");
        return 2;
    }
    const std::string corpus = argv[1];
    const std::vector<std::pair<std::string, std::string>> messageFiles = {
        {"tagged", packet().message(1, 1).tag('*').textBlocks(2).message(2, 2).tag(0).message(3, 3).rawBlock("").bytes()},
        {"zero-count", packet().message(1, 1).tag('*').blockCountField("      ").message(2, 2).tag('!').rawBlock("").bytes()},
        {"wrapped-count", packet().message(1, 1).blockCountField("-1").message(2, 2).tag('*').rawBlock("").bytes()},
        {"hex-count", packet().message(1, 1).blockCountField("&H2").tag('*').message(2, 2).tag('*').rawBlock("").bytes()},
        {"partial-block", packet().message(0xFFFF, 9).tag('*').message(4096, 1).tag('x').tail("abc").bytes()},
    };
    bool ok = true;
    for (const auto& [name, bytes] : messageFiles) ok = writeSeed(corpus + "/scrubline", name, bytes) && ok;
    return ok ? 0 : 1;
}
