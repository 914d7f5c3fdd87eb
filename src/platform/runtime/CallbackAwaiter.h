#pragma once
// Awaits, inside a Task, an operation that reports through a callback (on any thread): the
// result comes back on the main loop; when the task is cancelled meanwhile, the await throws
// CancellationError at once and the operation is cancelled too, so nothing keeps running for a
// task that is gone.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"

namespace platform {

template <class T>
class CallbackAwaiter {
public:
    using Deliver = std::function<void(std::optional<T>, std::exception_ptr)>;
    // Starts the operation with the function that delivers its result (any thread, once);
    // returns the function that cancels it.
    using Start = std::function<std::function<void()>(Deliver)>;

    explicit CallbackAwaiter(Start start) : start_(std::move(start)) {}

    bool await_ready() {
        state_ = &detail::requireCurrentTask("a callback");
        state_->throwIfStopped();
        return false;
    }

    void await_suspend(std::coroutine_handle<> h) {
        const std::uint64_t token = state_->suspendExternally(h);
        auto keep = state_->shared_from_this();
        auto box = box_;
        auto cancel = start_([box, keep, token](std::optional<T> value, std::exception_ptr error) {
            {
                std::lock_guard lock(box->mutex);
                box->value = std::move(value);
                box->error = std::move(error);
                box->done = true;
            }
            RunLoop::main().post(
                [keep, token] { keep->wake(token, detail::TaskState::wokeNormally); });
        });
        std::lock_guard lock(box->mutex);
        box->cancel = std::move(cancel);
    }

    T await_resume() {
        std::function<void()> cancel;
        {
            std::lock_guard lock(box_->mutex);
            if (!box_->done) cancel = box_->cancel;
        }
        // Woken before the result: the task was cancelled or its owner is gone.
        if (cancel) cancel();
        state_->afterWake();
        // Take the result out: the box may end on the network thread, the result may not.
        std::exception_ptr error;
        std::optional<T> value;
        {
            std::lock_guard lock(box_->mutex);
            error = std::exchange(box_->error, nullptr);
            value = std::exchange(box_->value, std::nullopt);
        }
        if (error) std::rethrow_exception(error);
        if (!value) throw CancellationError();
        return std::move(*value);
    }

private:
    struct Box {
        std::mutex mutex;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::function<void()> cancel;
    };
    Start start_;
    std::shared_ptr<Box> box_ = std::make_shared<Box>();
    detail::TaskState* state_ = nullptr;
};

// The awaiter as a task. Two g++ 12 coroutine faults shape this: a lambda made inside a
// coroutine that captures its parameters by reference may see stale copies (so `start` is
// built outside, capturing by value), and a temporary awaiter whose await_resume throws is
// destroyed twice (so the awaiter is a named local).
template <class T>
Task<T> awaitCallback(typename CallbackAwaiter<T>::Start start) {
    CallbackAwaiter<T> awaiter(std::move(start));
    co_return co_await awaiter;
}

}  // namespace platform
