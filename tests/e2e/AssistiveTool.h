#pragma once
// An assistive tool for end-to-end tests: tests/support/atspi_client.py run on the accessibility
// bus, walking the application's tree as a screen reader would.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/AccessibilityBus.h"

namespace e2e {

class AssistiveTool {
public:
    using Json = nlohmann::json;
    // `folder`: where its scripts and answers go; `appLog`: the application's log, which says
    // when the application has heard of the tool's listener.
    AssistiveTool(const testsupport::AccessibilityBus& bus, std::filesystem::path folder, std::filesystem::path appLog)
        : bus_(bus), folder_(std::move(folder)), appLog_(std::move(appLog)) {}

    // Runs the client with `arguments` (`whileRunning` meanwhile), for up to 2 minutes; its answer.
    // A failed run or an
    // answer with an error fails the test, unless `errorExpected`.
    Json client(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning = {},
                bool errorExpected = false);
    // The whole tree as the tool walks it (walked again, a few times at most, when a window still
    // filling in dropped an object the walk was about to visit).
    Json dump(const std::string& application);
    // Runs `steps` (see atspi_client.py) once the application has heard of the tool's listener.
    // `errorExpected`: a step may end the application (its answer then carries an error).
    // `afterGo`: what the test does while the steps run (keys typed, a click), the tool listening.
    Json act(const std::string& application, const Json& steps, bool errorExpected = false,
             const std::function<void()>& afterGo = {});

private:
    const testsupport::AccessibilityBus& bus_;
    std::filesystem::path folder_, appLog_;
    int runs_ = 0;
};

}  // namespace e2e
