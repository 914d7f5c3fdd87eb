// The Diduv page bound to a real glow controller (headless server, virtual clock, fake panels,
// engine and taps): its hearing rows move as the controller's hearing moves, with no hand-made
// refresh, its buttons reach the controller, and a render of the page in each state the controller
// reaches goes to screenshots/glow/settings-glow-live-*.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GlowControllerFixture.h"
#include "app/Settings/GlowSettingsSection.h"
#include "core/Settings/SettingsHelp.h"
#include "platform/ui/ViewHost.h"

namespace glow_page_test {

using namespace glow_controller_fixture;
using namespace tolvin;
using namespace platform::ui;

const std::string kConsent =
    "To follow the beat, Vantor needs to hear what Spotify or Music plays. The sound is analysed on this computer and never "
    "recorded or sent.";
const std::string kSilence =
    "Music is playing but Vantor hears only silence. Check where the player sends its sound, then try again.";

class GlowPageOnController : public GlowControllerTest {
protected:
    std::unique_ptr<ViewHost> host;
    int needsDisplay = 0;

    void openPage() {
        auto g = glow;
        host = std::make_unique<ViewHost>(
            [g] {
                return settingsControls(VStack(HorizontalAlignment::leading, 20,
                                               {GlowSettingsSection{g}.body(), GlowMoreSection{g}.body()})
                                            .padding(20)
                                            .frame(platform::ui::Frame{.maxWidth = platform::kInfinity,
                                                                       .maxHeight = platform::kInfinity,
                                                                       .alignment = platform::ui::Alignment::top()})
                                            .background(platform::Color(0.11, 0.11, 0.12)));
            },
            platform::Size{560, 1080}, 2.0);
        platform::ui::Environment env;
        env.colorScheme = platform::ui::ColorScheme::dark;
        host->setEnvironment(env);
        host->setOnNeedsDisplay([this] { ++needsDisplay; });
        host->layout();
    }

    // Whether the page shows the note: whole, or its first sentence when the rest sits behind
    // the info button.
    bool shows(const std::string& text) {
        host->layout();
        if (host->findText(text)) return true;
        const auto brief = BriefText::brief(text);
        return brief.hasMore && host->findText(brief.shown).has_value();
    }
    void render(const std::string& name) {
        const std::string dir = VANTOR_BINARY_DIR "/screenshots/glow";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(host->writePNG(dir + "/settings-glow-live-" + name + ".png"));
    }
};

TEST_F(GlowPageOnController, HearingRowsFollowTheControllerThroughEveryStateItReaches) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    glow->update([](GlowSettings& s) { s.mode = GlowMode::beat; });
    openPage();
    const double tick = GlowController::watchInterval + GlowController::watchTolerance;

    // Not asked: the consent note and its button in the card; pressing it reaches the controller.
    ASSERT_EQ(glow->hearing(), GlowHearing::notAsked);
    EXPECT_TRUE(shows(kConsent));
    auto listen = host->find("settings.glow.listen");
    ASSERT_TRUE(listen.has_value());
    render("notAsked");
    const int before = needsDisplay;
    host->click(listen->frame.center());
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);
    EXPECT_GT(needsDisplay, before) << "the controller's change marks the page";

    // Waiting: the ready note moves to the "Glow" section, the consent button is gone.
    EXPECT_TRUE(shows("Ready. The glow follows the beat as soon as a player makes sound."));
    EXPECT_FALSE(shows(kConsent));
    EXPECT_FALSE(host->find("settings.glow.listen").has_value());
    render("waiting");

    // A player plays: the tap starts and the page says it listens.
    players = {{7, "org.mpris.MediaPlayer2.mpv", true}};
    vt.advance(tick);
    runTaps();
    ASSERT_EQ(glow->hearing(), GlowHearing::listening);
    EXPECT_TRUE(shows("Listening\u2026"));
    render("listening");

    // Sound with a tempo: the frames carry the tempo to the page, rounded.
    engine->fixed.lastNonZero = vt.clock().mediaTime();
    engine->fixed.isSilent = false;
    engine->fixed.level = 0.5;
    engine->fixed.tempo = 119.6;
    vt.advance(tick);
    ASSERT_EQ(glow->hearing(), GlowHearing::hearing);
    EXPECT_EQ(glow->tempo(), 120);
    EXPECT_TRUE(shows("Hearing the music, about 120 BPM."));
    render("hearing");
    engine->fixed.tempo = 87.2;
    vt.advance(0.1);
    EXPECT_TRUE(shows("Hearing the music, about 87 BPM.")) << "a new tempo reaches the page";

    // Silence while the player plays: the silence note and "Try Again" stand in the card.
    engine->fixed.lastNonZero.reset();
    engine->fixed.isSilent = true;
    engine->fixed.tempo.reset();
    vt.advance(6 * tick);
    ASSERT_EQ(glow->hearing(), GlowHearing::cannotHear);
    EXPECT_TRUE(shows(kSilence));
    EXPECT_FALSE(shows("Hearing the music."));
    auto retry = host->find("settings.glow.retry");
    ASSERT_TRUE(retry.has_value());
    render("cannotHear");

    // "Try Again" with no sound server: the start fails, the page says why.
    taps.failWith = "Connection refused";
    host->click(retry->frame.center());
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);
    vt.advance(tick);
    runTaps();
    ASSERT_EQ(glow->hearing(), GlowHearing::failed);
    EXPECT_TRUE(shows("Vantor could not listen: Connection refused."));
    EXPECT_TRUE(host->find("settings.glow.retry").has_value());
    render("failed");

    // The server comes back: the next watch tick starts the tap and the failure note goes.
    taps.failWith.reset();
    vt.advance(tick);
    runTaps();
    EXPECT_EQ(glow->hearing(), GlowHearing::listening);
    EXPECT_FALSE(shows("Vantor could not listen: Connection refused."));
    EXPECT_FALSE(host->find("settings.glow.retry").has_value());

    // Calm mode: no hearing row anywhere, whatever the controller hears.
    auto calmSwitch = [](GlowSettings& s) { s.mode = GlowMode::calm; };
    glow->update(calmSwitch);
    host->layout();
    EXPECT_FALSE(host->find("settings.glow.hearing").has_value());
    render("calm");
}

// What the page writes goes through the controller: its settings change and are stored, and the
// page shows the stored value back.
TEST_F(GlowPageOnController, PageWritesReachTheControllerAndItsStore) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    openPage();
    GlowTuning tuning(GlowPageActions::of(glow));
    tuning.binding(&GlowSettings::thickness).set(0.25);
    tuning.colour(&GlowSettings::second).set(platform::Color(1.4, -0.3, 0.5));
    EXPECT_EQ(glow->settings().thickness, 0.25);
    EXPECT_EQ(glow->settings().second, PaletteColor(1, 0, 0.5)) << "stored clamped";
    const GlowSettings stored([this](const std::string& key) { return defaults->object(key); });
    EXPECT_EQ(stored.thickness, 0.25);
    EXPECT_EQ(stored.second.hex(), "#FF0080");

    // Switched off through the page's operation: the card folds its options away as the
    // controller's state changes.
    ASSERT_TRUE(host->find("settings.glow.style").has_value());
    GlowPageActions::of(glow).setEnabled(false);
    EXPECT_FALSE(glow->isEnabled());
    host->layout();
    EXPECT_FALSE(host->find("settings.glow.style").has_value());
}

}  // namespace glow_page_test
