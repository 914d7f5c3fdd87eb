#include "app/App/AfterCommit.h"

#include <memory>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {

struct State {
    std::vector<std::function<void()>> pending;
    std::shared_ptr<platform::RunLoopObserver> observer;
};

State& state() {
    static State s;
    return s;
}

void fire() {
    auto& s = state();
    s.observer.reset();  // it does not repeat; the loop drops it after this call
    auto batch = std::move(s.pending);
    s.pending.clear();
    platform::mainQueue().async([batch = std::move(batch)] {
        for (const auto& work : batch) work();
    });
}

}  // namespace

void AfterCommit::run(std::function<void()> work) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!work) return;
    auto& s = state();
    s.pending.push_back(std::move(work));
    // An observer the loop has dropped (a test's loop reset) no longer waits for us.
    if (s.observer && s.observer->isValid()) return;
    s.observer = platform::RunLoop::main().addObserver(
        observerOrder, [] { fire(); },
        platform::ObserverOptions{.mode = platform::RunLoopMode::common, .repeats = false});
}

}  // namespace tolvin
