#pragma once
// The Listening Log's global hot key: Ctrl+Alt+Super+N (the N key with control, option and
// command), signature "TVDI", id 1, through the window layer's hot keys. The handler is kept as a
// token and installed at most once, so a combination another program holds (registration refused,
// no message) and a later registration that succeeds leave one handler, not one per try. Keys of
// other signatures pass on to the application's other hot keys. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/HotKey.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class DiaryHotKey {
public:
    static constexpr std::uint32_t signature = platform::fourCharCode("TVDI");
    static constexpr std::uint32_t id = 1;
    static constexpr std::uint16_t keyCode = platform::KeyCode::n;
    static constexpr std::uint32_t modifiers =
        platform::ModifierFlags::command | platform::ModifierFlags::option | platform::ModifierFlags::control;

    using ServerProvider = std::function<std::shared_ptr<platform::WindowServer>()>;

    // On the shared window server when the provider is empty.
    explicit DiaryHotKey(ServerProvider server = {});
    DiaryHotKey(const DiaryHotKey&) = delete;
    DiaryHotKey& operator=(const DiaryHotKey&) = delete;
    ~DiaryHotKey();

    // Takes the action and registers the key; nothing when the key is registered already (the
    // action is kept).
    void registerKey(std::function<void()> action);
    // Removes the key, the handler and the action; harmless when nothing is registered.
    void unregister();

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
