#pragma once
// A view's own state, kept by the host under the view's identity, and values that animate
// toward a target with the curve named where they are used.
//
//   View Toggle(...) {
//       return Component([=] {
//           auto on = state<bool>(false);                                  // survives rebuilds
//           return Capsule().fill(Color::gray())
//               .opacity(animated(on.get() ? 1.0 : 0.4, Animation::spring(0.3)))   // drives frames
//               .onTapGesture(on.toggler());
//       });
//   }
//
// state() and animated() are called while a host builds: in its body or in a Component's.
// Each call takes the next slot of the enclosing component, so call them unconditionally and
// in the same order (like locals at the top of the body). Slots are dropped when their
// component is no longer in the tree. Writes mark the host for a rebuild on the next frame.
// Outside a build, state() is a plain local value and animated() returns its target.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct Environment;

namespace detail {

struct StateSlot {
    virtual ~StateSlot() = default;
    std::uint64_t owner = 0;  // scope path of the component whose body made it
};

// Shared between a host and the values it keeps, so a write through a closure that outlives
// the host does nothing.
struct HostLink {
    // Marks the component at `owner` (kRootScopePath: the host's body) for a rebuild.
    std::function<void(std::uint64_t owner)> invalidate;
    // The animation of the latest write made inside withAnimation (until the next build).
    std::optional<Animation> transaction;
    std::uint64_t writes = 0;
    // Scroll readers' requests (id hash, anchor) for the next layout.
    std::vector<std::pair<std::uint64_t, std::optional<UnitPoint>>> scrollRequests;
    void changed(std::uint64_t owner);
    // An observable the host reads changed: inside withAnimation, the next build animates with it.
    void takeTransaction();
};

template <typename T>
struct ValueBox final : StateSlot {
    explicit ValueBox(T v) : value(std::move(v)) {}
    T value;
    std::weak_ptr<HostLink> link;
};

// The slot for the next call in the current build, made by `make` when new (or of another
// type). Null outside a build.
std::shared_ptr<StateSlot> nextSlot(const std::function<std::shared_ptr<StateSlot>()>& make,
                                    const std::function<bool(const StateSlot&)>& fits, std::weak_ptr<HostLink>* link);
template <typename Box>
bool isA(const StateSlot& s) {
    return dynamic_cast<const Box*>(&s) != nullptr;
}
// The environment and time of the current build (null/0 outside one).
const Environment* buildEnvironment();
TimeSource buildTimeSource();
// The animation of the transaction that caused this build, if any.
std::optional<Animation> buildTransaction();
// The animation an animated value uses under the environment's reduce-motion switch.
std::optional<Animation> effective(std::optional<Animation> a);

}  // namespace detail

template <typename T>
class Binding;

// A handle to a view's own value. Copies share it.
template <typename T>
class State {
public:
    explicit State(std::shared_ptr<detail::ValueBox<T>> box) : box_(std::move(box)) {}

    const T& get() const { return box_->value; }
    const T& operator*() const { return box_->value; }
    const T* operator->() const { return &box_->value; }

    // Stores `value`; an equal value changes nothing.
    void set(T value) const {
        if constexpr (std::equality_comparable<T>)
            if (box_->value == value) return;
        box_->value = std::move(value);
        if (auto l = box_->link.lock()) l->changed(box_->owner);
    }
    std::function<void(T)> setter() const {
        return [s = *this](T v) { s.set(std::move(v)); };
    }
    std::function<void()> toggler() const
        requires std::same_as<T, bool>
    {
        return [s = *this] { s.set(!s.get()); };
    }
    Binding<T> binding() const;

private:
    std::shared_ptr<detail::ValueBox<T>> box_;
};

// The calling view's state slot, `initial` when new.
template <typename T>
State<T> state(T initial) {
    std::weak_ptr<detail::HostLink> link;
    auto slot = detail::nextSlot([&] { return std::make_shared<detail::ValueBox<T>>(initial); },
                                 detail::isA<detail::ValueBox<T>>, &link);
    auto box = std::dynamic_pointer_cast<detail::ValueBox<T>>(slot);
    if (!box) return State<T>(std::make_shared<detail::ValueBox<T>>(std::move(initial)));
    if (box->link.expired()) box->link = link;
    return State<T>(std::move(box));
}

// A value the control reads and writes but someone else keeps (a view's state, a model).
template <typename T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}
    // A value nobody may change.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }
    T get() const { return get_ ? get_() : T{}; }
    void set(T value) const {
        if (set_) set_(std::move(value));
    }
    // The same value, with writes made inside withAnimation(animation).
    Binding animation(Animation animation) const;

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

template <typename T>
Binding<T> State<T>::binding() const {
    return Binding<T>([s = *this] { return s.get(); }, [s = *this](T v) { s.set(std::move(v)); });
}

// Runs `change`; state written inside makes the next build animate its implicit values
// (animated() without a curve) with `animation`.
void withAnimation(Animation animation, const std::function<void()>& change);
// The animation of the withAnimation running now, if any: what a change made here animates with.
std::optional<Animation> currentAnimation();

template <typename T>
Binding<T> Binding<T>::animation(Animation a) const {
    auto set = set_;
    return Binding<T>(get_, [set, a](T v) { withAnimation(a, [&] { if (set) set(std::move(v)); }); });
}

namespace detail {
template <typename T>
struct AnimatedBox final : StateSlot {
    AnimatedBox(T v, TimeSource now) : value(std::move(v), std::move(now)) {}
    Animated<T> value;
};
}  // namespace detail

// `target`, reached with `animation` whenever it changes (smoothly from wherever the value is,
// keeping a spring's momentum). The host asks for frames until it settles. Under reduce
// motion a spring becomes a short ease-out and repeating motion stands still.
template <typename T>
T animated(T target, std::optional<Animation> animation) {
    auto slot = detail::nextSlot([&] { return std::make_shared<detail::AnimatedBox<T>>(target, detail::buildTimeSource()); },
                                 detail::isA<detail::AnimatedBox<T>>, nullptr);
    auto box = std::dynamic_pointer_cast<detail::AnimatedBox<T>>(slot);
    if (!box) return target;
    if constexpr (std::equality_comparable<T>) {
        if (!(box->value.target() == target)) box->value.set(target, detail::effective(animation));
    } else {
        box->value.set(target, detail::effective(animation));
    }
    return box->value.value();
}
// The same, animated with the transaction that caused this build (withAnimation), else at once.
template <typename T>
T animated(T target) {
    return animated(std::move(target), detail::buildTransaction());
}

// A view with its own state: `body` runs while the host builds, keyed by where the component
// sits in the tree (and its .id()), so state() and animated() inside it belong to it.
View Component(std::function<View()> body);

}  // namespace platform::ui
