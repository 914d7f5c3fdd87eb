#pragma once
// Puts a defaults domain's file watch on the main loop: when another process rewrites the
// domain file, the defaults reload it (after a short pause that gathers a burst of writes into
// one read) and tell their observers of the keys that really changed, on the main thread.
//
//   auto watch = platform::DefaultsWatch::start(platform::UserDefaults::standard());
//
// Main thread only (checked in the debug and sanitizer trees). Absent when the domain has no file or its folder cannot be watched.
#include <memory>

#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace platform {

class DefaultsWatch : public std::enable_shared_from_this<DefaultsWatch> {
public:
    static constexpr double defaultPause = 0.05;

    static std::shared_ptr<DefaultsWatch> start(std::shared_ptr<UserDefaults> defaults, double pause = defaultPause);
    ~DefaultsWatch();
    void stop();
    // A change was seen and the reload is waiting for the pause to end. For tests.
    bool reloadPending() const { return timer_ && timer_->isValid(); }

    DefaultsWatch(const DefaultsWatch&) = delete;
    DefaultsWatch& operator=(const DefaultsWatch&) = delete;

private:
    DefaultsWatch() = default;
    void onReadable();

    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<DefaultsFileWatch> watch_;
    std::shared_ptr<RunLoopSource> source_;
    std::shared_ptr<Timer> timer_;
    double pause_ = defaultPause;
};

}  // namespace platform
