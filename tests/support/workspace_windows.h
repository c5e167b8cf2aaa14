// What only the Windows side of the workspace has: a built program left running, for tests
// that end it themselves with TerminateProcess.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace qwk::testing {

// Starts a built program in a working directory with standard input, output and error on
// the null device, and returns its process handle without waiting (the caller waits on it,
// may end it, and closes it), or nullptr when it cannot start.
HANDLE startProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory);

// Two names change places, moved by the Unix side, under Wine only (Wine itself would move
// what a POSIX link leads to, not the link); returns once they have. False elsewhere.
bool exchangePosixNames(const std::string& first, const std::string& second);

// A drive letter that names no drive yet, mapped to a directory, so that its root is that
// directory (under Wine a link the Unix side makes in the prefix's dosdevices, elsewhere the
// system's own mapping, as `subst` makes); 0 when no letter can be mapped. The letter is
// taken only once the directory shows through it, so two tests never share one.
char mapDrive(const std::string& directory);
void unmapDrive(char letter);

}  // namespace qwk::testing
