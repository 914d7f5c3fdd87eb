// Selectable static text: sized as a Text, a drag selects and Ctrl+C copies, nothing edits it,
// Tab passes it by, and the selection shows only while it has the keyboard.
#include <gtest/gtest.h>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace selectabletext_test {

using namespace platform;
using namespace platform::ui;

KeyPress key(std::uint16_t code, std::uint32_t mods = 0, std::string chars = {}) { return {code, mods, std::move(chars)}; }

const std::string kGuide = "1. Open chrome://extensions and turn on Developer mode.\n2. Its ID is abcdefghijklmnop.";

// The text between two fields on a white window; the second field reads the clipboard back.
struct Page {
    std::string first, second;
    std::unique_ptr<ViewHost> host;
    explicit Page(std::string text = kGuide) {
        host = std::make_unique<ViewHost>(
            [this, text] {
                return VStack(HorizontalAlignment::leading, 8,
                              {TextField(first, [this](const std::string& t) { first = t; }, {.identifier = "first"}),
                               SelectableText(text, {.identifier = "guide"}).fixedSize(false, true),
                               TextField(second, [this](const std::string& t) { second = t; }, {.identifier = "second"})})
                    .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                    .foregroundColor(Color::black())
                    .padding(10)
                    .frame(Frame{.width = 320, .alignment = Alignment::topLeading()})
                    .background(Color::white());
            },
            Size{320, 200}, 1);
        host->layout();
    }
    Rect guide() { return host->find("guide")->frame; }
    // What the clipboard holds: pasted into the second field.
    std::string clipboard() {
        second.clear();
        host->setNeedsLayout();
        host->focus("second");
        host->keyDown(key(KeyCode::v, ModifierFlags::control));
        return second;
    }
    std::string focused() {
        auto f = host->focusedElement();
        return f ? f->identifier : std::string();
    }
};

// Wrapped at any width just as a Text of the same font, so swapping one for the other moves
// nothing on a page.
TEST(SelectableText, TakesTheSizeOfTheSameText) {
    const std::string texts[] = {"Short", kGuide, "A long line of words that wraps at narrow widths into several lines", ""};
    for (double width : {60.0, 140.0, 400.0}) {
        for (const auto& t : texts) {
            SCOPED_TRACE(t + " at " + std::to_string(width));
            auto sized = [&](View v) {
                ViewHost host([v] { return VStack({v.fixedSize(false, true), Spacer()}).font(Font::system(12)); }, {width, 400}, 1);
                host.layout();
                return host.elements();
            };
            auto plain = sized(Text(t).accessibilityIdentifier("t"));
            auto selectable = sized(SelectableText(t, {.identifier = "t"}));
            auto frameOf = [](const std::vector<ElementInfo>& all) {
                for (const auto& e : all)
                    if (e.identifier == "t") return e.frame;
                return Rect{};
            };
            EXPECT_EQ(frameOf(plain).size, frameOf(selectable).size);
        }
    }
}

// A drag over the first line selects it and Ctrl+C copies it; a double click takes a word and
// Ctrl+A everything. Typing, paste, cut, Backspace and Return are left to others.
TEST(SelectableText, ADragSelectsAndCtrlCCopies) {
    Page page;
    const Rect g = page.guide();
    const double line1 = g.minY() + 6;
    page.host->drag({g.minX() + 1, line1}, {g.maxX() - 1, line1});
    EXPECT_EQ(page.focused(), "guide");
    EXPECT_TRUE(page.host->keyDown(key(KeyCode::c, ModifierFlags::control)));
    const std::string copied = page.clipboard();
    EXPECT_EQ(kGuide.substr(0, copied.size()), copied);
    EXPECT_GE(copied.size(), std::string("1. Open chrome://").size());

    page.host->focus("guide");
    EXPECT_TRUE(page.host->keyDown(key(KeyCode::a, ModifierFlags::control)));
    EXPECT_TRUE(page.host->keyDown(key(KeyCode::c, ModifierFlags::control)));
    // A field joins a pasted text's lines with a space.
    std::string whole = kGuide;
    whole.replace(whole.find('\n'), 1, " ");
    EXPECT_EQ(page.clipboard(), whole);

    page.host->focus("guide");
    for (const auto& k : {key(0xffff, 0, "x"), key(KeyCode::deleteKey), key(KeyCode::returnKey), key(KeyCode::v, ModifierFlags::control),
                          key(KeyCode::x, ModifierFlags::control)})
        EXPECT_FALSE(page.host->keyDown(k)) << k.keyCode;
    EXPECT_EQ(page.host->find("guide")->text, kGuide);

    // Shift with the arrows extends from where the keys left it.
    page.host->focus("guide");
    page.host->keyDown(key(KeyCode::home, ModifierFlags::control));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(page.host->keyDown(key(KeyCode::rightArrow, ModifierFlags::shift)));
    page.host->keyDown(key(KeyCode::c, ModifierFlags::control));
    EXPECT_EQ(page.clipboard(), "1.");
}

TEST(SelectableText, TabPassesItBy) {
    Page page;
    page.host->focus("first");
    page.host->keyDown(key(KeyCode::tab));
    EXPECT_EQ(page.focused(), "second");
    page.host->keyDown(key(KeyCode::tab, ModifierFlags::shift));
    EXPECT_EQ(page.focused(), "first");
    // Clicked, it has the keyboard; Tab goes on to the next stop after it.
    const Rect g = page.guide();
    page.host->click({g.minX() + 4, g.minY() + 6});
    EXPECT_EQ(page.focused(), "guide");
    page.host->keyDown(key(KeyCode::tab));
    EXPECT_EQ(page.focused(), "second");
}

// The selection's tint shows under the dragged words while the text has the keyboard, and no
// caret is ever drawn.
TEST(SelectableText, TheSelectionShowsWhileFocused) {
    Page page;
    const Rect g = page.guide();
    auto tinted = [&] {
        int n = 0;
        const testsupport::HostPicture picture(*page.host);
        for (double x = g.minX() + 1; x < g.minX() + 60; x += 1) {
            const Color c = picture.colorAt({x, g.minY() + 3});
            n += c.b > 0.8 && c.r < 0.9 && c.b - c.r > 0.15;
        }
        return n;
    };
    EXPECT_EQ(tinted(), 0);
    page.host->click({g.minX() + 30, g.minY() + 6});
    EXPECT_EQ(tinted(), 0) << "a click alone selects nothing and shows no caret";
    page.host->drag({g.minX() + 1, g.minY() + 6}, {g.minX() + 80, g.minY() + 6});
    EXPECT_GT(tinted(), 20);
    page.host->writePNG(std::string(VANTOR_BINARY_DIR) + "/selectable-text-selected.png");
    page.host->focus("first");
    EXPECT_EQ(tinted(), 0);
}

}  // namespace selectabletext_test
