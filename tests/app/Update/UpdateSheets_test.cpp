/*
 * Draws the update sheets and the settings section off screen and checks what they show and how
 * they answer commands. The fixture makes a temporary home with one bundle in Applications and one
 * in Downloads, and each model is built around one of them. A test brings its model into a state,
 * hosts a view on it, then looks elements up by id and sends Return or Escape as commands.
 * Callbacks handed to the sheets only count or do nothing, so a pressed button leaves the model as
 * it was. Most cases are drawn at scale 1 and 2 and saved as PNGs for viewing; the pictures are
 * not compared with anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/Network/PolicedTransport.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/Update/NotchSheetViews.h"
#include "app/Update/UpdateSheets.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"
#include "UpdateBundles.h"

namespace update_sheets_test {

using namespace tolvin;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using Sheet = UpdateModel::CheckSheet;

// Creating the folder again does no harm, so each caller may ask for it. The tests share it and
// keep apart by file name prefix: check-, offer- and settings-.
fs::path shots() {
    auto dir = fs::path(VANTOR_BINARY_DIR) / "update";
    fs::create_directories(dir);
    return dir;
}

// Models in each state the views show, without a network: nothing here runs the main loop, so a
// check or an install started stays where it began.
class UpdateSheetsTest : public ::testing::Test {
protected:
    // The member initialisers below have run by now, so both bundle paths already point into the
    // temporary home.
    UpdateSheetsTest() {
        update_bundles::makeBundle(inApplications, "2.0");
        update_bundles::makeBundle(inDownloads, "2.0");
        // No screen: the sheets the model asks for are not shown; the views are drawn here.
        platform::WindowServer::install(std::make_shared<platform::HeadlessWindowServer>());
    }
    // Sheets are closed while the window server is still installed. The server is process-wide, so
    // it is removed afterwards to keep it from reaching the next test.
    ~UpdateSheetsTest() override {
        NotchSheetController::closeAll();
        platform::WindowServer::install(nullptr);
    }

    // The two arguments choose the states a test can reach. Without `configured` the key stays the
    // placeholder, and a check or an install then reports that updates are not set up. The
    // bundle's folder decides whether an install is possible: Applications allows it, Downloads
    // does not. Each call gets its own defaults, so a case does not see what an earlier one
    // stored.
    std::shared_ptr<UpdateModel> model(bool configured, const fs::path& bundle) {
        UpdateModel::Dependencies d;
        d.config = UpdateConfig{*platform::URL::parse("https://nowhere.test/updates/manifest.json"),
                                configured ? std::string(44, 'A') : UpdateConfig::placeholder, "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                86400, 86400};
        d.transport = PolicedTransport::make(HostPolicy({"nowhere.test"}, 10.0), "2.0");
        d.defaults = platform::UserDefaults::ephemeral();
        d.copy = RunningCopy{bundle, "app.vantor.mac", "2.0"};
        return UpdateModel::make(std::move(d));
    }
    // Version 2.1 is newer than the running 2.0, and 2.0 also meets the release's own "2.0" field.
    // Only the notes differ between callers.
    static UpdateRelease release(std::string notes) {
        return {"app.vantor.mac", "2.1", "1", "2.0", *platform::URL::parse("https://nowhere.test/Vantor.zip"),
                std::string(64, '0'), 10, std::move(notes), ""};
    }

    // The content in an open sheet frame, as it shows on screen, at `scale`.
    std::unique_ptr<ui::ViewHost> sheet(ui::View content, Size size, double scale) {
        // The frame's model and the host's size must come from this one layout, or the card would
        // not fit the picture.
        auto growth = WelcomeGrowth::layout({0, 0, 1512, 982}, {185, 32}, size, NotchSheetController::margin);
        auto m = std::make_shared<NotchSheetModel>(growth, true, false);
        // Both flags are set before the first render, so the picture shows the open sheet with its
        // content and not the start of its growth.
        m->setOpen(true, std::nullopt);
        m->setContentShown(true, std::nullopt);
        // The first child of the stack lies at the back, so the plain colour shows wherever the
        // sheet does not cover it.
        auto host = std::make_unique<ui::ViewHost>(ui::ZStack({ui::ColorView(platform::Color(0.35, 0.42, 0.55)),
                                                               NotchSheetFrame(m, content)}),
                                                   growth.window.size, scale);
        // Rendered here so that callers can look elements up at once.
        host->render();
        return host;
    }
    // A missing element reads as "", the same as an empty one. The offer cases that expect no
    // status therefore pass either way.
    static std::string text(ui::ViewHost& host, const std::string& id) {
        auto e = host.find(id);
        return e ? e->text : "";
    }
    // False for a missing element as well as for a disabled one.
    static bool enabled(ui::ViewHost& host, const std::string& id) {
        auto e = host.find(id);
        return e && e->isEnabled;
    }

    // Declaration order matters: the paths below are built from `xdg`, so it has to come before
    // them.
    platform::VirtualTime time;
    testsupport::TempXDG xdg;
    fs::path inApplications = xdg.home() / "Applications/Vantor.app";
    fs::path inDownloads = xdg.home() / "Downloads/Vantor.app";
};

// No state at all looks the same as checking. A finished check swaps Cancel and the spinner for
// OK, and only the offline failure adds a retry, which then takes Return and leaves Escape to
// close.
TEST_F(UpdateSheetsTest, CheckSheetInEachState) {
    struct Case {
        const char* name;
        std::optional<Sheet> state;
        std::string title, message;
        bool ok, retry;
        // Which command closes and which retries (Return, Escape).
        int closesOnReturn, closesOnEscape, retriesOnReturn;
    } cases[] = {
        {"nothing yet", std::nullopt, "Checking for updates\u2026", "Vantor 2.0", false, false, 0, 1, 0},
        {"checking", Sheet::checking(), "Checking for updates\u2026", "Vantor 2.0", false, false, 0, 1, 0},
        {"up to date", Sheet::upToDate(), "Vantor is up to date", "Version 2.0 is the newest version available.", true, false, 1, 0, 0},
        {"offline", Sheet::failed(UpdateCheckFailure::offline), "Couldn't check for updates",
         failureDetail(UpdateCheckFailure::offline), true, true, 0, 1, 1},
        {"untrusted", Sheet::failed(UpdateCheckFailure::untrusted), "Couldn't check for updates",
         failureDetail(UpdateCheckFailure::untrusted), true, false, 0, 1, 0},
        {"not set up", Sheet::failed(UpdateCheckFailure::notSetUp), "Couldn't check for updates",
         failureDetail(UpdateCheckFailure::notSetUp), true, false, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int closed = 0, retried = 0;
        std::string slug = c.name;
        std::replace(slug.begin(), slug.end(), ' ', '-');
        for (double scale : {1.0, 2.0}) {
            auto host = sheet(UpdateCheckSheetContent(c.state, "2.0", [&] { ++closed; }, [&] { ++retried; }),
                              UpdateModel::checkSheetSize, scale);
            EXPECT_EQ(text(*host, "notchSheet.title"), c.title);
            EXPECT_EQ(text(*host, "notchSheet.message"), c.message);
            EXPECT_EQ(host->find("update.ok").has_value(), c.ok);
            EXPECT_EQ(host->find("update.retry").has_value(), c.retry);
            EXPECT_EQ(host->find("update.cancel").has_value(), !c.ok);
            EXPECT_EQ(host->find("progress.spinner").has_value(), !c.ok);
            host->writePNG((shots() / ("check-" + slug + "@" + std::to_string(int(scale)) + "x.png")).string());
            // Commands are sent at one scale only, since the counters are shared by both. `closed`
            // is reset between the two commands so that each is counted alone: offline gives
            // closed 0 and retried 1 on Return, then closed 1 on Escape.
            if (scale == 2) {
                closed = retried = 0;
                host->performCommand(ui::Command::confirm);
                EXPECT_EQ(closed, c.closesOnReturn);
                EXPECT_EQ(retried, c.retriesOnReturn);
                closed = 0;
                host->performCommand(ui::Command::cancel);
                EXPECT_EQ(closed, c.closesOnEscape);
            }
        }
    }
}

// The sheet follows the model: checking while the check runs, then its outcome, in place.
TEST_F(UpdateSheetsTest, CheckSheetFollowsTheModel) {
    auto m = model(false, inApplications);
    // The outcome arrives only when the main loop runs, so the first drawing below still finds the
    // check under way.
    m->checkNow();
    auto host = sheet(UpdateCheckSheetView(m, [] {}, [] {}), UpdateModel::checkSheetSize, 1);
    EXPECT_EQ(text(*host, "notchSheet.title"), "Checking for updates\u2026");
    // The wait gives up after its limit without failing; the message expected below would then be
    // missing.
    platform::RunLoop::main().runUntil([&] { return m->checksInFlight() == 0; }, 5.0);
    // The same host is drawn again, which shows that the existing view picks up the outcome
    // without being rebuilt.
    host->render();
    EXPECT_EQ(text(*host, "notchSheet.message"), failureDetail(UpdateCheckFailure::notSetUp));
    NotchSheetController::closeAll();
}

TEST_F(UpdateSheetsTest, OfferStatusAndButtons) {
    struct Case {
        const char* name;
        bool configured;
        fs::path bundle;
        bool press;  // press install first
        std::string status;
        bool spinner, laterEnabled, installEnabled;
    } cases[] = {
        {"ready", true, inApplications, false, "", false, true, true},
        {"installing", true, inApplications, true, "Installing\u2026", true, false, false},
        {"problem", false, inApplications, true, "Updates are not set up in this build.", false, true, true},
        {"outside", true, inDownloads, false, "Move Vantor to ~/Applications to update it here.", false, true, false},
        // The problem wins over the move line.
        {"problem outside", true, inDownloads, true, "Move Vantor to ~/Applications first.", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(c.configured, c.bundle);
        // The blank lines and the indent around the notes must be gone in the message, which is
        // expected to be just "Faster lyrics."
        m->offer(release("\n\n  Faster lyrics.\n  \n"));
        // With the loop idle, a permitted install stays at "Installing…", while a refused one has
        // its problem set by the time this returns.
        if (c.press) m->install();
        int later = 0, install = 0;
        for (double scale : {1.0, 2.0}) {
            auto host = sheet(UpdateSheetView(m, *m->release(), [&] { ++later; }, [&] { ++install; }), UpdateModel::offerSheetSize, scale);
            EXPECT_EQ(text(*host, "notchSheet.title"), "Vantor 2.1 is ready");
            EXPECT_EQ(text(*host, "notchSheet.message"), "Faster lyrics.");
            EXPECT_EQ(text(*host, "update.status"), c.status);
            EXPECT_EQ(host->find("progress.spinner").has_value(), c.spinner);
            // Later is blocked only during an install. Install also needs a copy in Applications,
            // but a problem alone leaves it enabled, so the user can try again.
            EXPECT_EQ(enabled(*host, "update.later"), c.laterEnabled);
            EXPECT_EQ(enabled(*host, "update.install"), c.installEnabled);
            host->writePNG((shots() / ("offer-" + std::string(c.name) + "@" + std::to_string(int(scale)) + "x.png")).string());
        }
        // One host takes both commands, and a disabled button must ignore its own. For "outside",
        // Return leaves `install` at 0 and Escape brings `later` to 1.
        auto host = sheet(UpdateSheetView(m, *m->release(), [&] { ++later; }, [&] { ++install; }), UpdateModel::offerSheetSize, 1);
        host->performCommand(ui::Command::confirm);
        host->performCommand(ui::Command::cancel);
        EXPECT_EQ(install, c.installEnabled ? 1 : 0);
        EXPECT_EQ(later, c.laterEnabled ? 1 : 0);
    }
}

TEST(UpdateOfferTexts, NotesAndPrecedence) {
    EXPECT_EQ(updateOfferMessage(""), "A new version with fixes and small improvements.");
    // Notes of nothing but whitespace count as empty and get the standard sentence.
    EXPECT_EQ(updateOfferMessage(" \n\t\r\n"), "A new version with fixes and small improvements.");
    // Only the outer blank lines go; the break between the two lines stays.
    EXPECT_EQ(updateOfferMessage("\n\nLine one\nLine two\n\n"), "Line one\nLine two");
    using S = UpdateOfferStatus;
    // The order of precedence is installing, problem, move first, none. The first row has all
    // three causes at once and must still give installing.
    struct Case {
        bool installing;
        std::optional<std::string> problem;
        bool installable;
        S want;
    } cases[] = {{true, "p", false, S::installing}, {false, "p", false, S::problem}, {false, std::nullopt, false, S::moveFirst},
                 {false, std::nullopt, true, S::none}, {true, std::nullopt, true, S::installing}};
    for (const auto& c : cases) EXPECT_EQ(updateOfferStatus(c.installing, c.problem, c.installable), c.want);
}

TEST_F(UpdateSheetsTest, SettingsSection) {
    const platform::Date now = time.date();
    // Captures the date by value, so the section sees the same moment at each drawing.
    auto fixedNow = [now] { return now; };
    struct Case {
        const char* name;
        bool configured;
        fs::path bundle;
        bool checking, installing;
        std::string subtitle;
        bool spinner, checkEnabled;
        bool footnote;
    } cases[] = {
        {"idle", true, inApplications, false, false, "Not checked yet", false, true, false},
        {"checking", false, inApplications, true, false, "Checking\u2026", true, false, false},
        {"installing", true, inApplications, false, true, "Not checked yet", false, false, false},
        {"outside", true, inDownloads, false, false, "Not checked yet", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(c.configured, c.bundle);
        // The check stays in flight because the loop does not run, which keeps the spinner up and
        // the button disabled.
        if (c.checking) m->check(UpdateCheckTrigger::manual);
        if (c.installing) {
            // The offer gives the model the release that `install` works on. Its sheet is closed
            // first, as only the settings section is under test.
            m->offer(release(""));
            NotchSheetController::closeAll();
            m->install();
        }
        for (double scale : {1.0, 2.0}) {
            ui::ViewHost host(settingsControls(UpdateSettingsSection(m, fixedNow, "en_US")).frame(560, 200)
                                  .background(ui::ShapeStyle(platform::Color(0.93, 0.93, 0.94))),
                              {560, 200}, scale);
            host.render();
            EXPECT_TRUE(host.findText("Vantor 2.0"));
            EXPECT_TRUE(host.findText(c.subtitle)) << c.subtitle;
            EXPECT_EQ(host.find("progress.spinner").has_value(), c.spinner);
            EXPECT_EQ(enabled(host, "update.checkNow"), c.checkEnabled);
            // The note appears only for the copy outside Applications, yet checking stays enabled
            // there.
            EXPECT_EQ(host.findText("Updates install only into a copy in ~/Applications.").has_value(), c.footnote);
            EXPECT_TRUE(host.findText("Check automatically"));
            EXPECT_TRUE(host.findText("Once a day, quietly"));
            host.writePNG((shots() / ("settings-" + std::string(c.name) + "@" + std::to_string(int(scale)) + "x.png")).string());
        }
    }
    // Switching automatic checks off writes at once.
    auto m = model(true, inApplications);
    ui::ViewHost host(settingsControls(UpdateSettingsSection(m, fixedNow, "en_US")).frame(560, 200), {560, 200}, 1);
    host.render();
    const auto row = host.find("update.automatic");
    // Stops here if the row is missing, since its frame is read next.
    ASSERT_TRUE(row);
    host.click({row->frame.maxX() - 24, row->frame.midY()});  // the switch at the row's end
    // Read straight after the click with no loop run between, so a delayed write would fail here.
    EXPECT_FALSE(m->checksAutomatically());
}

}  // namespace update_sheets_test
