/*
 * Runs BrowserNowPlaying against real host processes on a Unix socket under the fixture's own
 * directory, while the clock, workspace, preferences and feature flags are in-memory doubles.
 * Tests place desktop files, build a source from environment() and start it. They then read the
 * manifests it wrote, or send frames through a connected host and check the snapshot, the status
 * and the commands that come back. Socket traffic is handled on the main run loop, so its effects
 * need waitFor, while grace periods pass when a test calls vt.advance. The browserVideo flag has
 * to be on before start for the bridge to open, which SetUp arranges.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "BrowserPeers.h"
#include "app/Browser/BrowserNowPlaying.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "support/doubles/FakeWorkspace.h"
#include "platform/application/Application.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

namespace browser_now_playing_test {

using namespace tolvin;
using namespace browser_peers;
using Status = BrowserNowPlaying::Status;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string instead of an exception, so a missing
// manifest shows up as a failed comparison.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Holds one source and the surroundings it runs in. The members initialise in declaration order
// and several build on earlier ones: config, data and runtime need peers, and socketPath needs
// runtime, so moving them would use a path before it exists.
class BrowserSource : public ::testing::Test {
protected:
    // The skip leaves SetUp before the directories are made. googletest then passes over the test
    // body but still calls TearDown.
    void SetUp() override {
        if (!testsupport::onPath("socat")) GTEST_SKIP() << "socat is not installed";
        fs::create_directories(config);
        fs::create_directories(data / "applications");
        ::mkdir(runtime.c_str(), 0700);
        // The flag is on by default here; a test of the switched-off state turns it off again
        // before it makes its source.
        features->setEnabled(FeatureCatalog::browserVideo, true);
    }
    void TearDown() override {
        // The source is null when SetUp skipped or a test ended before makeSource, hence the
        // check. Stopping here closes the bridge while the members its callbacks use are still
        // alive.
        if (source) source->stop();
    }
    // The file holds just the group header, without a name or a program, so the tests rest on the
    // file's name alone to mark a browser as installed.
    void installDesktopFile(const std::string& name) { std::ofstream(data / "applications" / name) << "[Desktop Entry]\n"; }
    // Points each outside dependency at a member of the fixture. The two lambdas that capture this
    // read their members when called, so a test can change browserProgram or ownStatus after the
    // source is made.
    BrowserNowPlaying::Environment environment() {
        BrowserNowPlaying::Environment env;
        env.defaults = defaults;
        env.workspace = workspace;
        env.socketPath = [p = socketPath] { return std::optional(p); };
        env.bundleContents = std::optional(peers.contents());
        env.configHome = config;
        env.dataDirs = std::vector<fs::path>{data};
        // The host is started by this test, so its parent, the supposed browser, is the test
        // process itself. With browserProgram set, that pid appears to run the given program;
        // otherwise its program is unknown, as is that of any other pid.
        env.executableOf = [this](pid_t pid) -> std::optional<std::string> {
            if (pid == ::getpid() && browserProgram) return *browserProgram;
            return std::nullopt;
        };
        env.ownValidity = [this] { return ownStatus.load(); };
        return env;
    }
    // The counter is attached before the caller can start the source, so no change goes uncounted.
    // Sources made in the same test share the one counter.
    std::shared_ptr<BrowserNowPlaying> makeSource() {
        auto s = BrowserNowPlaying::make(features, environment());
        s->onChange = [this] { ++changes; };
        return s;
    }
    // The id must be one BrowserHomes knows, because the lookup's result is dereferenced
    // unchecked.
    fs::path manifest(const std::string& id) const { return BrowserHomes::homeWithID(id)->manifestURL(config); }
    // Keeps the main loop running until the predicate holds, which is what lets bridge events be
    // handled meanwhile. It returns false after 20 seconds, so callers assert on the result.
    bool waitFor(const std::function<bool()>& predicate) { return platform::RunLoop::main().runUntil(predicate, 20); }

    // Declared first so that it is in place before the source is made and is destroyed after it.
    platform::VirtualTime vt;
    SignedHost peers;
    fs::path config = peers.dir / "config";
    fs::path data = peers.dir / "data";
    fs::path runtime = peers.dir / "run";
    std::string socketPath = (runtime / "app.vantor.browser.sock").string();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::optional<std::string> browserProgram;
    // Atomic so that the validity check may read it from another thread while a test changes it.
    // Zero is the starting status, and ASecondCopyAndAChangedBundle sets another.
    std::atomic<std::int32_t> ownStatus{0};
    std::shared_ptr<BrowserNowPlaying> source;
    int changes = 0;
};

TEST_F(BrowserSource, SwitchedOffOpensNothing) {
    features->setEnabled(FeatureCatalog::browserVideo, false);
    source = makeSource();
    source->start();
    EXPECT_EQ(source->status().get(), Status::off());
    EXPECT_FALSE(source->hasBridge());
    EXPECT_FALSE(source->hasQuitObserver());
    EXPECT_FALSE(fs::exists(socketPath));
    // The source is still the current one although it opened nothing, so code that asks for it can
    // find it and switch it on.
    EXPECT_EQ(BrowserNowPlaying::current(), source);
}

TEST_F(BrowserSource, FirstLaunchWritesTheInstalledBrowsersManifests) {
    installDesktopFile("google-chrome.desktop");
    installDesktopFile("brave-browser.desktop");
    source = makeSource();
    source->start();
    source->start();  // a second start opens nothing twice
    EXPECT_TRUE(source->hasBridge());
    EXPECT_TRUE(source->hasQuitObserver());
    std::vector<std::string> ids;
    for (const auto& h : source->installedHomes().get()) ids.push_back(h.id);
    // This order is not alphabetical, as brave would then come first, so sorting the homes would
    // fail here.
    EXPECT_EQ(ids, (std::vector<std::string>{"chrome", "brave"}));
    for (const char* id : {"chrome", "brave"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(source->manifestHealth().get().at(id), HostManifestHealth::current());
        // The expected text comes from the same generator with the host's path and the one
        // extension id, so the file must match it byte for byte.
        const auto expected = BrowserBridgeTrust::chromeHostManifest(peers.host().string(),
                                                                     {std::string(BrowserBridgeTrust::chromeExtensionID)});
        EXPECT_EQ(readText(manifest(id)), std::string(expected.begin(), expected.end()));
    }
    EXPECT_FALSE(fs::exists(manifest("edge")));  // not installed
    // Waiting means that a manifest is current but no host has connected yet.
    EXPECT_EQ(source->status().get(), Status::waiting());
    EXPECT_EQ(source->setupFailure().get(), std::nullopt);

    // The termination notice removes the socket file at once.
    platform::NotificationCenter::defaultCenter().post(platform::Application::willTerminateNotification);
    // The run loop does not turn between the post and this check, so the removal has to happen
    // inside the notification's handler.
    EXPECT_FALSE(fs::exists(socketPath));
}

TEST_F(BrowserSource, DeclineRepairAndFailures) {
    installDesktopFile("google-chrome.desktop");
    installDesktopFile("brave-browser.desktop");
    source = makeSource();
    const auto& chrome = *BrowserHomes::homeWithID("chrome");
    const auto& brave = *BrowserHomes::homeWithID("brave");

    // Declined browsers are stored sorted and left alone at launch.
    source->unregisterHost(brave);
    // Arc has no desktop file here, so a browser can be declined without being installed.
    // Declining it after Brave is what makes the sorted order below visible.
    source->unregisterHost(*BrowserHomes::homeWithID("arc"));
    EXPECT_EQ(defaults->stringArray(BrowserNowPlaying::declinedKey), (std::vector<std::string>{"arc", "brave"}));
    source->start();
    EXPECT_TRUE(fs::exists(manifest("chrome")));
    EXPECT_FALSE(fs::exists(manifest("brave")));
    // Chrome is already current and Brave is declined, so neither is due to be written.
    EXPECT_EQ(source->plannedWrites(), std::vector<BrowserHome>{});
    // An explicit set-up overrides an earlier refusal, but just for installed browsers: Brave
    // leaves the declined list and Arc stays on it.
    source->setUpBrowsers();
    EXPECT_TRUE(fs::exists(manifest("brave")));
    EXPECT_EQ(defaults->stringArray(BrowserNowPlaying::declinedKey), (std::vector<std::string>{"arc"}));

    // A manifest that went wrong is repaired by the next launch; set-up rewrites even a current one.
    std::ofstream(manifest("chrome")) << R"({"name":"app.vantor.browser","type":"stdio"})";
    // Refreshing reads the health again but repairs nothing, so Chrome is still among the planned
    // writes afterwards.
    source->refreshHomes();
    EXPECT_EQ(source->manifestHealth().get().at("chrome"), HostManifestHealth::stale("extension not allowed"));
    EXPECT_EQ(source->plannedWrites(), std::vector<BrowserHome>{chrome});
    // The stop is needed because start on a running source does not open things again, and the
    // repair belongs to a fresh start.
    source->stop();
    source->start();
    EXPECT_EQ(source->manifestHealth().get().at("chrome"), HostManifestHealth::current());
    const auto before = fs::last_write_time(manifest("brave"));
    // Set back an hour so that a rewrite gives a clearly later time; without this, a write within
    // the same clock tick could look like none.
    fs::last_write_time(manifest("brave"), before - std::chrono::hours(1));
    source->setUpHost(brave);
    EXPECT_GT(fs::last_write_time(manifest("brave")), before - std::chrono::hours(1));

    // Writes fail where NativeMessagingHosts is a file (as it would even for root).
    for (const char* id : {"chrome", "brave"}) {
        fs::remove_all(manifest(id).parent_path());
        std::ofstream(manifest(id).parent_path()) << "in the way";
    }
    source->setUpBrowsers();
    // Both failures are gathered into one message, by display name and in the homes' order. With
    // no current manifest left, the status falls to notInstalled.
    EXPECT_EQ(source->setupFailure().get(), "Could not set up Google Chrome, Brave.");
    EXPECT_EQ(source->status().get(), Status::notInstalled());
    // A set-up that succeeds clears the earlier message, even though that message was about other
    // browsers.
    source->setUpHost(*BrowserHomes::homeWithID("edge"));  // nothing in the way there
    EXPECT_EQ(source->setupFailure().get(), std::nullopt);
    // Takes away the blocking file for Chrome alone, so the set-up below can make the directory
    // again.
    fs::remove(manifest("chrome").parent_path());
    source->setUpHost(chrome);
    EXPECT_EQ(source->setupFailure().get(), std::nullopt);
    EXPECT_EQ(source->manifestHealth().get().at("chrome"), HostManifestHealth::current());
}

TEST_F(BrowserSource, UnreadableManifestsAreMissing) {
    installDesktopFile("chromium.desktop");
    source = makeSource();
    // The source is not started in this test, so nothing else has made this directory. The health
    // check works without a start.
    fs::create_directories(manifest("chromium").parent_path());
    ASSERT_EQ(::mkfifo(manifest("chromium").c_str(), 0600), 0);  // would block a plain read forever
    EXPECT_EQ(source->health(*BrowserHomes::homeWithID("chromium")), HostManifestHealth::missing());
    fs::remove(manifest("chromium"));
    // One byte more than 1 MiB: 1,048,576 + 1 = 1,048,577 bytes, which is enough for the file to
    // count as missing.
    std::ofstream(manifest("chromium")) << std::string((1 << 20) + 1, ' ');
    EXPECT_EQ(source->health(*BrowserHomes::homeWithID("chromium")), HostManifestHealth::missing());
    fs::remove(manifest("chromium"));
    fs::create_directory(manifest("chromium"));
    EXPECT_EQ(source->health(*BrowserHomes::homeWithID("chromium")), HostManifestHealth::missing());
}

TEST_F(BrowserSource, WithoutAHostProgram) {
    installDesktopFile("google-chrome.desktop");
    auto env = environment();
    // Nothing is created at this path, so no host program is found there.
    env.bundleContents = std::optional<fs::path>(peers.dir / "Copy.app/Contents");
    source = BrowserNowPlaying::make(features, env);
    source->start();
    EXPECT_EQ(source->hostURL(), std::nullopt);
    EXPECT_FALSE(fs::exists(manifest("chrome")));  // launch-time repair stays silent
    EXPECT_EQ(source->setupFailure().get(), std::nullopt);
    EXPECT_EQ(source->status().get(), Status::notInstalled());
    // The same lack that start passed over in silence is reported here, because the user asked for
    // the set-up.
    source->setUpBrowsers();
    EXPECT_EQ(source->setupFailure().get(), "This copy of Vantor has no browser helper. Use the installed Vantor app.");
    // Every peer is refused, the genuine host included.
    auto host = peers.connect(socketPath);
    // The socket is open even without a host program, so the peer does connect and its refusal is
    // recorded.
    ASSERT_TRUE(waitFor([&] { return source->lastRefusal().get().has_value(); }));
    EXPECT_EQ(*source->lastRefusal().get(), "peer " + std::to_string(host->pid()) + " is not the Vantor browser host");
    EXPECT_TRUE(source->connections().get().empty());
}

TEST_F(BrowserSource, TabsBecomeTheSnapshotAndCommandsGoBack) {
    installDesktopFile("chromium.desktop");
    // Set before the host connects, because the connection's bundle id is worked out from the
    // program of the host's parent process.
    browserProgram = "/usr/lib/chromium/chromium";
    // The browser has to be running in the fake workspace for the focus step further down to have
    // something to raise.
    workspace->launch("org.chromium.Chromium");
    source = makeSource();
    source->start();
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(waitFor([&] { return !source->connections().get().empty(); }));
    const long id = source->connections().get().begin()->first;
    EXPECT_EQ(source->connections().get().begin()->second.browserBundleID, "org.chromium.Chromium");
    EXPECT_EQ(source->status().get(), Status::connected({"Chromium"}));

    ASSERT_TRUE(host->write(frame(hello("Chromium 120")) + frame(state("7", true, "Blue (Official Video)", 40, 180))));
    ASSERT_TRUE(waitFor([&] { return source->snapshot().has_value(); }));
    // Two frames arrived but there was one change: the hello names the connection and leaves the
    // snapshot alone.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(source->hasExpiryTimer());
    const auto shown = *source->snapshot();
    // The "(Official Video)" suffix is stripped from the title, and the track id is built from the
    // cleaned title after the connection and tab ids.
    EXPECT_EQ(shown.track->title, "Blue");
    EXPECT_EQ(shown.track->id, "browser:" + std::to_string(id) + "/7:Blue");
    EXPECT_EQ(shown.sourceBundleID, "org.chromium.Chromium");
    EXPECT_EQ(shown.state, PlaybackState::playing);

    // Play or pause 3 s after the report at 40 s: 43 s and paused at once, "toggle" to the tab.
    vt.advance(3);
    source->send(PlayerCommand::playPause(), shown);
    // The change is counted before the host has answered: send updates the shown tab itself, at 40
    // + 3 = 43 s, and does not wait for a new report.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(source->snapshot()->state, PlaybackState::paused);
    EXPECT_DOUBLE_EQ(source->snapshot()->position, 43);
    EXPECT_EQ(readFrame(*host), R"({"action":"toggle","tab":"7","type":"command","v":1})");
    // On the paused tab the position stays and it plays again.
    vt.advance(2);
    // Sends the snapshot as it stands now, since the earlier copy in shown still says playing at
    // 40 s.
    source->send(PlayerCommand::playPause(), *source->snapshot());
    EXPECT_EQ(source->snapshot()->state, PlaybackState::playing);
    EXPECT_DOUBLE_EQ(source->snapshot()->position, 43);
    EXPECT_EQ(readFrame(*host), R"({"action":"toggle","tab":"7","type":"command","v":1})");

    // Focus: the command, and the browser's process raised.
    source->focus(*source->snapshot());
    EXPECT_EQ(readFrame(*host), R"({"action":"focus","tab":"7","type":"command","v":1})");
    EXPECT_EQ(workspace->activations(), (std::vector<std::string>{"org.chromium.Chromium"}));

    // Commands and focus do nothing while the feature is off.
    features->setEnabled(FeatureCatalog::browserVideo, false);
    // The flag was switched in the registry and not through source->setEnabled. The snapshot and
    // the connection are therefore still there for the next lines to use.
    const auto changesBefore = changes;
    source->send(PlayerCommand::playPause(), *source->snapshot());
    source->focus(*source->snapshot());
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(workspace->activations().size(), 1u);
    features->setEnabled(FeatureCatalog::browserVideo, true);

    // The tab goes: the snapshot clears and the timer stops.
    ASSERT_TRUE(host->write(frame(gone("7"))));
    ASSERT_TRUE(waitFor([&] { return !source->snapshot().has_value(); }));
    EXPECT_FALSE(source->hasExpiryTimer());

    // The host ends: back to waiting (the manifest is current).
    host->closeInput();
    ASSERT_TRUE(waitFor([&] { return source->connections().get().empty(); }));
    EXPECT_EQ(source->status().get(), Status::waiting());
}

TEST_F(BrowserSource, HelloNamesTheConnection) {
    source = makeSource();
    source->start();
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(waitFor([&] { return !source->connections().get().empty(); }));
    // The browser's process is kept, though it is no browser we know.
    EXPECT_EQ(source->connections().get().begin()->second, (BrowserNowPlaying::Connection{std::nullopt, std::nullopt, ::getpid()}));
    // With neither a known bundle id nor an agent name, the connection falls back to the plain
    // name "Browser".
    EXPECT_EQ(source->status().get(), Status::connected({"Browser"}));
    ASSERT_TRUE(host->write(frame(state("1", true)) + frame(hello("Thorium"))));
    ASSERT_TRUE(waitFor([&] { return source->status().get() == Status::connected({"Thorium"}); }));
    // The state frame was sent ahead of the hello, so once the new name shows, the tab is already
    // in the list.
    const auto tabs = source->tabs().entries();
    const int before = changes;
    ASSERT_TRUE(host->write(frame(hello(""))));  // an empty agent clears the earlier one
    ASSERT_TRUE(waitFor([&] { return source->status().get() == Status::connected({"Browser"}); }));
    EXPECT_EQ(source->tabs().entries(), tabs);
    EXPECT_EQ(changes, before);  // the shown tab did not change
    // A second host of the same browser: the name once.
    auto other = peers.connect(socketPath);
    ASSERT_TRUE(waitFor([&] { return source->connections().get().size() == 2; }));
    // There are two connections, both called "Browser", and the status merges equal names.
    EXPECT_EQ(source->status().get(), Status::connected({"Browser"}));
}

TEST_F(BrowserSource, SkipsAndSeeks) {
    // Skips move 15 s and stay within the track: 100 + 15 = 115 is cut to 110, and 10 - 15 = -5
    // becomes 0. A duration of 0 sets no upper bound, so 115 stands. While playing, the age counts
    // first: 20 + 4 + 15 = 39.
    struct Case { const char* what; PlayerCommand command; double position, duration; bool playing; double age; double expected; };
    const Case cases[] = {
        {"next near the end", PlayerCommand::nextTrack(), 100, 110, false, 0, 110},
        {"previous near the start", PlayerCommand::previousTrack(), 10, 110, false, 0, 0},
        {"next on a live stream", PlayerCommand::nextTrack(), 100, 0, false, 0, 115},
        {"next while playing 4 s on", PlayerCommand::nextTrack(), 20, 300, true, 4, 39},
        {"seek past the end is not clamped here", PlayerCommand::seek(200), 10, 180, false, 0, 200},
    };
    source = makeSource();
    source->start();
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(waitFor([&] { return !source->connections().get().empty(); }));
    int tab = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A tab and title of its own for each case, so the wait below cannot be met by what an
        // earlier case left.
        const auto t = std::to_string(tab++);
        // Played once so that a paused report stays current. A playing case sends one report: a
        // second, read after the wait below, would restart the clock the case then advances.
        std::string reports = frame(state(t, true, "Song " + t, c.position, c.duration));
        if (!c.playing) reports += frame(state(t, false, "Song " + t, c.position, c.duration));
        ASSERT_TRUE(host->write(reports));
        // The state is checked as well as the title, because in a paused case the playing report
        // comes first and carries the same title.
        ASSERT_TRUE(waitFor([&] { return source->snapshot() && source->snapshot()->track->title == "Song " + t && source->snapshot()->state == (c.playing ? PlaybackState::playing : PlaybackState::paused); }));
        vt.advance(c.age);
        source->send(c.command, *source->snapshot());
        EXPECT_DOUBLE_EQ(source->snapshot()->position, c.expected);
        // Takes the command off the pipe, so that the next case reads its own and not this one.
        ASSERT_TRUE(readFrame(*host));
        ASSERT_TRUE(host->write(frame(gone(t))));
        // Waits until the tab is gone, so that the next case starts with no other tab competing
        // for the snapshot.
        ASSERT_TRUE(waitFor([&] { return !source->snapshot(); }));
    }
}

TEST_F(BrowserSource, TabsExpireOnTheVirtualClock) {
    source = makeSource();
    source->start();
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(host->write(frame(state("1", true))));
    ASSERT_TRUE(waitFor([&] { return source->snapshot().has_value(); }));
    ASSERT_TRUE(host->write(frame(state("1", false))));
    // Once this holds, the paused report has been handled, so the counter read next leaves out the
    // pause and the grace period can be measured from here.
    ASSERT_TRUE(waitFor([&] { return source->snapshot()->state == PlaybackState::paused; }));
    const int before = changes;
    vt.advance(14);  // within the paused grace
    EXPECT_TRUE(source->snapshot().has_value());
    vt.advance(6);   // the timer at 15 or 20 s finds it gone
    EXPECT_FALSE(source->snapshot().has_value());
    EXPECT_EQ(changes, before + 1);
    EXPECT_FALSE(source->hasExpiryTimer());
}

TEST_F(BrowserSource, SwitchingOffAndOn) {
    source = makeSource();
    source->start();
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(host->write(frame(state("1", true))));
    ASSERT_TRUE(waitFor([&] { return source->snapshot().has_value(); }));
    const int before = changes;
    source->setEnabled(false);
    // Switching off acts within the call, with no turn of the run loop. Losing the snapshot counts
    // as one change.
    EXPECT_EQ(changes, before + 1);
    EXPECT_FALSE(source->snapshot().has_value());
    EXPECT_TRUE(source->connections().get().empty());
    EXPECT_FALSE(source->hasExpiryTimer());
    EXPECT_FALSE(source->isEnabled().get());
    EXPECT_EQ(source->status().get(), Status::off());
    EXPECT_FALSE(fs::exists(socketPath));
    // Switching on opens the bridge and the socket again without another call to start.
    source->setEnabled(true);
    EXPECT_TRUE(source->hasBridge());
    EXPECT_TRUE(fs::exists(socketPath));
}

TEST_F(BrowserSource, ASecondCopyAndAChangedBundle) {
    source = makeSource();
    source->start();
    // Built from the same environment, so it wants the same socket path. The conflict ends up in
    // its status and is not thrown at the caller.
    auto second = makeSource();
    second->start();
    const auto inUse = Status::unavailable("Another copy of Vantor holds the browser connection");
    EXPECT_EQ(second->status().get(), inUse);
    EXPECT_FALSE(second->hasBridge());
    // A refresh works the status out again, and the conflict has to survive that.
    second->refreshHomes();
    EXPECT_EQ(second->status().get(), inUse);

    // The bundle changes on disk while a host is connected: shown once the host goes.
    auto host = peers.connect(socketPath);
    ASSERT_TRUE(waitFor([&] { return !source->connections().get().empty(); }));
    EXPECT_EQ(source->status().get(), Status::connected({"Browser"}));
    ownStatus = platform::codesign::status::staticCodeChanged;
    source->refreshHomes();
    // The changed status is not expected as soon as refreshHomes returns, so the test waits for
    // it.
    ASSERT_TRUE(waitFor([&] { return source->bundleChanged().get(); }));
    // A live connection takes precedence over the changed bundle, so the warning stays hidden
    // until the host leaves.
    EXPECT_EQ(source->status().get(), Status::connected({"Browser"}));
    host->closeInput();
    ASSERT_TRUE(waitFor([&] { return source->connections().get().empty(); }));
    EXPECT_EQ(source->status().get(), Status::unavailable("Vantor changed on disk since it opened. Quit and reopen Vantor."));
}

}  // namespace browser_now_playing_test
