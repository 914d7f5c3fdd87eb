// The menu as a tray host reads it: numbers, properties and what changed between two looks.
#include <gtest/gtest.h>

#include "platform/tray/MenuExport.h"
#include "platform/windows/Event.h"

namespace menu_export_test {

using namespace platform;
using platform::tray::MenuExport;
using platform::tray::MenuProperties;

namespace {

std::shared_ptr<MenuItem> row(const std::string& title, std::function<void()> action = [] {}) {
    return MenuItem::make(title, std::move(action));
}

std::string text(const MenuProperties& p, const std::string& key) {
    auto it = p.find(key);
    if (it == p.end()) return "<none>";
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    if (auto* i = std::get_if<std::int32_t>(&it->second)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&it->second)) return *b ? "true" : "false";
    return "<keys>";
}

}  // namespace

TEST(MenuExport, TitlesBecomeLabelsWithTheirUnderscoresKeptAndBadBytesRepaired) {
    // A tray host takes a single underscore as the mark of an access key and shows a doubled one
    // as plain text. Each is therefore doubled: the four in "__init__" become eight.
    const struct {
        std::string title, label;
    } rows[] = {
        {"Settings…", "Settings…"},
        {"Playing: snake_case — The_Band", "Playing: snake__case — The__Band"},
        {"__init__", "____init____"},
        {"Bad \xff byte", "Bad \xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        EXPECT_EQ(MenuExport::label(r.title), r.label);
    }
}

TEST(MenuExport, KeyEquivalentsBecomeShortcutsADesktopMenuReads) {
    using M = std::uint32_t;
    // Command maps to Control, option to Alt and control to Super, in a fixed order with the key
    // last. The key is given by name where it has one, such as "comma" or "Return", and a capital
    // L is lowered without adding Shift. An empty result means the row shows no shortcut.
    const struct {
        std::string key;
        M modifiers;
        std::vector<std::vector<std::string>> shortcut;
    } rows[] = {
        {"q", ModifierFlags::command, {{"Control", "q"}}},
        {",", ModifierFlags::command, {{"Control", "comma"}}},
        {"L", ModifierFlags::command | ModifierFlags::option | ModifierFlags::control, {{"Control", "Alt", "Super", "l"}}},
        {"s", ModifierFlags::command | ModifierFlags::shift, {{"Control", "Shift", "s"}}},
        {"\r", 0, {{"Return"}}},
        {"", ModifierFlags::command, {}},
        {"\x01", ModifierFlags::command, {}},    // no name a menu understands: no shortcut
        {"é", ModifierFlags::command, {}},
        {"LeftArrow", ModifierFlags::command, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        // The empty braces give the row no action; the shortcut depends only on the key and its
        // modifiers.
        auto item = MenuItem::make("Row", {}, r.key);
        item->keyEquivalentModifiers = r.modifiers;
        EXPECT_EQ(MenuExport::shortcut(*item), r.shortcut);
    }
}

TEST(MenuExport, RowsKeepTheirNumbersWhileOnlyPropertiesChange) {
    Menu menu;
    menu.addItem(row("Nothing playing"));
    menu.addItem(MenuItem::separator());
    auto shuffle = row("Shuffle");
    menu.addItem(shuffle);
    MenuExport exported;
    auto first = exported.refresh(&menu);
    EXPECT_TRUE(first.layout);
    const auto revision = exported.revision();
    // Number 0 is the root. This is a copy, so its child numbers can still be compared after later
    // refreshes.
    const auto root = *exported.find(0);
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(text(exported.find(root.children[1])->properties, "type"), "separator");

    // A rebuilt menu of the same shape: new objects, same numbers, only the changes reported.
    Menu again;
    auto title = row("Playing: Song — Band");
    title->isEnabled = false;
    again.addItem(title);
    again.addItem(MenuItem::separator());
    auto checked = row("Shuffle");
    checked->isChecked = true;
    again.addItem(checked);
    // Shape is what counts here, not object identity: three rows with a separator in the middle,
    // as before. The revision therefore stays put, and the host need not fetch the layout again.
    auto change = exported.refresh(&again);
    EXPECT_FALSE(change.layout);
    EXPECT_EQ(exported.revision(), revision);
    // The separator did not change and is not listed; the first and third rows are.
    ASSERT_EQ(change.updated.size(), 2u);
    EXPECT_EQ(change.updated[0].first, root.children[0]);
    EXPECT_EQ(text(change.updated[0].second, "label"), "Playing: Song — Band");
    EXPECT_EQ(text(change.updated[0].second, "enabled"), "false");
    EXPECT_EQ(change.updated[1].first, root.children[2]);
    // A checked row gains two properties, the kind of mark and its state. An unchecked row carries
    // neither, as the removals further down show.
    EXPECT_EQ(text(change.updated[1].second, "toggle-type"), "checkmark");
    EXPECT_EQ(text(change.updated[1].second, "toggle-state"), "1");
    EXPECT_TRUE(change.removed.empty());
    EXPECT_EQ(exported.find(root.children[2])->item, checked);  // a click now reaches the new row

    // Back to the defaults: the properties are named as removed, not sent again.
    auto back = exported.refresh(&menu);
    EXPECT_FALSE(back.layout);
    ASSERT_EQ(back.removed.size(), 2u);
    // An enabled row is the default, so "enabled" is withdrawn rather than sent as true. The names
    // within each entry are compared in order.
    EXPECT_EQ(back.removed[0].second, (std::vector<std::string>{"enabled"}));
    EXPECT_EQ(back.removed[1].second, (std::vector<std::string>{"toggle-state", "toggle-type"}));

    // The same menu again: nothing to say.
    EXPECT_FALSE(exported.refresh(&menu).any());
}

TEST(MenuExport, ANewShapeGetsFreshNumbersSoAnOldRowCannotBeReached) {
    Menu menu;
    menu.addItem(row("Nothing playing"));
    menu.addItem(row("Quit Vantor"));
    MenuExport exported;
    exported.refresh(&menu);
    // Copied before the next refresh, because the numbers are needed afterwards to show that they
    // no longer lead anywhere.
    const auto old = exported.find(0)->children;
    const auto revision = exported.revision();

    Menu playing;
    playing.addItem(row("Playing: Song — Band"));
    auto transport = row("Playback");
    // The submenu and the extra row change the shape: two plain rows become three, one with a
    // child.
    transport->submenu = std::make_shared<Menu>("Playback");
    transport->submenu->addItem(row("Next Track"));
    playing.addItem(transport);
    playing.addItem(row("Quit Vantor"));
    auto change = exported.refresh(&playing);
    EXPECT_TRUE(change.layout);
    EXPECT_GT(exported.revision(), revision);
    // Even the Quit row, present in both menus, loses its old number. A late click carrying one
    // finds nothing instead of landing on whichever row took its place.
    for (auto id : old) EXPECT_EQ(exported.find(id), nullptr) << id;
    const auto now = exported.find(0)->children;
    ASSERT_EQ(now.size(), 3u);
    // Rows in a submenu have numbers of their own and are found by the same lookup as top-level
    // ones, through the parent's child list.
    const auto* sub = exported.find(now[1]);
    ASSERT_TRUE(sub);
    EXPECT_EQ(text(sub->properties, "children-display"), "submenu");
    ASSERT_EQ(sub->children.size(), 1u);
    EXPECT_EQ(text(exported.find(sub->children[0])->properties, "label"), "Next Track");

    // A menu that holds itself does not walk for ever.
    auto loop = row("Loop");
    // The row owns the submenu and the submenu owns the row, so a walk without a stop would never
    // return.
    loop->submenu = std::make_shared<Menu>();
    loop->submenu->addItem(loop);
    Menu odd;
    odd.addItem(loop);
    EXPECT_TRUE(exported.refresh(&odd).layout);
    // With no menu the root remains under number 0 and merely has no children, so a host can still
    // ask for it.
    exported.refresh(nullptr);
    EXPECT_TRUE(exported.find(0)->children.empty());
    loop->submenu->removeAllItems();  // breaks the cycle so the test leaks nothing
}

}  // namespace menu_export_test
