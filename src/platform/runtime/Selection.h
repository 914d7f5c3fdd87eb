#pragma once
// A narrower observable made from wider ones.
//
//   platform::Selection<double> band([&] { return settings.get().gains[5]; });
//   band.get();   // a tracking scope that reads this hears only of changes of that one gain
#include <functional>
#include <memory>
#include <utility>

#include "platform/runtime/Observable.h"

namespace platform {

// A part of what other observables hold, as an observable of its own: `read` runs again after
// every change of what it read, and the selection's readers hear of it only when its result
// changed (ten faders each reading one gain of one settings value). A read of the selection
// records the selection alone, not what `read` reads, even when it is made inside a tracking
// scope. It follows its sources for as long as it lives.
template <class T, class Equal = std::equal_to<T>>
class Selection {
public:
    explicit Selection(std::function<T()> read, Equal equal = Equal())
        : core_(std::make_shared<Core>(std::move(read), std::move(equal))) {
        core_->follow();
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() { core_->handle.cancel(); }

    const T& get() const { return core_->value.get(); }
    const T& operator()() const { return get(); }
    const T& peek() const { return core_->value.peek(); }

private:
    struct Core : std::enable_shared_from_this<Core> {
        Core(std::function<T()> r, Equal equal) : read(std::move(r)), value(T(), std::move(equal)) {}
        std::function<T()> read;
        Observable<T, Equal> value;
        ObservationHandle handle;
        void follow() {
            std::weak_ptr<Core> weak = this->shared_from_this();
            auto next = [&] {
                // A barrier: what `read` reads is this selection's alone, not the enclosing build's.
                detail::pushTracking(nullptr);
                struct Pop {
                    ~Pop() { detail::popTracking(); }
                } pop;
                return withObservationTracking(
                    read,
                    [weak] {
                        if (auto self = weak.lock()) self->follow();
                    },
                    &handle);
            }();
            value.set(std::move(next));
        }
    };
    std::shared_ptr<Core> core_;
};

}  // namespace platform
