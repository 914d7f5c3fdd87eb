#pragma once
// The application object: one per process, on the main thread. It owns the run of the main loop,
// tells its delegate when launching finished, when the user opened the application again while it
// runs, and when it is about to terminate; and it turns SIGTERM and SIGINT into an orderly
// termination on the main loop (signalfd), so the delegate's stop sequence runs and user
// defaults are flushed before the process ends.
//
//   auto& app = platform::Application::shared();
//   app.setDelegate(delegate);
//   app.setActivationPolicy(platform::ActivationPolicy::accessory);
//   return app.run();          // returns after terminate()
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/runtime/RunLoop.h"

namespace platform {

enum class ActivationPolicy { regular, accessory, prohibited };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    // Return true to let the application do its default (nothing here).
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
    virtual void applicationWillTerminate() {}
};

class Application {
public:
    static Application& shared();

    // Posted on NotificationCenter::defaultCenter() by terminate(), on the main thread, right after
    // the delegate's will-terminate and before user defaults are flushed. The loop stops after it,
    // so observe it without an executor (a block handed to the main loop would never run).
    static constexpr const char* willTerminateNotification = "ApplicationWillTerminate";

    // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread so that every thread started later
    // inherits the mask and the signals wait for the main loop's signalfd. Call first thing in
    // main(), before any thread exists.
    static void blockTerminationSignals();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }
    ActivationPolicy activationPolicy() const { return policy_; }

    // Runs the main loop: launching finishes on its first turn; returns the exit status once
    // terminate() ran.
    int run();
    bool isRunning() const { return running_; }
    // The delegate's will-terminate, then flushing of user defaults, then the loop ends and run()
    // returns `exitStatus`. Once: a later call changes nothing.
    void terminate(int exitStatus = 0);
    bool isTerminating() const { return terminating_; }
    // Opened again while running (a second launch): asks the delegate.
    void reopen();
    void activate();

    // Hooks run on the main loop when a termination signal arrives, before terminate() and so
    // before the delegate's stop sequence (which may wait on slow steps). Whatever must be undone
    // even if that sequence hangs is undone here. Dispositions are left alone. Returns an id for
    // removing the hook; main thread only.
    std::uint64_t addTerminationSignalHook(std::function<void(int signal)> hook);
    void removeTerminationSignalHook(std::uint64_t id);
    std::size_t terminationSignalHookCount() const { return signalHooks_.size(); }
    // What the signal descriptor's reader does with a termination signal: the hooks, then terminate().
    void handleTerminationSignal(int signal);

private:
    Application() = default;
    std::shared_ptr<ApplicationDelegate> delegate_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::shared_ptr<RunLoopSource> signalSource_;
    int signalFd_ = -1;
    std::vector<std::pair<std::uint64_t, std::function<void(int)>>> signalHooks_;
    std::uint64_t nextHookID_ = 0;
    bool running_ = false;
    bool terminating_ = false;
    int exitStatus_ = 0;
};

}  // namespace platform
