#pragma once
// Checks that what is made for one sequence (the main thread, one serial queue, one thread) is
// used from it alone. In the debug and sanitizer trees a call from elsewhere stops the program at
// once, naming the function and the thread that called it; in release builds the checks compile
// to nothing and the classes keep their release layout.
//
//   class TimerService {
//   public:
//       void start() {
//           VANTOR_CHECK_MAIN_THREAD();        // main thread only
//           …
//       }
//   };
//
//   class Model {
//       void apply() { VANTOR_CHECK_SEQUENCE(sequence_); … }
//       VANTOR_SEQUENCE_CHECKER(sequence_);    // bound by the first check, then held to it
//   };
//
// A sequence is the serial queue whose block runs (whatever pool thread carries it), else the
// thread itself; the main thread is one sequence.
#include <atomic>
#include <cstdint>

#if !defined(VANTOR_SEQUENCE_CHECKS)
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define VANTOR_SEQUENCE_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_SEQUENCE_CHECKS 1
#endif
#endif
#endif
#if !defined(VANTOR_SEQUENCE_CHECKS)
#define VANTOR_SEQUENCE_CHECKS 0
#endif

namespace platform {

// The sequence running the caller: a serial queue's, else the thread's (never 0).
std::uintptr_t currentSequence();

namespace detail {
// Stops the program: `function` ran on the wrong sequence (`expected` says which was right).
[[noreturn]] void wrongSequence(const char* function, const char* expected);
}  // namespace detail

class SequenceChecker {
public:
    // Whether the caller is on the bound sequence; the first call binds it.
    bool calledOnValidSequence() const {
        const auto current = currentSequence();
        std::uintptr_t bound = 0;
        return bound_.compare_exchange_strong(bound, current, std::memory_order_relaxed) || bound == current;
    }
    // Lets the next check bind it anew (an object handed on to another sequence for good).
    void detach() { bound_.store(0, std::memory_order_relaxed); }

private:
    mutable std::atomic<std::uintptr_t> bound_{0};
};

}  // namespace platform

#if VANTOR_SEQUENCE_CHECKS
#define VANTOR_SEQUENCE_CHECKER(name) ::platform::SequenceChecker name
#define VANTOR_CHECK_SEQUENCE(name)                                                                    \
    do {                                                                                               \
        if (!(name).calledOnValidSequence())                                                           \
            ::platform::detail::wrongSequence(__PRETTY_FUNCTION__, "the sequence it was first used on"); \
    } while (false)
#define VANTOR_DETACH_SEQUENCE(name) (name).detach()
#define VANTOR_CHECK_MAIN_THREAD()                                                                     \
    do {                                                                                               \
        if (!::platform::isMainThread()) ::platform::detail::wrongSequence(__PRETTY_FUNCTION__, "the main thread"); \
    } while (false)
namespace platform {
bool isMainThread();
}
#else
#define VANTOR_SEQUENCE_CHECKER(name) static_assert(true, "")
#define VANTOR_CHECK_SEQUENCE(name) ((void)0)
#define VANTOR_DETACH_SEQUENCE(name) ((void)0)
#define VANTOR_CHECK_MAIN_THREAD() ((void)0)
#endif
