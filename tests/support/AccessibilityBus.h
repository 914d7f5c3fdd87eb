#pragma once
// The accessibility bus for a test: at-spi-bus-launcher on a private session bus, which starts a
// bus of its own with the AT-SPI registry on it. Its socket lives in a temporary runtime folder,
// so tests running side by side never share one. Stopped (with its bus) at the end.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class AccessibilityBus {
public:
    // `sessionAddress`: the private session bus the launcher serves org.a11y.Bus on. `display`,
    // when given, is where it also publishes the address (the AT_SPI_BUS root property).
    explicit AccessibilityBus(std::string sessionAddress, std::string display = {});
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // False when at-spi2-core is not installed or the launcher did not come up.
    bool ok() const { return pid_ > 0; }
    // The environment for a client of it (the test's own, pointed at these buses).
    std::vector<std::string> clientEnvironment() const;
    // Runs tests/support/atspi_client.py with `arguments`; what it printed goes to `output`.
    // Returns the client's pid (-1 when it could not start); the test waits for it to end.
    pid_t startClient(const std::vector<std::string>& arguments, const std::string& output) const;

    static constexpr const char* launcher = "/usr/libexec/at-spi-bus-launcher";

private:
    std::string sessionAddress_, display_;
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
