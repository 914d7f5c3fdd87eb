/*
 * Runs the main loop until termination is asked for, and turns termination signals, read from a
 * descriptor, into ordinary calls on that loop. A signal runs the hooks and then terminate(),
 * which tells the delegate, posts the notification, flushes user defaults and stops the loop, so
 * that run() can release the descriptor and return the stored status. The signals must be blocked
 * before other threads start, because a thread that leaves them unblocked can receive them instead
 * of the descriptor.
 */
#include "platform/application/Application.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/windows/WindowServer.h"

namespace platform {

namespace {
const Logger& log() {
    static const Logger logger("application");
    return logger;
}
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
}  // namespace

Application& Application::shared() {
    static Application* app = new Application();  // lives to the end of the process
    return *app;
}

void Application::blockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int Application::run() {
    if (running_) return 0;
    running_ = true;
    auto& loop = RunLoop::main();

    // Blocks again in case the caller did not do so earlier: a signalfd reports only blocked
    // signals, and an unblocked one would take its usual disposition.
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ >= 0) {
        signalSource_ = loop.addSource(signalFd_, FdEvents::readable, [this](std::uint32_t) {
            // Kept outside the read loop so that it still holds the last full record when the
            // descriptor runs dry. Two pending signals are both read, but the hooks run once, with
            // the number read last.
            signalfd_siginfo info{};
            bool terminate = false;
            while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) terminate = true;
            if (terminate) handleTerminationSignal(int(info.ssi_signo));
        });
    } else {
        log().error("no signal descriptor: termination signals end the process without its stop sequence");
    }

    loop.post([this] {
        if (policy_ != ActivationPolicy::regular) log().info("running as an accessory application");
        if (delegate_) delegate_->applicationDidFinishLaunching();
    });
    // A terminate() that came before run() has already set the flag, so the loop is skipped and
    // its exit status is returned.
    if (!terminating_) loop.run();

    if (signalSource_) signalSource_->invalidate();
    signalSource_.reset();
    if (signalFd_ >= 0) ::close(signalFd_);
    signalFd_ = -1;
    running_ = false;
    return exitStatus_;
}

std::uint64_t Application::addTerminationSignalHook(std::function<void(int)> hook) {
    // The counter is raised before use, so the first id is 1.
    signalHooks_.emplace_back(++nextHookID_, std::move(hook));
    return nextHookID_;
}

void Application::removeTerminationSignalHook(std::uint64_t id) {
    std::erase_if(signalHooks_, [id](const auto& entry) { return entry.first == id; });
}

void Application::handleTerminationSignal(int signal) {
    log().notice("termination signal ", signal, " received");
    // A hook may remove itself (or another) while running: run a copy.
    auto hooks = signalHooks_;
    for (auto& [id, hook] : hooks) {
        (void)id;
        try {
            hook(signal);
        } catch (const std::exception& e) {
            log().error("termination hook failed: ", e.what());
        }
    }
    terminate();
}

void Application::terminate(int exitStatus) {
    // The flag is set before the delegate and observers are told, so a terminate() call from one
    // of them returns at once and the first exit status stands.
    if (terminating_) return;
    terminating_ = true;
    exitStatus_ = exitStatus;
    if (delegate_) delegate_->applicationWillTerminate();
    NotificationCenter::defaultCenter().post(willTerminateNotification);
    UserDefaults::synchronizeAll();
    RunLoop::main().stop();
}

void Application::reopen() {
    if (!delegate_) return;
    const auto& windows = WindowServer::shared().orderedWindows();
    if (delegate_->applicationShouldHandleReopen(!windows.empty())) {
        // The default would bring a window forward; an accessory application has none of its own.
    }
}

void Application::activate() { WindowServer::shared().activate(); }

}  // namespace platform
