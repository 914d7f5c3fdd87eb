#pragma once
// Menus and the status item.
//
// A menu is a list of items (title, action, key equivalent with modifiers, enabled, checked,
// submenu, image) and separators, with a "needs update" hook that runs each time the menu is
// about to open, so the owner can rebuild it from the current state. The status item is the
// application's one permanent presence on the desktop: an icon with a menu. Where it appears
// depends on the server (WindowServer.h); on every server, clicking it runs the hook and opens
// the menu, and choosing an item runs its action on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform {

class Menu;

class MenuItem {
public:
    static std::shared_ptr<MenuItem> make(std::string title, std::function<void()> action = {},
                                          std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();

    bool isSeparator() const { return separator_; }
    // The hint a menu row shows for the key equivalent, as Linux menus write it: the keys the
    // combination means (ModifierFlags::onLinux: command is Ctrl) in the order Ctrl, Alt, Shift,
    // Super, then the key ("Ctrl+Q", "Ctrl+Alt+Super+L", "Ctrl+,"). Empty when there is none.
    std::string keyEquivalentLabel() const;
    std::string title;
    std::function<void()> action;        // no action: nothing happens when chosen
    std::string keyEquivalent;           // empty when none
    // Modifiers of the key equivalent (ModifierFlags); command unless set otherwise.
    std::uint32_t keyEquivalentModifiers = 1u << 20;
    bool isEnabled = true;
    bool isChecked = false;
    std::shared_ptr<Menu> submenu;
    ImageRef image;
    std::string symbolName;              // when the image is a named symbol
    std::string accessibilityDescription;

private:
    bool separator_ = false;
};

class Menu {
public:
    Menu() = default;
    explicit Menu(std::string title) : title(std::move(title)) {}

    std::string title;
    std::vector<std::shared_ptr<MenuItem>> items;
    // Runs before the menu opens (the owner rebuilds the items here).
    std::function<void(Menu&)> menuNeedsUpdate;

    void addItem(std::shared_ptr<MenuItem> item) { items.push_back(std::move(item)); }
    void removeAllItems() { items.clear(); }
    // The first item with this title, searching submenus depth-first; null when none.
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    // Titles as shown, "-" for a separator (for tests and logs).
    std::vector<std::string> titles() const;
    // Runs the item's action when it is enabled and has one; returns whether it ran.
    static bool perform(const MenuItem& item);
};

class StatusItem {
public:
    // Square length: the icon's width equals the bar's height.
    double length = -2;
    ImageRef image;
    std::string symbolName;            // e.g. "rectangle.topthird.inset.filled"
    std::string accessibilityDescription;
    bool isTemplate = false;
    std::shared_ptr<Menu> menu;

    // Opens the menu as a click on the item would (runs its needs-update hook first).
    void performClick();
    // The same with the menu's top-left corner at a global point (where a tray was clicked).
    void performClick(Point at);
    bool isMenuOpen() const { return menuOpen_; }
    void closeMenu();
    // The server redraws the item after the icon changed.
    void update();

    // A host outside the window server (the desktop's StatusNotifierItem tray) says here that it
    // shows the item; the server then shows no icon of its own for it.
    void setHostedOutside(bool hosted);
    bool isHostedOutside() const { return hostedOutside_; }
    // The owner changed the menu's rows outside the needs-update hook (a live row): the outside
    // host, which keeps its own copy of the menu, hears it here, and a menu open on the server
    // is shown again with the new rows.
    void menuDidChange();
    std::function<void()> menuChangeHandler;

private:
    friend class WindowServer;
    class WindowServer* server_ = nullptr;
    bool menuOpen_ = false;
    bool hostedOutside_ = false;
};

}  // namespace platform
