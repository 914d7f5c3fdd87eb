/*
 * Starts the accessibility launcher against a private session bus and runs Python clients on it.
 * Launcher and clients share one environment, built from the test's own with the bus variables
 * replaced, so both look in the same places. The constructor returns only once the bus name is
 * served or the start has failed, so check ok() before starting a client.
 */
#include "support/AccessibilityBus.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

// Drops every entry of a name before adding the new one, so no duplicate is left to win. An empty
// value means unset: {"A", ""} removes "A=1" and adds nothing.
std::vector<std::string> withEnvironment(std::vector<std::string> env, const std::vector<std::pair<std::string, std::string>>& set) {
    for (const auto& entry : set) {
        const std::string prefix = entry.first + "=";
        std::erase_if(env, [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        if (!entry.second.empty()) env.push_back(prefix + entry.second);
    }
    return env;
}

}  // namespace

AccessibilityBus::AccessibilityBus(std::string sessionAddress, std::string display)
    : sessionAddress_(std::move(sessionAddress)), display_(std::move(display)) {
    if (access(launcher, X_OK) != 0) return;
    std::filesystem::create_directories(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    const auto env = clientEnvironment();
    pid_ = spawnChild({launcher, "--launch-immediately"}, env,
                      ChildOutput{.path = (dir_ / "launcher.log").string(), .errorsToo = true});
    if (pid_ <= 0) return;
    // The launcher owns org.a11y.Bus once its bus and registry are up.
    if (runChild({"gdbus", "wait", "--session", "--timeout", "20", "org.a11y.Bus"}, env) != 0) {
        // Clearing the pid makes ok() false and keeps the destructor from ending the launcher a
        // second time.
        endChild(pid_);
        pid_ = -1;
    }
}

AccessibilityBus::~AccessibilityBus() {
    if (pid_ > 0) endChild(pid_);
}

std::vector<std::string> AccessibilityBus::clientEnvironment() const {
    std::vector<std::string> env = environmentWithDisplay(display_);
    // The inherited AT_SPI_BUS_ADDRESS is removed because it would lead a client straight to the
    // desktop's accessibility bus instead of asking the session bus given here.
    return withEnvironment(std::move(env), {{"DBUS_SESSION_BUS_ADDRESS", sessionAddress_},
                                            {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                            {"AT_SPI_BUS_ADDRESS", ""},
                                            {"NO_AT_BRIDGE", "1"}});
}

pid_t AccessibilityBus::startClient(const std::vector<std::string>& arguments, const std::string& output) const {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(VANTOR_SOURCE_DIR) + "/tests/support/atspi_client.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return spawnChild(argv, clientEnvironment(), ChildOutput{.path = output});
}

}  // namespace testsupport
