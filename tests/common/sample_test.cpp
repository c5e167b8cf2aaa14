// The bundled sample packet is what its generator writes.
#include <gtest/gtest.h>

#include "workspace.h"

namespace qwk {
namespace {

// The generator fills an empty directory. Comparing the name lists first catches a file that only
// one side has; the loop then goes over the generated names and compares contents byte for byte.
TEST(SamplePacket, MatchesItsGenerator) {
    testing::TempDir dir;
    testing::RunResult run = testing::runIn(dir, "make-sample-packet", {dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string bundled = std::string(QWK_SOURCE_DIR) + "/samples/packet";
    EXPECT_EQ(testing::listDirectory(dir.path()), testing::listDirectory(bundled));
    for (const std::string& name : testing::listDirectory(dir.path())) {
        EXPECT_EQ(testing::readFile(dir / name), testing::readFile(bundled + "/" + name)) << name;
    }
}

}  // namespace
}  // namespace qwk
