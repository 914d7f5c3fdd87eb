// The thumbnail previews (drawn on their own at two sizes and under both schemes) and the
// isolated control (built once, fixed size and baselines, still following its own models).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsThumbnails.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace settingsthumbnails_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

namespace {

bool near(Color a, Color b, double tol = 0.03) {
    return std::abs(a.r - b.r) < tol && std::abs(a.g - b.g) < tol && std::abs(a.b - b.b) < tol && std::abs(a.a - b.a) < tol;
}

struct Preview {
    std::string name;
    std::function<View()> make;
    double fixedShare = 0.04;  // pixels owed to fixed lengths (capsule heights, paddings) and hinting
};

std::vector<Preview> everyPreview() {
    std::vector<Preview> out;
    for (auto s : DesktopSceneStyles::allCases)
        out.push_back({"desktop." + std::to_string(int(s)), [s] { return DesktopStyleThumb(s); }});
    for (auto s : {LockFlowStep::card, LockFlowStep::cover, LockFlowStep::lyrics})
        out.push_back({"start." + std::to_string(int(s)), [s] { return LockStartThumb(s); }, s == LockFlowStep::cover ? 0.04 : 0.1});
    for (auto b : LockBackgrounds::allCases)
        out.push_back({"background." + std::to_string(int(b)), [b] { return LockBackgroundThumb(b); }});
    return out;
}

// The preview in a frame of `size` points, drawn at `scale` under `scheme`.
ImageRef draw(const std::function<View()>& make, Size size, double scale, ColorScheme scheme = ColorScheme::dark) {
    ViewHost host([&] { return make().frame(size.width, size.height); }, size, scale);
    Environment env;
    env.colorScheme = scheme;
    host.setEnvironment(env);
    return host.render();
}

// The share of pixels whose channels differ by more than `tol` (of 255).
double differingShare(const platform::Image& a, const platform::Image& b, int tol) {
    if (a.width() != b.width() || a.height() != b.height()) return 1;
    std::size_t differing = 0, n = std::size_t(a.width()) * a.height();
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels()[i * 4 + c]) - int(b.pixels()[i * 4 + c])) > tol) {
                ++differing;
                break;
            }
    return double(differing) / double(n);
}

Color pixel(const platform::Image& img, int x, int y) {
    const std::uint8_t* p = img.pixels() + (std::size_t(y) * img.width() + x) * 4;
    double a = p[3] / 255.0;
    if (a <= 0) return Color(0, 0, 0, 0);
    return Color(p[0] / 255.0 / a, p[1] / 255.0 / a, p[2] / 255.0 / a, a);
}

}  // namespace

TEST(SettingsThumbnails, EveryPreviewScalesWithItsFrameIgnoresTheSchemeAndIsHidden) {
    for (const auto& p : everyPreview()) {
        SCOPED_TRACE(p.name);
        // 96 x 54 points at scale 2 and twice that frame at scale 1 are the same pixels, but for
        // the fixed corner radii, capsule heights and shadow, and text hinting.
        auto small = draw(p.make, {96, 54}, 2), large = draw(p.make, {192, 108}, 1);
        ASSERT_TRUE(small && large);
        EXPECT_LT(differingShare(*small, *large, 40), p.fixedShare);
        // Nothing of the light or dark scheme reaches a preview.
        auto light = draw(p.make, {96, 54}, 2, ColorScheme::light);
        ASSERT_TRUE(light);
        EXPECT_EQ(differingShare(*small, *light, 0), 0.0);
        // The picker labels each option; the preview itself says nothing.
        ViewHost host([&] { return p.make().frame(96, 54); }, {96, 54});
        EXPECT_TRUE(host.elements().empty());
        EXPECT_FALSE(host.findText("9:41"));
    }
}

TEST(SettingsThumbnails, ScreenCoverAndLayersDrawWhereTheyShould) {
    // The screen: grey 0.16 at the top edge to 0.07 at the bottom.
    auto screen = draw([] { return ThumbScreen(nullptr); }, {100, 60}, 1);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(near(pixel(*screen, 50, 0), Color(0.16, 0.16, 0.16), 0.02));
    EXPECT_TRUE(near(pixel(*screen, 50, 59), Color(0.07, 0.07, 0.07), 0.02));

    // The cover runs from warm orange at the top leading corner to violet at the bottom
    // trailing one; a radius above half the side makes it a circle.
    auto cover = draw([] { return ThumbCover(0); }, {60, 60}, 1);
    EXPECT_TRUE(near(pixel(*cover, 0, 0), Color(0.95, 0.55, 0.35), 0.04));
    EXPECT_TRUE(near(pixel(*cover, 59, 59), Color(0.62, 0.30, 0.62), 0.04));
    auto round = draw([] { return ThumbCover(500); }, {60, 60}, 1);
    EXPECT_EQ(pixel(*round, 4, 4).a, 0);
    EXPECT_GT(pixel(*round, 30, 1).a, 0.5);
    EXPECT_GT(pixel(*round, 1, 30).a, 0.5);

    // Points in 96 x 54 previews (h = 54, s = 33.48).
    struct Probe {
        std::string name;
        std::function<View()> make;
        Point at;
        Color expected;
        double tol;
    };
    const double s = 0.62 * 54;
    std::vector<Probe> probes{
        // The platter's dark ring between the label and its edge, left of centre.
        {"turntable platter", [] { return DesktopStyleThumb(DesktopSceneStyle::turntable); }, {48 - 0.12 * s - 0.35 * s, 27}, Color(0.04, 0.04, 0.04), 0.03},
        // The plinth, below the platter.
        {"turntable plinth", [] { return DesktopStyleThumb(DesktopSceneStyle::turntable); }, {48 - 0.6 * s, 27 + 0.53 * s}, Color(0.24, 0.24, 0.24), 0.03},
        // The record shows right of the sleeve.
        {"sleeve record", [] { return DesktopStyleThumb(DesktopSceneStyle::sleeve); }, {48 + 0.65 * s, 27}, Color(0.04, 0.04, 0.04), 0.03},
        // Sharp: the cover darkened by black at 0.22 (its top leading corner).
        {"sharp corner", [] { return LockBackgroundThumb(LockBackground::sharp); }, {0.5, 0.5}, Color(0.95 * 0.78, 0.55 * 0.78, 0.35 * 0.78), 0.04},
        // The lyrics preview's current line: white at 0.95 from 0.18 w.
        {"current line", [] { return LockStartThumb(LockFlowStep::lyrics); }, {96 * 0.18 + 10, 27}, Color(0.95, 0.95, 0.95), 0.06},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        auto img = draw(p.make, {96, 54}, 1);
        ASSERT_TRUE(img);
        EXPECT_TRUE(near(pixel(*img, int(p.at.x), int(p.at.y)), p.expected, p.tol))
            << pixel(*img, int(p.at.x), int(p.at.y)).r << " " << pixel(*img, int(p.at.x), int(p.at.y)).g;
    }
}

TEST(SettingsThumbnails, LockBackgroundsClipThemselvesAndTheDesktopGlowSpillsOver) {
    // A 96 x 54 preview in the middle of a 200 x 140 host: 52 points of room above and below.
    auto around = [](std::function<View()> make) {
        ViewHost host([make] { return ZStack({make().frame(96, 54)}).frame(200, 140); }, {200, 140});
        return host.render();
    };
    auto lockAura = around([] { return LockBackgroundThumb(LockBackground::aura); });
    auto desktopAura = around([] { return DesktopStyleThumb(DesktopSceneStyle::aura); });
    ASSERT_TRUE(lockAura && desktopAura);
    // Just above the frame, on its centre line.
    EXPECT_EQ(pixel(*lockAura, 100, 40).a, 0);
    EXPECT_GT(pixel(*desktopAura, 100, 40).a, 0.2);
    // The picker's clip cuts the desktop glow.
    ViewHost picker([] {
        OptionList<int> one{{0, "Aura"}};
        return ThumbPicker<int>("Style", one, Binding<int>::constant(0), [](const int&) { return DesktopStyleThumb(DesktopSceneStyle::aura); })
            .frame(120, 100);
    }, {120, 100});
    auto thumb = picker.find("Style.thumb.0");
    ASSERT_TRUE(thumb);
    auto img = picker.render();
    EXPECT_LT(pixel(*img, int(thumb->frame.midX()), int(thumb->frame.minY()) - 2).a, 0.05);
}

TEST(SettingsThumbnails, TheFlowingStillIsMadeOnceFromFixedColours) {
    const ImageRef& a = lockThumbFlowingColours();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 120);
    EXPECT_EQ(a->height(), 76);
    EXPECT_EQ(&lockThumbFlowingColours(), &a);
    EXPECT_EQ(lockThumbFlowingColours().get(), a.get());
    // Not the black stand-in: the five warm colours show.
    Color mid = pixel(*a, 60, 38);
    EXPECT_GT(mid.r + mid.g + mid.b, 0.5);
    // Two living previews draw the same pixels.
    auto first = draw([] { return LockBackgroundThumb(LockBackground::living); }, {96, 54}, 2);
    auto second = draw([] { return LockBackgroundThumb(LockBackground::living); }, {96, 54}, 2);
    EXPECT_EQ(differingShare(*first, *second, 0), 0.0);
}

// --- Isolated control ---------------------------------------------------------------------

TEST(IsolatedControl, ReportsItsFittingSizeRoundedUpToWholePoints) {
    struct Case {
        Size fitting, reported;
    };
    const std::vector<Case> cases{{{41.3, 21.2}, {42, 22}}, {{42, 22}, {42, 22}}, {{0.2, 0}, {1, 0}}, {{10.999, 3.001}, {11, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fitting.width) + " x " + std::to_string(c.fitting.height));
        ViewHost host([&] {
            return HStack(VerticalAlignment::center, 12,
                          {Text("Title"), IsolatedControl([f = c.fitting] { return Rectangle().fill(Color::red()).frame(f.width, f.height); })
                                              .accessibilityIdentifier("iso")});
        }, {300, 100});
        auto e = host.find("iso");
        ASSERT_TRUE(e);
        EXPECT_DOUBLE_EQ(e->frame.width(), c.reported.width);
        EXPECT_DOUBLE_EQ(e->frame.height(), c.reported.height);
    }
}

TEST(IsolatedControl, IsBuiltOnceAndFollowsOnlyItsOwnModels) {
    VirtualTime vt;
    std::string plain = "Short";
    platform::Observable<std::string> observed{"Off"};
    int builds = 0;
    ViewHost host([&] {
        return HStack(VerticalAlignment::center, 12,
                      {Text("Row"), IsolatedControl([&, label = plain] {
                           ++builds;
                           return VStack(2, {Text(label).font(Font::system(12)).fixedSize(),
                                             Component([&] { return Text(observed.get()).font(Font::system(12)).fixedSize(); })});
                       }).accessibilityIdentifier("iso")})
            .frame(400, 100, Alignment::topLeading());
    }, {400, 100});
    auto first = host.find("iso");
    ASSERT_TRUE(first);
    EXPECT_EQ(builds, 1);

    // A rebuild of the page with another plain value changes nothing shown.
    plain = "A much longer label than before";
    host.setNeedsLayout();
    host.render();
    EXPECT_TRUE(host.findText("Short"));
    EXPECT_FALSE(host.findText(plain));
    EXPECT_EQ(builds, 1);

    // The observed model reaches it; a longer text keeps the size measured at creation.
    observed.set("On, and much longer than the first value");
    host.render();
    EXPECT_TRUE(host.findText("On, and much longer than the first value"));
    auto now = host.find("iso");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->frame.size, first->frame.size);
    EXPECT_EQ(builds, 1);

    // A control that writes through its binding shows the new value.
    bool on = false;
    ViewHost toggle([&] {
        return IsolatedControl([&] { return PillSwitch("Glow", Binding<bool>([&] { return on; }, [&](bool v) { on = v; })); })
            .accessibilityIdentifier("iso")
            .padding(10);
    }, {120, 60});
    auto sw = toggle.find("iso");
    ASSERT_TRUE(sw);
    toggle.click(sw->frame.center());
    EXPECT_TRUE(on);
    for (int i = 0; i < 40; ++i) vt.advance(1.0 / 60);
    toggle.render();
    auto after = toggle.elements();
    bool shownOn = false;
    for (const auto& e : after)
        if (e.role == AccessibilityRole::toggle) shownOn = e.value == "1";
    EXPECT_TRUE(shownOn);
}

TEST(IsolatedControl, KeepsTheBaselinesOfItsFirstLayout) {
    // Two lines of 12-point text under a 4-point pad: the title lines up with the first line.
    platform::Observable<std::string> second{"second"};
    auto content = [&] {
        return VStack(HorizontalAlignment::leading, 0,
                      {Text("first").font(Font::system(12)).fixedSize(),
                       Component([&] { return Text(second.get()).font(Font::system(12)).fixedSize(); })})
            .padding(Padding{.top = 4});
    };
    auto row = [&](VerticalAlignment a, bool isolated) {
        View control = isolated ? IsolatedControl(content) : content();
        return HStack(a, 12, {Text("Title").font(Font::system(18)).accessibilityIdentifier("title"), control.accessibilityIdentifier("control")})
            .frame(400, 120, Alignment::topLeading());
    };
    for (auto a : {VerticalAlignment::firstTextBaseline, VerticalAlignment::lastTextBaseline}) {
        SCOPED_TRACE(int(a));
        ViewHost plainHost([&] { return row(a, false); }, {400, 120});
        ViewHost isolatedHost([&] { return row(a, true); }, {400, 120});
        auto plainTitle = plainHost.find("title"), isoTitle = isolatedHost.find("title");
        auto plainFirst = plainHost.findText("first"), isoFirst = isolatedHost.findText("first");
        ASSERT_TRUE(plainTitle && isoTitle && plainFirst && isoFirst);
        // The content's text sits where it sits without the isolation (the first baseline exactly;
        // the last to within the whole-point rounding of the box).
        double plainGap = plainFirst->frame.minY() - plainTitle->frame.minY();
        double isoGap = isoFirst->frame.minY() - isoTitle->frame.minY();
        EXPECT_NEAR(isoGap, plainGap, a == VerticalAlignment::firstTextBaseline ? 0.01 : 1.0);
        // The second line growing to two lines later moves and resizes nothing: the size and
        // baselines were kept (the content now overflows its box).
        auto box = isolatedHost.find("control");
        ASSERT_TRUE(box);
        second.set("second\nand third");
        isolatedHost.render();
        auto later = isolatedHost.find("control");
        ASSERT_TRUE(later);
        EXPECT_EQ(later->frame, box->frame);
        EXPECT_DOUBLE_EQ(isolatedHost.find("title")->frame.minY(), isoTitle->frame.minY());
        second.set("second");
    }
}

}  // namespace settingsthumbnails_test
