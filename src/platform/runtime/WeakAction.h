#pragma once
// Callbacks that hold their owner weakly: a late timer, reply or click does nothing once the
// owner is gone, and the code says so once rather than in every closure.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {
template <typename Owner, typename F, typename... Args>
concept OwnerCallable = std::is_invocable_v<const F&, Owner&, Args...> ||
                        std::is_invocable_v<const F&, const std::shared_ptr<Owner>&, Args...>;

// The owner as `f` takes it: a reference, or the shared pointer when `f` hands the owner on.
// By value, so nothing returned refers into an owner that may be gone by then.
template <typename Owner, typename F, typename... Args>
auto callOwner(const F& f, const std::shared_ptr<Owner>& owner, Args&&... args) {
    if constexpr (std::is_invocable_v<const F&, Owner&, Args...>)
        return std::invoke(f, *owner, std::forward<Args>(args)...);
    else
        return std::invoke(f, owner, std::forward<Args>(args)...);
}
}  // namespace detail

// `f(owner, args...)` while the owner lives; nothing after it is gone. `f` takes the owner as
// `Owner&`, or as `const std::shared_ptr<Owner>&` to hand it on. What `f` returns is returned;
// once the owner is gone, the result is value-initialised (false, zero, null, empty). Callable
// only with the arguments `f` takes, so overloads on the callback's shape still choose.
template <typename Owner, typename F>
auto weakAction(std::weak_ptr<Owner> owner, F f) {
    return [weak = std::move(owner), f = std::move(f)]<typename... Args>(Args&&... args)
        requires detail::OwnerCallable<Owner, F, Args...>
    {
        using Result = decltype(detail::callOwner(f, std::shared_ptr<Owner>(), std::forward<Args>(args)...));
        if (auto o = weak.lock()) return detail::callOwner(f, o, std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
}
template <typename Owner, typename F>
auto weakAction(const std::shared_ptr<Owner>& owner, F f) {
    return weakAction(std::weak_ptr<Owner>(owner), std::move(f));
}

}  // namespace platform
