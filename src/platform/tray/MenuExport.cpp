/*
 * Turns a menu tree into a flat table of numbered items with display properties, and reports what
 * changed between one refresh and the next. refresh walks the menu in pre-order and compares its
 * shape with the stored one. If they match, the numbers stay and only property differences are
 * reported; otherwise the table is rebuilt under fresh numbers and the revision goes up. items_,
 * order_ and shape_ describe the same layout and have to be replaced together.
 */
#include "platform/tray/MenuExport.h"

#include <limits>

#include "platform/text/Unicode.h"
#include "platform/windows/Event.h"

namespace platform::tray {

namespace {

// Children are held as walk positions because numbers are known only after the shape has been
// compared.
struct Walked {
    std::shared_ptr<MenuItem> item;
    MenuProperties properties;
    std::vector<std::size_t> children;  // indexes into the walk
};

// Pre-order walk; the root is entry 0. `shape` records separators, rows and submenus so two menus
// of the same shape number alike.
void walk(const Menu* menu, std::size_t parent, std::vector<Walked>& out, std::string& shape, int depth) {
    if (!menu || depth > 16) return;  // a menu that holds itself stops here
    // Brackets record nesting: a row, a separator and a row with a one-row submenu give
    // "(isi(i))". Titles and states stay out, so changing them keeps the numbers.
    shape += '(';
    for (const auto& item : menu->items) {
        if (!item) continue;
        const std::size_t index = out.size();
        out.push_back({item, MenuExport::properties(*item), {}});
        // The parent is reached by index because push_back may move the vector's elements, which
        // would leave a reference dangling.
        out[parent].children.push_back(index);
        shape += item->isSeparator() ? 's' : 'i';
        if (!item->isSeparator() && item->submenu) walk(item->submenu.get(), index, out, shape, depth + 1);
    }
    shape += ')';
}

// Names of keys as desktop menus write them in a shortcut (GDK's key names).
std::string keyName(const std::string& key) {
    // Keys of several bytes, such as non-ASCII characters in UTF-8, get no name, and the item then
    // has no shortcut.
    if (key.size() != 1) return {};
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (c >= 'a' && c <= 'z') return key;
    // Only the letter is lowered here; Shift is added by shortcut from the modifier flags, not
    // from the capital.
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if (c >= '0' && c <= '9') return key;
    switch (c) {
        case ',': return "comma";
        case '.': return "period";
        case '/': return "slash";
        case ';': return "semicolon";
        case '\'': return "apostrophe";
        case '[': return "bracketleft";
        case ']': return "bracketright";
        case '-': return "minus";
        case '=': return "equal";
        case '`': return "grave";
        case '\\': return "backslash";
        case ' ': return "space";
        case '\r': return "Return";
        case '\t': return "Tab";
        case 0x1b: return "Escape";
        case 0x08:
        case 0x7f: return "BackSpace";
        default: return {};
    }
}

}  // namespace

// The root keeps number 0 in every layout, and refresh copies its properties from this entry.
MenuExport::MenuExport() { items_[0] = ExportedMenuItem{0, {{"children-display", std::string("submenu")}}, {}, nullptr}; }

std::string MenuExport::label(const std::string& title) {
    const std::string text = unicode::repairUTF8(title);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // A single underscore in such labels marks the access key, so a literal one is doubled:
        // "save_as" becomes "save__as". Working by bytes is enough, as no multi-byte UTF-8
        // sequence contains an ASCII byte.
        if (c == '_') out += '_';
    }
    return out;
}

std::vector<std::vector<std::string>> MenuExport::shortcut(const MenuItem& item) {
    const std::string key = keyName(item.keyEquivalent);
    if (key.empty()) return {};
    std::vector<std::string> combination;
    const std::uint32_t m = ModifierFlags::onLinux(item.keyEquivalentModifiers);
    if (m & ModifierFlags::control) combination.emplace_back("Control");
    if (m & ModifierFlags::option) combination.emplace_back("Alt");
    if (m & ModifierFlags::shift) combination.emplace_back("Shift");
    if (m & ModifierFlags::command) combination.emplace_back("Super");
    combination.push_back(key);
    // The outer list is a list of alternatives and holds one combination here, with the key after
    // its modifiers, as in {{"Control", "Shift", "s"}}.
    return {combination};
}

MenuProperties MenuExport::properties(const MenuItem& item) {
    MenuProperties p;
    if (item.isSeparator()) {
        p["type"] = std::string("separator");
        return p;
    }
    p["label"] = label(item.title);
    // Written only when it differs from the default, so enabling an item again shows up in refresh
    // as a removed key, not an updated one.
    if (!item.isEnabled) p["enabled"] = false;
    if (item.isChecked) {
        p["toggle-type"] = std::string("checkmark");
        p["toggle-state"] = std::int32_t(1);
    }
    if (item.submenu) p["children-display"] = std::string("submenu");
    if (auto s = shortcut(item); !s.empty()) p["shortcut"] = std::move(s);
    if (!item.accessibilityDescription.empty()) p["accessible-desc"] = unicode::repairUTF8(item.accessibilityDescription);
    return p;
}

MenuExport::Change MenuExport::refresh(const Menu* menu) {
    std::vector<Walked> walked;
    walked.push_back({nullptr, items_[0].properties, {}});
    std::string shape;
    walk(menu, 0, walked, shape, 0);

    Change change;
    // With equal shapes, position i in the walk is the same place in the menu as order_[i], so
    // items can be compared pairwise. The root is left out, as its properties don't change.
    if (shape == shape_ && order_.size() == walked.size()) {
        // Same shape: same numbers; say which properties changed.
        for (std::size_t i = 1; i < walked.size(); ++i) {
            ExportedMenuItem& old = items_[order_[i]];
            MenuProperties changed;
            std::vector<std::string> gone;
            for (const auto& [key, value] : walked[i].properties) {
                auto it = old.properties.find(key);
                if (it == old.properties.end() || it->second != value) changed[key] = value;
            }
            // The first loop sees only keys present now, so keys that disappeared need this second
            // pass over the old ones.
            for (const auto& [key, value] : old.properties)
                if (!walked[i].properties.count(key)) gone.push_back(key);
            if (!changed.empty()) change.updated.emplace_back(old.id, std::move(changed));
            if (!gone.empty()) change.removed.emplace_back(old.id, std::move(gone));
            old.properties = std::move(walked[i].properties);
            // Replaced even when no property differs, so that find leads to the item of the
            // current menu after a rebuild.
            old.item = walked[i].item;
        }
        return change;
    }

    // A new shape: fresh numbers, never those of the layout before.
    if (nextId_ > std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(std::min<std::size_t>(walked.size(), 1u << 20)))
        nextId_ = 1;
    std::vector<std::int32_t> ids(walked.size(), 0);
    // Position 0 keeps 0 for the root. With nextId_ at 5 and three entries, ids becomes 0, 5, 6
    // and nextId_ ends at 7.
    for (std::size_t i = 1; i < walked.size(); ++i) ids[i] = nextId_++;
    std::map<std::int32_t, ExportedMenuItem> next;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        ExportedMenuItem e{ids[i], std::move(walked[i].properties), {}, walked[i].item};
        // Children come later in the walk than their parent, so all numbers have to be assigned
        // before this loop.
        for (std::size_t child : walked[i].children) e.children.push_back(ids[child]);
        next[ids[i]] = std::move(e);
    }
    // Frees the old entries, so pointers obtained from find before a layout change must not be
    // used afterwards.
    items_ = std::move(next);
    order_ = std::move(ids);
    shape_ = std::move(shape);
    // Rises only with a new layout; property updates leave it alone.
    ++revision_;
    change.layout = true;
    return change;
}

const ExportedMenuItem* MenuExport::find(std::int32_t id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

}  // namespace platform::tray
