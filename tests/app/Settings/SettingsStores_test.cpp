// The window look and its backdrop, the defaults switches (also seeing another process's writes),
// the app icon, waiting for a page and saving the page at quit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "platform/application/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/DefaultsWatch.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/TempDir.h"

namespace settingsstores_test {

using namespace tolvin;
using namespace platform;

// The stored word and the shown title differ: the glass look is stored as "glass" and titled
// "Frost". A stored "Frost" is therefore not recognised, and like the unknown, empty and missing
// values it reads as album.
TEST(SettingsLook, StoredValuesReadAsTheirLookOrCover) {
    struct Case {
        std::optional<std::string> stored;
        SettingsLook look;
    } cases[] = {{std::nullopt, SettingsLook::album}, {"white", SettingsLook::white}, {"glass", SettingsLook::glass},
                 {"Frost", SettingsLook::album},      {"dark", SettingsLook::album},   {"", SettingsLook::album}};
    for (const auto& c : cases) EXPECT_EQ(SettingsLooks::fromStored(c.stored), c.look) << c.stored.value_or("<none>");
    EXPECT_EQ(SettingsLooks::title(SettingsLook::glass), "Frost");
    EXPECT_TRUE(SettingsLooks::isLight(SettingsLook::white));
    for (auto l : {SettingsLook::album, SettingsLook::black, SettingsLook::glass}) {
        EXPECT_FALSE(SettingsLooks::isLight(l));
        EXPECT_EQ(backdropMaterial(l), BackdropMaterial::hudWindow);
        EXPECT_EQ(settingsColorScheme(l), ui::ColorScheme::dark);
    }
    EXPECT_EQ(backdropMaterial(SettingsLook::white), BackdropMaterial::popover);
}

TEST(SettingsLook, TheStoreWritesAndCallsBackOnlyOnChange) {
    auto defaults = UserDefaults::ephemeral("look.test");
    // The title "Frost" is no stored word, so the store opens on album while the defaults still
    // hold the odd string. That gap lets the next call show whether setLook compares looks or
    // strings.
    defaults->set("settings.look", PlistValue("Frost"));
    SettingsLookStore store(defaults);
    EXPECT_EQ(store.look(), SettingsLook::album);
    std::vector<SettingsLook> calls;
    store.onChange = [&](SettingsLook l) { calls.push_back(l); };
    store.setLook(SettingsLook::album);  // the same look: the odd stored string stays
    EXPECT_EQ(defaults->string("settings.look"), "Frost");
    store.setLook(SettingsLook::white);
    // The repeated call must add nothing, so the list of calls ends with a single white although
    // setLook ran three times.
    store.setLook(SettingsLook::white);
    EXPECT_EQ(defaults->string("settings.look"), "white");
    EXPECT_EQ(calls, std::vector<SettingsLook>{SettingsLook::white});
}

TEST(SettingsLook, TheBackdropPaintsEachLook) {
    auto defaults = UserDefaults::ephemeral("look.test");
    SettingsLookStore store(defaults);
    VirtualTime vt;
    ui::ViewHost host([&] { return SettingsBackdrop(nullptr, store); }, {200, 120});
    // No song: the muted blue-grey glows from the lower right over the near-black base.
    Color glow = host.colorAt({0.7 * 200, 0.82 * 120});
    // The first probe is at (140, 98.4) in the 200 x 120 host, inside the glow. This one, 2 points
    // from the top left, stands for the base colour it is compared with.
    Color corner = host.colorAt({2, 2});
    EXPECT_GT(glow.b, corner.b + 0.05);
    EXPECT_TRUE(host.find("backdrop.hudWindow"));
    // The host is told nothing here. Its builder reads the store, so a look set on the store has
    // to reach the next find or colorAt by itself.
    store.setLook(SettingsLook::white);
    EXPECT_TRUE(host.find("backdrop.popover"));
    EXPECT_GT(host.colorAt({100, 60}).r, 0.9);
    store.setLook(SettingsLook::black);
    EXPECT_LT(host.colorAt({100, 60}).r, 0.15);
}

namespace {

struct SwitchesTest : ::testing::Test {
    testsupport::TempDir dir;
    VirtualTime vt;
    std::shared_ptr<UserDefaults> defaults;
    void SetUp() override {
        UserDefaults::Options o;
        o.domain = "switches.test";
        o.directory = dir.path();
        // The delay is far longer than the tenths of a second these tests advance, so a delayed
        // write should not land on top of a file the test has put in place.
        o.writeDelay = 3600;
        defaults = UserDefaults::make(o);
    }
    // Takes the text of a JSON object and swaps in a whole new defaults file. The new file is
    // written beside the old one and moved over it, so a watcher meets either the old content or
    // the new, not a half-written file.
    void replaceFromAnotherProcess(const std::string& values) {
        std::string tmp = (dir.path() / "other.tmp").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the move below.
        std::ofstream(tmp) << R"({"version": 1, "values": )" << values << "}\n";
        std::string cmd = "mv '" + tmp + "' '" + defaults->filePath()->string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

struct Readers {
    int renders = 0;
    platform::ObserverToken token;
};

}  // namespace

TEST_F(SwitchesTest, ReadsFallBackAndWritesNotifyOncePerChange) {
    DefaultsSwitches switches(defaults);
    defaults->set("text", PlistValue("yes"));
    EXPECT_TRUE(switches.value("k", true));
    EXPECT_FALSE(switches.value("text", false));  // not a boolean: the default
    // Taken after the first reads, so the checks below measure just what the writes add to the
    // revision.
    long before = switches.revision();
    switches.set("k", false);
    EXPECT_FALSE(switches.value("k", true));
    EXPECT_EQ(switches.revision(), before + 1);
    switches.set("k", false);  // still written, nobody told
    EXPECT_EQ(switches.revision(), before + 1);
    EXPECT_EQ(defaults->boolValue("k"), false);
    // A view reading it re-renders when it changes.
    bool flag = true;
    // The flag holds what the latest build read. It starts true and the fallback is true as well,
    // so a false after the layout proves that the builder ran and found the stored value.
    ui::ViewHost host([&] {
        flag = switches.value("k", true);
        return ui::View();
    }, {10, 10});
    host.layout();
    EXPECT_FALSE(flag);
    switches.binding("k", true).set(true);
    host.layout();
    EXPECT_TRUE(flag);
}

TEST_F(SwitchesTest, AnotherProcessesWriteAndRemovalReachReaders) {
    DefaultsSwitches switches(defaults);
    defaults->set("glow", PlistValue(true));
    // Puts the file on disk before the watch starts, since the long write delay would otherwise
    // hold it back.
    ASSERT_TRUE(defaults->synchronize());
    auto watch = DefaultsWatch::start(defaults);
    ASSERT_NE(watch, nullptr);
    // These reads make the two keys known with their defaults, true for glow and false for shelf,
    // which the removal further down relies on.
    EXPECT_TRUE(switches.value("glow", true));
    EXPECT_FALSE(switches.value("shelf", false));
    switches.set("written", false);  // only ever written: no fallback
    long before = switches.revision();

    replaceFromAnotherProcess(R"({"glow": false, "shelf": true, "written": false})");
    // The order matters. The file event arrives in real time, so the loop runs until a reload is
    // pending, for at most 5 seconds. The virtual clock then carries the reload past its delay,
    // and a short turn of the loop delivers what is left.
    RunLoop::main().runUntil([&] { return watch->reloadPending(); }, 5.0);
    vt.advance(0.1);
    RunLoop::main().runFor(0.01);
    EXPECT_FALSE(switches.value("glow", true));
    EXPECT_TRUE(switches.value("shelf", false));
    EXPECT_GT(switches.revision(), before);

    // Removed keys fall back to their readers' default; a key only written becomes true.
    replaceFromAnotherProcess(R"({})");
    RunLoop::main().runUntil([&] { return watch->reloadPending(); }, 5.0);
    vt.advance(0.1);
    RunLoop::main().runFor(0.01);
    EXPECT_TRUE(switches.value("glow", true));
    EXPECT_FALSE(switches.value("shelf", false));
    // The fallback passed here is false, yet the answer is true: for a key the switches already
    // know, the value they hold wins over the fallback of a later read.
    EXPECT_TRUE(switches.value("written", false));
}

TEST(SettingsAppIcon, IsAlwaysAnImageOfTheAskedSize) {
    auto icon = AppIcon::image(22, 2);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 44);
    EXPECT_EQ(icon->height(), 44);
    // A negative size still gives an image, one pixel wide, so callers need not handle an empty
    // result.
    auto none = AppIcon::image(-3);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->width(), 1);
}

TEST(SettingsNavigatorWaits, UntilShowingReturnsAtOnceAtAPageChangeOrOnCancel) {
    VirtualTime vt;
    auto defaults = UserDefaults::ephemeral("nav.wait");
    defaults->set("settings.page", PlistValue("island"));
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), defaults);
    std::vector<std::string> log;
    auto waitFor = [&](SettingsPage p, std::string name) {
        // The page and name are copied into the coroutine's closure because it goes on after
        // waitFor has returned and its parameters are gone.
        return spawn([&, p, name]() -> Task<> {
            try {
                co_await nav->untilShowing(p);
                log.push_back(name + " returned");
            } catch (const CancellationError&) {
                log.push_back(name + " cancelled");
                // Rethrown so that the cancellation still reaches the task after it has been
                // logged.
                throw;
            }
        });
    };
    waitFor(SettingsPage::island, "shown");
    auto lyrics = waitFor(SettingsPage::lyrics, "lyrics");
    auto cancelled = waitFor(SettingsPage::lyrics, "other");
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(log, std::vector<std::string>{"shown returned"});
    EXPECT_EQ(nav->pageWaiterCount(), 2u);
    cancelled.cancel();
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(nav->pageWaiterCount(), 1u);
    // The waiter asked for lyrics but returns on general, so a caller that needs the page itself
    // has to check it after the wait.
    nav->setPage(SettingsPage::general);  // any page change wakes every waiter
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"shown returned", "other cancelled", "lyrics returned"}));
    EXPECT_EQ(nav->pageWaiterCount(), 0u);
    EXPECT_TRUE(lyrics.isFinished());
}

TEST(SettingsNavigatorWaits, TheShownPageIsSavedWhenTheApplicationTerminates) {
    auto defaults = UserDefaults::ephemeral("nav.quit");
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), defaults);
    nav->setPage(SettingsPage::lyrics);
    EXPECT_EQ(defaults->string("settings.page"), std::nullopt);
    NotificationCenter::defaultCenter().post(Application::willTerminateNotification);
    EXPECT_EQ(defaults->string("settings.page"), "lyrics");
    // With its last owner gone the navigator must also have stopped observing, or the next post
    // would reach a destroyed object.
    nav.reset();
    NotificationCenter::defaultCenter().post(Application::willTerminateNotification);  // gone: nothing happens
}

}  // namespace settingsstores_test
