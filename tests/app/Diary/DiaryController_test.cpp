/*
 * Checks the listening diary's controller on a headless window server: its global hot key, its
 * window, its settings card, and the weekly recap card exported or shared as a PNG. The fixture
 * holds the window server, feature registry, defaults and temporary folders; make() builds a
 * controller from them, start() puts the feature flag and the setting into effect, and input then
 * arrives as hot-key presses, clicks or direct calls. Results are read back from those same shared
 * objects, such as the server's key counts, the stored setting or the open menu. Drawing and
 * sharing finish later than the call that starts them, so those tests run the main run loop or
 * call settle() before they look. One test drives the hot-key object by itself and another only
 * the recap drawing, both without a controller.
 */
#include "app/Diary/DiaryController.h"

#include "app/Diary/DiarySettingsSection.h"
#include "app/Diary/RecapExport.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/portal/DesktopPortal.h"
#include "app/SettingsKit/SettingsKit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Media/NowPlayingFixture.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Pasteboard.h"
#include "platform/workspace/Workspace.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "support/TempDir.h"

namespace diarycontroller_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using platform::Rect;
using platform::Size;

// The modifiers alone. They are paired with DiaryHotKey::keyCode for the diary's own combination,
// and with the M key where a test needs a different one.
constexpr auto kCombo = DiaryHotKey::modifiers;

// GoogleTest builds a new fixture object for each TEST_F, so flags, defaults and registered keys
// do not carry over between tests. The installed window server does outlive the object, which is
// why TearDown has to uninstall it.
class DiaryControllerTest : public tolvin::testing::NowPlayingFixture {
protected:
    // Declared first, so the temporary folders are set up before the other members here and are
    // destroyed after them.
    testsupport::TempXDG xdg;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FeatureRegistry> registry =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    // Tests write the hot-key setting here directly and read it back from here, because the
    // controller is handed this same object in make().
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("diary.controller.test");
    std::shared_ptr<DiaryController> diary;

    void SetUp() override {
        // The tests that write screenshots go straight to paths in this folder, so it has to exist
        // before any of them runs.
        std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/diary");  // the screenshots' folder
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Main", 60));
        platform::WindowServer::install(server);
        makeService();
    }
    void TearDown() override {
        // The controller is released first and settle() follows, so whatever its going leaves to
        // be done happens while the server is still the installed one.
        diary.reset();
        settle();
        platform::WindowServer::install(nullptr);
    }

    // Builds the controller without starting it, so a test can still check or change state before
    // start(). An empty `stored` leaves the defaults as they are; it does not clear an earlier
    // value. The new controller is built before the assignment releases the old one, so a test
    // that counts keys must reset `diary` before calling this again.
    void make(bool featureOn, std::optional<platform::PlistValue> stored = std::nullopt) {
        registry->setEnabled(FeatureCatalog::diary, featureOn);
        if (stored) defaults->set(DiaryController::hotKeyKey, *stored);
        DiaryController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        // A fixed locale and time zone keep day and week boundaries the same on every machine that
        // runs the tests.
        env.service.calendar = platform::text::Calendar::make("en_GB", "UTC");
        diary = DiaryController::make(registry, service, env);
    }
    void press() { server->pressHotKey(DiaryHotKey::keyCode, kCombo); }
    // Null until the window is first shown, and the same window afterwards even while it is
    // hidden. Tests use this to tell "never made" from "made but not visible".
    std::shared_ptr<platform::Window> window() const { return diary->window()->window(); }
    // The window's frame centred on the main screen's visible frame.
    static Rect centred(Size size, const Rect& visible) {
        // The origin is the middle of the visible frame less half the size. A 720 x 820 window in
        // a visible frame of 0, 0, 1440, 900 lands at x = 720 - 360 = 360 and y = 450 - 410 = 40.
        return Rect(visible.midX() - size.width / 2, visible.midY() - size.height / 2, size.width, size.height);
    }
};

// Registration needs three things at once: the feature on, a setting that is not an explicit
// false, and a combination nobody else holds. The table breaks them one at a time, and adds a
// stored value of the wrong type, which must behave like an absent one.
TEST_F(DiaryControllerTest, StartRegistersTheHotKeyFromTheFeatureAndTheSetting) {
    struct Case {
        const char* name;
        bool featureOn;
        // Empty means the key is absent from the defaults, which is a different case from a stored
        // false.
        std::optional<platform::PlistValue> stored;
        bool occupied;
        bool registered;
    };
    const Case cases[] = {
        {"absent setting, feature on", true, std::nullopt, false, true},
        {"setting true, feature off at launch", false, platform::PlistValue(true), false, false},
        {"setting false", true, platform::PlistValue(false), false, false},
        {"setting not a Bool counts as on", true, platform::PlistValue(std::string("no")), false, true},
        {"combination held by another program", true, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are shared by all the rows and make() writes only when a value is given, so
        // without this the second row's true would still be there for a later row that wants the
        // setting absent.
        defaults->removeObject(DiaryController::hotKeyKey);
        if (c.occupied) server->occupyHotKey(DiaryHotKey::keyCode, kCombo);
        make(c.featureOn, c.stored);
        diary->start();
        EXPECT_EQ(diary->hotKey().hotKey().has_value(), c.registered);
        // The controller's own view and the server's count are both checked, so a key that the
        // server holds but the controller has lost track of would show up.
        EXPECT_EQ(server->hotKeyCount(), c.registered ? 1u : 0u);
        // Recording follows the feature alone: it runs even where the setting is false or the
        // combination was refused.
        EXPECT_EQ(diary->service()->isRunning(), c.featureOn);
        // A refused combination is silent: no window, nothing shown.
        EXPECT_FALSE(window());
        // Nothing calls an explicit stop here. Letting go of the controller must by itself take
        // both the key and its handler off the server.
        diary.reset();
        EXPECT_EQ(server->hotKeyCount(), 0u);
        EXPECT_EQ(server->hotKeyHandlerCount(), 0u);
        // Frees the combination taken by an occupied row, so that a row added after it starts from
        // a free key.
        server->releaseHotKey(DiaryHotKey::keyCode, kCombo);
    }
}

// The handler and the key are separate registrations. A refused key still leaves the handler
// installed, so repeated attempts must reuse that handler; otherwise one press would run the
// action several times.
TEST_F(DiaryControllerTest, RegistrationsKeepOneKeyAndOneHandlerWhateverTheRefusals) {
    DiaryHotKey key([this] { return std::static_pointer_cast<platform::WindowServer>(server); });
    int first = 0, second = 0;
    // Held by someone else, so the next two attempts are refused. They leave no key, but one
    // handler between them.
    server->occupyHotKey(DiaryHotKey::keyCode, kCombo);
    key.registerKey([&] { ++first; });
    key.registerKey([&] { ++first; });
    EXPECT_FALSE(key.hotKey());
    EXPECT_EQ(server->hotKeyHandlerCount(), 1u);

    server->releaseHotKey(DiaryHotKey::keyCode, kCombo);
    key.registerKey([&] { ++first; });
    ASSERT_TRUE(key.hotKey());
    EXPECT_EQ(server->hotKeyHandlerCount(), 1u);
    // Registered: a second registration keeps the key and its action.
    key.registerKey([&] { ++second; });
    // Three registrations were given an action that increments `first`, yet one press must raise
    // it to 1, not 3. `second` stays 0 because its registration came when the key was already
    // held.
    press();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // A key of another signature reaches its own handler untouched.
    int other = 0;
    // Returning false passes the press on, and returning true claims it. Both handlers see the
    // server's presses, so each must check the signature before it acts.
    auto otherHandler = server->addHotKeyHandler([&](const platform::HotKeyID& id) {
        if (id.signature != platform::fourCharCode("TVXX")) return false;
        ++other;
        return true;
    });
    ASSERT_TRUE(server->registerHotKey({platform::fourCharCode("TVXX"), 1}, platform::KeyCode::m, kCombo));
    server->pressHotKey(platform::KeyCode::m, kCombo);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(first, 1);

    key.unregister();
    key.unregister();  // harmless twice
    EXPECT_FALSE(key.hotKey());
    EXPECT_FALSE(key.hasHandler());
    EXPECT_EQ(server->hotKeyCount(), 1u);  // only the other one
}

// The hot key has three outcomes, depending on the window: hidden or not yet made, it is shown in
// the centre; visible and key, it is hidden; visible but not key, it is brought forward. The
// presses below go through them in turn on a single window.
TEST_F(DiaryControllerTest, TheHotKeyShowsCentredHidesWhenKeyAndBringsItForward) {
    make(true);
    diary->start();
    const Rect visible = server->screens().front().visibleFrame;

    press();
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_EQ(w->frame(), centred({720, 820}, visible));
    EXPECT_EQ(w->title(), "Listening Log");
    EXPECT_TRUE(w->isManaged());
    EXPECT_TRUE(server->writeScreenPNG(0, std::string(VANTOR_BINARY_DIR) + "/diary/diary-window.png"));

    press();  // visible and key: hides
    EXPECT_FALSE(w->isVisible());

    // Dragged to a corner, resized, hidden: back in the centre at the user's size.
    press();
    // 650 x 600 is above the 600 x 520 minimum, so the size expected after the next press is
    // exactly the user's and not a clamped one.
    w->setFrame(Rect(0, 0, 650, 600));
    w->orderOut();
    press();
    EXPECT_EQ(w->frame(), centred({650, 600}, visible));
    EXPECT_EQ(diary->window()->window(), w);  // one window however often shown

    // Visible but not key: brought forward instead of hidden.
    w->resignKey();
    // Losing key status while staying on screen is the state in which a plain show-or-hide toggle
    // would wrongly hide the window.
    press();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isKeyWindow());

    // Never smaller than 600 x 520.
    w->setFrame(Rect(0, 0, 300, 200));
    EXPECT_GE(w->frame().size.width, 600);
    EXPECT_GE(w->frame().size.height, 520);

    // Ctrl+W hides it; the window stays made.
    w->performClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isClosed());
}

// Switching the feature off undoes everything start() set up, but it must not write the user's
// hot-key setting. That is how switching on again knows to bring the key back.
TEST_F(DiaryControllerTest, SwitchingOffHidesStopsAndRemovesTheKeyButKeepsTheSetting) {
    make(true, platform::PlistValue(true));
    diary->start();
    diary->window()->show();
    ASSERT_TRUE(diary->hotKey().hotKey());

    diary->setEnabled(false);
    EXPECT_FALSE(registry->isActive(FeatureCatalog::diary));
    EXPECT_FALSE(diary->service()->isRunning());
    EXPECT_FALSE(diary->hotKey().hotKey());
    EXPECT_EQ(server->hotKeyHandlerCount(), 0u);
    ASSERT_TRUE(window());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(window()->isClosed());
    EXPECT_EQ(defaults->object(DiaryController::hotKeyKey), platform::PlistValue(true));
    press();  // nothing answers while off
    EXPECT_FALSE(window()->isVisible());

    diary->setEnabled(true);
    EXPECT_TRUE(diary->service()->isRunning());
    ASSERT_TRUE(diary->hotKey().hotKey());
    // Copied out before the next setEnabled(true), so the comparison is with the old value and not
    // with whatever the controller holds after the call.
    const auto ref = *diary->hotKey().hotKey();

    // Again while running: only re-applied, the same registration.
    diary->setEnabled(true);
    EXPECT_EQ(*diary->hotKey().hotKey(), ref);
    EXPECT_EQ(server->hotKeyHandlerCount(), 1u);

    // The setting off removes the key at once; on brings it back.
    defaults->set(DiaryController::hotKeyKey, platform::PlistValue(false));
    // The test writes the defaults itself, so it also asks for the setting to be applied. The run
    // loop gets no turn before the check, so the key must be gone by the time this call returns.
    diary->applyHotKey();
    EXPECT_FALSE(diary->hotKey().hotKey());
    defaults->set(DiaryController::hotKeyKey, platform::PlistValue(true));
    diary->applyHotKey();
    EXPECT_TRUE(diary->hotKey().hotKey());
}

// A click on the switch (at the row's trailing end) or the button the user reads as `label`.
bool pressLabelled(platform::ui::ViewHost& host, const std::string& label) {
    using platform::ui::AccessibilityRole;
    // The label must match in full, since "Listening Log" is also the end of "Open Listening Log".
    // The role check passes over plain text with the same label. Returns false when nothing
    // matches, which callers turn into a failure with ASSERT_TRUE.
    for (const auto& e : host.elements())
        if (e.label == label && (e.role == AccessibilityRole::toggle || e.role == AccessibilityRole::button)) {
            const bool toggle = e.role == AccessibilityRole::toggle;
            // A toggle's frame spans its whole row, so its centre would miss the switch; the click
            // goes 12 points in from the trailing edge, at x = 528 for a row ending at 540. The
            // loop is left right after the click, because the new layout may replace the elements
            // being walked.
            host.click(toggle ? platform::Point(e.frame.maxX() - 12, e.frame.midY()) : e.frame.center());
            host.layout();
            return true;
        }
    return false;
}

// Drives the card through real clicks, so it covers the path from the switches to the registry,
// the defaults and the server. The steps build on each other: the hot-key row and the open button
// exist only after the first switch has turned the feature on.
TEST_F(DiaryControllerTest, TheCardSwitchesTheDiaryAndItsHotKey) {
    make(false);
    diary->start();
    // As the settings window styles its controls.
    platform::ui::ViewHost host([this] { return settingsControls(DiarySettingsSection{diary}.body()); }, {560, 420}, 2);
    host.layout();
    host.layout();  // the card's state is set as it appears
    // Off: the switch alone, no rows; the button is not there to press.
    EXPECT_FALSE(host.findText(DiarySettingsSection::shortcutLabel));
    EXPECT_FALSE(host.find("settings.diary.open"));

    ASSERT_TRUE(pressLabelled(host, "Listening Log"));
    EXPECT_TRUE(registry->isActive(FeatureCatalog::diary));
    EXPECT_TRUE(diary->service()->isRunning());
    EXPECT_TRUE(diary->hotKey().hotKey());  // "diary.hotKey" absent counts as on
    // The rows appear in response to the controller's change, so another layout is needed before
    // looking for their text.
    host.layout();
    EXPECT_TRUE(host.findText(DiarySettingsSection::shortcutLabel));
    EXPECT_TRUE(host.findText("A song counts after you hear half of it, or four minutes of a long one."));
    vt.advance(1);  // the switch's knob travels
    EXPECT_TRUE(host.writePNG(std::string(VANTOR_BINARY_DIR) + "/diary/diary-card-on.png"));

    // The hot-key switch writes the setting and removes the key at once, then brings it back.
    ASSERT_TRUE(pressLabelled(host, DiarySettingsSection::shortcutLabel));
    EXPECT_EQ(defaults->object(DiaryController::hotKeyKey), platform::PlistValue(false));
    EXPECT_FALSE(diary->hotKey().hotKey());
    ASSERT_TRUE(pressLabelled(host, DiarySettingsSection::shortcutLabel));
    EXPECT_EQ(defaults->object(DiaryController::hotKeyKey), platform::PlistValue(true));
    EXPECT_TRUE(diary->hotKey().hotKey());

    // The button shows the window while the feature is on.
    ASSERT_TRUE(pressLabelled(host, "Open Listening Log"));
    ASSERT_TRUE(window());
    EXPECT_TRUE(window()->isVisible());

    // Off: recording stops, the key goes, the window hides, the setting stays.
    ASSERT_TRUE(pressLabelled(host, "Listening Log"));
    EXPECT_FALSE(diary->service()->isRunning());
    EXPECT_FALSE(diary->hotKey().hotKey());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(defaults->object(DiaryController::hotKeyKey), platform::PlistValue(true));
    host.layout();
    EXPECT_FALSE(host.findText(DiarySettingsSection::shortcutLabel));
}

// Guards the card's first appearance. Taking over the stored false must not be mistaken for the
// user turning the key on, which would register it or overwrite the setting with true.
TEST_F(DiaryControllerTest, ShownWithTheSettingOffTheCardWritesItAgainAndLeavesNoKey) {
    make(true, platform::PlistValue(false));
    diary->start();
    EXPECT_FALSE(diary->hotKey().hotKey());
    platform::ui::ViewHost host([this] { return DiarySettingsSection{diary}.body(); }, {560, 420}, 2);
    host.layout();
    host.layout();
    EXPECT_TRUE(host.findText(DiarySettingsSection::shortcutLabel));
    EXPECT_EQ(defaults->object(DiaryController::hotKeyKey), platform::PlistValue(false));
    EXPECT_FALSE(diary->hotKey().hotKey());
    EXPECT_TRUE(diary->service()->isRunning());
}

TEST_F(DiaryControllerTest, TheWeeksCardIsNamedForItsFirstDayAndDrawnPaddedAtTwice) {
    const auto calendar = platform::text::Calendar::make("en_GB", "UTC");
    // A day in the middle of the week, so the file name shows that the recap goes back to the
    // week's start. Weeks in en_GB begin on Monday, which gives 9 June; a Sunday start would give
    // 8 June.
    const DayKey wednesday(2025, 6, 11);
    const auto date = wednesday.date(calendar);
    ASSERT_TRUE(date);
    const WeekRecap recap(DiaryStore{}, *date, *date, calendar);
    EXPECT_EQ(RecapExport::fileName(recap, calendar), "Vantor week 2025-06-09.png");

    // A week without plays still draws: 400 x 560 plus 28 on each side, at two pixels a point.
    for (auto [shade, grey] : {std::pair{platform::ui::ColorScheme::dark, 0.06}, std::pair{platform::ui::ColorScheme::light, 0.92}}) {
        // A plain copy, because lambdas could not capture structured bindings before C++20.
        const auto scheme = shade;
        // The outer optional tells whether the coroutine has finished, and the inner one is the
        // drawing's own result. With a single optional, a failed drawing would look the same as
        // one still running.
        std::optional<std::optional<platform::Data>> png;
        (void)platform::spawn([&]() -> platform::Task<void> {
            png = co_await RecapExport::pngData(recap, calendar, scheme, nullptr);
        });
        platform::RunLoop::main().runUntil([&] { return png.has_value(); }, 10);
        ASSERT_TRUE(png && *png);
        auto image = platform::decodeImage(**png);
        ASSERT_TRUE(image);
        // (400 + 2 x 28) x 2 = 912 pixels wide, and likewise (560 + 2 x 28) x 2 = 1232 high. The
        // padding is thus 56 pixels deep, so the pixel sampled at 10, 10 lies well inside it.
        EXPECT_EQ(image.image->width(), 912);
        EXPECT_EQ(image.image->height(), 1232);
        // The padding shows the appearance's grey.
        EXPECT_NEAR(image.image->pixel(10, 10).r, grey, 0.02);
        if (scheme == platform::ui::ColorScheme::dark)
            platform::FileManager::defaultManager()->atomicWrite(std::string(VANTOR_BINARY_DIR) + "/diary/recap-dark.png", **png, 0644);
    }
}

// An export has to ask the desktop portal, so without one it must end quietly and not fall back to
// a folder of its own choice.
TEST_F(DiaryControllerTest, ExportingWithoutAPortalWritesNothing) {
    make(true);
    diary->start();
    auto controller = diary->window();
    // No socket exists at this path, so the outcome does not depend on whether the machine running
    // the test has a portal.
    controller->portal = [] { return platform::portal::DesktopPortal::make("unix:path=/nonexistent/bus"); };
    controller->exportRecap(platform::ui::ColorScheme::dark);  // no window yet: nothing at all
    controller->show();
    controller->exportRecap(platform::ui::ColorScheme::dark);
    settle();
    std::size_t files = 0;
    // Walks the whole temporary tree, since a stray file could be in any folder. Each comparison
    // adds 0 or 1.
    for (const auto& e : std::filesystem::recursive_directory_iterator(xdg.root()))
        files += e.path().extension() == ".png";
    EXPECT_EQ(files, 0u);
}

// A workspace that launches nothing and remembers what it was asked to reveal, so the "Show in
// Files" command can be checked without a file manager.
class RevealRecorder final : public platform::Workspace {
public:
    std::optional<std::vector<platform::RunningApplication>> runningApplications(const std::string&) const override {
        return std::nullopt;
    }
    std::optional<platform::RunningApplication> frontmostApplication() const override { return std::nullopt; }
    bool activate(const platform::RunningApplication&) override { return false; }
    platform::OpenResult open(const platform::URL&) override { return platform::OpenResult::unavailable; }
    platform::OpenResult reveal(const std::vector<platform::URL>& files) override {
        // Replaces the earlier list and does not add to it, so tests see the latest request only.
        revealed = files;
        return platform::OpenResult::opened;
    }
    std::vector<platform::URL> revealed;
};

// Sharing draws the card, writes it to the share folder, and then opens a menu on the window.
// onShareOffered reports each finished round, so the test waits for the count of offers to rise
// before it looks at the file or the menu.
TEST_F(DiaryControllerTest, SharingWritesTheCardInTheDesktopsLookAndOffersCopyOpenAndShow) {
    make(true);
    diary->start();
    auto controller = diary->window();
    testsupport::TempDir folder;
    auto workspace = std::make_shared<RevealRecorder>();
    std::vector<std::filesystem::path> offered;
    controller->shareFolder = folder.path();
    controller->portal = [] { return platform::portal::DesktopPortal::make("unix:path=/nonexistent/bus"); };
    controller->onShareOffered = [&](const std::filesystem::path& file) { offered.push_back(file); };
    const auto calendar = platform::text::Calendar::make("en_GB", "UTC");
    const auto date = DayKey(2025, 6, 11).date(calendar);
    ASSERT_TRUE(date);
    const WeekRecap recap(DiaryStore{}, *date, *date, calendar);

    // Without a key window nothing is drawn, written or offered.
    controller->shareRecap(recap);
    // Gives any work started by the call time to run; checking at once would pass even if an offer
    // were on its way.
    settle();
    EXPECT_TRUE(offered.empty());
    EXPECT_FALSE(server->openMenu());

    // Set before show(), so the window's first environment already has to be dark. The shared card
    // takes its look from this as well, as the pixel check further down confirms.
    platform::ui::setDesktopColorScheme(platform::ui::ColorScheme::dark);
    controller->show();
    // The window follows the desktop's dark.
    ASSERT_TRUE(controller->window());
    EXPECT_EQ(controller->window()->contentHost()->environment().colorScheme, platform::ui::ColorScheme::dark);
    for (int round = 0; round < 2; ++round) {  // the same week again overwrites the same file
        controller->shareRecap(recap);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return offered.size() == std::size_t(round + 1); }, 10));
    }
    const auto file = folder.path() / "Vantor week 2025-06-09.png";
    EXPECT_EQ(offered, (std::vector<std::filesystem::path>{file, file}));
    const auto written = platform::FileManager::defaultManager()->readFile(file);
    auto image = platform::decodeImage(written);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image.image->pixel(10, 10).r, 0.06, 0.02);  // the dark card

    auto menu = server->openMenu();
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (const auto& item : menu->items) titles.push_back(item->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy Image", "Open With\u2026", "Show in Files"}));
    // "Copy Image" puts the same PNG on the clipboard, as it is.
    ASSERT_TRUE(server->chooseMenuItem({"Copy Image"}));
    auto pasteboard = server->pasteboard(platform::PasteboardName::general);
    ASSERT_TRUE(pasteboard);
    EXPECT_EQ(pasteboard->types(), std::vector<std::string>{"image/png"});
    ASSERT_TRUE(pasteboard->image());
    EXPECT_EQ(pasteboard->image()->width(), 912);

    // Installed only now, so `revealed` can hold nothing but the result of the "Show in Files"
    // choice below.
    platform::Workspace::setShared(workspace);
    controller->shareRecap(recap);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return offered.size() == 3; }, 10));
    ASSERT_TRUE(server->chooseMenuItem({"Show in Files"}));
    ASSERT_EQ(workspace->revealed.size(), 1u);
    EXPECT_EQ(workspace->revealed[0], platform::URL::fileURL(file));
    // Without a portal "Open With…" opens nothing and says why in the log.
    controller->shareRecap(recap);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return offered.size() == 4; }, 10));
    ASSERT_TRUE(server->chooseMenuItem({"Open With\u2026"}));
    settle();
    // The shared workspace and the desktop's colour scheme belong to the whole process, so both
    // are put back for the tests that follow. The return to light also checks that a window
    // already made follows the change.
    platform::Workspace::setShared(nullptr);
    platform::ui::setDesktopColorScheme(platform::ui::ColorScheme::light);
    EXPECT_EQ(controller->window()->contentHost()->environment().colorScheme, platform::ui::ColorScheme::light);
}

TEST_F(DiaryControllerTest, TheExportButtonAnswersOverItsWholeSquare) {
    const auto folder = xdg.data() / "Vantor" / "Diary";
    std::filesystem::create_directories(folder);
    const std::string text(R"({"liked":[],"plays":[{"album":"A","artist":"B","colour":{"blue":1,"green":0.5,"red":0.25},"duration":180,)"
                    R"("id":"00000000-0000-4000-8000-000000000001","startedAt":"2025-06-11T12:00:00Z","title":"T","trackID":"t"}],"version":1})");
    // The file must be in place before start(), and the settle() after that gives the service time
    // to read it. Mode 0600 leaves it readable by its owner alone.
    platform::FileManager::defaultManager()->atomicWrite(folder / "diary.json", platform::Data(text.begin(), text.end()), 0600);
    make(true);
    diary->start();
    settle();
    press();
    auto w = window();
    ASSERT_TRUE(w);
    auto host = w->contentHost();
    // Elements have frames only once they are laid out, so this comes before the button is looked
    // up.
    host->layout();
    const auto button = host->find("diary.export");
    ASSERT_TRUE(button);
    const Rect f = button->frame;
    // Near each corner of the drawn square, where the symbol is not.
    for (auto [x, y] : {std::pair{f.minX() + 3, f.minY() + 3}, std::pair{f.maxX() - 3, f.maxY() - 3}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // Closes the menu left by the previous corner, which would otherwise satisfy the check
        // even if this click did nothing.
        server->closeMenu();
        // The button's frame counts y down from the top of the window, while the screen counts it
        // up, so y is taken from the window's upper edge: with that edge at 860, a y of 20 becomes
        // 840.
        server->click({w->frame().minX() + x, w->frame().maxY() - y});
        settle();
        auto menu = server->openMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Share\u2026", "-", "Light PNG\u2026", "Dark PNG\u2026"}));
    }
}

}  // namespace diarycontroller_test
