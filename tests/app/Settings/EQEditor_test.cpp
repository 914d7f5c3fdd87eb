#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Settings/EQEditor.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Audio/EQSettings.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::eqeditor_test {
namespace {

namespace fs = std::filesystem;
using platform::Color;
using platform::Point;
using platform::ui::AccessibilityAction;
using platform::ui::ColorScheme;
using platform::ui::ViewHost;

const Color kBlue = SettingsInk::blue;
constexpr std::size_t kBand = 5;  // 1 kHz

bool bluish(const Color& c) { return c.b > 0.6 && c.b > c.r + 0.3; }
bool near(const Color& a, const Color& b, double tolerance = 0.03) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

struct Calls {
    std::vector<std::pair<double, int>> set;
    std::vector<int> reset;
};

// The editor in a 420-point column on the settings page's light grey; its gains are the
// fixture's, and every call comes back here.
class EQEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<ViewHost> make(ColorScheme scheme = ColorScheme::light, double scale = 1) {
        auto h = std::make_unique<ViewHost>(
            [this] {
                // A model's gains, read through an observable as the settings section reads them.
                (void)model.get();
                return EQEditor(
                           gains, [this](double g, int b) { calls.set.push_back({g, b}); },
                           [this](int b) { calls.reset.push_back(b); })
                    .frame(platform::ui::Frame{.width = 420})
                    .background(platform::ui::ShapeStyle::scheme(Color(0.93, 0.93, 0.95, 1), Color(0.11, 0.11, 0.12, 1)));
            },
            platform::Size{420, 290}, scale);
        platform::ui::Environment env;
        env.colorScheme = scheme;
        h->setEnvironment(env);
        h->layout();
        return h;
    }
    platform::Rect response(ViewHost& h) {
        auto e = h.find("eq.response");
        EXPECT_TRUE(e);
        return e ? e->frame : platform::Rect{};
    }
    // The topmost row of accent pixels in column x of the response panel.
    double curveTop(ViewHost& h, double x) {
        auto r = response(h);
        const testsupport::HostPicture picture(h);
        for (double y = r.minY() + 1; y < r.maxY(); y += 0.5)
            if (bluish(picture.colorAt({x, y}))) return y;
        return -1;
    }

    platform::VirtualTime time;
    std::vector<double> gains = EQLayout::flat;
    platform::Observable<int> model{0};
    Calls calls;
};

TEST_F(EQEditorTest, LayoutPanelAndFaders) {
    auto h = make();
    auto r = response(*h);
    EXPECT_DOUBLE_EQ(r.minY(), 6);
    EXPECT_DOUBLE_EQ(r.size.height, 112);
    EXPECT_DOUBLE_EQ(r.size.width, 420);
    // Ten faders, each 42 points wide, below the panel; each dot stands over its fader.
    for (int i = 0; i < 10; ++i) {
        const auto label = EQLayout::bands[i].label();
        SCOPED_TRACE(label);
        auto f = h->find("eq.band." + label);
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->frame.minX(), 42 * i, 0.01);
        EXPECT_NEAR(f->frame.size.width, 42, 0.01);
        EXPECT_NEAR(f->frame.minY(), 126, 0.01);
        EXPECT_NEAR(f->frame.size.height, 158, 0.01);
        auto knob = h->find("eq.band." + label + ".knob");
        ASSERT_TRUE(knob);
        // The fader area is 122 high and starts 18 below the fader's top: 0 dB at its middle.
        EXPECT_NEAR(knob->frame.midY(), 126 + 18 + 61, 0.01);
        EXPECT_NEAR(knob->frame.midX(), 42 * i + 21, 0.01);
        EXPECT_NEAR(r.minX() + r.size.width * EQAxis::position(EQLayout::bands[i].frequency), 42 * i + 21, 2);
    }
    EXPECT_EQ(h->find("eq.band.1k")->label, "1k hertz");
    EXPECT_EQ(h->find("eq.band.1k")->hint, "Double-click puts it back to 0");
}

TEST_F(EQEditorTest, FlatCurveLiesOnTheZeroLineAndLoudIsHeldBelowTheTop) {
    auto h = make();
    auto r = response(*h);
    // Flat: the stroke crosses the middle, nothing blue a few points above or below it.
    for (double x : {r.minX() + 100, r.midX(), r.minX() + 330}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(curveTop(*h, x), r.midY() - 1, 1.01);
        EXPECT_FALSE(bluish(h->colorAt({x, r.midY() - 6})));
        EXPECT_FALSE(bluish(h->colorAt({x, r.midY() + 6})));
    }
    // Every band at +12 sums beyond +13: drawn flat 4 points below the top (stroke 2 wide).
    gains = std::vector<double>(10, 12);
    h = make();
    EXPECT_NEAR(curveTop(*h, r.midX()), r.minY() + 3, 1.01);
    // The fill reaches from the curve down to the zero line, and no further.
    EXPECT_TRUE(bluish(h->colorAt({r.midX() + 13, r.minY() + 8})));
    EXPECT_FALSE(bluish(h->colorAt({r.midX() + 13, r.midY() + 8})));
}

TEST_F(EQEditorTest, AccessibilityNamesThePresetTheGainsMatch) {
    auto h = make();
    EXPECT_EQ(h->find("eq.response")->label, "Equalizer response");
    EXPECT_EQ(h->find("eq.response")->value, "Flat");
    gains = EQPreset::vocal.gains;
    h = make();
    EXPECT_EQ(h->find("eq.response")->value, EQPreset::vocal.name);
    gains[0] += 0.5;
    h = make();
    EXPECT_EQ(h->find("eq.response")->value, "Custom");
}

TEST_F(EQEditorTest, FaderTextsAndMissingGainsShowZero) {
    gains = {3, 2.5, -12, 0.04};
    auto h = make();
    struct Row { const char* band; const char* text; const char* value; } rows[] = {
        {"32", "+3", "+3.0 dB"}, {"64", "+2.5", "+2.5 dB"}, {"125", "\u221212", "\u221212.0 dB"},
        {"250", "0", "0 dB"},     {"16k", "0", "0 dB"},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.band);
        auto e = h->find(std::string("eq.band.") + row.band);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->value, row.value);
        EXPECT_EQ(e->text.substr(0, std::string(row.text).size()), row.text);
    }
    // −12 puts the knob 8 points above the fader area's bottom; the fill runs from the middle.
    auto knob = h->find("eq.band.125.knob");
    EXPECT_NEAR(knob->frame.midY(), 126 + 18 + 114, 0.01);
    auto fill = h->find("eq.band.125.fill");
    EXPECT_NEAR(fill->frame.minY(), 126 + 18 + 61, 0.01);
    EXPECT_NEAR(fill->frame.size.height, 53, 0.01);
}

TEST_F(EQEditorTest, RelativeDragSnapsToHalfDecibels) {
    gains[2] = 3;
    auto h = make();
    auto knob = h->find("eq.band.125.knob")->frame;
    // Grabbing below the knob does not jump: 13.25 points up is +3 dB from where it was.
    const Point from{knob.midX(), knob.midY() + 30};
    h->drag(from, {from.x, from.y - 13.25}, 4);
    ASSERT_FALSE(calls.set.empty());
    EXPECT_DOUBLE_EQ(calls.set.back().first, 6);
    EXPECT_EQ(calls.set.back().second, 2);
    for (auto [g, b] : calls.set) {
        EXPECT_EQ(std::round(g * 2), g * 2);  // every step a half decibel
        EXPECT_EQ(b, 2);
    }
    // A drag that comes back to where it began sends nothing new for the last step.
    calls.set.clear();
    h->drag(from, {from.x, from.y + 0.6}, 1);
    EXPECT_TRUE(calls.set.empty());
    // A drag far down holds at −12.
    h->drag(from, {from.x, from.y + 300}, 3);
    ASSERT_FALSE(calls.set.empty());
    EXPECT_DOUBLE_EQ(calls.set.back().first, -12);
}

TEST_F(EQEditorTest, DoubleClickResetsTheBand) {
    gains[7] = 4;
    auto h = make();
    auto area = h->find("eq.band.4k.knob")->frame;
    h->click({area.midX(), area.midY() + 20});
    EXPECT_TRUE(calls.reset.empty());
    h->click({area.midX(), area.midY() + 20});
    time.advance(0.5);
    EXPECT_EQ(calls.reset, std::vector<int>{7});
    EXPECT_TRUE(calls.set.empty());
}

TEST_F(EQEditorTest, AccessibilityStepsInWholeDecibels) {
    gains = {11.5, 12, 0.3, -11.5};
    auto h = make();
    EXPECT_TRUE(h->performAccessibilityAction("eq.band.32", AccessibilityAction::increment));
    EXPECT_TRUE(h->performAccessibilityAction("eq.band.64", AccessibilityAction::increment));
    EXPECT_TRUE(h->performAccessibilityAction("eq.band.125", AccessibilityAction::decrement));
    EXPECT_TRUE(h->performAccessibilityAction("eq.band.250", AccessibilityAction::decrement));
    ASSERT_EQ(calls.set.size(), 4u);
    EXPECT_DOUBLE_EQ(calls.set[0].first, 12);
    EXPECT_DOUBLE_EQ(calls.set[1].first, 12);  // at the top it still sets +12
    EXPECT_NEAR(calls.set[2].first, -0.7, 1e-12);
    EXPECT_DOUBLE_EQ(calls.set[3].first, -12);
    EXPECT_EQ(calls.set[3].second, 3);
    auto e = h->find("eq.band.32");
    EXPECT_EQ(e->role, platform::ui::AccessibilityRole::slider);
    EXPECT_EQ(e->minValue, -12);
    EXPECT_EQ(e->maxValue, 12);
}

// A preset chosen inside an animation glides; a drag's change follows at once.
TEST_F(EQEditorTest, CurveGlidesOnlyInsideAnAnimation) {
    auto h = make();
    auto r = response(*h);
    const double x = r.minX() + r.size.width * EQAxis::position(32);
    const double flatTop = curveTop(*h, x);
    platform::ui::withAnimation(platform::ui::Animation::easeInOut(0.4), [&] {
        gains = EQPreset::bassBoost.gains;
        model.set(1);
    });
    h->layout();
    time.advance(0.2);
    h->layout();
    const double midway = curveTop(*h, x);
    time.advance(0.5);
    h->layout();
    const double settled = curveTop(*h, x);
    EXPECT_LT(settled, flatTop - 15);
    EXPECT_LT(midway, flatTop - 3);
    EXPECT_GT(midway, settled + 3);
    EXPECT_FALSE(h->isRequestingFrames());
    // Without a transaction the curve is at its new place in the first frame.
    gains = EQPreset::flat.gains;
    model.set(2);
    h->layout();
    EXPECT_NEAR(curveTop(*h, x), flatTop, 0.6);
}

// Read through a source, a band's change builds and draws the curve and that band's fader again,
// not the editor around them nor the other faders.
TEST_F(EQEditorTest, ADragRedrawsTheCurveAndTheMovedFaderAlone) {
    ViewHost h(
        [this] {
            return EQEditor(
                       [this] {
                           (void)model.get();
                           return gains;
                       },
                       [this](double g, int b) {
                           gains[std::size_t(b)] = g;
                           model.set(model.peek() + 1);
                       },
                       [](int) {})
                .frame(platform::ui::Frame{.width = 420});
        },
        platform::Size{420, 290}, 1);
    h.layout();
    const platform::Rect curve = response(h);
    const auto fader = [&](const std::string& label) { return h.find("eq.band." + label)->frame; };
    const platform::Rect moved = fader("1k");
    const Point start = h.find("eq.band.1k.knob")->frame.center();
    h.pointerMoved(start);
    h.pointerDown(start);
    h.pointerMoved({start.x, start.y - 2});
    time.advance(1);  // the knob's grow settles
    (void)h.takeDamage();

    // Points from the press; each is a new half-decibel step.
    for (double dy : {-14.0, -30.0, 10.0}) {
        SCOPED_TRACE(dy);
        const auto runs = h.bodyRunCount();
        const int before = model.peek();
        h.pointerMoved({start.x, start.y + dy});
        // As a window repaints: the damaged rectangles apart.
        const auto damage = h.takeDamageRects();
        ASSERT_NE(model.peek(), before);
        // The curve's component and its panel, the fader's reading component and its own.
        EXPECT_LE(h.bodyRunCount() - runs, 4u);
        ASSERT_FALSE(damage.empty());
        bool curveDrawn = false, faderDrawn = false;
        for (const auto& r : damage) {
            const std::string where = std::to_string(r.minX()) + "," + std::to_string(r.minY()) + " " +
                                      std::to_string(r.width()) + " x " + std::to_string(r.height());
            const platform::Rect curveReach = curve.insetBy(-3, -3), faderReach = moved.insetBy(-3, -3);
            const bool inCurve = curveReach.unionWith(r) == curveReach, inFader = faderReach.unionWith(r) == faderReach;
            EXPECT_TRUE(inCurve || inFader) << where;
            curveDrawn = curveDrawn || (inCurve && r.intersects(curve));
            faderDrawn = faderDrawn || (inFader && r.intersects(moved));
            for (const char* other : {"500", "2k"}) EXPECT_FALSE(r.intersects(fader(other).insetBy(3, 0))) << other << " " << where;
        }
        EXPECT_TRUE(curveDrawn);
        EXPECT_TRUE(faderDrawn);
        // What was redrawn shows the new gain.
        EXPECT_EQ(h.find("eq.band.1k")->value, EQFader::accessibilityValue(gains[kBand])) << gains[kBand];
    }
    h.pointerUp({start.x, start.y + 10});
}

TEST_F(EQEditorTest, RendersLightAndDark) {
    fs::create_directories(VANTOR_BINARY_DIR "/screenshots");
    gains = {6, 4.5, 2, 0, -1.5, -3, 0, 2.5, 5, 3};
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string name = scheme == ColorScheme::light ? "light" : "dark";
        SCOPED_TRACE(name);
        auto h = make(scheme, 2);
        auto r = response(*h);
        // Dots in the accent colour on every band's response.
        for (const auto& band : EQLayout::bands) {
            const double px = r.minX() + r.size.width * EQAxis::position(band.frequency);
            const double py = EQAxis::y(EQAxis::drawnDB(gains, band.frequency), r);
            EXPECT_TRUE(near(h->colorAt({px, py}), kBlue, 0.08)) << band.label();
        }
        // White knobs on either scheme.
        auto knob = h->find("eq.band.1k.knob")->frame;
        EXPECT_TRUE(near(h->colorAt(knob.center()), Color::white(), 0.02));
        EXPECT_TRUE(h->writePNG(VANTOR_BINARY_DIR "/screenshots/eq-editor-" + name + ".png"));
    }
}

}  // namespace
}  // namespace tolvin::eqeditor_test
