/*
 * Each spawned task keeps its root coroutine frame in a shared state. An awaiter checks for
 * cancellation, suspends under a new token and gives that token to a timer, a posted block or a
 * queue job. The first wake() with the current token consumes the suspension and resumes the frame
 * through resumeNow(), which ends the task once the root frame is done; later wakes with that
 * token do nothing. Tasks made by after() use the same state and finish hooks but have no frame.
 */
#include "platform/runtime/Task.h"

#include <string>

#include "platform/foundation/Logger.h"

namespace platform {

namespace detail {

namespace {

// Set by resumeNow() for the time a frame runs; this is how awaiters find their task.
thread_local TaskState* tCurrent = nullptr;

const Logger& taskLog() {
    static const Logger log("runtime");
    return log;
}

double nsToSeconds(std::int64_t ns) { return static_cast<double>(ns) * 1e-9; }

}  // namespace

TaskState* currentTaskState() { return tCurrent; }

TaskState& requireCurrentTask(const char* what) {
    if (!tCurrent) throw std::logic_error(std::string(what) + " awaited outside a platform task");
    return *tCurrent;
}

TaskState::~TaskState() {
    // Nothing will ever resume this task: its frame (and every child frame it awaits) goes now.
    if (root_) {
        auto root = root_;
        root_ = {};
        // The frame's locals are main-thread objects: a handle dropped last on another thread
        // hands the frame back to the main loop to be destroyed there.
        if (isMainThread()) root.destroy();
        else RunLoop::main().post([root] { root.destroy(); });
    }
}

// The posted block holds the state, so the task runs even if the caller drops its handle at once.
// A cancel() arriving before that block finds no suspension and only sets the flag: the body still
// starts, and its first sleep, yield, queue hop or race throws.
void TaskState::start(std::coroutine_handle<Promise<void>> root) {
    root_ = root;
    RunLoop::main().post([self = shared_from_this()] {
        if (self->ownerGone()) {
            self->finish();  // the owner went before the body started: it never runs
            return;
        }
        self->resumeNow(self->root_);
    });
}

void TaskState::setCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }

// The finished_ guard lets the hooks go out once, even when a callback cancels its own task. They
// are posted, so none runs inside the code that ended the task.
void TaskState::finishCallback() {
    if (finished_) return;
    finished_ = true;
    auto hooks = std::move(finishHooks_);
    finishHooks_.clear();
    for (auto& h : hooks) RunLoop::main().post(std::move(h));
}

void TaskState::cancel() {
    // Set before the hop to the main loop, so a cancel from another thread is visible to
    // isCancelled() and to the next await at once.
    cancelled_ = true;
    if (!isMainThread()) {
        RunLoop::main().post([self = shared_from_this()] { self->cancel(); });
        return;
    }
    if (finished_) return;
    if (cancelHook_) {
        auto hook = std::move(cancelHook_);
        cancelHook_ = nullptr;
        hook();
        finishCallback();
        return;
    }
    // Posting the wake keeps the task's body out of the canceller's stack. `self` is taken before
    // detaching, because invalidating the timer releases the action that holds this state.
    if (suspended_) {
        auto self = shared_from_this();
        std::uint64_t token = token_;
        auto detach = std::move(detach_);
        detach_ = nullptr;
        if (detach) detach();
        RunLoop::main().post([self, token] { self->wake(token, wokeByCancel); });
    }
}

void TaskState::throwIfStopped() const {
    if (cancelled_) throw CancellationError();
    if (ownerGone()) throw OwnerGone();
}

// The new token outdates earlier wakes: one made for token 4 is ignored once the task has
// suspended again under 5.
std::uint64_t TaskState::suspend(std::coroutine_handle<> h, std::function<void()> detach) {
    suspended_ = h;
    generation_ = RunLoop::main().generation();
    detach_ = std::move(detach);
    wakeReason_ = wokeNormally;
    return ++token_;
}

void TaskState::sleep(std::coroutine_handle<> h, std::int64_t nanoseconds) {
    std::uint64_t token = suspend(h, nullptr);
    auto timer = RunLoop::main().addTimer(nsToSeconds(nanoseconds), false,
                                          [self = shared_from_this(), token] { self->wake(token, wokeNormally); });
    // Weak, because the timer's action already holds this state and a strong pointer back would
    // form a cycle.
    detach_ = [weak = std::weak_ptr<Timer>(timer)] {
        if (auto t = weak.lock()) t->invalidate();
    };
}

// There is no detach function: the posted block stays queued after a cancel, and wake() ignores it
// if the suspension was already consumed.
void TaskState::yield(std::coroutine_handle<> h) {
    std::uint64_t token = suspend(h, nullptr);
    RunLoop::main().post([self = shared_from_this(), token] { self->wake(token, wokeNormally); });
}

std::uint64_t TaskState::suspendExternally(std::coroutine_handle<> h) { return suspend(h, nullptr); }

void TaskState::race(std::coroutine_handle<> h, TaskState& child, std::int64_t nanoseconds) {
    std::uint64_t token = suspend(h, nullptr);
    // The timer is the anchor that holds this task (also for an endless timeout); the child only
    // refers to it weakly, so a child that never ends cannot keep it alive.
    auto timer = RunLoop::main().addTimer(nsToSeconds(nanoseconds), false,
                                          [self = shared_from_this(), token] { self->wake(token, wokeByTimeout); });
    detach_ = [weak = std::weak_ptr<Timer>(timer)] {
        if (auto t = weak.lock()) t->invalidate();
    };
    // Timer and child share one token. If the child wins, wake() invalidates the timer; if the
    // timer wins, the child's later hook fails the token check.
    child.onFinish([weak = weak_from_this(), token] {
        if (auto self = weak.lock()) self->wake(token, wokeNormally);
    });
}

void TaskState::wake(std::uint64_t token, int reason) {
    if (!suspended_ || token != token_ || finished_) return;
    // The loop was reset (a test ended) while this task waited: it must never resume.
    if (generation_ != RunLoop::main().generation()) return;
    // The suspension is cleared before resuming, since the body may suspend again at once and
    // store a new handle and detach function.
    auto self = shared_from_this();
    auto h = suspended_;
    suspended_ = {};
    wakeReason_ = reason;
    auto detach = std::move(detach_);
    detach_ = nullptr;
    if (detach) detach();
    resumeNow(h);
}

int TaskState::afterWake() {
    // The flag is tested besides the reason because a normal wake may run after cancel() set the
    // flag but before the cancelling wake.
    if (wakeReason_ == wokeByCancel || cancelled_) throw CancellationError();
    if (ownerGone()) throw OwnerGone();
    return wakeReason_;
}

void TaskState::onFinish(std::function<void()> hook) {
    if (finished_) {
        RunLoop::main().post(std::move(hook));
        return;
    }
    finishHooks_.push_back(std::move(hook));
}

void TaskState::resumeNow(std::coroutine_handle<> h) {
    auto self = shared_from_this();
    // Saved and restored because a nested loop run inside the body can resume another task on this
    // thread.
    TaskState* previous = tCurrent;
    tCurrent = this;
    running_ = true;
    h.resume();
    running_ = false;
    tCurrent = previous;
    // `h` may be a child frame, whose end continues its parent within the same resume(), so only
    // the root tells whether the whole task is over.
    if (root_ && root_.done()) finish();
}

// The exception is copied out first because the promise holding it dies with the frame. When the
// owner went before the start, the frame is not done and there is no error to read.
void TaskState::finish() {
    std::exception_ptr error;
    if (root_) {
        if (root_.done()) error = root_.promise().exception;
        auto root = root_;
        root_ = {};
        root.destroy();
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            // Cancelled, or its owner went: a quiet end.
        } catch (const std::exception& e) {
            taskLog().error("a task ended by an exception: ", e.what());
        } catch (...) {
            taskLog().error("a task ended by an exception");
        }
    }
    finishCallback();
}

TaskHandle spawnRoot(Task<void> root, std::function<bool()> ownerAlive) {
    auto state = std::make_shared<TaskState>();
    state->setOwnerCheck(std::move(ownerAlive));
    state->start(root.release());
    return TaskHandle(std::move(state));
}

bool SleepAwaiter::await_ready() {
    state = &requireCurrentTask("sleepFor");
    state->throwIfStopped();
    return false;
}

bool YieldAwaiter::await_ready() {
    state = &requireCurrentTask("yieldNow");
    state->throwIfStopped();
    return false;
}

bool RaceAwaiter::await_ready() {
    state = &requireCurrentTask("firstOf");
    state->throwIfStopped();
    return false;
}

bool RaceAwaiter::await_resume() { return state->afterWake() == TaskState::wokeNormally; }

}  // namespace detail

TaskHandle spawn(Task<void> task) { return detail::spawnRoot(std::move(task), {}); }

bool taskIsCancelled() {
    auto* s = detail::currentTaskState();
    return s && s->isCancelled();
}

void checkCancellation() {
    if (auto* s = detail::currentTaskState()) s->throwIfStopped();
}

detail::SleepAwaiter sleepFor(double seconds) { return detail::SleepAwaiter{detail::secondsToNanoseconds(seconds)}; }

detail::YieldAwaiter yieldNow() { return detail::YieldAwaiter{}; }

Task<bool> firstOf(Task<void> task, double timeout) {
    auto box = std::make_shared<detail::RaceBox<void>>();
    // runInto() stores the child's exception in the box, so it is rethrown to the awaiting task
    // below instead of being logged as the child's end.
    TaskHandle child = detail::spawnRoot(detail::runInto(std::move(task), box), {});
    bool finished = false;
    detail::RaceAwaiter race{child.state().get(), detail::secondsToNanoseconds(timeout)};
    try {
        finished = co_await race;
    } catch (...) {
        // The child has a state of its own and does not see this task's cancellation, so it is
        // passed on here.
        child.cancel();
        throw;
    }
    if (!finished) {
        child.cancel();
        co_return false;
    }
    if (box->error) std::rethrow_exception(box->error);
    co_return true;
}

TaskHandle after(double seconds, std::function<void()> fn) {
    auto state = std::make_shared<detail::TaskState>();
    auto timer = RunLoop::main().addTimer(seconds, false, [state, fn = std::move(fn)] {
        // Due timers run before posted work, so a cancel from another thread may have set the flag
        // while its posted half, which invalidates this timer, still waits.
        if (state->isCancelled() || state->isFinished()) return;
        // The destructor finishes the task even when fn throws.
        struct Done {
            detail::TaskState& s;
            ~Done() { s.finishCallback(); }
        } done{*state};
        if (fn) fn();
    });
    state->setCancelHook([weak = std::weak_ptr<Timer>(timer)] {
        if (auto t = weak.lock()) t->invalidate();
    });
    return TaskHandle(std::move(state));
}

}  // namespace platform
