// The lock screen page's two sections: each choice clicked is stored, the notes come and go with
// their choices, the glass note always ends with a full stop, a change made elsewhere shows at
// once, and the page's anchors, search entries and help texts are there for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/Settings/LockFlowSettingsSection.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace lockflowsettingssection_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/settings";

// Both sections share one LockSettings over a store of the test's own, so a click in the tree and
// a setter called by a test change the same object and can be checked either way.
class LockFlowSections : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kOut);
        host = std::make_unique<ViewHost>(
            [this] {
                return settingsControls(VStack(HorizontalAlignment::leading, 20,
                                               {LockFlowSettingsSection{lock}.body(), LockFlowMoreSection{lock}.body()})
                                            .padding(20)
                                            .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                            .background(Color(0.11, 0.11, 0.12)));
            },
            Size{620, 1100}, 2.0);
        Environment env;
        env.colorScheme = ColorScheme::dark;
        host->setEnvironment(env);
        host->layout();
    }
    void click(const std::string& id) {
        auto e = host->find(id);
        // A failed assertion here returns from click alone; the test that called it carries on
        // with its own expectations.
        ASSERT_TRUE(e) << id;
        host->click(e->frame.center());
        // Half a second of virtual time runs off whatever the click started on the clock, and the
        // layout after it gives find and findText the elements as they then stand.
        time.advance(0.5);
        host->layout();
    }

    // Members are destroyed from the last to the first: the host goes before the settings its
    // builder reads, and the clock goes last.
    VirtualTime time;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("lockflow.sections");
    LockSettings lock{defaults};
    std::unique_ptr<ViewHost> host;
};

TEST_F(LockFlowSections, StartStepThumbnailsStoreAndTheLyricsNoteFollows) {
    // Lyrics is chosen twice so the note is seen both to come and to go: present after thumbnail
    // 2, gone after 0, back after 2, gone after 1.
    struct Case {
        int thumb;
        const char* label;
        LockFlowStep step;
        bool note;
    } cases[] = {{2, "Lyrics", LockFlowStep::lyrics, true}, {0, "Card", LockFlowStep::card, false},
                 {2, "Lyrics", LockFlowStep::lyrics, true}, {1, "Big cover", LockFlowStep::cover, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "Lock screen opens with.thumb." + std::to_string(c.thumb);
        EXPECT_EQ(host->find(id)->label, c.label);
        click(id);
        EXPECT_EQ(lock.flowStart(), c.step);
        // The stored string is compared too, since the getter alone would not show that the choice
        // reached the store.
        EXPECT_EQ(defaults->string(LockSettings::flowStartKey), std::string(rawValue(c.step)));
        EXPECT_EQ(host->findText("Songs without timed words open on the big cover.").has_value(), c.note);
    }
}

TEST_F(LockFlowSections, BackgroundThumbnailsInTheirOrderAndTheFlowingNote) {
    // Clicked in the order 1, 0, 2, 3, the thumbnails should leave the note absent, present,
    // absent and absent, as it belongs to the living background alone.
    struct Case {
        int thumb;
        const char* label;
        LockBackground background;
    } cases[] = {{1, "Blurred", LockBackground::blurred}, {0, "Flowing colours", LockBackground::living},
                 {2, "Cover", LockBackground::sharp}, {3, "Aura", LockBackground::aura}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "Background.thumb." + std::to_string(c.thumb);
        EXPECT_EQ(host->find(id)->label, c.label);
        click(id);
        EXPECT_EQ(lock.background(), c.background);
        EXPECT_EQ(host->find("settings.lock.backgroundNote").has_value(), c.background == LockBackground::living);
    }
    // The loop ends on Aura, so this click brings the flowing background and its note back for the
    // picture.
    if (lock.background() != LockBackground::living) click("Background.thumb.0");
    host->writePNG(kOut + "/lock-sections.png");
}

TEST_F(LockFlowSections, CardStyleAndGlassSegmentsWithTheGlassNote) {
    // Liquid, segment 0, is clicked last, so it is reached by a change from dark instead of merely
    // being found in place.
    struct Case {
        int segment;
        LockCardGlass glass;
        const char* note;
    } glasses[] = {{1, LockCardGlass::frosted, "Milky glass over a softened cover."},
                   {2, LockCardGlass::dark, "A dark tint with light text."},
                   {0, LockCardGlass::liquid, "Clear glass that bends the cover behind it."}};
    for (const auto& c : glasses) {
        SCOPED_TRACE(c.note);
        click("Card glass.segment." + std::to_string(c.segment));
        EXPECT_EQ(lock.cardGlass(), c.glass);
        auto note = host->find("settings.lock.glassNote");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text, c.note);
        EXPECT_EQ(LockFlowMoreSection::glassNote(c.glass).back(), '.');
    }
    click("Above the card.segment.1");
    EXPECT_EQ(lock.cardStyle(), LockCardStyle::vinyl);
    click("Above the card.segment.0");
    EXPECT_EQ(lock.cardStyle(), LockCardStyle::card);
}

TEST_F(LockFlowSections, AChangeMadeElsewhereShowsAtOnce) {
    // Another object over the same store is not what the sections watch; the shared settings
    // object written elsewhere is. The host relays out on its own observation, no rebuild asked.
    EXPECT_FALSE(host->find("settings.lock.startNote"));
    // Written straight to the shared object with no click, the three changes are answered by the
    // one layout below.
    lock.setFlowStart(LockFlowStep::lyrics);
    lock.setCardGlass(LockCardGlass::dark);
    lock.setBackground(LockBackground::aura);
    // Asked before layout() is called: the writes alone must have marked the host.
    EXPECT_TRUE(host->needsLayout());
    host->layout();
    EXPECT_TRUE(host->find("settings.lock.startNote"));
    EXPECT_FALSE(host->find("settings.lock.backgroundNote"));
    EXPECT_EQ(host->find("settings.lock.glassNote")->text, "A dark tint with light text.");
}

TEST(LockFlowSectionsCatalogue, AnchorsSearchEntriesAndHelpExist) {
    struct Case {
        const char* anchor;
        const char* title;
        bool advanced;
    } cases[] = {{"lock.flow", "Lock screen player", false},
                 {"lock.flow", "Lock screen opens with", false},
                 {"lock.flow", "Lock screen background", false},
                 {"lock.more", "Above the card", true},
                 {"lock.more", "Card glass", true}};
    const auto catalogue = SettingsSearchIndex::catalogue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Title and anchor must both match, as three of the rows share lock.flow and two share
        // lock.more.
        auto it = std::find_if(catalogue.begin(), catalogue.end(),
                               [&](const SettingsSearchEntry& e) { return e.title == c.title && e.anchor == c.anchor; });
        // The iterator is read just below, so a missing entry has to end the test here.
        ASSERT_NE(it, catalogue.end());
        EXPECT_EQ(it->page, SettingsPage::lockScreen);
        EXPECT_EQ(it->isAdvanced(), c.advanced);
    }
    ASSERT_TRUE(SettingsHelpCatalog::help("Lock screen background"));
}

}  // namespace lockflowsettingssection_test
