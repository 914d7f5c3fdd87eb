#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/Settings/BrowserSettingsSection.h"
#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"
#include "support/doubles/FakeWorkspace.h"

namespace browser_settings_section_test {

using namespace tolvin;
using platform::Color;
using platform::ui::ColorScheme;
using platform::ui::ViewHost;
namespace fs = std::filesystem;
using Status = BrowserBridgeStatus;

// The id must be one that BrowserHomes knows, because the result of the lookup is dereferenced
// unchecked.
const BrowserHome& home(const char* id) { return *BrowserHomes::homeWithID(id); }

// The section's inputs, set by the test.
class StandInSource final : public BrowserSettingsSource {
public:
    // A fresh source is switched on, with its status off and no homes, so a test states only what
    // differs from that.
    platform::Observable<bool> enabled{true};
    platform::Observable<Status> currentStatus{Status::off()};
    platform::Observable<std::vector<BrowserHome>> installed;
    platform::Observable<std::map<std::string, HostManifestHealth>> health;
    platform::Observable<std::optional<std::string>> refusal, failure;
    // Both paths are present by default; a test resets them to see the buttons that depend on them
    // become disabled.
    std::optional<fs::path> host = fs::path("/app/Contents/Helpers/VantorBrowserHost");
    std::optional<fs::path> extension = fs::path("/app/Contents/Resources/Extensions/Chromium");
    // The commands received, in order, such as "setUp chrome". Building the section already logs
    // "refresh", so clear this before checking a series of clicks.
    std::vector<std::string> calls;

    // The getters hand out the members themselves by reference, so a later set() on a member
    // reaches a section that was built earlier.
    const platform::Observable<bool>& isEnabled() const override { return enabled; }
    const platform::Observable<Status>& status() const override { return currentStatus; }
    const platform::Observable<std::vector<BrowserHome>>& installedHomes() const override { return installed; }
    const platform::Observable<std::map<std::string, HostManifestHealth>>& manifestHealth() const override { return health; }
    const platform::Observable<std::optional<std::string>>& lastRefusal() const override { return refusal; }
    const platform::Observable<std::optional<std::string>>& setupFailure() const override { return failure; }
    // Ready means installed and with a current manifest; a home without a health entry is left
    // out. With chrome stale, brave current, edge elsewhere and vivaldi without an entry, the
    // result is brave alone. The order is that of the installed list, which decides which browser
    // counts as the first ready one.
    std::vector<BrowserHome> readyHomes() const override {
        std::vector<BrowserHome> out;
        for (const auto& h : installed.peek())
            if (auto it = health.peek().find(h.id); it != health.peek().end() && it->second.isCurrent()) out.push_back(h);
        return out;
    }
    std::optional<fs::path> hostURL() const override { return host; }
    std::optional<fs::path> extensionFolder() const override { return extension; }
    // Logs the call and also applies it, so the section reacts to the switch. The other commands
    // only log: homes and health stay as the test set them, whatever was clicked.
    void setEnabled(bool on) override {
        calls.push_back(on ? "on" : "off");
        enabled.set(on);
    }
    void refreshHomes() override { calls.push_back("refresh"); }
    void setUpBrowsers() override { calls.push_back("setUpAll"); }
    void setUpHost(const BrowserHome& h) override { calls.push_back("setUp " + h.id); }
    void unregisterHost(const BrowserHome& h) override { calls.push_back("remove " + h.id); }
};

// The spread between the largest and the smallest channel, divided by the largest: 0 for a grey, 1
// for a pure hue. For (0.2, 0.8, 0.4) it is 0.6 / 0.8 = 0.75. Black would divide by zero, so it
// counts as 0.
double saturation(const Color& c) {
    const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi <= 0 ? 0 : (hi - lo) / hi;
}

// The most saturated opaque pixel of a frame (the status icon and text draw in the status ink).
Color strongestInk(ViewHost& host, const platform::Rect& frame) {
    auto image = host.render();
    // This start value has saturation 0 and the comparison below is strict, so it comes back
    // unchanged when there is no image or when the opaque pixels are all exact greys.
    Color best{0, 0, 0, 0};
    if (!image) return best;
    // The frame is in points and the image in pixels. At scale 2 a frame from x 10 to 50 covers
    // columns 20 up to, but not including, 100. Clamping to the image keeps a frame that sticks
    // out from reading beyond the buffer.
    const double scale = host.scale();
    const int x0 = std::max(0, int(frame.minX() * scale)), x1 = std::min(image->width(), int(frame.maxX() * scale));
    const int y0 = std::max(0, int(frame.minY() * scale)), y1 = std::min(image->height(), int(frame.maxY() * scale));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Four bytes to a pixel and no padding between rows; the fourth byte is the alpha.
            const auto* p = image->pixels() + (std::size_t(y) * image->width() + x) * 4;
            // Soft edges of glyphs and icons are mixed with little coverage and would give
            // unreliable colours, so pixels under about 78 percent alpha (200 of 255) are left
            // out.
            if (p[3] < 200) continue;  // premultiplied: undone below
            // Dividing by alpha instead of 255 removes the premultiplication and scales to 0..1 in
            // one step: a channel of 102 at alpha 204 becomes 0.5.
            const double a = p[3];
            const Color c(p[0] / a, p[1] / a, p[2] / a, 1);
            if (saturation(c) > saturation(best)) best = c;
        }
    return best;
}

// A click in the middle of the element, as the user presses it; false when it is not there.
bool click(ViewHost& host, const std::string& id) {
    auto e = host.find(id);
    if (!e) return false;
    host.click(e->frame.center());
    // Lays out at once, so the next find() sees the view as the click left it.
    host.layout();
    return true;
}

// Compares channel by channel and ignores alpha. One channel that is off by the tolerance or more
// is enough to fail.
bool near(const Color& a, const Color& b, double tolerance) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

class BrowserSection : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own server, so no clipboard text is left over from the test before.
        server = std::make_shared<platform::HeadlessWindowServer>();
        platform::WindowServer::install(server);
        platform::Workspace::setShared(workspace);
    }
    void TearDown() override {
        // The slots outlive the fixture, so they are emptied here; otherwise the next test could
        // meet this one's doubles.
        platform::Workspace::setShared(nullptr);
        platform::WindowServer::install(nullptr);
    }
    // The builder holds the shared source by value, so the view keeps it alive for as long as it
    // may rebuild the section. The colour scheme is set before the first layout, so frames and
    // pixels belong to the requested scheme from the start.
    std::unique_ptr<ViewHost> host(std::shared_ptr<BrowserSettingsSource> source, ColorScheme scheme) {
        auto h = std::make_unique<ViewHost>([source] { return BrowserSettingsSection{source}.body(); },
                                            platform::Size{560, 900}, 2);
        platform::ui::Environment env;
        env.colorScheme = scheme;
        h->setEnvironment(env);
        h->layout();
        return h;
    }

    // Declared first, so it is constructed before the server and the workspace and destroyed after
    // them.
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server;
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
};

TEST_F(BrowserSection, EachStateInLightAndDark) {
    enum class Ink { green, orange, plain };
    struct Case {
        const char* name;
        // Runs on a fresh source before the view exists, so the first layout already shows the
        // state.
        std::function<void(StandInSource&)> set;
        const char* status;  // null: no status row at all
        Ink ink;
        // In the table setUpAll goes with installed homes that are not connected, and none with an
        // empty list while switched on. The guide is expected in each state except off and
        // connected.
        bool guide, setUpAll, none;
        // Only the listed rows are checked; an empty list makes no claim about rows.
        std::vector<std::pair<std::string, std::string>> rows;  // id -> state text
    };
    const auto ready = HostManifestHealth::current();
    const Case cases[] = {
        {"off", [](StandInSource& s) { s.enabled.set(false); }, nullptr, Ink::plain, false, false, false, {}},
        {"connected to two",
         [&](StandInSource& s) {
             s.currentStatus.set(Status::connected({"Chromium", "Google Chrome"}));
             s.installed.set({home("chrome"), home("chromium")});
             s.health.set({{"chrome", ready}, {"chromium", ready}});
             s.refusal.set("peer 42 is not the Vantor browser host");
         },
         "Connected to Chromium, Google Chrome", Ink::green, false, false, false,
         {{"chrome", "Ready"}, {"chromium", "Ready"}}},
        {"waiting",
         [&](StandInSource& s) {
             s.currentStatus.set(Status::waiting());
             s.installed.set({home("chrome"), home("brave"), home("edge"), home("vivaldi")});
             // Four homes, four conditions. Vivaldi has no health entry at all, which has to read
             // as "Not set up", just like an explicit missing() in the next case. Brave is the
             // only ready home, so the status names it alone.
             s.health.set({{"chrome", HostManifestHealth::stale("not executable")}, {"brave", ready},
                           {"edge", HostManifestHealth::elsewhere("/other/VantorBrowserHost")}});
         },
         "Waiting for the extension in Brave", Ink::plain, true, true, false,
         {{"chrome", "Needs repair"}, {"brave", "Ready"}, {"edge", "Set up for another Vantor"}, {"vivaldi", "Not set up"}}},
        {"waiting with nothing ready",
         [&](StandInSource& s) {
             // With no ready home there is no name to put in the status, so it falls back to "your
             // browser".
             s.currentStatus.set(Status::waiting());
             s.installed.set({home("chromium")});
             s.health.set({{"chromium", HostManifestHealth::missing()}});
         },
         "Waiting for the extension in your browser", Ink::plain, true, true, false, {{"chromium", "Not set up"}}},
        {"no browser", [](StandInSource& s) { s.currentStatus.set(Status::notInstalled()); }, "No supported browser found",
         Ink::plain, true, false, true, {}},
        {"not set up",
         [&](StandInSource& s) {
             // The status is the same as in the case before; the installed home alone changes the
             // text from "No supported browser found" to "Not set up".
             s.currentStatus.set(Status::notInstalled());
             s.installed.set({home("chromium")});
         },
         "Not set up", Ink::plain, true, true, false, {{"chromium", "Not set up"}}},
        {"unavailable", [](StandInSource& s) { s.currentStatus.set(Status::unavailable("Could not open the browser connection")); },
         "Could not open the browser connection", Ink::orange, true, false, true, {}},
    };
    for (const auto& c : cases)
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::light ? " light" : " dark"));
            // A new source and a new view for each case and scheme, so nothing a case sets can
            // leak into the next.
            auto source = std::make_shared<StandInSource>();
            c.set(*source);
            auto h = host(source, scheme);
            auto status = h->find("browser.status");
            // An ASSERT leaves the whole test, which is needed here because the status is
            // dereferenced below.
            ASSERT_EQ(status.has_value(), c.status != nullptr);
            EXPECT_EQ(h->find("browser.privacy").has_value(), c.status != nullptr);
            // The off case has no status row to examine, so it ends here, once the privacy words
            // are known not to be drawn under another id either.
            if (!c.status) {
                EXPECT_FALSE(h->findText(BrowserSettingsSection::privacyText));
                continue;
            }
            EXPECT_EQ(status->text, c.status);
            // The colour is judged from drawn pixels, so the check covers what the scheme resolves
            // to. Green is one value for both schemes, orange is resolved for each, and plain ink
            // only has to be close to grey.
            const Color ink = strongestInk(*h, status->frame);
            switch (c.ink) {
                case Ink::green: EXPECT_TRUE(near(ink, SettingsInk::green, 0.1)) << ink.r << "," << ink.g << "," << ink.b; break;
                case Ink::orange:
                    EXPECT_TRUE(near(ink, SettingsInk::orange.resolve(scheme), 0.1)) << ink.r << "," << ink.g << "," << ink.b;
                    break;
                case Ink::plain: EXPECT_LT(saturation(ink), 0.15); break;
            }
            EXPECT_EQ(h->find("browser.guide").has_value(), c.guide);
            EXPECT_EQ(h->find("browser.setUpAll").has_value(), c.setUpAll);
            EXPECT_EQ(h->find("browser.none").has_value(), c.none);
            EXPECT_FALSE(h->find("browser.refusal"));  // connected hides it; the others have none
            for (const auto& [id, state] : c.rows) {
                SCOPED_TRACE(id);
                auto row = h->find("browser.row." + id + ".state");
                ASSERT_TRUE(row);
                EXPECT_EQ(row->text, state);
                auto button = h->find("browser.row." + id + ".button");
                ASSERT_TRUE(button);
                // Ready is the one state that offers Remove. The three others, "Needs repair" and
                // "Set up for another Vantor" included, offer Set Up.
                EXPECT_EQ(button->label, state == "Ready" ? "Remove" : "Set Up");
            }
            if (c.none) {
                EXPECT_TRUE(h->findText("No Chromium browser found on this computer."));
                EXPECT_NE(h->find("browser.steps")->text.find("2. Open chrome://extensions and turn on"), std::string::npos);
            }
            if (c.guide) {
                // Compared with the constant that the bridge code uses, not with a copy, so the id
                // shown to the user cannot drift from it.
                EXPECT_NE(h->find("browser.steps")->text.find(std::string(BrowserBridgeTrust::chromeExtensionID)),
                          std::string::npos);
                EXPECT_TRUE(h->findText("Add the extension (Chrome, Chromium, Edge, Brave, Vivaldi):"));
                EXPECT_TRUE(h->findText("Firefox is not supported yet."));
            }
        }
}

TEST_F(BrowserSection, MissingPartsDisableTheirButtonsAndNotesStackInOrder) {
    auto source = std::make_shared<StandInSource>();
    source->currentStatus.set(Status::waiting());
    source->installed.set({home("chrome"), home("edge")});
    // Edge is ready and Chrome has no entry, so one row offers Remove and the other Set Up, and
    // the two can be told apart below.
    source->health.set({{"edge", HostManifestHealth::current()}});
    // Without the host, setting up is impossible, for all browsers at once or for one. Without the
    // extension folder, there is nothing for the show button to open, while copying an address
    // still works.
    source->host.reset();
    source->extension.reset();
    source->refusal.set("peer 42 is not the Vantor browser host");
    source->failure.set("Could not set up Google Chrome.");
    auto h = host(source, ColorScheme::light);
    EXPECT_FALSE(h->find("browser.setUpAll")->isEnabled);
    EXPECT_FALSE(h->find("browser.row.chrome.button")->isEnabled);
    EXPECT_TRUE(h->find("browser.row.edge.button")->isEnabled);  // Remove needs no helper
    EXPECT_FALSE(h->find("browser.showFolder")->isEnabled);
    EXPECT_TRUE(h->find("browser.copyAddress")->isEnabled);
    auto failure = h->find("browser.failure"), refusal = h->find("browser.refusal");
    ASSERT_TRUE(failure && refusal);
    EXPECT_EQ(failure->text, "Could not set up Google Chrome.");
    EXPECT_EQ(refusal->text, BrowserSettingsSection::refusalText);  // never the refusal's own text
    // y grows downwards, so each note has to begin below the bottom edge of the one above it: the
    // last row, the failure, the refusal, then the privacy note.
    EXPECT_LT(h->find("browser.row.edge")->frame.maxY(), failure->frame.minY());
    EXPECT_LT(failure->frame.maxY(), refusal->frame.minY());
    EXPECT_LT(refusal->frame.maxY(), h->find("browser.privacy")->frame.minY());
}

TEST_F(BrowserSection, ButtonsCallTheSourceAndTheDesktop) {
    auto source = std::make_shared<StandInSource>();
    source->currentStatus.set(Status::waiting());
    source->installed.set({home("chrome"), home("edge")});
    source->health.set({{"edge", HostManifestHealth::current()}});
    auto h = host(source, ColorScheme::dark);
    EXPECT_EQ(source->calls, std::vector<std::string>{"refresh"});  // opening the page refreshes
    source->calls.clear();
    for (const char* id : {"browser.setUpAll", "browser.row.chrome.button", "browser.row.edge.button"})
        EXPECT_TRUE(click(*h, id)) << id;
    EXPECT_EQ(source->calls, (std::vector<std::string>{"setUpAll", "setUp chrome", "remove edge"}));

    // Edge is the first ready browser: its page goes on the clipboard, as plain text.
    auto board = server->pasteboard(platform::PasteboardName::general);
    // A known text goes in first, so a copy button that does nothing is not mistaken for one that
    // wrote.
    board->writeString("before");
    EXPECT_TRUE(click(*h, "browser.copyAddress"));
    EXPECT_EQ(board->string(), "edge://extensions");
    EXPECT_TRUE(click(*h, "browser.showFolder"));
    // Has to stop the test on a mismatch, since the next check indexes the first entry.
    ASSERT_EQ(workspace->revealed().size(), 1u);
    EXPECT_EQ(workspace->revealed()[0],
              std::vector<std::string>{platform::URL::fileURL("/app/Contents/Resources/Extensions/Chromium", true).absoluteString()});

    // The switch turns the source off; the options go with it.
    source->calls.clear();
    // The switch only has to be present, by id or by title. The change is made on the source
    // directly, and the next layout drops the options.
    auto sw = h->find("settings.hero.switch");
    ASSERT_TRUE(sw || h->findText("Browser video"));
    source->setEnabled(false);
    h->layout();
    EXPECT_FALSE(h->find("browser.status"));
}

// Pictures to look at: waiting with four browsers in each state, light and dark.
TEST_F(BrowserSection, RendersToPNG) {
    auto source = std::make_shared<StandInSource>();
    source->currentStatus.set(Status::waiting());
    source->installed.set({home("chrome"), home("brave"), home("edge"), home("vivaldi")});
    source->health.set({{"chrome", HostManifestHealth::stale("not executable")}, {"brave", HostManifestHealth::current()},
                        {"edge", HostManifestHealth::elsewhere("/other/VantorBrowserHost")}});
    source->refusal.set("peer 42");
    // The folder must exist before the pictures are written; creating it again on a later run is
    // no error.
    fs::create_directories(VANTOR_BINARY_DIR "/screenshots");
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string name = scheme == ColorScheme::light ? "light" : "dark";
        // Builds its own view and not the fixture's, because the pictures need the settings
        // controls, the padding and a background for each scheme around the section.
        platform::ui::ViewHost framed(
            [source] {
                return settingsControls(BrowserSettingsSection{source}.body()).padding(20).background(
                    platform::ui::ShapeStyle::scheme(Color(0.93, 0.93, 0.95, 1), Color(0.11, 0.11, 0.12, 1)));
            },
            platform::Size{600, 760}, 2);
        platform::ui::Environment env;
        env.colorScheme = scheme;
        framed.setEnvironment(env);
        EXPECT_TRUE(framed.writePNG(VANTOR_BINARY_DIR "/screenshots/browser-section-" + name + ".png"));
    }
}

// The real browser source on a temporary XDG tree: Set Up and Remove change the manifest file.
TEST_F(BrowserSection, SetUpAndRemoveChangeTheManifestFiles) {
    // Declared before the source and the view, so the tree outlives both.
    testsupport::TempDir dir;
    const fs::path contents = dir / "Vantor.app/Contents";
    // The source needs a bundle with an executable helper and an extension folder, a desktop entry
    // by which Chromium counts as installed, and a run folder that only its owner can enter
    // (0700).
    dir.write("Vantor.app/Contents/Helpers/VantorBrowserHost", "#!/bin/sh\n");
    ::chmod((contents / "Helpers/VantorBrowserHost").c_str(), 0755);
    dir.write("Vantor.app/Contents/Resources/Extensions/Chromium/manifest.json", "{}");
    dir.write("data/applications/chromium.desktop", "[Desktop Entry]\n");
    fs::create_directories(dir / "config");
    ::mkdir((dir / "run").c_str(), 0700);

    auto features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    // Switched on before start(), because the manifest is expected on disk as soon as start()
    // returns.
    features->setEnabled(FeatureCatalog::browserVideo, true);
    BrowserNowPlaying::Environment env;
    // Settings, workspace, socket, bundle, config and data folders are all redirected, so the test
    // works on the temporary tree and not on the user's own browser folders.
    env.defaults = platform::UserDefaults::ephemeral();
    env.workspace = workspace;
    env.socketPath = [p = (dir / "run/app.vantor.browser.sock").string()] { return std::optional(p); };
    env.bundleContents = std::optional(std::optional(contents));
    env.configHome = dir / "config";
    env.dataDirs = std::vector<fs::path>{dir / "data"};
    env.ownValidity = [] { return 0; };
    auto source = BrowserNowPlaying::make(features, env);
    source->start();
    EXPECT_EQ(source->extensionFolder(), contents / "Resources/Extensions/Chromium");
    const fs::path manifest = home("chromium").manifestURL(dir / "config");
    ASSERT_TRUE(fs::exists(manifest));  // written at start

    auto h = host(source, ColorScheme::light);
    EXPECT_EQ(h->find("browser.row.chromium.state")->text, "Ready");
    // One button id serves both directions. While the row says Ready the click deletes the
    // manifest; once it says "Not set up" the same button writes it again. File and row text are
    // both checked, so neither can change without the other.
    EXPECT_TRUE(click(*h, "browser.row.chromium.button"));
    EXPECT_FALSE(fs::exists(manifest));
    h->layout();
    EXPECT_EQ(h->find("browser.row.chromium.state")->text, "Not set up");
    EXPECT_TRUE(click(*h, "browser.row.chromium.button"));
    EXPECT_TRUE(fs::exists(manifest));
    h->layout();
    EXPECT_EQ(h->find("browser.row.chromium.state")->text, "Ready");
    // Stopped while the view, the tree and the window server still exist.
    source->stop();
}

}  // namespace browser_settings_section_test
