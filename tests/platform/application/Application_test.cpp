/*
 * Runs the shared application with a recording delegate, sends this process a real SIGTERM and
 * checks what follows on the main loop. The delegate raises the signal as soon as it is launched.
 * Hooks and delegate write to one list, so a single comparison settles the order. The signals must
 * be blocked and the hooks added before run().
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <string>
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

// SIGTERM reaches the main loop, runs the registered hooks (a removed one not), then the
// delegate's stop sequence once, and ends run().
TEST(Application, TerminationSignalRunsTheStopSequenceOnTheMainLoop) {
    // Comes first: by default SIGTERM would end the test program itself.
    platform::Application::blockTerminationSignals();
    auto delegate = std::make_shared<Recorder>();
    auto& app = platform::Application::shared();
    app.setDelegate(delegate);
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    // Captured by reference, because the hook needs its own id, known only after it is added.
    std::uint64_t selfRemoving = 0;
    selfRemoving = app.addTerminationSignalHook([&](int signal) {
        delegate->calls.push_back("hook " + std::to_string(signal));
        app.removeTerminationSignalHook(selfRemoving);
    });
    const auto removed = app.addTerminationSignalHook([&](int) { delegate->calls.push_back("removed hook"); });
    app.addTerminationSignalHook([&](int) { throw std::runtime_error("a failing hook stops nothing"); });
    app.removeTerminationSignalHook(removed);
    // Three added, one removed.
    EXPECT_EQ(app.terminationSignalHookCount(), 2u);
    // Ends the loop after 20 seconds if the signal does not.
    const auto watchdog = platform::RunLoop::main().addTimer(20, false, [] { platform::RunLoop::main().stop(); });
    EXPECT_EQ(app.run(), 0);
    watchdog->invalidate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "hook 15", "will terminate"}));
    // The hook that throws is still registered; the other removed itself.
    EXPECT_EQ(app.terminationSignalHookCount(), 1u);
    app.terminate();  // once only
    app.reopen();
    EXPECT_EQ(delegate->calls.back(), "reopen");
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "will terminate"), 1);
}

}  // namespace application_test
