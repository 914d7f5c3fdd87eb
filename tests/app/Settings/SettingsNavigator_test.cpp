/*
 * Checks the page, banner and selection rules as plain functions, then drives whole navigators
 * against an ephemeral defaults store and a virtual clock. Navigators made within one test share
 * that store, so making another stands for the next launch and shows what was saved before. A jump
 * sets the page, the pending scroll and the highlight together; the highlight then ends by itself
 * after about 1.6 seconds, which the tests reach by advancing the clock.
 */
#include <gtest/gtest.h>

#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Settings/SettingsNavigation.h"
#include "platform/runtime/VirtualTime.h"

namespace settingsnavigator_test {

using namespace tolvin;

namespace {

struct NavigatorTest : ::testing::Test {
    // make() never passes this clock on, yet the navigator's timers follow it, so it has to exist
    // before a navigator is made.
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("settings.test");

    std::shared_ptr<SettingsNavigator> make() { return SettingsNavigator::make(SettingsSearchIndex::standard(), defaults); }
};

// Counts the changes of one observable.
template <class O>
struct Counter {
    int count = 0;
    platform::ObserverToken token;
    // The callback holds this object's address, so a Counter must stay where it was built.
    // Subscribing does not count by itself: a count of 1 means one change.
    explicit Counter(const O& o) : token(o.subscribe([this] { ++count; })) {}
};

}  // namespace

TEST(SettingsNavigation, StoredPageAndBanner) {
    using Nav = std::optional<std::string>;
    EXPECT_EQ(SettingsNavigation::storedPage(Nav("lyrics")), SettingsPage::lyrics);
    // The spaced form names a page as well as the key form does; unknown text and a missing value
    // fall back to nowPlaying.
    EXPECT_EQ(SettingsNavigation::storedPage(Nav("Lock Screen")), SettingsPage::lockScreen);
    EXPECT_EQ(SettingsNavigation::storedPage(Nav("bogus")), SettingsPage::nowPlaying);
    EXPECT_EQ(SettingsNavigation::storedPage(std::nullopt), SettingsPage::nowPlaying);
    // The banner is due only when the first argument is true and the seen version differs from the
    // current one; having seen none counts as different.
    EXPECT_TRUE(SettingsNavigation::whatsNewDue(true, std::nullopt, "2"));
    EXPECT_TRUE(SettingsNavigation::whatsNewDue(true, Nav("1"), "2"));
    EXPECT_FALSE(SettingsNavigation::whatsNewDue(true, Nav("2"), "2"));
    EXPECT_FALSE(SettingsNavigation::whatsNewDue(false, std::nullopt, "2"));
}

TEST(SettingsNavigation, KeyboardSelection) {
    using S = std::optional<std::size_t>;
    // With no selection, a step down starts just before the first row and a step up just past the
    // last: 1 gives 0, and -1 of 5 gives 4. Results are clamped to the rows, so 9 from nothing
    // gives 4 and -9 gives 0, while no rows give no selection. The LONG_MAX row matters because 1
    // + LONG_MAX overflows a long before a clamp on the sum could apply.
    struct Case {
        S current;
        long by;
        std::size_t count;
        S expected;
    } cases[] = {
        {std::nullopt, 1, 5, 0},  {std::nullopt, -1, 5, 4}, {4, 1, 5, 4},  {0, -1, 5, 0},
        {2, 1, 5, 3},             {std::nullopt, 0, 0, std::nullopt},     {std::nullopt, 9, 5, 4},
        {3, -100, 5, 0},          {std::nullopt, -9, 5, 0}, {1, LONG_MAX, 5, 4}, {1, LONG_MIN, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsNavigation::movedSelection(c.current, c.by, c.count), c.expected)
            << c.by << " of " << c.count;
}

TEST_F(NavigatorTest, OpensOnTheStoredPageAndSavesOnlyChanges) {
    defaults->set("settings.page", platform::PlistValue("lyrics"));
    auto nav = make();
    EXPECT_EQ(nav->page(), SettingsPage::lyrics);
    int writes = 0;
    auto token = defaults->addObserver([&](const std::string&) { ++writes; });
    nav->savePage();
    EXPECT_EQ(writes, 0);  // already stored
    nav->go(SettingsPage::glow);
    nav->savePage();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(defaults->string("settings.page"), "glow");

    defaults->set("settings.page", platform::PlistValue(42));
    EXPECT_EQ(make()->page(), SettingsPage::nowPlaying);
}

TEST_F(NavigatorTest, JumpShowsThePageScrollsAndGlowsForATime) {
    auto nav = make();
    std::vector<SettingsPage> changes;
    nav->onPageChange = [&](SettingsPage p) { changes.push_back(p); };
    EXPECT_FALSE(nav->isShowing(SettingsPage::island));
    EXPECT_TRUE(nav->isShowing(SettingsPage::nowPlaying));

    nav->go(SettingsPage::island, "island.more");
    EXPECT_EQ(changes, std::vector<SettingsPage>{SettingsPage::island});
    EXPECT_TRUE(nav->isShowing(SettingsPage::island));
    EXPECT_FALSE(nav->isShowing(SettingsPage::nowPlaying));
    EXPECT_EQ(nav->pendingScroll.peek(), "island.more");
    EXPECT_EQ(nav->highlighted.peek(), "island.more");
    vt.advance(1.59);
    EXPECT_EQ(nav->highlighted.peek(), "island.more");
    vt.advance(0.02);
    EXPECT_EQ(nav->highlighted.peek(), std::nullopt);
    EXPECT_EQ(nav->pendingScroll.peek(), "island.more");  // the page view clears it after scrolling

    // The same page again without an anchor changes nothing.
    nav->go(SettingsPage::island);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(NavigatorTest, RepeatedJumpsKeepTheGlowUntilAfterTheLast) {
    auto nav = make();
    SettingsSearchEntry entry = SettingsSearchIndex::standard().search("Equalizer", 1).front();
    Counter lastJumps(nav->lastJump);
    int jumped = 0;
    nav->onJump = [&] { ++jumped; };
    nav->jump(entry);
    // The first jump alone would end the glow at 1.6 s. The second, at 1.0 s, moves the end to 2.6
    // s, so the highlight is still there at 2.0 s and gone at 2.61 s.
    vt.advance(1.0);
    nav->jump(entry);
    EXPECT_EQ(nav->jumps.peek(), 2);
    // Jumping to the same entry again leaves lastJump equal, so it notifies once, while the jump
    // count and onJump register both.
    EXPECT_EQ(lastJumps.count, 1);
    EXPECT_EQ(jumped, 2);
    vt.advance(1.0);  // 1.6 s after the first jump, 1.0 after the second
    EXPECT_EQ(nav->highlighted.peek(), "now.equalizer");
    vt.advance(0.61);
    EXPECT_EQ(nav->highlighted.peek(), std::nullopt);
}

// A page that came late (a busy machine drawing it for longer than the glow lasts) still shows
// the glow its full time: the time counts from when the lit setting was built. Once per jump.
TEST_F(NavigatorTest, TheGlowLastsItsTimeFromWhenTheSettingIsShown) {
    auto nav = make();
    nav->go(SettingsPage::island, "island.more");
    vt.advance(1.2);
    nav->highlightShown("now.equalizer");  // not the one glowing: nothing changes
    nav->highlightShown("island.more");
    vt.advance(1.2);  // 2.4 s after the jump, 1.2 after it was shown
    EXPECT_EQ(nav->highlighted.peek(), "island.more");
    // Being shown at 1.2 s moved the end to 2.8 s. If this call at 2.4 s restarted the time, the
    // glow would still be on at 2.81 s.
    nav->highlightShown("island.more");  // built again: no later end
    vt.advance(0.41);
    EXPECT_EQ(nav->highlighted.peek(), std::nullopt);
    // A setting never built ends on the jump's own time.
    nav->go(SettingsPage::nowPlaying, "now.equalizer");
    vt.advance(1.61);
    EXPECT_EQ(nav->highlighted.peek(), std::nullopt);
}

TEST_F(NavigatorTest, PageFlagsNotifyOnlyTheirOwnPage) {
    auto nav = make();
    nav->isShowing(SettingsPage::lyrics);
    int lyricsRenders = 0;
    platform::withObservationTracking([&] { nav->isShowing(SettingsPage::lyrics); }, [&] { ++lyricsRenders; });
    nav->go(SettingsPage::island);
    // Going from nowPlaying to island changes those two pages' flags; a reader of the lyrics flag
    // hears nothing until lyrics itself is shown.
    EXPECT_EQ(lyricsRenders, 0);
    nav->go(SettingsPage::lyrics);
    EXPECT_EQ(lyricsRenders, 1);
}

TEST_F(NavigatorTest, QueryResultsAndKeyboardJumps) {
    auto nav = make();
    Counter searches(nav->results);
    nav->setQuery("zzzz");
    EXPECT_TRUE(nav->results.peek().empty());
    EXPECT_EQ(nav->selectedResult.peek(), std::nullopt);
    nav->jumpToSelectedResult();
    EXPECT_EQ(nav->jumps.peek(), 0);

    nav->setQuery("lock");
    EXPECT_EQ(nav->results.peek().size(), 12u);
    EXPECT_EQ(nav->selectedResult.peek(), 0u);
    int before = searches.count;
    nav->setQuery("lock");  // the same text runs no search
    EXPECT_EQ(searches.count, before);
    nav->moveSelection(1);
    nav->jumpToSelectedResult();
    EXPECT_EQ(nav->lastJump.peek(), nav->results.peek()[1]);
    EXPECT_EQ(nav->page(), nav->results.peek()[1].page);
}

TEST_F(NavigatorTest, GoingSomewhereEndsSetup) {
    auto nav = make();
    std::vector<bool> setup;
    nav->onSetupChange = [&](bool on) { setup.push_back(on); };
    nav->setSetupStep(OnboardingStep::welcome);
    nav->setSetupStep(OnboardingStep::permissions);  // a move between steps is not a change of mode
    // The page stays the same, yet setup must still end, so go() cannot simply return early when
    // the page is unchanged.
    nav->go(nav->page());
    EXPECT_EQ(nav->setupStep(), std::nullopt);
    EXPECT_EQ(setup, (std::vector<bool>{true, false}));
}

TEST_F(NavigatorTest, WhatsNewStaysDismissedAcrossLaunches) {
    EXPECT_FALSE(make()->showsWhatsNew.peek());  // setup not finished
    defaults->set("setup.finished", platform::PlistValue(true));
    auto nav = make();
    EXPECT_TRUE(nav->showsWhatsNew.peek());
    nav->dismissWhatsNew();
    EXPECT_FALSE(nav->showsWhatsNew.peek());
    // The dismissal is kept in the shared defaults, so the next navigator starts without the
    // banner. A seen version other than the current one brings it back.
    EXPECT_FALSE(make()->showsWhatsNew.peek());
    defaults->set("whatsNew.seen", platform::PlistValue("0.9"));
    EXPECT_TRUE(make()->showsWhatsNew.peek());
}

TEST_F(NavigatorTest, AGoneNavigatorLeavesNoGlowBehind) {
    auto nav = make();
    nav->go(SettingsPage::lyrics, "lyrics.stage");
    std::weak_ptr<SettingsNavigator> weak = nav;
    nav.reset();
    // Expiry right after the reset proves that the pending highlight timer holds no owning
    // reference; one that did would keep the navigator alive until the glow ended.
    EXPECT_TRUE(weak.expired());
    vt.advance(2.0);  // the pending end of the highlight finds no owner and does nothing
}

}  // namespace settingsnavigator_test
