#pragma once
// Observable properties and the one-shot observation tracking that views and services use.
//
//   platform::Observable<bool> isOpen{false};
//   isOpen.set(true);                     // observers hear about it only when the value changed
//
//   auto draw = [&] { return render(model.title.get(), model.isOpen.get()); };
//   platform::withObservationTracking(draw, [&] { markDirty(); });   // one shot: re-arm to go on
//
// Equality decides "really changed": operator== by default, or the Equal given as the second
// template argument. A shared_ptr property (an image) compares by identity, which is what the
// default std::equal_to does for pointers. notify() forces a change notification without a
// comparison.
//
// Main thread only (like the services that own these properties): in the debug and sanitizer
// trees, a read, change or subscription on another sequence than the first stops the program. A notification runs
// synchronously inside set() / notify(), after the new value is stored, so onChange sees it.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"  // platform::ObserverToken
#include "platform/runtime/SequenceChecker.h"

namespace platform {

namespace detail {

class TrackingScope;

// What an Observable shares with the tracking scopes and subscribers that watch it.
class ObservableCore : public std::enable_shared_from_this<ObservableCore> {
public:
    // Records a read in the innermost live tracking scope (and the scopes around it).
    void recordAccess();
    // Fires every armed scope once (each disarms) and every subscriber.
    void changed();
    ObserverToken subscribe(std::function<void()> onChange);

private:
    friend class TrackingScope;
    std::vector<std::shared_ptr<TrackingScope>> scopes_;  // armed scopes that read this property
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> subscribers_;
    std::uint64_t nextSubscriber_ = 1;
    // Bound by the first read, change or subscription: a property lives on one sequence.
    VANTOR_SEQUENCE_CHECKER(sequence_);
};

class TrackingScope : public std::enable_shared_from_this<TrackingScope> {
public:
    explicit TrackingScope(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    void add(const std::shared_ptr<ObservableCore>& core);
    // The first change wins: disarms (and unhooks from every observable), then calls onChange.
    void fire();
    void cancel();
    bool isArmed() const { return armed_; }
    std::size_t observedCount() const { return cores_.size(); }

private:
    std::function<void()> onChange_;
    std::vector<std::weak_ptr<ObservableCore>> cores_;
    bool armed_ = true;
};

// Tracking scope stack of this thread.
void pushTracking(const std::shared_ptr<TrackingScope>& scope);
void popTracking();

}  // namespace detail

template <class T, class Equal = std::equal_to<T>>
class Observable {
public:
    Observable() : value_() {}
    explicit Observable(T initial, Equal equal = Equal()) : value_(std::move(initial)), equal_(std::move(equal)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Reads the value and records the read in the current tracking scope.
    const T& get() const {
        core_->recordAccess();
        return value_;
    }
    const T& operator()() const { return get(); }
    // Reads without recording (for the owner's own bookkeeping).
    const T& peek() const { return value_; }

    // Stores the value; notifies only when it differs from the old one. Returns whether it did.
    bool set(T value) {
        if (equal_(value_, value)) return false;
        value_ = std::move(value);
        core_->changed();
        return true;
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Notifies every observer as if the value had changed.
    void notify() { core_->changed(); }

    // Calls onChange after every real change (or notify()) until the token goes.
    [[nodiscard]] ObserverToken subscribe(std::function<void()> onChange) const {
        return core_->subscribe(std::move(onChange));
    }

private:
    T value_;
    Equal equal_{};
    std::shared_ptr<detail::ObservableCore> core_ = std::make_shared<detail::ObservableCore>();
};

// A live one-shot observation started by withObservationTracking. Dropping it does not disarm;
// cancel() does.
class ObservationHandle {
public:
    ObservationHandle() = default;
    explicit ObservationHandle(std::shared_ptr<detail::TrackingScope> scope) : scope_(std::move(scope)) {}
    void cancel() const {
        if (scope_) scope_->cancel();
    }
    bool isArmed() const { return scope_ && scope_->isArmed(); }
    // How many observables the apply step read (distinct).
    std::size_t observedCount() const { return scope_ ? scope_->observedCount() : 0; }

private:
    std::shared_ptr<detail::TrackingScope> scope_;
};

// Runs apply() and records every Observable it reads (also in nested scopes); onChange then fires
// once, on the first change of any of them, and the observation ends: the caller re-arms by
// calling withObservationTracking again. When apply() read nothing, onChange never fires.
// Returns apply()'s result; use the overload with a handle out-parameter to cancel early.
template <class F>
auto withObservationTracking(F&& apply, std::function<void()> onChange, ObservationHandle* handle = nullptr)
    -> decltype(apply()) {
    auto scope = std::make_shared<detail::TrackingScope>(std::move(onChange));
    if (handle) *handle = ObservationHandle(scope);
    struct Pop {
        ~Pop() { detail::popTracking(); }
    };
    detail::pushTracking(scope);
    Pop pop;
    return apply();
}

}  // namespace platform
