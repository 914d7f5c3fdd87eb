/*
 * Brings up a private bus, then a dbusmock service on it, for tests to talk to.
 */
#include "support/SystemServiceMock.h"

#include <filesystem>

#include "support/ChildProcess.h"

namespace testsupport {

void SystemServiceMock::startService(const std::string& templateName, const std::string& busName) {
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock") || !onPath("gdbus"))
        GTEST_SKIP() << "python3-dbusmock or gdbus is not installed";
    bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Kind::system);
    // Returns before the mock is made if the bus failed, since the mock needs its address.
    ASSERT_TRUE(bus->ok());
    mock = std::make_unique<DbusMock>(bus->address(), templateName, busName);
    ASSERT_TRUE(mock->ok());
}

}  // namespace testsupport
