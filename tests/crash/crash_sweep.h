// The crash sweep of a program's run: for every call position of a whole run, at the host
// table and at the system calls below it, a child process runs the program and is ended at
// that call, before it takes effect and, for calls that change files, right after. Then every
// file must be as before the run or as the fault-free run leaves it, unit by unit, a
// numbered name must hold only a whole copy with its source's time, and a second whole run
// must finish the work. The scenarios and the checks are here; how a child is started and
// ended is the platform's (a fork and SIGKILL on POSIX, a child process that the trap ends by
// TerminateProcess on Windows).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace qwk::crash {

// Where a child run is ended: at a host call or at a system call, before or after it.
struct Ending {
    bool systemCall = false;
    int position = 0;
    bool after = false;
    std::string what() const;
};

// Runs the named scenario's run in a child process in the directory, its files laid out, with
// the ending set; true when the child was ended there (and did not run to its end).
using EndInChild = std::function<bool(const std::string& directory, const std::string& scenario,
                                      bool temporaryNames, const Ending& ending)>;

// The sweep of the named scenario ("Scrubline", "Flagmark with a flag file", "Flagmark
// without a flag file", "Clipfast"), new files made with no name or under temporary names.
void sweep(const std::string& scenario, bool temporaryNames, const EndInChild& endInChild);

// What the child runs: the named scenario's run in the working directory, ended as given.
void runEnded(const std::string& scenario, bool temporaryNames, const Ending& ending);

}  // namespace qwk::crash
