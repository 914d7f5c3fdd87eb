// Inspection (elements by identifier and text, their frames and texts), the environment,
// and the host following the observable state its body reads.

#include <gtest/gtest.h>

#include "platform/graphics/Symbols.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/ViewHost.h"

namespace inspection_test {

using namespace platform;
using namespace platform::ui;

TEST(Inspection, FindsElementsByIdentifierAndTextWithTheirFrames) {
    View v = VStack(4, {
        Text("Now Playing").accessibility({.identifier = "title", .traits = AccessibilityTrait::header}),
        HStack(8, {Button("Play", [] {}).accessibilityIdentifier("play"), Text("3:20")}),
    }).padding(10);
    ViewHost host(v, {300, 100});
    auto title = host.find("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Now Playing");
    EXPECT_EQ(title->label, "Now Playing");
    EXPECT_TRUE(hasTrait(title->traits, AccessibilityTrait::header));
    auto play = host.find("play");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->text, "Play");  // a button's text is its label's
    auto time = host.findText("3:20");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->kind, "Text");
    EXPECT_GT(time->frame.minX(), play->frame.maxX());
    EXPECT_FALSE(host.find("missing"));
    EXPECT_FALSE(host.findText("missing"));
}

TEST(Inspection, FramesIncludeDrawingEffects) {
    View v = ColorView(Color::red()).frame(10, 10).accessibilityIdentifier("m").offset(20, 5).scaleEffect(2, UnitPoint::topLeading());
    ViewHost host(v, {10, 10});
    // Laid out at (0,0); moved by 20,5 and then scaled 2x about the original top-left.
    EXPECT_EQ(host.find("m")->frame, Rect(40, 10, 20, 20));
}

TEST(Inspection, ElementListHonoursHiddenAndChildrenOptions) {
    View v = VStack(0, {
        HStack(0, {Text("Playing"), Text("Song")}).accessibility({.label = "Playing Song by Artist",
                                                                  .identifier = "live",
                                                                  .children = AccessibilityChildren::ignore}),
        Text("secret").accessibilityHidden(),
        Text("shown"),
    });
    ViewHost host(v, {300, 100});
    std::vector<std::string> labels;
    for (const auto& e : host.elements()) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Playing Song by Artist", "shown"}));
    EXPECT_EQ(host.find("live")->text, "Playing Song");
    EXPECT_EQ(host.find("live")->value, "");
}

TEST(Inspection, NamedAccessibilityActionsRunByNameOnlyOnTheirEnabledElement) {
    std::vector<std::string> ran;
    auto actions = std::make_shared<AccessibilityActions>();
    actions->press = [&] { ran.push_back("press"); };
    actions->named = {{"Change the look", [&] { ran.push_back("look"); }},
                      {"Show lyrics", [&] { ran.push_back("lyrics"); }}};
    bool enabled = true;
    ViewHost host([&] {
        return VStack(0, {Text("line").accessibility({.identifier = "card", .actions = actions}).disabled(!enabled),
                          Text("other").accessibilityIdentifier("plain")});
    }, {200, 100});
    EXPECT_EQ(host.find("card")->actionNames, (std::vector<std::string>{"Change the look", "Show lyrics"}));
    EXPECT_TRUE(host.find("plain")->actionNames.empty());

    struct Case {
        const char* identifier;
        const char* name;
        bool performed;
    };
    const std::vector<Case> cases{
        {"card", "Show lyrics", true},
        {"card", "Change the look", true},
        {"card", "change the look", false},  // names match exactly
        {"card", "", false},
        {"plain", "Show lyrics", false},
        {"missing", "Show lyrics", false},
    };
    for (const auto& c : cases) {
        ran.clear();
        EXPECT_EQ(host.performAccessibilityAction(c.identifier, c.name), c.performed) << c.identifier << " " << c.name;
        EXPECT_EQ(ran.size(), c.performed ? 1u : 0u) << c.name;
    }
    ran.clear();
    EXPECT_TRUE(host.performAccessibilityAction("card", AccessibilityAction::press));  // the standard ones stay
    EXPECT_EQ(ran, (std::vector<std::string>{"press"}));

    enabled = false;
    host.setNeedsLayout();
    ran.clear();
    EXPECT_FALSE(host.performAccessibilityAction("card", "Show lyrics"));
    EXPECT_TRUE(ran.empty());
}

TEST(Inspection, TextFromOutsideIsPlainAndRepaired) {
    std::string markup = "<b>Bold</b> & %s %n";
    std::string broken = std::string("ok") + char(0xff) + "x";
    ViewHost host(VStack({Text(markup).accessibilityIdentifier("m"), Text(broken).accessibilityIdentifier("b")}), {400, 100});
    EXPECT_EQ(host.find("m")->text, markup);
    EXPECT_EQ(host.find("b")->text, "ok\xEF\xBF\xBDx");
    host.render();
}

namespace {
const EnvironmentKey<int> kRowInset{7};
}

TEST(Environment, ValuesFlowDownASubtreeOnly) {
    std::vector<std::string> seen;
    auto probe = [&](const std::string& name) {
        return EnvironmentReader([&seen, name](const Environment& e) {
            seen.push_back(name + ":" + std::to_string(e.get(kRowInset)) + (e.colorScheme == ColorScheme::dark ? ":dark" : ":light") +
                           (e.reduceMotion ? ":still" : ":moving") + (e.isEnabled ? ":on" : ":off"));
            return View();
        });
    };
    View v = VStack({
        VStack({probe("inner"), probe("reenabled").disabled(false)})
            .environment(kRowInset, 20)
            .colorScheme(ColorScheme::dark)
            .reduceMotion(true)
            .disabled(),
        probe("outer"),
    });
    ViewHost host(v, {100, 100});
    host.layout();
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"inner:20:dark:still:off", "outer:7:light:moving:on",
                                              "reenabled:20:dark:still:off"}));
}

TEST(Environment, HostEnvironmentIsTheRoot) {
    bool reduce = false;
    ViewHost host(EnvironmentReader([&](const Environment& e) {
                      reduce = e.reduceMotion;
                      return View();
                  }),
                  {10, 10});
    Environment env;
    env.reduceMotion = true;
    host.setEnvironment(env);
    host.layout();
    EXPECT_TRUE(reduce);
}

TEST(Observation, HostRelaysOutWhenStateItReadChanges) {
    Observable<std::string> title{"One"};
    Observable<int> unrelated{0};
    int builds = 0;
    ViewHost host([&] {
        ++builds;
        return Text(title.get()).accessibilityIdentifier("t");
    }, {200, 40});
    EXPECT_EQ(host.find("t")->text, "One");
    EXPECT_FALSE(host.needsLayout());
    unrelated.set(1);
    EXPECT_FALSE(host.needsLayout());
    title.set("Two");
    title.set("Three");
    EXPECT_TRUE(host.needsLayout());
    EXPECT_EQ(host.find("t")->text, "Three");
    EXPECT_EQ(builds, 2);  // one relayout for both changes
}

TEST(Symbols, NamedSymbolsTakeTheFontSizeAndTint) {
    ASSERT_TRUE(hasSymbol("play.fill"));
    View v = Symbol("play.fill").font(Font::system(30)).foregroundColor(Color(0, 0, 1)).accessibilityIdentifier("s");
    ViewHost host(v, {60, 60});
    auto s = host.find("s");
    ASSERT_TRUE(s);
    EXPECT_GT(s->frame.width(), 15);
    auto img = host.render();
    int blue = 0;
    for (int y = 0; y < img->height(); ++y)
        for (int x = 0; x < img->width(); ++x) {
            Color c = img->pixel(x, y);
            if (c.a > 0.5) {
                ++blue;
                EXPECT_GT(c.b, 0.9);
            }
        }
    EXPECT_GT(blue, 50);
    // An unknown name is an empty view the caller can replace.
    EXPECT_TRUE(Symbol("no.such.symbol").isEmpty());
}

// The tree a tool walks: one node per control, named where it acts, nothing empty or decorative,
// and the focus on the node that speaks for the focused view.
TEST(AccessibilityTree, OneNamedNodePerControlAndNothingEmpty) {
    bool on = false;
    int played = 0;
    ViewHost host(
        [&] {
            return VStack({
                // A label on a hover wrapper around a symbol button: the wrapper is that button.
                Button(Symbol("play.fill", 12), [&] { ++played; }).onHover([](bool) {}).accessibility({.label = "Play", .identifier = "play"}),
                // A text button: its text is its name, not a node of its own.
                Button("Open", [] {}),
                // A decorative symbol and an empty frame with only an identifier.
                Symbol("gearshape", 12),
                ColorView(Color(0, 0, 0)).frame(10, 10).accessibilityIdentifier("spacer"),
                // A row that speaks for the switch it hides.
                HStack({Text("Glow"), Button(Text("switch"), [&] { on = !on; }).focusable().accessibilityHidden()})
                    .accessibility({.label = "Glow", .children = AccessibilityChildren::ignore, .role = AccessibilityRole::toggle}),
                // A panel with an identifier is not named by its children.
                HStack({Text("One"), Text("Two")}).accessibilityIdentifier("panel"),
            });
        },
        {200, 300});
    auto tree = host.accessibilityTree();
    std::vector<std::string> outline;
    for (std::size_t i = 1; i < tree.size(); ++i)
        outline.push_back(tree[i].info.label + (tree[i].canPress ? " [press]" : "") + (tree[i].children.empty() ? "" : " {}"));
    EXPECT_EQ(outline, (std::vector<std::string>{"Play [press]", "Open [press]", "Glow", "One", "Two"}));
    for (const auto& n : tree) EXPECT_NE(n.info.label, "gearshape");
    // Pressed through its node, the wrapper runs the button inside.
    ASSERT_GE(tree.size(), 2u);
    EXPECT_TRUE(host.performAccessibilityAction(tree[1].id, AccessibilityAction::press, ""));
    EXPECT_EQ(played, 1);
    // Tab reaches the two buttons, then the hidden switch; its row shows the focus.
    for (int i = 0; i < 3; ++i) host.keyDown(KeyPress{.keyCode = 48});
    tree = host.accessibilityTree();
    for (const auto& n : tree) EXPECT_EQ(n.isFocused, n.info.label == "Glow") << n.info.label;
    host.keyDown(KeyPress{.keyCode = 49, .characters = " "});
    EXPECT_TRUE(on);
}

}  // namespace inspection_test
