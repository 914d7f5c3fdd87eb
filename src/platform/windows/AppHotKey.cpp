/*
 * Holds one key combination at a window server that is looked up on the first registration and
 * kept from then on, so unregistering goes to the server that granted it. A refusal leaves action
 * and handler standing until the next try or unregister().
 */
#include "platform/windows/AppHotKey.h"

namespace platform {

AppHotKey::AppHotKey(HotKeyID id, std::uint16_t keyCode, std::uint32_t modifiers, ServerProvider server)
    : id_(id),
      keyCode_(keyCode),
      modifiers_(modifiers),
      serverProvider_(server ? std::move(server) : ServerProvider([] { return WindowServer::sharedPointer(); })) {}

AppHotKey::~AppHotKey() { unregister(); }

void AppHotKey::registerKey(std::function<void()> action) {
    if (hotKey_) return;
    action_ = std::move(action);
    if (!server_) server_ = serverProvider_ ? serverProvider_() : nullptr;
    if (!server_) return;
    // One handler however often the registration is refused and tried again.
    if (!handler_.isActive()) handler_ = server_->addHotKeyHandler([this](const HotKeyID& key) { return handle(key); });
    auto ref = server_->registerHotKey(id_, keyCode_, modifiers_);
    if (ref) hotKey_ = *ref.value;
}

void AppHotKey::unregister() {
    // hotKey_ is set only after a grant, so a refused combination is never handed back here.
    if (hotKey_ && server_) server_->unregisterHotKey(*hotKey_);
    hotKey_.reset();
    handler_.cancel();
    action_ = nullptr;
}

bool AppHotKey::handle(const HotKeyID& key) {
    if (key.signature != id_.signature) return false;  // another hot key of the application
    if (action_) action_();
    return true;
}

}  // namespace platform
