// The Windows host's own branches below its table of calls, reached through the trap: a
// create whose re-check fails takes back the file it made.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host.h"
#include "system_calls.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::SystemCall;
using testing::SystemCallTrap;
using testing::SystemFault;

TEST(HostWindowsCalls, ACreateWhoseReCheckFailsLeavesNoFile) {
    struct Row {
        std::string name;
        SystemFault fault;
    };
    // The checks after the make: what the handle is, its attributes, and its final name.
    const Row rows[] = {
        {"the type of the file made", {SystemCall::GetFileType, 1, false, ERROR_IO_DEVICE}},
        {"the attributes of the file made", {SystemCall::GetFileInformationByHandle, 1, false, ERROR_IO_DEVICE}},
        {"the final name of the file made", {SystemCall::GetFinalPathNameByHandleW, 1, false, ERROR_ACCESS_DENIED}},
    };
    for (const Row& row : rows) {
        testing::TempDir dir;
        testing::writeFile(dir / "FILE", "old");
        Host host = systemHost();
        OpenResult result;
        int reached = 0;
        {
            SystemCallTrap trap;
            trap.faults = {row.fault};
            result = host.create(host, dir / "NEW");
            reached = trap.calls[static_cast<int>(row.fault.call)];
        }
        ASSERT_GE(reached, 1) << row.name << ": the create made no such call";
        EXPECT_EQ(result.error, dosError::accessDenied) << row.name;
        EXPECT_EQ(result.handle, noHandle) << row.name;
        if (result.handle != noHandle) host.close(host, result.handle);
        EXPECT_EQ(testing::listDirectory(dir.path()), std::vector<std::string>{"FILE"}) << row.name;
        EXPECT_EQ(testing::readFile(dir / "FILE"), "old") << row.name;
    }
}

}  // namespace
}  // namespace qwk
