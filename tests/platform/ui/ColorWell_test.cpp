// The colour well: the swatch (its value for assistive tools, typed values, the popover it opens)
// and the panel's field, brightness slider and hex field, which only ever write opaque sRGB.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/Input.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

namespace colorwell_test {

using namespace platform;
using namespace platform::ui;

// Drives the colour well as a user or an assistive tool would and checks what reaches its binding.
// Model supplies that binding and logs each write, so a refused input can be told from one that
// writes the same colour again, while PopoverWindow notes which popovers are open. The swatch test
// covers the well itself; the Panel tests build the panel directly, without opening it from a
// swatch, and lay out after input so that the next step meets an updated view.
struct PopoverWindow : HostWindow {
    // Keys of the popovers now open: presenting adds one and dismissing erases it, so the size is
    // the number open.
    std::vector<std::uint64_t> popovers;
    Point screenPoint(Point p) const override { return p; }
    void setCursor(Cursor) override {}
    void showTooltip(const std::string&, Point, ColorScheme) override {}
    void hideTooltip() override {}
    void popUpMenu(std::shared_ptr<platform::Menu>, Point) override {}
    // Only the key is kept. The content and the closing callback are dropped, so the popover's
    // view is not shown here.
    void presentPopover(std::uint64_t k, const View&, Rect, std::function<void()>) override { popovers.push_back(k); }
    void dismissPopover(std::uint64_t k) override { std::erase(popovers, k); }
    std::string clipboardText() override { return {}; }
    void setClipboardText(const std::string&) override {}
    void setSelectionText(const std::string&) override {}
    void beginDrag(const DragItem&, Point) override {}
    void requestKeyboard() override {}
};

// The colour a well edits, with every write it receives.
struct Model {
    Color colour;
    std::vector<Color> writes;
    // Both closures capture this, so the model must outlive the binding and stay where it is in
    // memory.
    Binding<Color> binding() {
        return Binding<Color>([this] { return colour; }, [this](Color c) {
            colour = c;
            writes.push_back(c);
        });
    }
};

// Checks the whole log rather than the final colour, so a value that strays out of range in
// passing is caught too.
void expectStoredSRGB(const std::vector<Color>& writes) {
    for (const auto& c : writes) {
        EXPECT_GE(c.r, 0); EXPECT_LE(c.r, 1);
        EXPECT_GE(c.g, 0); EXPECT_LE(c.g, 1);
        EXPECT_GE(c.b, 0); EXPECT_LE(c.b, 1);
        EXPECT_EQ(c.a, 1);
    }
}

TEST(ColorWell, SwatchShowsTheClampedHexTakesTypedValuesAndOpensItsPanel) {
    VirtualTime time;
    Model model{Color(1.4, -0.2, 0.5, 0.3)};  // outside sRGB and translucent: shown clamped and opaque
    auto window = std::make_shared<PopoverWindow>();
    ViewHost host([&] { return ColorWell("First colour", model.binding(), {.identifier = "well"}); }, {60, 30});
    // The popover is presented through this window, so it must be set before the click.
    host.setHostWindow(window);
    host.layout();
    auto e = host.find("well");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->label, "First colour");
    // The channels clamp to 1, 0 and 0.5; 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(e->value, "#FF0080");
    EXPECT_TRUE(host.colorAt({22, 11}).isClose(Color(1, 0, 0.5, 1), 2.0 / 255));

    // Typed values: six hex digits with or without "#"; anything else is refused.
    const struct {
        const char* typed;
        bool taken;
    } rows[] = {{"#12AB34", true}, {"00ff7f", true}, {"#12AB3", false}, {"red", false}, {"#12AB34FF", false}, {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // Cleared for each row, so the count belongs to this text alone.
        model.writes.clear();
        host.performAccessibilityAction("well", AccessibilityAction::setValue, row.typed);
        EXPECT_EQ(model.writes.size(), row.taken ? 1u : 0u);
    }
    expectStoredSRGB(model.writes);
    // The colour is still that of the second row, so the four refused texts after it changed
    // nothing. Lower-case digits are accepted.
    EXPECT_TRUE(model.colour.isClose(Color::hex(0x00FF7F)));

    host.click({22, 11});
    host.layout();
    EXPECT_EQ(window->popovers.size(), 1u);
}

class Panel : public ::testing::Test {
protected:
    VirtualTime time;
    Model model{Color::hex(0xFF0000)};
    // The body reads model through this, so model has to stay declared above host: members are
    // built from top to bottom and destroyed in reverse.
    ViewHost host{[this] { return ColorWellPanel("First colour", model.binding(), "well"); }, {240, 260}};
    // Lays out first so the frame is current. A missing id fails the test but yields an empty
    // rectangle, so the empty optional is not dereferenced.
    Rect frameOf(const std::string& id) {
        host.layout();
        auto e = host.find(id);
        EXPECT_TRUE(e.has_value()) << id;
        return e ? e->frame : Rect{};
    }
};

TEST_F(Panel, FieldPicksHueAcrossAndSaturationDownAtTheCurrentBrightness) {
    const Rect field = frameOf("well.field");
    EXPECT_NEAR(field.width(), 200, 0.5);
    EXPECT_NEAR(field.height(), 120, 0.5);
    // The model starts at pure red, so brightness is 1 throughout. Two thirds across is a hue of
    // 240 degrees, and halfway down is saturation 0.5, which lifts red and green to 1 - 0.5 = 0.5.
    const struct {
        double fx, fy;  // fractions of the field
        Color expected;
    } rows[] = {
        {0.0, 0.0, Color(1, 0, 0)},        // red, full saturation at the top
        {1.0 / 3, 0.0, Color(0, 1, 0)},    // green a third across
        {2.0 / 3, 0.5, Color(0.5, 0.5, 1)},  // blue, half saturation halfway down
        {0.5, 1.0, Color(1, 1, 1)},        // white at the bottom
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.fx) + "," + std::to_string(row.fy));
        // The 0.001 keeps a fraction of 1 just inside the far edge instead of on it.
        host.click({field.minX() + row.fx * (field.width() - 0.001), field.minY() + row.fy * (field.height() - 0.001)});
        host.layout();
        EXPECT_TRUE(model.colour.isClose(row.expected, 0.02)) << model.colour.r << " " << model.colour.g << " " << model.colour.b;
    }
    expectStoredSRGB(model.writes);
}

TEST_F(Panel, BrightnessDimsToBlackAndBackKeepingTheHue) {
    const Rect field = frameOf("well.field");
    // One point down the 120-point field leaves saturation at about 0.99, so red and green stay
    // close to zero.
    host.click({field.minX() + field.width() * 2 / 3, field.minY() + 1});  // blue
    host.layout();
    const Rect slider = frameOf("well.brightness");
    host.click({slider.minX() + 0.0, slider.midY()});
    host.layout();
    EXPECT_TRUE(model.colour.isClose(Color(0, 0, 0), 0.01));
    // Black has no hue of its own, so the panel must have remembered the blue. Working it out from
    // the stored colour would give a grey here.
    host.click({slider.minX() + slider.width() / 2, slider.midY()});
    host.layout();
    EXPECT_GT(model.colour.b, 0.45);
    EXPECT_LT(model.colour.r, 0.05);
    EXPECT_LT(model.colour.g, 0.05);
    expectStoredSRGB(model.writes);
}

TEST_F(Panel, HexFieldWritesOnceSixDigitsParse) {
    ASSERT_TRUE(host.focus("well.hex"));
    // With everything selected, the typed text replaces the hex already in the field instead of
    // joining it.
    KeyPress selectAll{.keyCode = KeyCode::a, .modifiers = ModifierFlags::control, .characters = "a"};
    host.keyDown(selectAll);
    // Cleared after focusing and selecting, so only writes caused by typing are counted.
    model.writes.clear();
    host.insertText("#3366");
    host.layout();
    EXPECT_TRUE(model.writes.empty()) << "no colour while the text is not yet six digits";
    host.insertText("zz");  // not hexadecimal: refused by the field
    // This completes #3366CC only if the refused letters left no trace; otherwise the text would
    // be #3366zzCC and would not parse.
    host.insertText("CC");
    host.layout();
    ASSERT_EQ(model.writes.size(), 1u);
    EXPECT_TRUE(model.colour.isClose(Color::hex(0x3366CC)));
}

}  // namespace colorwell_test
