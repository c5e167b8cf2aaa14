// The child of the Windows crash sweep (crash_sweep_windows_test.cpp): runs one scenario's run
// in its working directory, ended at the call given by the trap's TerminateProcess or the test
// host's exit, both with exit code 137.
//
//     crash-child SCENARIO TEMPORARY-NAMES(0|1) SYSTEM-CALL(0|1) POSITION AFTER(0|1)
#include <cstdio>
#include <string>

#include "crash_sweep.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: crash-child SCENARIO TEMPORARY-NAMES SYSTEM-CALL POSITION AFTER\n");
        return 2;
    }
    const auto yes = [](const char* word) { return std::string(word) == "1"; };
    qwk::crash::runEnded(argv[1], yes(argv[2]), {yes(argv[3]), std::stoi(argv[4]), yes(argv[5])});
    return 0;
}
