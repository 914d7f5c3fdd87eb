// The multi-line editor: Return breaks the line, a paste keeps its lines, Up and Down move by
// lines keeping the column, Home and End keep to the line, and the view follows the caret.
#include <gtest/gtest.h>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"

namespace texteditor_test {

using namespace platform;
using namespace platform::ui;

KeyPress key(std::uint16_t code, std::uint32_t mods = 0, std::string chars = {}) { return {code, mods, std::move(chars)}; }

// An editor on a white window with black text, in a monospaced font so columns line up.
struct Editor {
    std::string text;
    std::unique_ptr<ViewHost> host;
    explicit Editor(std::string initial, Size size = {200, 60}) : text(std::move(initial)) {
        host = std::make_unique<ViewHost>(
            [this, size] {
                return TextEditor(text, [this](const std::string& t) { text = t; }, TextEditorOptions{.identifier = "editor"})
                    .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                    .foregroundColor(Color::black())
                    .frame(size.width, size.height)
                    .background(Color::white());
            },
            size, 1);
        host->layout();
        host->focus("editor");
    }
    void press(std::uint16_t code, std::uint32_t mods = 0) { host->keyDown(key(code, mods)); }
    void type(const std::string& s) { host->keyDown(key(0xffff, 0, s)); }
    // Types a marker at the caret, so the test sees where the caret is.
    std::string markAt() {
        type("|");
        return text;
    }
};

TEST(TextEditing, MultiLineKeepsLineBreaks) {
    struct Case {
        const char* pasted;
        const char* expected;
    };
    const Case cases[] = {
        {"one\ntwo", "one\ntwo"},
        {"one\r\ntwo", "one\ntwo"},
        {"one\rtwo", "one\ntwo"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d\x0B" "e", "a\nb\nc\nd\ne"},
        {"\n\nblank lines stay\n", "\n\nblank lines stay\n"},
        {"tab\tand\x07 bell", "tab and bell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        TextEditing e;
        e.multiline = true;
        e.insert(c.pasted);
        EXPECT_EQ(e.text(), c.expected);
    }
}

TEST(TextEditor, ReturnBreaksTheLineAndArrowsMoveByLines) {
    Editor ed("");
    ed.type("first line");
    ed.press(KeyCode::returnKey);
    ed.type("second");
    EXPECT_EQ(ed.text, "first line\nsecond");
    // Up keeps the column: from after "seco" to after "firs".
    for (int i = 0; i < 2; ++i) ed.press(KeyCode::leftArrow);
    ed.press(KeyCode::upArrow);
    EXPECT_EQ(ed.markAt(), "firs|t line\nsecond");
    ed.press(KeyCode::deleteKey);
    // Down from a column past the next line's end lands at its end.
    ed.press(KeyCode::end);
    ed.press(KeyCode::downArrow);
    EXPECT_EQ(ed.markAt(), "first line\nsecond|");
    ed.press(KeyCode::deleteKey);
    // Home and End keep to the line; Ctrl+Home to the text's start.
    ed.press(KeyCode::home);
    EXPECT_EQ(ed.markAt(), "first line\n|second");
    ed.press(KeyCode::deleteKey);
    ed.press(KeyCode::home, ModifierFlags::control);
    EXPECT_EQ(ed.markAt(), "|first line\nsecond");
    ed.press(KeyCode::deleteKey);
    // Up on the first line goes to its start; Down on the last to the end.
    ed.press(KeyCode::rightArrow);
    ed.press(KeyCode::upArrow);
    EXPECT_EQ(ed.markAt(), "|first line\nsecond");
    ed.press(KeyCode::deleteKey);
    ed.press(KeyCode::end, ModifierFlags::control);
    ed.press(KeyCode::downArrow);
    EXPECT_EQ(ed.markAt(), "first line\nsecond|");
}

TEST(TextEditor, TheViewFollowsTheCaret) {
    // A marked first line, 30 empty lines, a marked last line: taller than the 60-point view.
    Editor ed("MMMMMMMM" + std::string(30, '\n') + "MMMMMMMM", {200, 60});
    auto inkIn = [&](double fromY, double toY) {
        auto image = ed.host->render();
        int dark = 0;
        for (int y = int(fromY); y < int(toY); ++y)
            for (int x = 0; x < 60; ++x) dark += image->pixel(x, y).r < 0.5 ? 1 : 0;
        return dark;
    };
    ed.press(KeyCode::home, ModifierFlags::control);
    ed.host->layout();
    EXPECT_GT(inkIn(0, 16), 0);
    EXPECT_EQ(inkIn(40, 60), 0);
    // To the end: the last line shows at the bottom, the first has scrolled away.
    ed.press(KeyCode::end, ModifierFlags::control);
    ed.host->layout();
    EXPECT_EQ(inkIn(0, 16), 0);
    EXPECT_GT(inkIn(40, 60), 0);
    // Up by lines brings the view back only once the caret reaches the top.
    for (int i = 0; i < 31; ++i) ed.press(KeyCode::upArrow);
    ed.host->layout();
    EXPECT_GT(inkIn(0, 16), 0);
    ed.type(">");
    EXPECT_EQ(ed.text.substr(0, 2), ">M");
}

}  // namespace texteditor_test
