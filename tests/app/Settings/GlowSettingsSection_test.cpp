// The Diduv page: the hearing notes and where they stand, the style picker's keys and clicks,
// colour source and custom colours (stored clamped), the preview's border and opacity, and renders
// of the page in both schemes, in calm and beat mode and in every hearing state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Settings/GlowSettingsSection.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

namespace glowsettingssection_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

// The page's state and a stand-in for the controller's operations that counts what they did.
// Like the controller, `update` stores only a change that leaves the settings different.
struct Glow {
    GlowPageState state;
    int writes = 0, flashes = 0, consents = 0, retries = 0;
    std::vector<bool> switched;

    // Each lambda captures `this`, so a Glow must outlive every host, view or GlowTuning built
    // from these actions and must not be moved meanwhile. onAndBeat can return one by value
    // because no actions have been made at that point.
    GlowPageActions actions() {
        GlowPageActions a;
        a.settings = [this] { return state.settings; };
        a.setEnabled = [this](bool on) { switched.push_back(on); state.isEnabled = on; };
        a.update = [this](const GlowPageActions::Change& change) {
            // The change runs on a copy, so the stored settings are still there to compare with.
            // Setting thickness to 0.25 when it is already 0.25 gives an equal copy, and neither
            // the state nor `writes` changes.
            GlowSettings next = state.settings;
            change(next);
            if (next == state.settings) return;
            state.settings = next;
            ++writes;
        };
        a.flashStyle = [this] { ++flashes; };
        a.grantConsent = [this] { ++consents; };
        a.retry = [this] { ++retries; };
        return a;
    }
};

// Beat mode is the starting point because the hearing note is absent in calm mode. Settings not
// named here keep their defaults.
Glow onAndBeat(GlowHearing hearing = GlowHearing::waiting) {
    Glow g;
    g.state.isEnabled = true;
    g.state.settings.mode = GlowMode::beat;
    g.state.hearing = hearing;
    return g;
}

// The card and the section one above the other, as the page shows them with "Advanced" open.
std::unique_ptr<ViewHost> page(Glow& glow, ColorScheme scheme = ColorScheme::dark, Size size = {560, 1080}) {
    // The host gets a function that builds the page, not a finished view. It holds `glow` by
    // reference and reads its state on each build, which is how a test can edit the state and then
    // call refresh. The scheme is copied because the parameter is gone once this function returns.
    auto host = std::make_unique<ViewHost>(
        [&glow, scheme] {
            // The frame fills the host before the background is applied, so the colour reaches the
            // edges of the picture while the content stays at the top.
            return settingsControls(VStack(HorizontalAlignment::leading, 20,
                                           {GlowCard(glow.state, glow.actions()), GlowMore(glow.state, glow.actions())})
                                        .padding(20)
                                        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                        .background(scheme == ColorScheme::dark ? Color(0.11, 0.11, 0.12) : Color(0.93, 0.93, 0.94)));
        },
        size, 2.0);
    // The controls take their scheme from the environment, while the background above is chosen by
    // hand from the same argument. Both have to follow `scheme`, or a light page would get dark
    // controls.
    Environment env;
    env.colorScheme = scheme;
    host->setEnvironment(env);
    // Laid out here so that callers can look up elements and click their frames straight away.
    host->layout();
    return host;
}

// A Glow is a plain struct that announces nothing when it is edited. The host is therefore marked
// as needing layout first, and only then laid out.
void refresh(ViewHost& host) {
    host.setNeedsLayout();
    host.layout();
}

TEST(GlowHearingNotes, EachStateSaysItsTextWithItsButtons) {
    // Four rows share this text: cannotHear with and without an error, and failed when the error
    // is missing or empty. Only failed with a real error text quotes it.
    const std::string silence =
        "Music is playing but Vantor hears only silence. Check where the player sends its sound, then try again.";
    const struct {
        GlowHearing hearing;
        // The tempo is shown rounded to a whole number: 127.5 reads 128 and 119.4 reads 119. A
        // value that makes no sensible number, such as NaN or 1e300, drops the BPM part and leaves
        // the plain sentence.
        std::optional<double> tempo;
        std::optional<std::string> error;
        std::string text;
        CardNoteTone tone;
        bool consent, retry;
    } rows[] = {
        {GlowHearing::notAsked, {}, {},
         "To follow the beat, Vantor needs to hear what Spotify or Music plays. The sound is analysed on this computer and never "
         "recorded or sent.",
         CardNoteTone::plain, true, false},
        {GlowHearing::waiting, {}, {}, "Ready. The glow follows the beat as soon as a player makes sound.", CardNoteTone::plain, false, false},
        {GlowHearing::listening, {}, {}, "Listening\u2026", CardNoteTone::plain, false, false},
        {GlowHearing::hearing, {}, {}, "Hearing the music.", CardNoteTone::plain, false, false},
        {GlowHearing::hearing, 127.5, {}, "Hearing the music, about 128 BPM.", CardNoteTone::plain, false, false},
        {GlowHearing::hearing, 119.4, {}, "Hearing the music, about 119 BPM.", CardNoteTone::plain, false, false},
        {GlowHearing::hearing, std::nan(""), {}, "Hearing the music.", CardNoteTone::plain, false, false},
        {GlowHearing::hearing, 1e300, {}, "Hearing the music.", CardNoteTone::plain, false, false},
        {GlowHearing::cannotHear, {}, {}, silence, CardNoteTone::problem, false, true},
        {GlowHearing::cannotHear, {}, "Connection refused", silence, CardNoteTone::problem, false, true},
        {GlowHearing::failed, {}, "Connection refused", "Vantor could not listen: Connection refused.", CardNoteTone::problem, false, true},
        {GlowHearing::failed, {}, {}, silence, CardNoteTone::problem, false, true},
        {GlowHearing::failed, {}, "", silence, CardNoteTone::problem, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto note = glowHearingNote(row.hearing, row.tempo, row.error);
        EXPECT_EQ(note.text, row.text);
        EXPECT_EQ(note.tone, row.tone);
        EXPECT_EQ(note.asksConsent, row.consent);
        EXPECT_EQ(note.offersRetry, row.retry);
    }
    // Only one word is checked for the unsupported state, so the rest of that sentence may be
    // reworded without touching this test.
    EXPECT_NE(glowHearingNote(GlowHearing::unsupported, {}, {}).text.find("calmly"), std::string::npos);
}

TEST(GlowPage, HearingRowsStandInTheCardOrTheSectionByState) {
    // Declared before the hosts, so it is in place when they are built and is destroyed after
    // them.
    VirtualTime time;
    // Which host shows the note: the card (states that need the user), the section, or none in calm mode.
    for (auto mode : glowmode::allCases) {
        for (auto hearing : glowhearing::allCases) {
            SCOPED_TRACE(std::string(glowmode::rawValue(mode)) + " " + glowhearing::rawValue(hearing));
            Glow glow = onAndBeat(hearing);
            glow.state.settings.mode = mode;
            // The card and the section get a host each because both use the same identifier for
            // the note. In one shared host, a find would not tell which of the two shows it.
            ViewHost card([&] { return settingsControls(GlowCard(glow.state, glow.actions())); }, {560, 700});
            ViewHost more([&] { return settingsControls(GlowMore(glow.state, glow.actions())); }, {560, 700});
            card.layout();
            more.layout();
            // In beat mode exactly one of the two places shows the note, and in calm mode neither
            // does. The checks below look for the listen and retry buttons in the card, so
            // notAsked, cannotHear and failed all have to count as states that need the user.
            const bool beat = mode == GlowMode::beat, inCard = beat && glowHearingNeedsUser(hearing);
            EXPECT_EQ(card.find("settings.glow.hearing").has_value(), inCard);
            EXPECT_EQ(more.find("settings.glow.hearing").has_value(), beat && !inCard);
            // This option depends on the mode alone: it is there in beat mode whatever the hearing
            // state, and gone in calm mode.
            EXPECT_EQ(more.findText("Listen to everything this computer plays, not only Spotify and Music").has_value(), beat);
            EXPECT_EQ(card.find("settings.glow.listen").has_value(), beat && hearing == GlowHearing::notAsked);
            const bool retry = beat && (hearing == GlowHearing::cannotHear || hearing == GlowHearing::failed);
            EXPECT_EQ(card.find("settings.glow.retry").has_value(), retry);
            // This computer has no privacy settings pane to open: the button is not offered.
            EXPECT_FALSE(card.find("settings.glow.privacy").has_value());
        }
    }
}

TEST(GlowPage, ButtonsCallTheirOperations) {
    VirtualTime time;
    Glow glow = onAndBeat(GlowHearing::notAsked);
    auto host = page(glow);
    auto listen = host->find("settings.glow.listen");
    ASSERT_TRUE(listen.has_value());
    host->click(listen->frame.center());
    EXPECT_EQ(glow.consents, 1);

    glow.state.hearing = GlowHearing::failed;
    glow.state.lastError = "Connection refused";
    refresh(*host);
    EXPECT_TRUE(host->findText("Vantor could not listen: Connection refused.").has_value());
    // Looked up after the refresh, since the note has changed and frames from the earlier layout
    // no longer describe the page.
    auto retry = host->find("settings.glow.retry");
    ASSERT_TRUE(retry.has_value());
    host->click(retry->frame.center());
    EXPECT_EQ(glow.retries, 1);
    // Consent and retry are operations of their own, so neither click may touch the settings.
    EXPECT_EQ(glow.writes, 0);
}

TEST(GlowPage, ArrowKeysStepTheStyleAndPassOnAtEitherEnd) {
    VirtualTime time;
    namespace K = platform::KeyCode;
    // The rows follow the picker's order: sides, corners, edges, runner. A key moves one place, so
    // left from edges gives corners and right gives runner. There is no wrapping round: left from
    // sides and right from runner change nothing.
    const struct {
        GlowStyle from;
        std::uint16_t key;
        // What keyDown should return. False means the picker did not use the key, so it stays
        // available to whatever handles it next.
        bool taken;
        GlowStyle to;
    } rows[] = {
        {GlowStyle::sides, K::leftArrow, false, GlowStyle::sides},
        {GlowStyle::runner, K::rightArrow, false, GlowStyle::runner},
        {GlowStyle::edges, K::leftArrow, true, GlowStyle::corners},
        {GlowStyle::edges, K::rightArrow, true, GlowStyle::runner},
        {GlowStyle::sides, K::rightArrow, true, GlowStyle::corners},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(glowstyle::rawValue(row.from)) + (row.key == K::leftArrow ? " left" : " right"));
        // A new Glow for each row, so the counters start at zero and can be compared with 0 or 1
        // directly.
        Glow glow = onAndBeat();
        glow.state.settings.style = row.from;
        ViewHost host([&] { return settingsControls(GlowCard(glow.state, glow.actions())); }, {560, 700});
        host.layout();
        // The assertion matters for the two end rows: if the picker did not have the focus, an
        // ignored key would look just like a key passed on at the end.
        ASSERT_TRUE(host.focus("settings.glow.style"));
        EXPECT_EQ(host.keyDown(KeyPress{.keyCode = row.key}), row.taken) << "the key passes on when not taken";
        EXPECT_EQ(glow.state.settings.style, row.to);
        EXPECT_EQ(glow.writes, row.taken ? 1 : 0);
        // A step flashes the new style once. At an end nothing changed, so there is no flash
        // either.
        EXPECT_EQ(glow.flashes, row.taken ? 1 : 0);
    }
}

TEST(GlowPage, ClickingAThumbnailWritesOnlyANewStyleButAlwaysFlashes) {
    VirtualTime time;
    Glow glow = onAndBeat();
    glow.state.settings.style = GlowStyle::edges;
    auto host = page(glow);
    // Thumbnails are numbered from zero in the picker's order, so 2 is edges, the style already
    // chosen, and 3 is runner.
    auto edges = host->find("Style.thumb.2");
    ASSERT_TRUE(edges.has_value());
    host->click(edges->frame.center());
    // The style is unchanged, so nothing is stored. The count would be 0 both if the page skipped
    // the update and if the update found nothing different; the test accepts either.
    EXPECT_EQ(glow.writes, 0);
    EXPECT_EQ(glow.flashes, 1);
    auto runner = host->find("Style.thumb.3");
    ASSERT_TRUE(runner.has_value());
    host->click(runner->frame.center());
    EXPECT_EQ(glow.state.settings.style, GlowStyle::runner);
    EXPECT_EQ(glow.writes, 1);
    EXPECT_EQ(glow.flashes, 2);
}

TEST(GlowPage, ColourSourceHidesTheWellsAndCustomColoursAreStoredClamped) {
    VirtualTime time;
    Glow glow = onAndBeat();
    glow.state.settings.useCoverColors = true;
    glow.state.settings.first = PaletteColor(0.1, 0.8, 0.2);
    auto host = page(glow);
    EXPECT_FALSE(host->find("settings.glow.first").has_value());
    EXPECT_FALSE(host->find("settings.glow.second").has_value());
    // With cover colours on, the sample pair is used and the stored first colour, the green set
    // above, plays no part.
    EXPECT_EQ(glowsample::colours(glow.state.settings), GlowColourPair(glowsample::coral, glowsample::violet));

    // "Custom" shows the stored colours again, unchanged.
    glow.actions().update([](GlowSettings& s) { s.useCoverColors = false; });
    refresh(*host);
    auto first = host->find("settings.glow.first");
    ASSERT_TRUE(first.has_value());
    // Each component is scaled to 255 and rounded: 0.1 gives 25.5 and so 26, which is 1A; 0.8
    // gives 204, CC; 0.2 gives 51, 33.
    EXPECT_EQ(first->value, "#1ACC33");
    EXPECT_EQ(glow.state.settings.first, PaletteColor(0.1, 0.8, 0.2));

    // Writes through the colour binding: outside sRGB clamped per component; not a colour, dropped.
    GlowTuning tuning(glow.actions());
    const struct {
        Color picked;
        // Empty where the pick must be dropped. One component that is NaN or infinite rejects the
        // whole colour, whereas 2e9 is finite and is clamped to 1.
        std::optional<PaletteColor> stored;
    } rows[] = {
        {Color(1.3, -0.2, 0.5), PaletteColor(1, 0, 0.5)},
        {Color(0, 1, 2e9), PaletteColor(0, 1, 1)},
        {Color(-0.0, 0.25, 1), PaletteColor(0, 0.25, 1)},
        {Color(std::nan(""), 0.5, 0.5), std::nullopt},
        {Color(0.5, INFINITY, 0.5), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.picked.r) + " " + std::to_string(row.picked.g) + " " + std::to_string(row.picked.b));
        // Set directly, so it does not count as a write. No row stores this grey, so every
        // accepted pick is a real change and every dropped one leaves the grey visible.
        glow.state.settings.second = PaletteColor(0.3, 0.3, 0.3);
        // The count is not zero here, because switching to custom colours above was already a
        // write.
        const int before = glow.writes;
        tuning.colour(&GlowSettings::second).set(row.picked);
        if (row.stored) {
            EXPECT_EQ(glow.state.settings.second, *row.stored);
            EXPECT_EQ(glow.writes, before + 1);
        } else {
            EXPECT_EQ(glow.state.settings.second, PaletteColor(0.3, 0.3, 0.3));
            EXPECT_EQ(glow.writes, before);
        }
    }
    // Through the well as an assistive tool sets it, the same path.
    EXPECT_TRUE(host->performAccessibilityAction("settings.glow.second", AccessibilityAction::setValue, "#FF8000"));
    // Compared with a tolerance because the text holds whole steps of 255: 80 in hex is 128 / 255,
    // about 0.502, not exactly a half.
    EXPECT_TRUE(Color(glow.state.settings.second.r, glow.state.settings.second.g, glow.state.settings.second.b).isClose(Color::hex(0xFF8000)));
}

TEST(GlowPage, SameValueWritesStoreNothing) {
    VirtualTime time;
    Glow glow = onAndBeat();
    GlowTuning tuning(glow.actions());
    // Each binding is given the value it already holds, so all three calls must leave the count at
    // 0.
    tuning.binding(&GlowSettings::brightness).set(glow.state.settings.brightness);
    tuning.binding(&GlowSettings::wholeMac).set(glow.state.settings.wholeMac);
    tuning.binding(&GlowSettings::mode).set(glow.state.settings.mode);
    EXPECT_EQ(glow.writes, 0);
    // This value has to differ from the default thickness. If the default ever became 0.25, the
    // write would be dropped and the count below would stay 0.
    tuning.binding(&GlowSettings::thickness).set(0.25);
    EXPECT_EQ(glow.state.settings.thickness, 0.25);
    EXPECT_EQ(glow.writes, 1);
}

// The preview's border: 9 x thickness + 3 wide, drawn at 0.35 + 0.65 x brightness.
TEST(GlowPreview, BorderWidthAndOpacityFollowThicknessAndBrightness) {
    VirtualTime time;
    EXPECT_DOUBLE_EQ(GlowPreview::borderWidth(0), 3);
    EXPECT_DOUBLE_EQ(GlowPreview::borderWidth(1), 12);
    EXPECT_DOUBLE_EQ(GlowPreview::opacity(0), 0.35);
    EXPECT_DOUBLE_EQ(GlowPreview::opacity(1), 1);

    // Both custom colours are pure red and cover colours are off, so the light can be measured in
    // the red channel alone and is the same all round the border.
    auto render = [](double thickness, double brightness) {
        GlowSettings s;
        s.useCoverColors = false;
        s.first = s.second = PaletteColor(1, 0, 0);
        s.thickness = thickness;
        s.brightness = brightness;
        // The settings are copied into the builder because the host is returned and lives on after
        // `s` is gone.
        auto host = std::make_unique<ViewHost>([s] { return GlowPreview{s, false}.body(); }, Size{300, 84}, 2.0);
        host->layout();
        return host;
    };
    // The card's own grey is taken off each reading, so what remains is the border's light.
    const double background = 0.09;
    // Red above the card's grey at a point `depth` points in from the left edge, half way down.
    auto redAt = [&](ViewHost& host, double depth) { return host.colorAt({depth, 42}).r - background; };

    // Thickness: the wide border still glows well inside where the narrow one has faded out.
    auto thin = render(0, 1), thick = render(1, 1);
    // Ten points in lies within the wide border's 12 points but well past the narrow one's 3. The
    // narrow limit is 0.08 and not zero, so a little soft light may still reach that far.
    EXPECT_GT(redAt(*thick, 10), 0.25);
    EXPECT_LT(redAt(*thin, 10), 0.08);
    // Shows that the narrow border is drawn at all; without this check a missing border would also
    // pass the line above.
    EXPECT_GT(redAt(*thin, 1), redAt(*thin, 10) + 0.1);
    // The middle stays the card's grey.
    EXPECT_TRUE(thick->colorAt({150, 42}).isClose(Color(background, background, background), 0.02));

    // Opacity: the light above the grey scales with 0.35 + 0.65 x brightness.
    auto dim = render(1, 0), bright = render(1, 1);
    // Same thickness and depth in both, so the fall-off cancels and only opacity is left. Full red
    // at 0.35 over the grey reads 0.35 + 0.65 x 0.09 = 0.4085; less 0.09 that is 0.3185, and
    // divided by 0.91 it is 0.35. With the grey left in, the ratio would be about 0.41 and miss
    // the tolerance.
    const double ratio = redAt(*dim, 4) / redAt(*bright, 4);
    EXPECT_NEAR(ratio, 0.35, 0.03);

    auto e = bright->elements();
    // The whole preview is one element to assistive tools, whatever layers it is drawn from.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e.front().label, "Preview of the glow's colours");
}

TEST(GlowPage, RendersInBothSchemesBothModesAndEveryHearingState) {
    VirtualTime time;
    // The macro must be a string literal, since it is joined to the text beside it at compile
    // time.
    const std::string dir = VANTOR_BINARY_DIR "/screenshots/glow";
    std::filesystem::create_directories(dir);
    struct Shot {
        std::string name;
        ColorScheme scheme;
        GlowMode mode;
        GlowHearing hearing;
        bool cover;
    };
    std::vector<Shot> shots{
        {"settings-glow-dark-calm", ColorScheme::dark, GlowMode::calm, GlowHearing::waiting, true},
        {"settings-glow-light-calm", ColorScheme::light, GlowMode::calm, GlowHearing::waiting, true},
        {"settings-glow-dark-beat-custom", ColorScheme::dark, GlowMode::beat, GlowHearing::hearing, false},
        {"settings-glow-light-beat-custom", ColorScheme::light, GlowMode::beat, GlowHearing::hearing, false},
    };
    // Adds a picture for each hearing state, so a state added to allCases is covered without a
    // change here. The raw value is part of the file name and keeps the pictures apart.
    for (auto h : glowhearing::allCases)
        shots.push_back({std::string("settings-glow-hearing-") + glowhearing::rawValue(h), ColorScheme::dark, GlowMode::beat, h, true});
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        Glow glow = onAndBeat(shot.hearing);
        glow.state.settings.mode = shot.mode;
        glow.state.settings.useCoverColors = shot.cover;
        glow.state.settings.first = PaletteColor(0.2, 0.85, 0.75);
        glow.state.settings.second = PaletteColor(0.95, 0.3, 0.6);
        // Set for every shot, though only some notes use it: in the hearing state it reads as
        // about 120 BPM.
        glow.state.tempo = 119.6;
        glow.state.lastError = "Connection refused";
        auto host = page(glow, shot.scheme);
        EXPECT_TRUE(host->findText("Diduv").has_value());
        // Checks that the picture could be written. Its content is not compared with anything, so
        // how it looks is judged by eye.
        EXPECT_TRUE(host->writePNG(dir + "/" + shot.name + ".png"));
    }
}

}  // namespace glowsettingssection_test
