#include <gtest/gtest.h>
#include "support/TempDir.h"

namespace smoke_test {
TEST(TempXDG, PointsEnvironmentAtTempFolders) {
    testsupport::TempXDG xdg;
    EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), xdg.config().string());
}

}  // namespace smoke_test
