#pragma once
// The global hot key that toggles the lyrics stage: Ctrl+Alt+Super+L (the L key with control,
// option and command), signature "TVLS", id 1, through the window layer's hot keys. Registered
// once for the life of the application; a second registration does nothing. The handler takes
// every key of its signature and passes others on, so the other hot keys of the application see
// their own. A combination another program holds leaves the key unregistered, silently: the
// stage stays reachable through its other entry points. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/Event.h"
#include "platform/windows/HotKey.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class LyricsStageHotKey {
public:
    static constexpr std::uint32_t signature = platform::fourCharCode("TVLS");
    static constexpr std::uint32_t id = 1;
    static constexpr std::uint16_t keyCode = platform::KeyCode::l;
    static constexpr std::uint32_t modifiers =
        platform::ModifierFlags::command | platform::ModifierFlags::option | platform::ModifierFlags::control;

    using ServerProvider = std::function<std::shared_ptr<platform::WindowServer>()>;

    // On the shared window server.
    static LyricsStageHotKey& shared();
    explicit LyricsStageHotKey(ServerProvider server);
    LyricsStageHotKey(const LyricsStageHotKey&) = delete;
    LyricsStageHotKey& operator=(const LyricsStageHotKey&) = delete;

    // Takes the action and registers the key, once (nothing when the key is registered already).
    void registerKey(std::function<void()> action);

    const std::optional<platform::HotKeyRef>& hotKey() const { return hotKey_; }
    bool hasHandler() const { return handler_.isActive(); }

private:
    bool handle(const platform::HotKeyID& key);

    ServerProvider serverProvider_;
    std::shared_ptr<platform::WindowServer> server_;
    std::optional<platform::HotKeyRef> hotKey_;
    platform::ObserverToken handler_;
    std::function<void()> action_;
};

}  // namespace tolvin
