#pragma once
// One system-wide hot key of the application, through the window server's hot keys: registered
// with an action, which its handler runs for keys of its signature (others pass on to the
// application's other hot keys). The handler is kept as a token and installed at most once, so
// a combination another program holds (registration refused, silently) and a later try leave one
// handler, not one per try. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/HotKey.h"
#include "platform/windows/WindowServer.h"

namespace platform {

class AppHotKey {
public:
    using ServerProvider = std::function<std::shared_ptr<WindowServer>()>;

    // On the shared window server when the provider is empty.
    AppHotKey(HotKeyID id, std::uint16_t keyCode, std::uint32_t modifiers, ServerProvider server = {});
    AppHotKey(const AppHotKey&) = delete;
    AppHotKey& operator=(const AppHotKey&) = delete;
    ~AppHotKey();

    // Takes the action and registers the key; nothing when the key is registered already (the
    // action is kept).
    void registerKey(std::function<void()> action);
    // Removes the key, the handler and the action; harmless when nothing is registered.
    void unregister();

    const std::optional<HotKeyRef>& hotKey() const { return hotKey_; }
    bool hasHandler() const { return handler_.isActive(); }

private:
    bool handle(const HotKeyID& key);

    HotKeyID id_;
    std::uint16_t keyCode_;
    std::uint32_t modifiers_;
    ServerProvider serverProvider_;
    std::shared_ptr<WindowServer> server_;
    std::optional<HotKeyRef> hotKey_;
    ObserverToken handler_;
    std::function<void()> action_;
};

}  // namespace platform
