#pragma once
// A view's own narrower reading of a model (see platform::Selection).
#include <functional>
#include <memory>

#include "platform/runtime/Selection.h"
#include "platform/ui/State.h"

namespace platform::ui {

// The part of a model's observables that `read` returns, kept in the calling view's next slot
// (a platform::Selection made when the slot is new): the view builds again only when that part
// changed, not on every change of what `read` reads (a card reading a preset's name out of
// settings a drag changes every frame). `read` is the first build's: capture the model weakly,
// not values of the build. Outside a build it is `read()`.
template <typename T>
T selected(std::function<T()> read) {
    using Box = detail::ValueBox<std::shared_ptr<platform::Selection<T>>>;
    auto slot = detail::nextSlot([&] { return std::make_shared<Box>(std::make_shared<platform::Selection<T>>(read)); },
                                 detail::isA<Box>, nullptr);
    auto box = std::dynamic_pointer_cast<Box>(slot);
    if (!box || !box->value) return read ? read() : T{};
    return box->value->get();
}

}  // namespace platform::ui
