// The actions run from outside the application, through the real now-playing service over a
// scripted player, the real lyrics stage on the headless window server and the real glow
// controller, on the virtual clock; and the command that asks for them over the instance socket.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/Extras/ExtrasBridge.h"
#include "app/Extras/IntentCommand.h"
#include "app/Extras/TolvinIntents.h"
#include "app/Glow/GlowController.h"
#include "app/LockStage/LockWindowController.h"
#include "core/Extras/IntentReply.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageHotKey.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Media/NowPlayingFixture.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/application/SingleInstance.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/doubles/QuietPlayer.h"

namespace tolvinintents_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using tolvin::testing::kSpotify;

// The feature switches, counting every write (the glow writes its switch through the registry).
class CountingFlags final : public FeatureFlagStore {
public:
    std::optional<bool> boolForKey(const std::string& key) const override { return inner.boolForKey(key); }
    // Records each call, even one that repeats the stored value, so a test can tell a needless
    // write from none. Entries read as the key, an equals sign and 1 or 0.
    void set(bool value, const std::string& key) override {
        writes.push_back(key + "=" + (value ? "1" : "0"));
        inner.set(value, key);
    }
    InMemoryFlagStore inner;
    std::vector<std::string> writes;
};

class Intents : public tolvin::testing::NowPlayingFixture {
protected:
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<CountingFlags> flags = std::make_shared<CountingFlags>();
    // Built over flags, so switches changed through the registry are counted. Members are
    // initialised in the order they are declared, so flags has to stay above this line.
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), flags, nullptr);
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("intents.test");
    std::shared_ptr<FrameScheduler> scheduler;
    // The stage's environment takes the addresses of settings, hotKey and looks, so these have to
    // outlive the stage. TearDown releases it while they still exist.
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("intents.test.stage")};
    // Looks the server up when called and not when built, so it follows whatever the fixture's
    // member holds at that time.
    LyricsStageHotKey hotKey{[this] { return std::static_pointer_cast<platform::WindowServer>(server); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("intents.test.looks")};
    std::shared_ptr<LockWindowController> lock;
    std::shared_ptr<LyricsStageController> stage;
    std::shared_ptr<GlowController> glow;

    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Screen", 60));
        // The installed server is shared by the whole process; TearDown takes it out again so the
        // next test starts without it.
        platform::WindowServer::install(server);
        FrameScheduler::Environment frames;
        frames.server = server;
        frames.defaults = defaults;
        // Scheduler, lock monitor, stage and glow run on one virtual clock, so tests move time
        // themselves with vt and do not wait.
        frames.clock = vt.sharedClock();
        frames.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(frames);
        lock = LockWindowController::make(LockMonitor::make(nullptr, vt.sharedClock()));
        makeService();

        LyricsStageController::Environment e;
        e.server = server;
        e.settings = &settings;
        e.hotKey = &hotKey;
        e.looks = &looks;
        e.scheduler = scheduler;
        e.clock = vt.sharedClock();
        e.reduceMotion = [] { return true; };
        e.prewarm = [] {};
        e.scene.clock = vt.sharedClock();
        e.scene.looks = &looks;
        // A null renderer: the stage can open and close here without drawing anything.
        e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        // The lookup is an empty function and the player a quiet double, so these tests bring no
        // lyrics to the stage.
        auto lyrics = std::make_shared<LyricsService>(std::make_shared<testsupport::QuietPlayer>(),
                                                      LyricsService::LookupFunction{});
        stage = LyricsStageController::make(lyrics, features, service, lock, e);

        // No glow windows: the switch and what the controller reports of it are what matter here.
        GlowController::Environment g;
        g.server = server;
        g.scheduler = scheduler;
        g.defaults = defaults;
        g.clock = vt.sharedClock();
        g.rendererAvailability = [] { return GlowRenderer::Availability::unavailable; };
        g.isLocked = [] { return false; };
        g.isPlaying = [] { return false; };
        g.players = [] { return std::vector<AudioProcess>{}; };
        // Drops the work it is handed, so no audio tapping runs behind a test.
        g.tapQueue = [](std::function<void()>) {};
        glow = GlowController::make(features, service, lock, g);

        // Actions, lyrics and the stage are switched on in advance, so a test that expects a
        // refusal turns off just the switch it is about.
        for (const auto& id : {FeatureCatalog::appIntents, FeatureCatalog::lyrics, FeatureCatalog::lyricsStage})
            features->setEnabled(id, true);
        // The actions take only their own name and reach the service, stage and glow through this
        // published bridge, so it comes after all of them are built.
        ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features, service, stage, glow));
        // Comes last, since enabling the features above wrote to the flags and those writes would
        // spoil the counts.
        flags->writes.clear();
    }
    void TearDown() override {
        // Withdrawn first, so an action cannot reach a stage or glow that is being taken down.
        ExtrasBridge::withdraw();
        // The checks for null cover a SetUp that stopped early. Both are stopped and released
        // before the clock runs its remaining work, and the server goes last because they use it
        // until then.
        if (stage) stage->stop();
        if (glow) glow->stop();
        stage.reset();
        glow.reset();
        vt.runPending();
        platform::WindowServer::install(nullptr);
    }

    // Starts the scripted Spotify at position 10, so a skip, which returns it to 0, is easy to
    // tell from no change. The service is started after the player is running, and settle lets its
    // reading arrive.
    void play(const std::string& title = "Intro") {
        auto p = playing("t1", 10);
        p.title = title;
        p.artist = "Band";
        p.album = "Record";
        run(kSpotify, p);
        service->start();
        settle();
    }
    // Returns a copy taken now, so call it again after settle to see a later state. The player
    // must already be running.
    platform::FakeScriptEngine::Player player() const { return *engine->player(kSpotify); }

    // The sentence a failing action throws, or "" when it succeeded.
    static std::string failure(TolvinIntent intent) {
        // Catches the actions' own error type alone; anything else escapes and fails the test
        // instead of passing as a message.
        try {
            perform(intent);
            return "";
        } catch (const TolvinIntentError& e) {
            return e.message;
        }
    }
};

TEST_F(Intents, BeforeLaunchAndWithActionsOffNothingIsTouched) {
    play();
    // A song is playing and the features are on, so the missing bridge is the sole reason left for
    // the refusal.
    ExtrasBridge::withdraw();
    for (auto intent : TolvinIntents::allCases())
        EXPECT_EQ(failure(intent), "Vantor is still starting. Try again in a moment.") << rawValue(intent);

    // A new bridge over the same objects brings the actions back; the refusal that follows then
    // comes from the switch.
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features, service, stage, glow));
    features->setEnabled(FeatureCatalog::appIntents, false);
    // Turning the switch off was itself a write, which must not count against the actions.
    flags->writes.clear();
    for (auto intent : TolvinIntents::allCases())
        EXPECT_EQ(failure(intent), "Shortcuts actions are turned off in Vantor's settings.") << rawValue(intent);
    // Gives any command that was wrongly sent time to reach the player before its state is read.
    settle();
    EXPECT_EQ(player().state, "playing");
    EXPECT_EQ(player().position, 10);
    EXPECT_TRUE(flags->writes.empty());
    EXPECT_FALSE(stage->state().isOpen());
}

TEST_F(Intents, PlayerActionsReachThePlayerAndSayWhatHappens) {
    // Asked before play starts the player, so there is nothing to control and the action throws
    // instead of answering.
    EXPECT_EQ(failure(TolvinIntent::playPause), "Neither Spotify nor Music is open.");
    play("Intro");
    EXPECT_EQ(perform(TolvinIntent::nextTrack).dialog, "Skipped to the next track in Spotify.");
    // The answer comes back before the player has acted, so its state is read after settling.
    settle();
    EXPECT_EQ(player().position, 0);
    EXPECT_EQ(perform(TolvinIntent::playPause).dialog, "Paused Intro.");
    settle();
    EXPECT_EQ(player().state, "paused");
    // The optimistic reading right after the command: the song is paused now.
    EXPECT_EQ(perform(TolvinIntent::playPause).dialog, "Playing Intro.");
    // Nothing has settled since the play command, so "playing" in this sentence comes from the
    // service's expected state and not from a fresh reading. The song is returned both as the
    // value and as the spoken sentence.
    const auto song = perform(TolvinIntent::currentSong);
    EXPECT_EQ(song.value, std::optional<std::string>(song.dialog));
    EXPECT_EQ(song.dialog, "Intro by Band, from Record (playing in Spotify)");
}

TEST_F(Intents, TheStageOpensOrComesForwardAndObeysItsSwitches) {
    EXPECT_EQ(perform(TolvinIntent::showLyrics).dialog, "Showing the lyrics stage. Nothing is playing yet.");
    // The window opens in work left on the virtual clock, so the state is read after running it.
    vt.runPending();
    ASSERT_TRUE(stage->state().isOpen());
    // The sentence depends on whether the stage is open already: the same action first shows it
    // and then brings it forward.
    EXPECT_EQ(perform(TolvinIntent::showLyrics).dialog, "Brought the lyrics stage forward. Nothing is playing yet.");
    EXPECT_TRUE(stage->state().isOpen());

    stage->perform(LyricsStageAction::close());
    vt.runPending();
    // Turning off lyrics alone is enough for a refusal although the stage's own switch stays on,
    // which is why the message names both.
    features->setEnabled(FeatureCatalog::lyrics, false);
    EXPECT_EQ(failure(TolvinIntent::showLyrics),
              "The lyrics stage is off. Turn on Lyrics and the lyrics stage in Vantor's settings.");
    // Runs what is pending first, so a stage that opened in spite of the refusal would be seen.
    vt.runPending();
    EXPECT_FALSE(stage->state().isOpen());
}

TEST_F(Intents, TheGlowSwitchIsWrittenOnlyWhenItChanges) {
    const std::string key = "feature.beatGlow.enabled";
    // The renderer is reported unavailable in this fixture, and the switch still turns on: the
    // answer follows the switch and not what is drawn.
    EXPECT_EQ(perform(TolvinIntent::glowOn).dialog, "Diduv is on.");
    EXPECT_EQ(flags->writes, (std::vector<std::string>{key + "=1"}));
    EXPECT_TRUE(glow->isEnabled());
    // On while on: the glow is not asked again.
    EXPECT_EQ(perform(TolvinIntent::glowOn).dialog, "Diduv is on.");
    EXPECT_EQ(flags->writes.size(), 1u);
    // Toggle turns the current state round, here from on to off, and adds the second write.
    EXPECT_EQ(perform(intentOf(GlowSwitch::toggle)).dialog, "Diduv is off.");
    EXPECT_EQ(flags->writes.back(), key + "=0");
    EXPECT_FALSE(glow->isEnabled());
    EXPECT_EQ(perform(TolvinIntent::glowOff).dialog, "Diduv is off.");
    // Four actions, two writes: repeating on and then off left the flags alone.
    EXPECT_EQ(flags->writes.size(), 2u);
}

TEST(IntentActions, TheActionsAndTheLauncherShortcuts) {
    std::vector<std::string> titles;
    for (const auto& a : IntentActions::all()) titles.emplace_back(a.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Play or Pause", "Next Track", "Previous Track", "Show Lyrics Stage",
                                                "Set Diduv", "Get Current Song"}));
    // The glow variants share one listed action, so there are fewer titles than intents.
    for (auto mode : GlowSwitches::allCases()) EXPECT_EQ(IntentActions::of(intentOf(mode)).title, "Set Diduv");
    EXPECT_EQ(intentOf(GlowSwitch::on), TolvinIntent::glowOn);
    EXPECT_EQ(displayName(GlowSwitch::off), "Off");

    const auto& shortcuts = TolvinShortcuts::all();
    ASSERT_EQ(shortcuts.size(), 6u);
    // The launcher has its own order, with the current song first; it differs from the order of
    // the actions above. The icon checks below pick shortcuts by their index in this list.
    const std::vector<TolvinIntent> order{TolvinIntent::currentSong, TolvinIntent::playPause, TolvinIntent::nextTrack,
                                          TolvinIntent::previousTrack, TolvinIntent::showLyrics, TolvinIntent::toggleGlow};
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        EXPECT_EQ(shortcuts[i].intent, order[i]);
        EXPECT_EQ(shortcuts[i].phrases.size(), order[i] == TolvinIntent::previousTrack ? 1u : 2u);
    }
    EXPECT_EQ(TolvinShortcuts::iconName(shortcuts[2]), "media-seek-forward");
    // A symbol we draw ourselves has no theme icon: the application's own stands in.
    EXPECT_EQ(TolvinShortcuts::iconName(shortcuts[1]), "vantor");
}

// The built desktop entry's actions are the shortcuts, in their order, so the two cannot drift.
TEST(IntentActions, TheDesktopEntryListsTheShortcutsAsLauncherActions) {
    // Reads the entry from the built bundle, so the bundle has to exist before this test runs.
    const auto entry = std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents/Resources/vantor.desktop";
    const std::string text = testsupport::TempDir::read(entry);
    ASSERT_FALSE(text.empty()) << entry;
    std::string actions;
    std::string expectedGroups;
    for (const auto& s : TolvinShortcuts::all()) {
        const std::string id(rawValue(s.intent));
        actions += id + ";";
        // Stops at "Exec=" because the program path after it depends on where the bundle is built;
        // the loop below checks that part by its start and end.
        expectedGroups += "[Desktop Action " + id + "]\nName=" + std::string(s.shortTitle) + "\nIcon=" +
                          TolvinShortcuts::iconName(s) + "\nExec=";
    }
    // The line breaks on both sides make this a match of the whole line, so an extra action at its
    // end would fail.
    EXPECT_NE(text.find("\nActions=" + actions + "\n"), std::string::npos) << text;
    std::string groups;
    // Searching again from one past the last match moves on to the next group; the loop ends when
    // none is left.
    for (std::size_t at = text.find("[Desktop Action "); at != std::string::npos; at = text.find("[Desktop Action ", at + 1)) {
        const auto exec = text.find("Exec=", at);
        // The 5 is the length of "Exec=", so the piece ends exactly where the expected text for a
        // group does.
        groups += text.substr(at, exec + 5 - at);
        const auto end = text.find('\n', exec);
        const std::string line = text.substr(exec, end - exec);
        // The group's opening text is 16 characters long. For "[Desktop Action next]" the bracket
        // lies 20 after the start, and 20 - 16 leaves the 4 letters of "next".
        const std::string id = text.substr(at + 16, text.find(']', at) - at - 16);
        EXPECT_EQ(line.substr(line.size() - (" intent --notify " + id).size()), " intent --notify " + id) << line;
        // The program path has to be quoted, since a space in it would otherwise split the
        // command.
        EXPECT_EQ(line.rfind("Exec=\"", 0), 0u) << line;
    }
    // Compares all groups as one string, so a changed order, a missing group or another key before
    // Exec shows up here.
    EXPECT_EQ(groups, expectedGroups);
}

// The command's side against an instance served by this thread's loop.
class IntentCommandTest : public Intents {
protected:
    testsupport::TempDir dir;
    std::shared_ptr<platform::SingleInstance> instance;

    struct Run {
        int status;
        std::string out, err;
    };
    // Runs `Vantor intent <words>` on another thread while this one serves the socket.
    Run command(std::vector<std::string> words, std::filesystem::path socket) {
        // Puts the program name and the word "intent" in front, as the shell would pass them, so
        // tests give just the words that follow.
        words.insert(words.begin(), {"Vantor", "intent"});
        // A thread of its own is needed because the command waits for an answer that this thread's
        // loop has to give; run here, it would wait for itself.
        auto run = std::async(std::launch::async, [words, socket] {
            std::vector<char*> argv;
            // The pointers refer to the strings captured by this lambda, which stay in place until
            // the command has returned.
            for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            // Reading the optional directly relies on "intent" being the first argument; for other
            // arguments it is empty.
            const int status = *IntentCommand::runIfAsked(int(argv.size()), argv.data(), socket);
            auto out = ::testing::internal::GetCapturedStdout();
            return Run{status, out, ::testing::internal::GetCapturedStderr()};
        });
        // Each turn of the loop is limited, so it is repeated until the command is done, and a
        // slow command is not abandoned.
        while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            platform::RunLoop::main().runUntil([&] { return run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5);
        return run.get();
    }
    // Called by the test itself and not from SetUp, so a test can also check the command before an
    // instance exists.
    void serve() {
        instance = platform::SingleInstance::make("app.vantor.mac", dir.path() / "vantor");
        ASSERT_EQ(instance->claim({}), platform::SingleInstance::Outcome::primary);
        // The handler runs while command turns this thread's loop, so the actions touch the stage
        // and glow on the thread that built them.
        instance->handle(std::string(IntentCommand::verb), [](std::string_view a) { return IntentCommand::answer(a); });
    }
};

TEST_F(IntentCommandTest, ExitStatusesAndWhereTheAnswerGoes) {
    const char* argv0[] = {"Vantor", "--other"};
    // Without the word "intent" the result is empty and not a status, which leaves the caller free
    // to start normally.
    EXPECT_EQ(IntentCommand::runIfAsked(2, const_cast<char**>(argv0), {}), std::nullopt);

    serve();
    // A copy, so the path can still be used after the instance is released below.
    const auto socket = instance->socketPath();
    const auto off = command({"glow", "on"}, socket);
    EXPECT_EQ(off.status, IntentCommand::succeeded);
    EXPECT_EQ(off.out, "Diduv is on.\n");
    EXPECT_TRUE(glow->isEnabled());

    play("Intro");
    // Capitals and separate words are accepted: "Current" and "Song" name the same action as
    // current-song.
    const auto song = command({"Current", "Song"}, socket);
    EXPECT_EQ(song.status, IntentCommand::succeeded);
    EXPECT_EQ(song.out, "Intro by Band, from Record (playing in Spotify)\n");

    features->setEnabled(FeatureCatalog::lyrics, false);
    // A refusal goes to the error stream and leaves the output empty, so a script that reads the
    // output does not take the message for a result.
    const auto refused = command({"show-lyrics"}, socket);
    EXPECT_EQ(refused.status, IntentCommand::failed);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "The lyrics stage is off. Turn on Lyrics and the lyrics stage in Vantor's settings.\n");

    // An unknown word is a usage error, kept apart from an action that was refused, and the
    // message lists the words that would work.
    const auto unknown = command({"dance"}, socket);
    EXPECT_EQ(unknown.status, IntentCommand::usageError);
    EXPECT_NE(unknown.err.find("play-pause next previous show-lyrics toggle-glow glow-on glow-off current-song"),
              std::string::npos) << unknown.err;
    EXPECT_EQ(command({}, socket).status, IntentCommand::usageError);

    // The instance takes only raw values; a raw value it does not know is refused.
    EXPECT_EQ(IntentReply::decode(IntentCommand::answer("Next Track"))->message, "Unknown action.");

    // Releasing the instance stops the serving, so the same path now finds nobody to answer.
    instance.reset();
    const auto gone = command({"next"}, socket);
    EXPECT_EQ(gone.status, IntentCommand::notRunning);
    EXPECT_EQ(gone.err, "Vantor is not running.\n");
    // An empty socket path ends the same way as a path that nobody serves.
    EXPECT_EQ(command({"next"}, {}).status, IntentCommand::notRunning);
}

}  // namespace tolvinintents_test
