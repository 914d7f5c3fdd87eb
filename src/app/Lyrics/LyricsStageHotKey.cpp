#include "app/Lyrics/LyricsStageHotKey.h"

namespace tolvin {

LyricsStageHotKey& LyricsStageHotKey::shared() {
    static LyricsStageHotKey key([] { return platform::WindowServer::sharedPointer(); });
    return key;
}

LyricsStageHotKey::LyricsStageHotKey(ServerProvider server) : serverProvider_(std::move(server)) {}

void LyricsStageHotKey::registerKey(std::function<void()> action) {
    if (hotKey_) return;
    action_ = std::move(action);
    if (!server_) server_ = serverProvider_ ? serverProvider_() : nullptr;
    if (!server_) return;
    // Installed once; a registration that failed may be tried again without a second handler.
    if (!handler_.isActive())
        handler_ = server_->addHotKeyHandler([this](const platform::HotKeyID& key) { return handle(key); });
    auto ref = server_->registerHotKey({signature, id}, keyCode, modifiers);
    if (ref) hotKey_ = *ref.value;
}

bool LyricsStageHotKey::handle(const platform::HotKeyID& key) {
    if (key.signature != signature) return false;  // another hot key of the application
    if (action_) action_();
    return true;
}

}  // namespace tolvin
