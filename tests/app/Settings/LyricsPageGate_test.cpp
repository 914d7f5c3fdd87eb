/*
 * A task waits on the gate in a loop while the navigator moves from page to page on the virtual
 * clock, and the count it leaves shows that only the Lyrics page let it through.
 */
#include <gtest/gtest.h>

#include "app/Settings/LyricsPageGate.h"
#include "platform/runtime/VirtualTime.h"

namespace lyricspagegate_test {

using namespace tolvin;

TEST(LyricsPageGate, OpensOnlyOnTheLyricsPage) {
    platform::VirtualTime vt;
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), platform::UserDefaults::ephemeral("gate.test"));
    nav->setPage(SettingsPage::general);
    LyricsPageGate gate(nav);
    int passed = 0;
    auto task = platform::spawn([&]() -> platform::Task<> {
        while (!gate.isOpen()) co_await gate.untilChanged();
        ++passed;
    });
    vt.advance(1);
    EXPECT_EQ(passed, 0);
    // A page change may wake the waiter, but its loop asks isOpen again before passing.
    nav->setPage(SettingsPage::glow);
    vt.advance(1);
    EXPECT_EQ(passed, 0) << "another page than Lyrics keeps it shut";
    nav->setPage(SettingsPage::lyrics);
    vt.advance(1);
    EXPECT_EQ(passed, 1);

    // Without its window's navigator nothing holds the stills back.
    LyricsPageGate orphan{std::weak_ptr<SettingsNavigator>()};
    EXPECT_TRUE(orphan.isOpen());
}

}  // namespace lyricspagegate_test
