/*
 * Links observed properties to the one-shot scopes that read them. A read adds the property to the
 * scopes on this thread's stack; a change fires those scopes first, then the lasting subscribers.
 * The property owns its armed scopes while each scope refers back weakly, so a scope outlives its
 * caller's handle until it fires or is cancelled.
 */
#include "platform/runtime/Observable.h"

#include <algorithm>

namespace platform::detail {

namespace {
thread_local std::vector<std::shared_ptr<TrackingScope>> tTracking;
}

void pushTracking(const std::shared_ptr<TrackingScope>& scope) { tTracking.push_back(scope); }

void popTracking() {
    if (!tTracking.empty()) tTracking.pop_back();
}

void ObservableCore::recordAccess() {
    VANTOR_CHECK_SEQUENCE(sequence_);
    // A read inside nested scopes is a read of every scope around it too, up to a barrier (an
    // empty entry): a view's own body reads for that view alone, not for the pass that builds it.
    std::size_t from = tTracking.size();
    while (from > 0 && tTracking[from - 1]) --from;
    // With a stack of A, empty, B, C, `from` stops at 2: B and C record the read, A does not.
    for (std::size_t i = from; i < tTracking.size(); ++i) tTracking[i]->add(shared_from_this());
}

void ObservableCore::changed() {
    VANTOR_CHECK_SEQUENCE(sequence_);
    auto scopes = std::move(scopes_);
    scopes_.clear();
    for (auto& scope : scopes) scope->fire();
    if (subscribers_.empty()) return;
    // Callbacks may add or remove subscribers, so the walk uses a copy; one removed meanwhile is
    // skipped.
    auto snapshot = subscribers_;
    for (auto& [id, fn] : snapshot) {
        std::uint64_t wanted = id;
        bool live = std::any_of(subscribers_.begin(), subscribers_.end(), [&](const auto& s) { return s.first == wanted; });
        if (live && *fn) (*fn)();
    }
}

ObserverToken ObservableCore::subscribe(std::function<void()> onChange) {
    VANTOR_CHECK_SEQUENCE(sequence_);
    std::uint64_t id = nextSubscriber_++;
    subscribers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(onChange)));
    return ObserverToken([weak = weak_from_this(), id] {
        if (auto core = weak.lock()) {
            auto& v = core->subscribers_;
            v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& s) { return s.first == id; }), v.end());
        }
    });
}

void TrackingScope::add(const std::shared_ptr<ObservableCore>& core) {
    if (!armed_) return;
    for (auto& c : cores_)
        if (c.lock() == core) return;
    cores_.push_back(core);
    core->scopes_.push_back(shared_from_this());
}

void TrackingScope::fire() {
    if (!armed_) return;
    auto self = shared_from_this();  // unhooking below may drop the last other reference
    armed_ = false;
    // Disarmed and emptied before the call, so a callback that changes the same property cannot
    // fire this scope again.
    auto callback = std::move(onChange_);
    onChange_ = nullptr;
    for (auto& weak : cores_) {
        if (auto core = weak.lock()) {
            auto& v = core->scopes_;
            v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& s) { return s.get() == this; }), v.end());
        }
    }
    cores_.clear();
    if (callback) callback();
}

void TrackingScope::cancel() {
    if (!armed_) return;
    // With the callback gone, fire() only unhooks.
    onChange_ = nullptr;
    fire();
}

}  // namespace platform::detail
