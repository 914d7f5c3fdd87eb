/*
 * Answers calendar requests through the main run loop, so a callback never runs inside the call
 * that asked for it. fetch() queues each request and, unless fetches are held, passes it straight
 * to answer().
 */
#include "support/doubles/FakeCalendarStore.h"

#include "platform/runtime/RunLoop.h"

namespace platform::calendar {

void FakeCalendarStore::answer(std::size_t i) {
    // Answered entries stay in the list with an empty callback, so indexes stay valid and a second
    // answer for the same one does nothing.
    if (i >= pending_.size() || !pending_[i].done) return;
    auto done = std::move(pending_[i].done);
    pending_[i].done = nullptr;
    // The contents are copied now; a change made before the loop runs the block does not reach
    // this answer.
    RunLoop::main().post([done = std::move(done), snapshot = contents] { done(snapshot); });
}

CalendarBackend FakeCalendarStore::backend() {
    // The store must already be owned by a shared_ptr, or shared_from_this() throws. The weak
    // pointer keeps the backend from prolonging the store's life; once it is gone, the status
    // reads restricted and no store is made.
    std::weak_ptr<FakeCalendarStore> weak = shared_from_this();
    return {[weak] { auto self = weak.lock(); return self ? self->status : AuthorizationStatus::restricted; },
            [weak]() -> std::shared_ptr<CalendarStore> {
                auto self = weak.lock();
                if (self) ++self->storesMade;
                return self;
            }};
}

void FakeCalendarStore::requestFullAccess(std::function<void(bool granted)> answer) {
    ++requests;
    if (grantsRequest) status = AuthorizationStatus::fullAccess;
    const bool granted = grantsRequest;
    RunLoop::main().post([answer = std::move(answer), granted] { answer(granted); });
}

void FakeCalendarStore::fetch(Date start, Date end, std::function<void(CalendarSnapshot)> done) {
    fetched.emplace_back(start, end);
    pending_.push_back({start, end, std::move(done)});
    if (!holdFetches) answer(pending_.size() - 1);
}

}  // namespace platform::calendar
