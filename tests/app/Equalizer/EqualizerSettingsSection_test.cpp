// The equalizer's section: the dB texts and the preamp's half-decibel steps, the status row per
// route state, the chips (rings, the Custom chip's chevron and value), what a click writes, the
// absent privacy button, and renders of the card in each state, light and dark.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "ScriptedBackend.h"
#include "app/Settings/EqualizerSettingsSection.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Audio/EQEditorMath.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::equalizer_section_test {

using namespace eqtest;
using namespace platform;
using namespace platform::ui;

// Texts round to one decimal and carry a sign: 0.04 falls to zero and loses both, 0.05 becomes
// +0.1, and -11.96 becomes 12.0 behind U+2212, the real minus sign and not a hyphen. NaN reads as
// zero.
TEST(EqualizerSectionTexts, DecibelsAndPreampSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double db;
        const char* text;
    } texts[] = {{0, "0 dB"},          {0.04, "0 dB"},       {-0.049, "0 dB"},       {0.05, "+0.1 dB"},
                 {-3, "\u22123.0 dB"}, {1.5, "+1.5 dB"},     {12, "+12.0 dB"},       {-11.96, "\u221212.0 dB"},
                 {nan, "0 dB"}};
    for (const auto& row : texts) {
        SCOPED_TRACE(row.db);
        EXPECT_EQ(eqDecibelText(row.db), row.text);
    }
    // The preamp goes to the nearest half, and ties go away from zero: 2.26 doubled is 4.52,
    // rounds to 5 and is stored as 2.5, while -0.25 doubled is -0.5, rounds to -1 and is stored as
    // -0.5. NaN is stored as 0.
    const struct {
        double in, stored;
    } steps[] = {{2.26, 2.5}, {-0.25, -0.5}, {0.25, 0.5}, {2.24, 2.0}, {-12, -12}, {0.74, 0.5}, {nan, 0}};
    for (const auto& row : steps) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(eqPreampStep(row.in), row.stored);
    }
}

// For a route that stepped aside the reason picks the symbol: having no output gets a quiet one,
// the other three reasons share the orange warning.
TEST(EqualizerSectionTexts, StatusSymbolPerRouteState) {
    using T = EQStatusSymbol::Tint;
    using R = EQStepAsideReason;
    const struct {
        EQRouteState route;
        EQStatusSymbol symbol;
    } rows[] = {
        {EQRouteState::probing("a"), {"ear", T::secondary}},
        {EQRouteState::live("a"), {"waveform", T::accent}},
        {EQRouteState::steppedAside(R::noOutput, std::nullopt), {"speaker.slash", T::secondary}},
        {EQRouteState::steppedAside(R::unsupported, std::nullopt), {"exclamationmark.triangle.fill", T::orange}},
        {EQRouteState::steppedAside(R::cannotHear, "a"), {"exclamationmark.triangle.fill", T::orange}},
        {EQRouteState::steppedAside(R::routeFailed, "a"), {"exclamationmark.triangle.fill", T::orange}},
        {EQRouteState::off(), {"power", T::secondary}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.symbol.symbol);
        EXPECT_EQ(eqStatusSymbol(row.route), row.symbol);
    }
}

// The card as the page shows it, in a scheme, at scale 2.
std::unique_ptr<ViewHost> card(const std::shared_ptr<Equalizer>& eq, ColorScheme scheme = ColorScheme::dark,
                               bool reduceMotion = false) {
    // The builder runs again on later layouts, after card() has returned, so it holds its own
    // copies of the model pointer and the scheme.
    auto host = std::make_unique<ViewHost>(
        [eq, scheme] {
            return settingsControls(EqualizerSettingsSection{eq}.body()
                                        .padding(20)
                                        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                        .background(scheme == ColorScheme::dark ? Color(0.11, 0.11, 0.12) : Color(0.93, 0.93, 0.94)));
        },
        Size{560, 760}, 2.0);
    // Set before the first layout, so the first build already has the scheme and the motion
    // setting.
    Environment env;
    env.colorScheme = scheme;
    env.reduceMotion = reduceMotion;
    host->setEnvironment(env);
    host->layout();
    return host;
}

// Marks the host first, so the layout is done even when nothing in the card has asked for one.
// Tests that check whether the card asks by itself call layout() alone.
void refresh(ViewHost& host) {
    host.setNeedsLayout();
    host.layout();
}

// Looks the element up anew for each click, because an earlier click may have moved it.
// ASSERT_TRUE leaves this helper only; the calling test goes on after a missing id.
void click(ViewHost& host, const std::string& id) {
    auto e = host.find(id);
    ASSERT_TRUE(e) << id;
    host.click(e->frame.center());
    refresh(host);
}

// A chip that is not in the card counts as not chosen, so a false result does not prove that the
// chip is there.
bool chosen(ViewHost& host, const std::string& preset) {
    auto e = host.find("settings.equalizer.preset." + preset);
    return e && hasTrait(e->traits, AccessibilityTrait::selected);
}

TEST(EqualizerSection, ChipsChooseAPresetAndTheCustomChipOnlyOpensTheEditor) {
    Rig rig;
    rig.startAndOpen();
    auto host = card(rig.eq);
    EXPECT_EQ(host->find("settings.equalizer.status")->text, "Listening for your music on Speakers\u2026");
    EXPECT_TRUE(chosen(*host, "flat"));
    auto custom = host->find("settings.equalizer.preset.custom");
    ASSERT_TRUE(custom);
    // The Custom chip tells two things apart: its value says whether the editor is open, its
    // selected trait whether the settings are custom. The steps below change one without the
    // other.
    EXPECT_EQ(custom->value, "Bands hidden");
    EXPECT_FALSE(chosen(*host, "custom"));
    EXPECT_FALSE(host->find("eq.response"));

    // A built-in chip: the preset and its preamp.
    const EQPreset& boost = EQPreset::builtIn()[1];
    click(*host, "settings.equalizer.preset." + boost.id);
    EXPECT_EQ(rig.eq->settings().presetID, boost.id);
    EXPECT_EQ(rig.eq->settings().preamp, boost.preamp);
    EXPECT_TRUE(chosen(*host, boost.id));
    EXPECT_FALSE(chosen(*host, "flat"));
    // The choice has to reach the stored defaults as well as the model.
    EXPECT_EQ(rig.defaults->string(EQSettings::Key::preset), boost.id);

    // The Custom chip opens the editor and leaves the preset alone.
    click(*host, "settings.equalizer.preset.custom");
    EXPECT_EQ(rig.eq->settings().presetID, boost.id);
    EXPECT_EQ(host->find("settings.equalizer.preset.custom")->value, "Bands shown");
    EXPECT_TRUE(host->find("eq.response"));
    ASSERT_TRUE(host->find("settings.equalizer.preamp.text"));
    EXPECT_EQ(host->find("settings.equalizer.preamp.text")->text, eqDecibelText(boost.preamp));
    EXPECT_EQ(host->find("settings.equalizer.preamp")->value, eqDecibelText(boost.preamp));

    // A band edited: Custom takes the ring, the other bands keep the preset's gains.
    rig.eq->setGain(-2, 9);
    refresh(*host);
    EXPECT_TRUE(chosen(*host, "custom"));
    EXPECT_FALSE(chosen(*host, boost.id));
    auto gains = boost.gains;
    gains[9] = -2;
    EXPECT_EQ(rig.eq->settings().gains(), gains);

    // Closed again by the Custom chip only.
    click(*host, "settings.equalizer.preset.custom");
    EXPECT_FALSE(host->find("eq.response"));
    EXPECT_EQ(host->find("settings.equalizer.preset.custom")->value, "Bands hidden");
}

// The topmost accent pixel in column x of the response panel, or -1.
double curveTop(ViewHost& host, double x) {
    auto panel = host.find("eq.response");
    if (!panel) return -1;
    const Rect r = panel->frame;
    // One picture serves the whole scan, so every sample of the column comes from the same
    // drawing.
    const testsupport::HostPicture picture(host);
    // Half a point is one pixel at the card's scale of 2. The scan starts a point inside the frame
    // to keep off its top edge.
    for (double y = r.minY() + 1; y < r.maxY(); y += 0.5) {
        const Color c = picture.colorAt({x, y});
        // Greys have equal channels, so asking for blue well above red passes over the panel's
        // neutral parts and its text.
        if (c.b > 0.6 && c.b > c.r + 0.3) return y;
    }
    return -1;
}

// A preset chip glides the curve to the preset's shape; under reduce motion it is there at once.
TEST(EqualizerSection, APresetChipGlidesTheCurveUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        Rig rig;
        rig.startAndOpen();
        auto host = card(rig.eq, ColorScheme::light, reduce);
        click(*host, "settings.equalizer.preset.custom");
        // Gives whatever moves when the editor opens time to come to rest before the flat curve is
        // measured.
        rig.time.advance(2);
        refresh(*host);
        ASSERT_TRUE(host->find("eq.response"));
        const Rect r = host->find("eq.response")->frame;
        // position() yields a share of the panel's width, hence the scaling and the shift by the
        // left edge. The column has to lie where the bass preset lifts the curve.
        const double x = r.minX() + r.width() * EQAxis::position(32);
        const double flatTop = curveTop(*host, x);
        ASSERT_GT(flatTop, 0);

        click(*host, "settings.equalizer.preset." + EQPreset::bassBoost.id);
        ASSERT_EQ(rig.eq->settings().presetID, EQPreset::bassBoost.id);
        // The first of three samples: right after the click, 0.08 s later, and once 3 more seconds
        // have passed.
        const double first = curveTop(*host, x);
        rig.time.advance(0.08);
        refresh(*host);
        const double early = curveTop(*host, x);
        rig.time.advance(3);
        refresh(*host);
        const double settled = curveTop(*host, x);
        // y grows downwards, so a lifted curve has the smaller value; it must end more than 15
        // points above the flat one.
        EXPECT_LT(settled, flatTop - 15);
        if (reduce) {
            EXPECT_NEAR(first, settled, 0.6);
            EXPECT_NEAR(early, settled, 0.6);
        } else {
            // With the flat top at 100 and the settled one at 80, the first sample must lie beyond
            // 90, still near the start, and the early one between 83 and 99, on its way but not
            // there.
            EXPECT_GT(first, settled + 10) << "the curve jumped";
            EXPECT_GT(early, settled + 3);
            EXPECT_LT(early, flatTop - 1) << "the curve did not move";
        }
    }
}

// A band dragged in the card's editor: each step stores the gain and shows it, building again only
// the curve and the dragged fader (each a component and its body's one inside) and redrawing only
// where they lie; the card's hero, chips, status row and preamp stay as built and drawn.
TEST(EqualizerSection, ADragBuildsAndRedrawsOnlyTheCurveAndItsFader) {
    Rig rig;
    rig.startAndOpen();
    auto host = card(rig.eq, ColorScheme::light);
    click(*host, "settings.equalizer.preset.custom");
    rig.time.advance(2);
    refresh(*host);
    ASSERT_TRUE(host->find("eq.band.1k.knob"));
    const Point start = host->find("eq.band.1k.knob")->frame.center();
    host->pointerMoved(start);
    host->pointerDown(start);
    // This small first move turns the preset into Custom before anything is counted. Otherwise the
    // change of ring on the chips would fall into the first measured step and break its limits.
    host->pointerMoved({start.x, start.y - 2});
    rig.time.advance(1);
    (void)host->find("eq.band.1k");
    (void)host->takeDamageRects();
    // The damage taken just above was dropped on purpose, so the first measured step does not
    // answer for earlier drawing.
    ASSERT_TRUE(chosen(*host, "custom"));
    // Where the two may draw: their frames, with a knob's shadow and a hair of antialiasing.
    const Rect curve = host->find("eq.response")->frame.insetBy(-4, -4);
    // A negative inset grows the frame, here by 4 points on each side.
    const Rect fader = host->find("eq.band.1k")->frame.insetBy(-4, -4);
    // The whole rectangle must fit, and shared edges count as inside. One rectangle spanning both
    // the curve and the fader would fit neither and fail the test.
    auto within = [](const Rect& outer, const Rect& r) {
        return r.minX() >= outer.minX() && r.minY() >= outer.minY() && r.maxX() <= outer.maxX() && r.maxY() <= outer.maxY();
    };

    // Offsets count from the start point, not from the last position: the pointer goes from -2 to
    // -14, on to -28, then back across the start to 6, so gains on both sides of it are covered.
    for (double dy : {-14.0, -28.0, 6.0}) {
        SCOPED_TRACE(dy);
        const double gainBefore = rig.eq->settings().gains()[5];
        // Read before the move, so the difference below counts this step's builds alone.
        const auto runs = host->bodyRunCount();
        host->pointerMoved({start.x, start.y + dy});
        ASSERT_NE(rig.eq->settings().gains()[5], gainBefore);
        EXPECT_EQ(host->find("eq.band.1k")->value, EQFader::accessibilityValue(rig.eq->settings().gains()[5]));
        // Two components at two runs each make 4; building the card's other parts again would go
        // over that.
        EXPECT_LE(host->bodyRunCount() - runs, 4u);
        const auto damage = host->takeDamageRects();
        EXPECT_FALSE(damage.empty());
        for (const Rect& d : damage) {
            SCOPED_TRACE(::testing::Message() << d.minX() << "," << d.minY() << " " << d.width() << "x" << d.height());
            EXPECT_TRUE(within(curve, d) || within(fader, d));
        }
    }
    host->pointerUp(start);
}

TEST(EqualizerSection, CannotHearOffersTryAgainButNoPrivacyButton) {
    Rig rig;
    rig.startAndOpen();
    // The backend now reports that something plays while nothing is heard, which is what leads to
    // cannotHear.
    rig.backend->playing->store(true);
    // Nine half-second steps reach 4.5 s: the first check comes at 0.5 s and the verdict 4 s after
    // it. The loop ends early once the route has stepped aside, and the assertion below catches a
    // route that has not.
    for (int i = 0; i < 9 && rig.eq->route().kind != EQRouteState::Kind::steppedAside; ++i) {
        rig.time.advance(0.5);
        rig.finishOperations();
    }
    ASSERT_TRUE(rig.eq->route().isAside(EQStepAsideReason::cannotHear));
    auto host = card(rig.eq);
    EXPECT_FALSE(EqualizerSettingsSection::canOpenPrivacy());
    EXPECT_FALSE(host->find("settings.equalizer.privacy"));
    EXPECT_FALSE(host->findText("Open Privacy Settings"));
    EXPECT_EQ(host->find("settings.equalizer.status")->text, message(EQStepAsideReason::cannotHear));
    click(*host, "settings.equalizer.retry");
    // The click only sets the retry going; the model has to settle before its route can be read,
    // and the card is refreshed after that.
    rig.settle();
    EXPECT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
    refresh(*host);
    EXPECT_FALSE(host->find("settings.equalizer.retry"));
}

// The note stands only while the backend has no sound server: one that comes up (the backend's
// watch speaks) brings the status and the chips into the card as it stands, without the page
// being built again by hand, and one that goes brings the note back.
TEST(EqualizerSection, UnsupportedShowsTheNoteInsteadOfStatusAndChipsWhileItLasts) {
    Rig rig;
    // Set before start(), so the model finds no sound server from the beginning.
    rig.backend->supported = false;
    rig.eq->start();
    rig.settle();
    auto host = card(rig.eq);
    EXPECT_TRUE(host->findText(message(EQStepAsideReason::unsupported)));
    EXPECT_TRUE(host->find("settings.equalizer.unsupported"));
    EXPECT_FALSE(host->find("settings.equalizer.status"));
    EXPECT_FALSE(host->find("settings.equalizer.preset.flat"));
    // The footnote stays; the note shows its first sentence, the rest behind its info button.
    EXPECT_TRUE(host->findText("Drag a band up or down; double-click puts it back to 0."));
    // The watch must be in place although nothing can be routed, since it is how the model learns
    // that a server has come up.
    ASSERT_TRUE(rig.backend->onChange);

    rig.backend->supported = true;
    // Changing the field alone tells nobody; this call stands for the watch speaking. The first
    // settle() gets the opening under way, the advance lets the build take its time, and the
    // second settle() takes in the result.
    rig.backend->onChange();
    rig.settle();
    rig.time.advance(rig.backend->buildSeconds);
    rig.settle();
    // layout() and not refresh(): the card has to have noticed the change by itself, and forcing a
    // layout would hide it if it had not.
    host->layout();
    EXPECT_FALSE(host->find("settings.equalizer.unsupported"));
    ASSERT_TRUE(host->find("settings.equalizer.status"));
    EXPECT_EQ(host->find("settings.equalizer.status")->text, "Listening for your music on Speakers\u2026");
    EXPECT_TRUE(host->find("settings.equalizer.preset.flat"));

    rig.backend->supported = false;
    rig.backend->onChange();
    rig.settle();
    host->layout();
    EXPECT_TRUE(host->find("settings.equalizer.unsupported"));
    EXPECT_FALSE(host->find("settings.equalizer.status"));
}

// A search jump to the custom bands opens a closed editor, only while the Now Playing page shows.
TEST(EqualizerSection, AJumpToTheCustomBandsOpensTheEditor) {
    for (bool onPage : {true, false}) {
        SCOPED_TRACE(onPage ? "on the page" : "another page shows");
        Rig rig;
        rig.startAndOpen();
        auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("eq.jump.test"));
        nav->setPage(onPage ? SettingsPage::nowPlaying : SettingsPage::island);
        auto eq = rig.eq;
        // Built here and not with card(), because the section needs the navigator in its
        // environment to see the jump.
        ViewHost host([eq, nav] { return settingsControls(EqualizerSettingsSection{eq}.body()).environment(settingsNavigatorKey, nav); },
                      Size{560, 760}, 1.0);
        host.layout();
        rig.settle();
        refresh(host);
        // The editor has to be closed at this point, or finding it open at the end would prove
        // nothing about the jump.
        ASSERT_FALSE(host.find("eq.response"));
        // The refresh lets the section see the pending anchor, settle() runs what that sets off,
        // and the second refresh builds the card with the outcome.
        nav->pendingScroll.set(std::string(EqualizerSettingsSection::customAnchor));
        refresh(host);
        rig.settle();
        refresh(host);
        EXPECT_EQ(host.find("eq.response").has_value(), onPage);
    }
}

// Writes 14 pictures, seven states in two schemes. They are not compared with anything here; the
// assertions cover which parts of the card are present and that each file could be written.
TEST(EqualizerSection, RendersEachRouteStateLightAndDark) {
    const std::string dir = VANTOR_BINARY_DIR "/screenshots/equalizer";
    std::filesystem::create_directories(dir);
    enum class Shot { off, probing, live, cannotHear, routeFailed, noOutput, unsupported };
    const struct {
        Shot shot;
        const char* name;
    } shots[] = {{Shot::off, "off"},
                 {Shot::probing, "probing"},
                 {Shot::live, "live"},
                 {Shot::cannotHear, "cannot-hear"},
                 {Shot::routeFailed, "route-failed"},
                 {Shot::noOutput, "no-output"},
                 {Shot::unsupported, "unsupported"}};
    for (const auto& s : shots) {
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            const std::string name = std::string(s.name) + (scheme == ColorScheme::dark ? "-dark" : "-light");
            SCOPED_TRACE(name);
            Rig rig(s.shot != Shot::off);
            // The backend's answers must be in place before startAndOpen(), which already acts on
            // them; the live and cannotHear states need further checks afterwards.
            rig.backend->supported = s.shot != Shot::unsupported;
            rig.backend->failOpen = s.shot == Shot::routeFailed;
            if (s.shot == Shot::noOutput) rig.backend->defaultUID = std::nullopt;
            rig.startAndOpen();
            if (s.shot == Shot::live) {
                // Both values are set ahead of the check at 0.5 s, the one that takes the route
                // live.
                rig.backend->heard = 4;
                rig.backend->latencies = {11.6};
                rig.time.advance(0.5);
                rig.settle();
            }
            if (s.shot == Shot::cannotHear) {
                rig.backend->playing->store(true);
                for (int i = 0; i < 9; ++i) {
                    rig.time.advance(0.5);
                    rig.finishOperations();
                }
            }
            // A preset with one band changed gives each picture the same custom curve, whatever
            // the route does.
            rig.eq->select(EQPreset::builtIn()[1]);
            rig.eq->setGain(3.5, 6);
            auto host = card(rig.eq, scheme);
            // click() fails the test on an id it cannot find, so cards without chips are passed
            // over.
            if (host->find("settings.equalizer.preset.custom")) click(*host, "settings.equalizer.preset.custom");
            // Runs the motion out so the picture shows the card at rest; the cap of 120 frames
            // ends the loop even if something keeps asking for more.
            for (int i = 0; i < 120 && host->isRequestingFrames(); ++i) host->advanceFrame();
            EXPECT_EQ(host->find("settings.equalizer.status").has_value(), s.shot != Shot::unsupported && s.shot != Shot::off);
            EXPECT_EQ(host->find("eq.response").has_value(), s.shot != Shot::unsupported && s.shot != Shot::off);
            EXPECT_TRUE(host->writePNG(dir + "/" + name + ".png"));
        }
    }
}

}  // namespace tolvin::equalizer_section_test
