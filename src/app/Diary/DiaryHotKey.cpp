/*
 * Claims a global key from the window server and runs a stored action on each press it recognises.
 * Registering finds the server, installs one handler and then asks for the key; unregistering,
 * which destruction also does, undoes this.
 */
#include "app/Diary/DiaryHotKey.h"

namespace tolvin {

DiaryHotKey::DiaryHotKey(ServerProvider server)
    : serverProvider_(server ? std::move(server) : ServerProvider([] { return platform::WindowServer::sharedPointer(); })) {}

DiaryHotKey::~DiaryHotKey() { unregister(); }

void DiaryHotKey::registerKey(std::function<void()> action) {
    if (hotKey_) return;
    action_ = std::move(action);
    if (!server_) server_ = serverProvider_ ? serverProvider_() : nullptr;
    if (!server_) return;
    // One handler however often the registration is refused and tried again.
    if (!handler_.isActive())
        handler_ = server_->addHotKeyHandler([this](const platform::HotKeyID& key) { return handle(key); });
    auto ref = server_->registerHotKey({signature, id}, keyCode, modifiers);
    // A refusal leaves hotKey_ empty, so a later registerKey() tries again.
    if (ref) hotKey_ = *ref.value;
}

void DiaryHotKey::unregister() {
    if (hotKey_ && server_) server_->unregisterHotKey(*hotKey_);
    hotKey_.reset();
    // The handler captures this, so it must not outlive the object.
    handler_.cancel();
    action_ = nullptr;
}

bool DiaryHotKey::handle(const platform::HotKeyID& key) {
    if (key.signature != signature) return false;  // another hot key of the application
    if (action_) action_();
    return true;
}

}  // namespace tolvin
