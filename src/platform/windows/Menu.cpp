/*
 * Builds menu items, labels their shortcuts, searches and runs them, and passes changes of a
 * status item on to the window server. A StatusItem draws nothing itself: clicks, updates and
 * closing go to `server_`, and without a server they do nothing. `menuOpen_` is only read here, to
 * decide whether there is an open menu to close or refresh.
 */
#include "platform/windows/Menu.h"

#include "platform/windows/Event.h"
#include "platform/windows/WindowServer.h"

namespace platform {

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::function<void()> action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    item->keyEquivalent = std::move(keyEquivalent);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    // Disabled too, so code that checks `isEnabled` alone also passes over it.
    item->isEnabled = false;
    return item;
}

std::string MenuItem::keyEquivalentLabel() const {
    if (keyEquivalent.empty()) return {};
    std::string key;
    // One byte is a character to translate; a longer string, such as "F5", is taken as a name and
    // shown as it stands.
    if (keyEquivalent.size() == 1) {
        unsigned char c = static_cast<unsigned char>(keyEquivalent[0]);
        switch (c) {
            case '\r': key = "Enter"; break;
            case '\t': key = "Tab"; break;
            case 0x1b: key = "Esc"; break;
            case 0x08:
            case 0x7f: key = "Backspace"; break;
            case ' ': key = "Space"; break;
            default:
                if (c < 0x20 || c >= 0x80) return {};  // no visible form on its own
                key.assign(1, static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
        }
    } else {
        key = keyEquivalent;
    }
    // The command key of a menu shortcut is this desktop's Ctrl ("Ctrl+Q"); next to Control it
    // is Super, as hot keys take it.
    std::string out;
    const std::uint32_t m = ModifierFlags::onLinux(keyEquivalentModifiers);
    if (m & ModifierFlags::control) out += "Ctrl+";
    if (m & ModifierFlags::option) out += "Alt+";
    if (m & ModifierFlags::shift) out += "Shift+";
    if (m & ModifierFlags::command) out += "Super+";
    return out + key;
}

// An item is tested before its own submenu, and that submenu before the next sibling, so with
// duplicate titles the first in that order wins.
std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& t) const {
    for (const auto& item : items) {
        if (!item->isSeparator() && item->title == t) return item;
        if (item->submenu)
            if (auto found = item->submenu->itemWithTitle(t)) return found;
    }
    return nullptr;
}

std::vector<std::string> Menu::titles() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item->isSeparator() ? "-" : item->title);
    return out;
}

bool Menu::perform(const MenuItem& item) {
    // Calling an empty std::function would throw, so a missing action is turned away here.
    if (item.isSeparator() || !item.isEnabled || !item.action) return false;
    auto action = item.action;  // the action may rebuild the menu that owns the item
    action();
    return true;
}

void StatusItem::performClick() {
    if (server_) server_->presentMenu(*this);
}

void StatusItem::performClick(Point at) {
    if (server_) server_->presentMenu(*this, at);
}

void StatusItem::setHostedOutside(bool hosted) {
    // A repeated value stops here, so the server hears only of real changes.
    if (hostedOutside_ == hosted) return;
    hostedOutside_ = hosted;
    update();
}

void StatusItem::menuDidChange() {
    if (menuChangeHandler) {
        auto handler = menuChangeHandler;  // the handler may replace itself
        handler();
    }
    // Tested after the handler has run, so a menu that is no longer open by then is not refreshed.
    if (server_ && menuOpen_) server_->openMenuChanged(*this);
}

void StatusItem::closeMenu() {
    if (server_ && menuOpen_) server_->closeMenu();
}

void StatusItem::update() {
    if (server_) server_->backendStatusItemsChanged();
}

}  // namespace platform
