#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <vector>

#include "platform/application/Application.h"
#include "platform/runtime/RunLoop.h"

namespace application_test {

namespace {

class Recorder final : public platform::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    void applicationDidFinishLaunching() override {
        calls.push_back("launched");
        // A termination request as `kill` sends it, to this very process.
        ::kill(::getpid(), SIGTERM);
    }
    bool applicationShouldHandleReopen(bool) override {
        calls.push_back("reopen");
        return false;
    }
    void applicationWillTerminate() override { calls.push_back("will terminate"); }
};

}  // namespace

// SIGTERM reaches the main loop, runs the delegate's stop sequence once and ends run().
TEST(Application, TerminationSignalRunsTheStopSequenceOnTheMainLoop) {
    platform::Application::blockTerminationSignals();
    auto delegate = std::make_shared<Recorder>();
    auto& app = platform::Application::shared();
    app.setDelegate(delegate);
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    const auto watchdog = platform::RunLoop::main().addTimer(20, false, [] { platform::RunLoop::main().stop(); });
    EXPECT_EQ(app.run(), 0);
    watchdog->invalidate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "will terminate"}));
    app.terminate();  // once only
    app.reopen();
    EXPECT_EQ(delegate->calls.back(), "reopen");
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "will terminate"), 1);
}

}  // namespace application_test
