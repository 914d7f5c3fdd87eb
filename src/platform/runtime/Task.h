#pragma once
// Cancellable main-thread tasks as C++20 coroutines, and their callback form.
//
//   platform::Task<int> fetchCount();                       // any coroutine returning Task<T>
//
//   platform::TaskHandle h = platform::spawn(weak_from_this(), [weak = weak_from_this()]() -> platform::Task<> {
//       co_await platform::sleepFor(0.7);                      // continuous clock; throws on cancel
//       auto reply = co_await platform::onQueue(queue, [] { return runScript(); });  // hop and back
//       auto self = platform::lockOrEnd(weak);                 // ends the task quietly if gone
//       self->apply(reply);
//   });
//   h.cancel();                                                // the pending await throws
//
// Rules:
// - A task runs on the main loop only. spawn() and after() are called on the main thread; spawn()
//   starts the body on a later turn (never inside the caller), and every resumption happens on the
//   main loop. cancel() may come from any thread.
// - g++ 12 may destroy a braced awaiter temporary twice inside a co_await expression: keep
//   awaiters with non-trivial members in a named local (see firstOf).
// - Cancellation: TaskHandle::cancel() makes the pending await (sleepFor, onQueue, yieldNow,
//   firstOf) end at once with CancellationError, and every later one throw at once. Awaiting a
//   child Task does not itself check; the child's awaits do (it shares the task's cancellation).
//   Inside a body, taskIsCancelled() / checkCancellation() read it.
// - Weak owners: spawn(owner, body) binds the task to a weak owner; once the owner is gone the
//   body never starts, and the next/pending await throws OwnerGone (a CancellationError). The
//   body should hold the owner only between awaits (lockOrEnd after each one).
// - The callable given to spawn() is kept alive until the task ends, so a lambda's captures stay
//   valid across suspensions.
// - Nothing escapes: a task ending by CancellationError ends quietly; any other exception is
//   logged and swallowed. Dropping a TaskHandle does not cancel the task.
// - Only the awaitables of this header (and Task<T>) may be awaited inside a Task.
#include <atomic>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "task cancelled"; }
};

// The owner a task was bound to is gone.
class OwnerGone : public CancellationError {
public:
    const char* what() const noexcept override { return "task owner is gone"; }
};

template <class T = void>
class Task;

namespace detail {

class TaskState;

// The task whose body runs on this thread right now, or null.
TaskState* currentTaskState();

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (exception) std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() noexcept {}
    void take() {
        if (exception) std::rethrow_exception(exception);
    }
};

// Shared state of one spawned task (its root frame, cancellation, the one pending suspension).
// Ownership: handles, and the one thing that will wake the task (a timer, a posted block, a
// queue job) hold it; when nothing does, it destroys the suspended frame.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    static constexpr int wokeNormally = 0;
    static constexpr int wokeByTimeout = 1;
    static constexpr int wokeByCancel = -1;

    TaskState() = default;
    ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    // Adopts the root frame and posts its first resumption to the main loop.
    void start(std::coroutine_handle<Promise<void>> root);
    // Callback tasks (after()): `hook` runs once on cancel; the task is finished by finishCallback().
    void setCancelHook(std::function<void()> hook);
    void finishCallback();

    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isFinished() const { return finished_; }
    void setOwnerCheck(std::function<bool()> alive) { ownerAlive_ = std::move(alive); }
    bool ownerGone() const { return ownerAlive_ && !ownerAlive_(); }

    // Throws CancellationError / OwnerGone when the task may not go on.
    void throwIfStopped() const;

    // The awaitables' side (main thread). Each returns after arranging exactly one anchor that
    // holds this state and will call wake().
    void sleep(std::coroutine_handle<> h, std::int64_t nanoseconds);
    void yield(std::coroutine_handle<> h);
    // For work running elsewhere: returns the token to pass to wake(); the caller's job holds
    // the state (via shared_from_this) and posts wake() to the main loop when done.
    std::uint64_t suspendExternally(std::coroutine_handle<> h);
    // Waits for `child` to finish or `nanoseconds` to pass (wokeNormally / wokeByTimeout).
    void race(std::coroutine_handle<> h, TaskState& child, std::int64_t nanoseconds);
    void wake(std::uint64_t token, int reason);
    // After a wake: throws when woken by cancellation or the owner is gone; else the reason.
    int afterWake();

    // Runs on the main loop when the task ends (at once, posted, when it already has).
    void onFinish(std::function<void()> hook);

private:
    std::uint64_t suspend(std::coroutine_handle<> h, std::function<void()> detach);
    void resumeNow(std::coroutine_handle<> h);
    void finish();

    std::coroutine_handle<Promise<void>> root_;
    std::coroutine_handle<> suspended_;
    std::function<void()> detach_;
    std::function<void()> cancelHook_;
    std::function<bool()> ownerAlive_;
    std::vector<std::function<void()>> finishHooks_;
    std::uint64_t token_ = 0;
    std::uint64_t generation_ = 0;  // the main loop's generation when the task suspended
    int wakeReason_ = wokeNormally;
    std::atomic<bool> cancelled_{false};
    bool finished_ = false;
    bool running_ = false;
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(h_); }
    Handle release() { return std::exchange(h_, {}); }

    struct Awaiter {
        Handle h;
        bool await_ready() const noexcept { return !h || h.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
            h.promise().continuation = parent;
            return h;
        }
        T await_resume() {
            if (!h) throw std::logic_error("awaiting an empty Task");
            return h.promise().take();
        }
    };
    // Runs the child to its end inside the awaiting task (it starts here: Tasks are lazy).
    Awaiter operator co_await() && noexcept { return Awaiter{h_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{h_}; }

private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() { return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this)); }
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// A spawned task, or nothing (default-constructed). Copies refer to the same task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    // Any thread; takes effect on the main loop. No effect once finished.
    void cancel() const {
        if (state_) state_->cancel();
    }
    bool isCancelled() const { return state_ && state_->isCancelled(); }
    // Main thread. True once the body ended (normally, by an exception, or never started).
    bool isFinished() const { return state_ && state_->isFinished(); }
    explicit operator bool() const { return static_cast<bool>(state_); }
    const std::shared_ptr<detail::TaskState>& state() const { return state_; }
    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

namespace detail {
template <class F>
Task<void> runBody(F body) {
    // `body` lives in this frame until the task ends, so its captures outlive every suspension.
    co_await body();
}
TaskHandle spawnRoot(Task<void> root, std::function<bool()> ownerAlive);
}  // namespace detail

// Starts `task` on a later turn of the main loop.
TaskHandle spawn(Task<void> task);

// Starts body() (a callable returning Task<U>) on a later turn; the callable is kept until the end.
template <class F>
    requires std::invocable<F&>
TaskHandle spawn(F body) {
    return detail::spawnRoot(detail::runBody(std::move(body)), {});
}

// As spawn(body), bound to a weak owner: never starts once the owner is gone, and the next or
// pending await throws OwnerGone when it goes.
template <class O, class F>
    requires std::invocable<F&>
TaskHandle spawn(std::weak_ptr<O> owner, F body) {
    return detail::spawnRoot(detail::runBody(std::move(body)), [owner] { return !owner.expired(); });
}
template <class O, class F>
    requires std::invocable<F&>
TaskHandle spawn(const std::shared_ptr<O>& owner, F body) {
    return spawn(std::weak_ptr<O>(owner), std::move(body));
}

// The owner, or OwnerGone thrown (which ends a task quietly).
template <class O>
std::shared_ptr<O> lockOrEnd(const std::weak_ptr<O>& owner) {
    auto strong = owner.lock();
    if (!strong) throw OwnerGone();
    return strong;
}

// Inside a task: whether it was cancelled (false outside any task).
bool taskIsCancelled();
// Inside a task: throws CancellationError when cancelled (OwnerGone when its owner is gone).
void checkCancellation();

namespace detail {
struct SleepAwaiter {
    std::int64_t nanoseconds;
    TaskState* state = nullptr;
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h) { state->sleep(h, nanoseconds); }
    void await_resume() { state->afterWake(); }
};
struct YieldAwaiter {
    TaskState* state = nullptr;
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h) { state->yield(h); }
    void await_resume() { state->afterWake(); }
};
TaskState& requireCurrentTask(const char* what);
}  // namespace detail

// Suspends the task for `seconds` on the continuous clock (a main-loop timer, no tolerance).
// NaN or negative is 0 (the task still yields one turn).
detail::SleepAwaiter sleepFor(double seconds);
// Lets the main loop run one turn, then goes on.
detail::YieldAwaiter yieldNow();

// Runs fn() on `queue` and resumes the task on the main loop with its result (or rethrows its
// exception there). When the task is cancelled meanwhile, the await throws CancellationError at
// once; fn still runs to its end and its result is dropped. fn is destroyed on the queue.
template <class F>
auto onQueue(DispatchQueue& queue, F fn) {
    using R = std::invoke_result_t<F&>;
    struct Box {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    struct Awaiter {
        DispatchQueue& queue;
        std::shared_ptr<F> fn;
        std::shared_ptr<Box> box = std::make_shared<Box>();
        detail::TaskState* state = nullptr;

        bool await_ready() {
            state = &detail::requireCurrentTask("onQueue");
            state->throwIfStopped();
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) {
            std::uint64_t token = state->suspendExternally(h);
            auto keep = state->shared_from_this();
            queue.async([fn = fn, box = box, keep = std::move(keep), token]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        (*fn)();
                        box->value = true;
                    } else {
                        box->value.emplace((*fn)());
                    }
                } catch (...) {
                    box->error = std::current_exception();
                }
                fn.reset();
                RunLoop::main().post([keep = std::move(keep), token] { keep->wake(token, detail::TaskState::wokeNormally); });
            });
        }
        R await_resume() {
            state->afterWake();
            if (box->error) std::rethrow_exception(box->error);
            if constexpr (!std::is_void_v<R>) return std::move(*box->value);
        }
    };
    return Awaiter{queue, std::make_shared<F>(std::move(fn))};
}

namespace detail {
template <class T>
struct RaceBox {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct RaceBox<void> {
    bool value = false;
    std::exception_ptr error;
};
template <class T>
Task<void> runInto(Task<T> task, std::shared_ptr<RaceBox<T>> box) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            box->value = true;
        } else {
            box->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        box->error = std::current_exception();
    }
}
struct RaceAwaiter {
    TaskState* child;  // kept alive by the racing coroutine's TaskHandle
    std::int64_t nanoseconds;
    TaskState* state = nullptr;
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h) { state->race(h, *child, nanoseconds); }
    // True when the child finished first.
    bool await_resume();
};
}  // namespace detail

// Races `task` (started as a child task on the main loop) against `timeout` seconds. Returns the
// task's value when it finishes first (its exception is rethrown), or nothing on timeout, after
// cancelling it. Cancelling the awaiting task cancels the child too.
template <class T>
    requires(!std::is_void_v<T>)
Task<std::optional<T>> firstOf(Task<T> task, double timeout) {
    auto box = std::make_shared<detail::RaceBox<T>>();
    TaskHandle child = detail::spawnRoot(detail::runInto(std::move(task), box), {});
    bool finished = false;
    // A named awaiter: g++ 12 mishandles non-trivial temporaries inside co_await expressions.
    detail::RaceAwaiter race{child.state().get(), detail::secondsToNanoseconds(timeout)};
    try {
        finished = co_await race;
    } catch (...) {
        child.cancel();
        throw;
    }
    if (!finished) {
        child.cancel();
        co_return std::nullopt;
    }
    if (box->error) std::rethrow_exception(box->error);
    co_return std::move(box->value);
}
// The same for a task without a value: true when it finished before the timeout.
Task<bool> firstOf(Task<void> task, double timeout);

// Callback form: runs fn on the main loop after `seconds` unless cancelled first. The timer is
// scheduled now (ties with timers and sleeps scheduled at the same date go by call order).
TaskHandle after(double seconds, std::function<void()> fn);
// As above, with a weak owner: fn(owner) runs only when the owner still exists.
template <class O, class F>
    requires std::invocable<F&, O&>
TaskHandle after(std::weak_ptr<O> owner, double seconds, F fn) {
    return after(seconds, [owner = std::move(owner), fn = std::move(fn)] {
        if (auto strong = owner.lock()) fn(*strong);
    });
}
template <class O, class F>
    requires std::invocable<F&, O&>
TaskHandle after(const std::shared_ptr<O>& owner, double seconds, F fn) {
    return after(std::weak_ptr<O>(owner), seconds, std::move(fn));
}

}  // namespace platform
