#pragma once
// Handlers that a source calls after a change, each kept until the token returned for it goes.
// The list may go first: a token outliving it does nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

class HandlerList {
public:
    [[nodiscard]] ObserverToken add(std::function<void()> handler) {
        const auto id = state_->next++;
        state_->handlers[id] = std::move(handler);
        std::weak_ptr<State> weak = state_;
        return ObserverToken([weak, id] {
            if (auto s = weak.lock()) s->handlers.erase(id);
        });
    }
    // Calls every handler; a handler may add or remove handlers meanwhile.
    void fire() const {
        auto copy = state_->handlers;
        for (auto& [id, handler] : copy) handler();
    }
    std::size_t size() const { return state_->handlers.size(); }

private:
    struct State {
        std::map<std::uint64_t, std::function<void()>> handlers;
        std::uint64_t next = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
