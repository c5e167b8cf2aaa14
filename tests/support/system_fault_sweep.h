// The sweep of a fault-free run's system calls, built the same way over the POSIX host's calls
// and the Windows host's: every call of the trace made to fail in turn, once and from then on,
// with each error its kind is swept with (of consecutive reads of one directory only the
// first), each with words naming it for a failed check.
#pragma once

#include <string>
#include <vector>

#include "system_calls.h"

namespace qwk::testing {

// `errorsOf(call)` gives the errors a kind is swept with; `lasting(error)` whether the error
// may also fail every later call of the kind; `errorWord` names the errors in the check's
// words ("errno", "error").
template <typename ErrorsOf, typename Lasting>
std::vector<SweptSystemFault> sweepOfTrace(const std::vector<SystemCall>& trace, ErrorsOf errorsOf, Lasting lasting,
                                           const char* errorWord) {
    std::vector<SweptSystemFault> sweep;
    int seen[static_cast<int>(SystemCall::any) + 1] = {};
    for (size_t position = 0; position < trace.size(); ++position) {
        const SystemCall call = trace[position];
        const int nth = ++seen[static_cast<int>(call)];
        // A directory read fails the same way wherever it stands: only the first of the reads
        // of one directory is made to fail.
        if (directoryRead(call) && position > 0 && trace[position - 1] == call) continue;
        const auto errors = errorsOf(call);
        for (bool persistent : {false, true}) {
            for (const auto error : errors) {
                if (persistent && !lasting(error)) continue;
                sweep.push_back({{call, nth, persistent, error},
                                 "system call " + std::to_string(position + 1) + " (" + systemCallName(call) + " #" +
                                     std::to_string(nth) + ")" + (persistent ? " from then on" : " once") + ", " +
                                     errorWord + " " + std::to_string(error)});
            }
        }
    }
    return sweep;
}

}  // namespace qwk::testing
