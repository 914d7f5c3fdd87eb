#pragma once
// A menu as a desktop menu exporter shows it (com.canonical.dbusmenu): numbered items with their
// properties, and what changed since the last look.
//
// Our menus are rebuilt from the current state, so items are new objects each time. Numbers stay
// while the menu keeps its shape (the same rows, separators and submenus in the same places) and
// only properties change: the host then hears which properties of which items changed. A new shape
// gets fresh numbers and a new revision, never reusing an old one, so a click the host sends for
// a row of the old layout can never reach a different row of the new one.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/windows/Menu.h"

namespace platform::tray {

// A property value: s, i, b or aas (the shortcut), the types the menu's properties use.
using MenuPropertyValue = std::variant<std::string, std::int32_t, bool, std::vector<std::vector<std::string>>>;
using MenuProperties = std::map<std::string, MenuPropertyValue>;

struct ExportedMenuItem {
    std::int32_t id = 0;
    // Only the properties that differ from the protocol's defaults.
    MenuProperties properties;
    std::vector<std::int32_t> children;
    std::shared_ptr<MenuItem> item;  // null for the root
};

class MenuExport {
public:
    struct Change {
        bool layout = false;  // a new shape: the host reads the layout again
        // Items whose properties changed (their new values), and properties that went back to
        // their defaults.
        std::vector<std::pair<std::int32_t, MenuProperties>> updated;
        std::vector<std::pair<std::int32_t, std::vector<std::string>>> removed;
        bool any() const { return layout || !updated.empty() || !removed.empty(); }
    };

    MenuExport();
    // Takes the menu's rows as they are now (a null menu is an empty one).
    Change refresh(const Menu* menu);

    std::uint32_t revision() const { return revision_; }
    // The item with this number (0 is the root); null when the current layout has none.
    const ExportedMenuItem* find(std::int32_t id) const;

    // What a menu row's title becomes as a label: the protocol reads "_" as a mnemonic mark, so a
    // title's own underscores are doubled; bytes that are not UTF-8 are repaired.
    static std::string label(const std::string& title);
    // The shortcut property of a key equivalent ([["Control", "q"]]); empty when the key has no
    // name a desktop menu understands.
    static std::vector<std::vector<std::string>> shortcut(const MenuItem& item);
    static MenuProperties properties(const MenuItem& item);

private:
    std::map<std::int32_t, ExportedMenuItem> items_;
    std::vector<std::int32_t> order_;  // the numbers in walking order, the root first
    std::string shape_;
    std::uint32_t revision_ = 0;
    std::int32_t nextId_ = 1;
};

}  // namespace platform::tray
