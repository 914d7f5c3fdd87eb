// The Listening Log's views drawn to PNG, light and dark, and read back at chosen points: the
// cover views, the recap card and the log page, and the page's picks in a test host.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Diary/DiaryCoverViews.h"
#include "app/Diary/DiaryLogPage.h"
#include "app/Diary/DiaryLogRows.h"
#include "app/Diary/DiarySelection.h"
#include "app/Diary/RecapCardView.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"
#include "support/TempDir.h"
#include "support/DiaryArtworkProbe.h"

namespace diaryviews_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;
using platform::Date;
using platform::Point;
using platform::text::Calendar;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/diary";
// The zone and locale are fixed so that the expected texts don't depend on the machine: 8 June
// 2026 is a Monday that opens its week, and titles read "TUESDAY, 9 JUNE".
const Calendar london = Calendar::make("en_GB", "Europe/London");
// Each colour has a different strongest channel, 0.85 in red, 0.85 in blue and 0.7 in green, so a
// check can tell them apart by comparing single channels. Keep that property if the values change.
const CoverColour red(0.85, 0.2, 0.2), blue(0.15, 0.3, 0.85), green(0.2, 0.7, 0.3);

// A wall-clock hour in London on a day of June 2026, noon unless told otherwise. The tests pass
// at(10, 13), Wednesday 10 June at 13:00, as their present moment.
Date at(int d, int h = 12) { return london.date({.year = 2026, .month = 6, .day = d, .hour = h}).value(); }
Color col(const CoverColour& c) { return Color(c.red, c.green, c.blue); }
bool near(Color a, Color b, double tolerance = 0.06) { return a.isClose(b, tolerance); }

// The fresh random id keeps plays of the same track at the same hour distinct, which the recap
// test needs when it adds twenty alike. The length of 200 seconds decides later texts: one play is
// 3.33 minutes, shown as 3, and two are 6.67, shown as 7.
DiaryPlay play(int day, int hour, std::string track, std::string artist, CoverColour colour) {
    return DiaryPlay(platform::UUID::random(), track, "Song " + track, artist, "LP " + track, 200, at(day, hour), colour);
}

// Monday 8 June to Wednesday 10 June 2026 (today), and a play the week before.
DiaryStore seededWeek() {
    DiaryStore store;
    store.add(play(8, 9, "a", "Mary Ann Lee", red));
    store.add(play(8, 10, "a", "Mary Ann Lee", red));
    store.add(play(9, 18, "b", "40 Rivers", blue));
    // Thursday 4 June falls in the week before, so this play must stay out of the current week's
    // totals, and it gives the page an earlier week to open on.
    store.add(play(4, 12, "c", "ab/cd", green));
    store.setLiked(LikedSong{"a", "Song a", "Mary Ann Lee", std::string("LP a"), red, at(8, 9)}, true);
    return store;
}

// The fixture for tests that need a drawn view. A test calls show() before find() or save(), and
// each show() replaces the host while the artwork stays, so covers already read remain in memory
// for the next host. Members are destroyed in reverse order: the host goes first, then the
// artwork, then the folder its files lie in, and the virtual clock last.
class DiaryViews : public ::testing::Test {
protected:
    // The clock starts at the same moment the tests hand to the models as now, so the page and its
    // animations agree on the time.
    platform::VirtualTime vt{at(10, 13)};
    testsupport::TempDir dir;
    std::shared_ptr<DiaryArtwork> artwork = DiaryArtwork::make(DiaryCoverStore(dir / "Covers"));
    std::unique_ptr<ui::ViewHost> host;

    void SetUp() override { std::filesystem::create_directories(kOut); }

    // Puts the view on an opaque ground for the scheme, so that clear parts such as rounded
    // corners have a known colour behind them. The environment is changed before the layout, so
    // the first layout already sees the reduce motion setting, and frames can be looked up as soon
    // as this returns.
    void show(ui::View view, platform::Size size, ui::ColorScheme scheme, double scale = 1, bool reduceMotion = false) {
        const Color ground = scheme == ui::ColorScheme::light ? Color::white(0.93) : Color::white(0.12);
        auto art = artwork;
        host = std::make_unique<ui::ViewHost>(
            ui::ZStack({ui::ColorView(ground), view}).environment(diaryArtworkKey, art).colorScheme(scheme), size, scale);
        auto env = host->environment();
        env.reduceMotion = reduceMotion;
        host->setEnvironment(env);
        host->layout();
    }
    void save(const std::string& name) { EXPECT_TRUE(host->writePNG(kOut + "/" + name + ".png")); }
    // A missing id fails the test with its name but does not stop it: the caller goes on with an
    // empty element. A test that expects an element to be absent asks host->find directly instead.
    ui::ElementInfo find(const std::string& id) {
        auto e = host->find(id);
        EXPECT_TRUE(e) << id;
        return e.value_or(ui::ElementInfo{});
    }
    // Runs what is due, and what the worker's reads post, until `done`.
    void pump(const std::function<bool()>& done) {
        auto& loop = platform::RunLoop::main();
        const bool ok = loop.runUntil(
            [&] {
                // The layout comes before the check because the condition may depend on what a
                // finished read has just changed in the view. There may be no host yet, as when a
                // test scans before its first show().
                if (host) host->layout();
                return done();
            },
            20);
        vt.runPending();
        EXPECT_TRUE(ok) << "never done";
    }
    // Makes the asynchronous scan a single step for the test. Covers saved to the store are not
    // available to views until it has run, so the order is save, scan, then expect the picture.
    void scan() {
        bool scanned = false;
        platform::spawn([&]() -> platform::Task<> {
            co_await artwork->scan();
            scanned = true;
        });
        pump([&] { return scanned; });
    }
};

// --- Cover views ------------------------------------------------------------------------------

TEST(DiaryCoverLook, InitialsTakeTheFirstCharacterOfTwoWords) {
    // The cases fix the rules: the first two words count, not the first and last; a slash parts
    // words as a space does; digits count as initials; a two-byte letter is taken whole and made
    // upper case; punctuation and surrounding spaces give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"Mary Ann Lee", "MA"}, {"ab/cd", "AC"}, {"\xC3\xB6lund", "\xC3\x96"}, {"40 Rivers", "4R"},
        {"--- ...", ""},        {"", ""},       {"  x  ", "X"},
    };
    for (const auto& [name, initials] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DiaryCoverLook::initials(name), initials);
    }
    EXPECT_TRUE(DiaryCoverLook::wantsDarkInitials(CoverColour(1, 1, 0)));
    EXPECT_FALSE(DiaryCoverLook::wantsDarkInitials(CoverColour(0, 0, 1)));
    // The mix stays in 0...1: the lighter end of white is white, the darker end of black black.
    EXPECT_EQ(DiaryCoverLook::mixed(CoverColour(1, 1, 1), CoverColour(1, 1, 1), 0.16), CoverColour(1, 1, 1));
    EXPECT_EQ(DiaryCoverLook::mixed(CoverColour(0, 0, 0), CoverColour(0, 0, 0), 0.24), CoverColour(0, 0, 0));
    // The amount is the share of the second colour: 0.5 * 0.7 + 0 * 0.3 = 0.35 in each channel.
    EXPECT_EQ(DiaryCoverLook::mixed(CoverColour(0.5, 0.5, 0.5), CoverColour(0, 0, 0), 0.3), CoverColour(0.35, 0.35, 0.35));
}

// Draws four gradient tiles, g0 to g3, where the number is also the count of colours, above a row
// of badges. Colours are probed by position within a tile, and initials are read from the badges'
// element text.
TEST_F(DiaryViews, GradientsOfNoneToThreeColoursAndBadges) {
    const std::vector<std::vector<CoverColour>> lists{{}, {red}, {red, blue}, {red, blue, green}};
    std::vector<ui::View> row;
    for (std::size_t i = 0; i < lists.size(); ++i)
        row.push_back(CoverGradient(lists[i]).frame(100, 100).accessibilityIdentifier("g" + std::to_string(i)));
    std::vector<ui::View> badges;
    for (const char* name : {"Mary Ann Lee", "ab/cd", "\xC3\x96lund", "40 Rivers", "..."})
        badges.push_back(ArtistBadge(name, std::string(name) == "ab/cd" ? CoverColour(1, 0.9, 0.1) : blue, std::nullopt, 60)
                             .accessibilityIdentifier(std::string("b.") + name));
    show(ui::VStack(10, {ui::HStack(10, row), ui::HStack(10, badges)}).padding(10), {460, 200}, ui::ColorScheme::light, 2);
    save("cover-gradients");
    const testsupport::HostPicture picture(*host);
    // Takes a point as fractions of the tile's own frame, so the probes hold if spacing or padding
    // changes: (0.5, 0.75) in a tile of 100 by 100 is 50 across and 75 down.
    auto probe = [&](int i, double fx, double fy) {
        const auto f = find("g" + std::to_string(i)).frame;
        return picture.colorAt({f.minX() + f.width() * fx, f.minY() + f.height() * fy});
    };
    // None: the neutral grey; one colour: no glow at the bottom-trailing corner.
    EXPECT_TRUE(near(probe(0, 0.5, 0.75), col(CoverColour::neutral()), 0.1));
    EXPECT_GT(probe(1, 0.97, 0.97).r, probe(1, 0.97, 0.97).b);
    // Two: the second colour glows from the bottom-trailing corner; three: the third from the top-trailing.
    EXPECT_TRUE(near(probe(2, 0.99, 0.99), col(blue), 0.1));
    // Tile 2 is the reference because it shares its first two colours with tile 3, so the extra
    // green at the same point can come from the third colour alone.
    EXPECT_GT(probe(3, 0.99, 0.02).g, probe(2, 0.99, 0.02).g + 0.2);
    EXPECT_TRUE(near(probe(2, 0.02, 0.6), probe(3, 0.02, 0.6), 0.05));  // away from the glows, alike
    // Initials: white on blue, dark on yellow; a name of punctuation shows the gradient alone.
    EXPECT_EQ(find("b.Mary Ann Lee").text, "MA");
    EXPECT_EQ(find("b.40 Rivers").text, "4R");
    EXPECT_EQ(find("b....").text, "");
}

// Follows one cover through its stages: no artwork at all, artwork not yet scanned, the fade after
// the read, and a later view that finds it in memory. The yellow cover and the blue placeholder
// lie far apart, so each stage can be told by the colour at the centre.
TEST_F(DiaryViews, CoverArtShowsItsPlaceholderUntilTheThumbnailThenFadesIn) {
    artwork->files().save(*platform::Image::filled(64, 64, Color(0.9, 0.8, 0.1)), "aaaaaaaaaaaaaaaa");
    const Color thumb = Color(0.9, 0.8, 0.1);
    auto tile = [](std::optional<std::string> key) { return CoverTile({blue}, std::move(key), 8).frame(80, 80); };
    {
        SCOPED_TRACE("no cache in the environment: the gradient");
        // This host is built by hand because show() would put the artwork into the environment.
        host = std::make_unique<ui::ViewHost>(tile("aaaaaaaaaaaaaaaa"), platform::Size{80, 80}, 1);
        EXPECT_TRUE(near(host->colorAt({40, 40}), col(blue), 0.12));
    }
    show(tile("aaaaaaaaaaaaaaaa"), {80, 80}, ui::ColorScheme::light);
    EXPECT_TRUE(near(host->colorAt({40, 40}), col(blue), 0.12));  // not scanned yet: not available
    scan();
    // Available now: read from disk, then faded in over 0.2 s.
    pump([&] { return host->isRequestingFrames(); });
    const Color start = host->colorAt({40, 40});
    EXPECT_FALSE(near(start, thumb, 0.05));
    // The fade follows virtual time, so the test chooses its moments: 0.1 s is halfway through the
    // 0.2 s, where the colour is neither placeholder nor cover, and the next step brings it to 0.3
    // s, past the end.
    vt.advance(0.1);
    host->advanceFrame();
    const Color middle = host->colorAt({40, 40});
    EXPECT_FALSE(near(middle, thumb, 0.05));
    EXPECT_FALSE(near(middle, col(blue), 0.05));
    vt.advance(0.2);
    host->advanceFrame();
    EXPECT_TRUE(near(host->colorAt({40, 40}), thumb, 0.05));
    // A view made now finds it in memory: drawn in its first frame, no fade.
    show(tile("aaaaaaaaaaaaaaaa"), {80, 80}, ui::ColorScheme::dark);
    EXPECT_TRUE(near(host->colorAt({40, 40}), thumb, 0.05));
    EXPECT_FALSE(host->isRequestingFrames());
    // Corners stay rounded and clear either way.
    EXPECT_FALSE(near(host->colorAt({0.5, 0.5}), thumb, 0.2));
}

// --- Recap card -------------------------------------------------------------------------------

TEST(RecapCard, BarsAndColoursFollowTheRules) {
    // The height is 36 * count / busiest day, with a floor of 5, so 10 of 20 gives 18. A day
    // without plays gets the floor too and still shows a bar.
    EXPECT_EQ(RecapCard::barHeight(0, 20), 5);
    EXPECT_EQ(RecapCard::barHeight(1, 1), 36);
    EXPECT_EQ(RecapCard::barHeight(20, 20), 36);
    EXPECT_EQ(RecapCard::barHeight(1, 20), 5);  // 1.8 drawn as 5
    EXPECT_EQ(RecapCard::barHeight(10, 20), 18);
    WeekRecap empty;
    EXPECT_EQ(RecapCard::colours(empty).first, CoverColour::neutral());
    // With no second song to take a colour from, the second colour is the first one mixed 30%
    // towards black. The same rule holds below for a week with one song.
    EXPECT_EQ(RecapCard::colours(empty).second, DiaryCoverLook::mixed(CoverColour::neutral(), CoverColour(0, 0, 0), 0.3));
    WeekRecap one;
    one.topTracks.push_back(WeekRecap::Entry{"t", "a", 1, red, "k"});
    EXPECT_EQ(RecapCard::colours(one).second, DiaryCoverLook::mixed(red, CoverColour(0, 0, 0), 0.3));
    WeekRecap::Day coloured;
    coloured.colour = green;
    // There are still no top songs, so the colour comes from the days: the first day has none and
    // is passed over, and the second gives green.
    empty.days = {WeekRecap::Day{}, coloured};
    EXPECT_EQ(RecapCard::colours(empty).first, green);
    empty.isComplete = true;
    EXPECT_EQ(RecapCard::readiness(empty, london), "Complete");
    empty.isComplete = false;
    // 14 June 2026 is the Sunday that ends the week, which is where the weekday and hour in the
    // text come from.
    empty.readyAt = at(14, 18);
    EXPECT_EQ(RecapCard::readiness(empty, london), "So far \u00b7 complete Sunday 18:00");
}

TEST_F(DiaryViews, RecapCardsOfAnEmptyAndAFullWeekInBothSchemes) {
    DiaryStore busy = seededWeek();
    // Wednesday becomes the busiest day and sets the scale of the bars: its own is the full 36,
    // while Monday's two plays would be 36 * 2 / 20 = 3.6 and are drawn at the floor of 5.
    for (int i = 0; i < 20; ++i) busy.add(play(10, 8, "a", "Mary Ann Lee", red));  // 20 on Wednesday
    busy.add(play(9, 19, "d", "Ana Ruiz", green));  // a third song and artist fill both lists
    const WeekRecap full(busy, at(10), at(10, 13), london);
    const WeekRecap none(DiaryStore(), at(10), at(10, 13), london);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "light" : "dark";
        SCOPED_TRACE(suffix);
        show(RecapCardView(none, london), {400, 560}, scheme, 2);
        save("recap-empty-" + suffix);
        {
            const testsupport::HostPicture picture(*host);
            const Color ends = picture.colorAt({30, 30}), other = picture.colorAt({390, 150});
            EXPECT_GT(ends.r, other.r + 0.05);  // neutral lightened at the top, darkened below
            const auto bar = find("recap.bar.2026-06-08");
            EXPECT_NEAR(bar.frame.height(), 5, 0.01);
            EXPECT_TRUE(host->findText("Nothing yet"));
            EXPECT_FALSE(host->findText("liked"));
            EXPECT_TRUE(host->findText("0/7"));
            // The lower part: white, or a dark grey.
            const Color lower = picture.colorAt({200, 400});
            EXPECT_TRUE(near(lower, scheme == ui::ColorScheme::light ? Color::white() : Color::white(0.13), 0.02));
        }
        show(RecapCardView(full, london), {400, 560}, scheme, 2);
        save("recap-full-" + suffix);
        EXPECT_NEAR(find("recap.bar.2026-06-10").frame.height(), 36, 0.01);
        EXPECT_NEAR(find("recap.bar.2026-06-08").frame.height(), 5, 0.01);   // 2 of 20
        EXPECT_NEAR(find("recap.bar.2026-06-11").frame.height(), 5, 0.01);   // none
        EXPECT_TRUE(host->findText("liked"));
        // The week's plays: 2 on Monday, 2 on Tuesday and 20 on Wednesday. The play of 4 June
        // would make it 25 if the week before leaked in.
        EXPECT_TRUE(host->findText("24"));
        // Three songs and three artists leave the readiness line whole at the card's foot.
        const auto ready = host->findText(RecapCard::readiness(full, platform::text::Calendar::current()));
        ASSERT_TRUE(ready);
        // The foot of the card is at 560 with a margin of 20, and half a point is allowed for
        // rounding.
        EXPECT_LE(ready->frame.maxY(), 560 - 20 + 0.5);
        EXPECT_GE(ready->frame.minY(), find("recap.bar.2026-06-10").frame.maxY());
        const testsupport::HostPicture picture(*host);
        EXPECT_TRUE(near(picture.colorAt({250, 40}), col(red), 0.25));  // the first song's colour, clear of the texts
        const auto wednesday = find("recap.bar.2026-06-10").frame;
        EXPECT_TRUE(near(picture.colorAt({wednesday.midX(), wednesday.midY()}), col(red), 0.02));
    }
}

// --- The log page -----------------------------------------------------------------------------

TEST_F(DiaryViews, AnEmptyLogShowsTheTitleAndTheInvitationOnly) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        show(DiaryLogPage(DiaryLogModel::make(DiaryStore(), DayKey(2026, 6, 3), at(10, 13), london), {}), {720, 400},
             scheme);
        save(std::string("page-empty-") + (scheme == ui::ColorScheme::light ? "light" : "dark"));
        EXPECT_TRUE(host->findText("Listening Log"));
        EXPECT_TRUE(host->findText("Your Listening Log starts with the next song"));
        EXPECT_FALSE(host->find("diary.range"));
        EXPECT_FALSE(host->find("diary.previousWeek"));
        EXPECT_FALSE(host->find("diary.export"));
        EXPECT_FALSE(host->findText("Week at a glance"));
    }
}

TEST_F(DiaryViews, ASeededWeekWithAPastDaySelected) {
    // The key is made from artist, album and track, and must match what play() builds for track
    // "a", or Monday's chip would keep its plain colour. The file has to be saved before the scan.
    artwork->files().save(*platform::Image::filled(64, 64, Color(0.95, 0.75, 0.1)), DiaryCovers::key("Mary Ann Lee", "LP a", "a"));
    scan();
    const DiaryStore store = seededWeek();
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "light" : "dark";
        SCOPED_TRACE(suffix);
        show(DiaryLogPage(DiaryLogModel::make(store, DayKey(2026, 6, 9), at(10, 13), london), {}), {720, 1000}, scheme);
        // On the second pass the thumbnail is already in memory, so this returns at once. The 0.3
        // s step below outlasts the cover's 0.2 s fade, so the pixels are read at rest.
        pump([&] { return !inspect(artwork).cachedKeys().empty(); });  // the thumbnail read
        vt.runPending();
        host->layout();
        vt.advance(0.3);
        host->advanceFrame();
        host->layout();
        save("page-week-" + suffix);
        EXPECT_TRUE(host->findText("TUESDAY, 9 JUNE"));
        // One play of 200 seconds is 3.33 minutes, given as 3.
        EXPECT_TRUE(host->findText("1 play \u00b7 " + LogText::duration(3)));
        EXPECT_TRUE(host->findText("This Week") == std::nullopt);
        EXPECT_FALSE(find("diary.nextWeek").isEnabled);
        EXPECT_FALSE(find("diary.day.2026-06-11").isEnabled);  // the future
        EXPECT_TRUE(find("diary.day.2026-06-10").isEnabled);
        EXPECT_TRUE(ui::hasTrait(find("diary.day.2026-06-09").traits, ui::AccessibilityTrait::selected));
        EXPECT_FALSE(ui::hasTrait(find("diary.day.2026-06-10").traits, ui::AccessibilityTrait::selected));
        EXPECT_EQ(find("diary.day.2026-06-08").label, "Monday, 8 June, " + LogText::duration(7));
        EXPECT_EQ(find("diary.day.2026-06-12").label, "Friday, 12 June, nothing played");
        const testsupport::HostPicture picture(*host);
        // Today's weekday in the accent blue.
        const auto today = find("diary.day.2026-06-10").frame;
        // Letters are thin and their edges blended, so no single point is sure to hit a stroke.
        // The top 22 points of the chip are searched in half-point steps, and one close match is
        // enough.
        bool accent = false;
        for (double x = today.minX(); x < today.maxX(); x += 0.5)
            for (double y = today.minY(); y < today.minY() + 22; y += 0.5)
                accent = accent || near(picture.colorAt({x, y}), SettingsInk::blue, 0.15);
        EXPECT_TRUE(accent);
        // The selected chip has its fill; the one beside it has none.
        const auto selected = find("diary.day.2026-06-09").frame;
        const auto plain = find("diary.day.2026-06-08").frame;
        // Both samples sit at the same inset from the lower leading corner, away from the tile in
        // the middle, so the fill is what sets them apart.
        EXPECT_FALSE(near(picture.colorAt({selected.minX() + 3, selected.maxY() - 3}),
                          picture.colorAt({plain.minX() + 3, plain.maxY() - 3}), 0.01));
        // Monday's tile is its thumbnail; Tuesday's, without one, its colour.
        EXPECT_TRUE(near(picture.colorAt({plain.midX(), plain.midY()}), Color(0.95, 0.75, 0.1), 0.08));
        EXPECT_TRUE(near(picture.colorAt({selected.midX(), selected.midY()}), col(blue), 0.15));
    }
    show(DiaryLogPage(DiaryLogModel::make(store, DayKey(2026, 6, 10), at(10, 13), london), {}), {720, 1000},
         ui::ColorScheme::light);
    save("page-today-light");
    EXPECT_TRUE(host->findText("TODAY \u00b7 WEDNESDAY, 10 JUNE"));
    EXPECT_TRUE(host->findText("Nothing played this day."));
    // The log has plays, but the week of 20 May has none, so the page keeps its sections and each
    // shows its own text for emptiness instead of the invitation of an empty log.
    show(DiaryLogPage(DiaryLogModel::make(store, DayKey(2026, 5, 20), at(10, 13), london), {}), {720, 1000},
         ui::ColorScheme::dark);
    EXPECT_TRUE(host->findText("Nothing played this week yet."));
    EXPECT_TRUE(host->findText("Your artists show up here."));
}

// The model is fixed, so a pick is recorded but the page does not move: each click in a block
// starts from the same selected day. That is why the previous week's button gives 2 June, seven
// days before the 9th, even after the 8th was clicked.
TEST_F(DiaryViews, PicksGoThroughTheSpringOrTheShortEase) {
    const DiaryStore store = seededWeek();
    std::vector<std::pair<DayKey, std::optional<ui::Animation>>> picks;
    DiaryLogCallbacks callbacks;
    // The animation is read inside the callback because it is the one in force while the pick is
    // being made.
    callbacks.onPick = [&](const DayKey& d) { picks.emplace_back(d, ui::currentAnimation()); };
    auto click = [&](const std::string& id) {
        const auto f = find(id).frame;
        host->click({f.midX(), f.midY()});
    };
    {
        SCOPED_TRACE("this week: a chip, the future, the week buttons");
        show(DiaryLogPage(DiaryLogModel::make(store, DayKey(2026, 6, 9), at(10, 13), london), callbacks), {720, 1000},
             ui::ColorScheme::light);
        click("diary.day.2026-06-08");
        click("diary.day.2026-06-12");  // disabled
        click("diary.nextWeek");        // disabled in the current week
        click("diary.previousWeek");
        // Four clicks but two picks: the disabled chip and the disabled week button must not reach
        // the callback.
        ASSERT_EQ(picks.size(), 2u);
        EXPECT_EQ(picks[0].first, DayKey(2026, 6, 8));
        EXPECT_EQ(picks[0].second, ui::Animation::spring(0.3, 0.78));
        EXPECT_EQ(picks[1].first, DayKey(2026, 6, 2));
    }
    {
        SCOPED_TRACE("last week under reduce motion: This Week, and forward stops on today");
        picks.clear();
        show(DiaryLogPage(DiaryLogModel::make(store, DayKey(2026, 6, 4), at(10, 13), london), callbacks), {720, 1000},
             ui::ColorScheme::dark, 1, true);
        click("diary.thisWeek");
        click("diary.nextWeek");
        ASSERT_EQ(picks.size(), 2u);
        EXPECT_EQ(picks[0].first, DayKey(2026, 6, 10));
        EXPECT_EQ(picks[0].second, ui::Animation::easeInOut(0.15));
        EXPECT_EQ(picks[1].first, DayKey(2026, 6, 10));  // Thursday 11 would be ahead of today
    }
}

// A chip picked in the window: the picture the window keeps, with only the damage drawn again, is
// the picture of the picked day drawn whole; and the damage is the week strip and the day's
// section, never the header or the week's top lists.
TEST_F(DiaryViews, APickRepaintsTheStripAndTheDayAloneAsAWholeDrawingWould) {
    const DiaryStore store = seededWeek();
    auto selection = std::make_shared<DiarySelection>(london, at(10, 13));
    selection->show(DayKey(2026, 6, 9));
    // The model is built anew from the selected day whenever the source is asked, so a click runs
    // from the chip through onPick to the selection and back into the page, without a new host.
    auto source = std::make_shared<DiaryLogSource>(
        [&store, selection] { return DiaryLogModel::make(store, selection->day.get(), at(10, 13), london); });
    DiaryLogCallbacks callbacks;
    callbacks.onPick = [selection](const DayKey& d) { selection->show(d); };
    show(DiaryLogPage(source, callbacks), {720, 1000}, ui::ColorScheme::dark);
    // The number of bodies run to build the whole page once, kept as the limit that a single pick
    // must stay under.
    const auto wholeBuild = host->bodyRunCount();
    // This canvas plays the part of the window's kept picture: it is drawn whole once here, and
    // after that only inside the damaged rectangles.
    platform::Canvas kept(host->size(), host->scale());
    host->draw(kept);
    // The pointer in the page first: the scroll view's indicator shows over all of it.
    host->pointerMoved({360, 500});
    (void)host->takeDamageRects();
    const auto header = find("diary.range").frame, numbers = find("diary.numbers").frame;
    const auto topSongs = host->findText("TOP SONGS").value().frame, topArtists = host->findText("TOP ARTISTS").value().frame;
    // Each day differs from the one selected before it, starting from the 9th. A repeated day
    // would not notify and would leave no damage, which the loop requires.
    for (const std::string day : {"2026-06-08", "2026-06-10", "2026-06-09"}) {
        SCOPED_TRACE(day);
        const auto bodies = host->bodyRunCount();
        const auto chip = find("diary.day." + day).frame;
        host->click({chip.midX(), chip.midY()});
        const auto damage = host->takeDamageRects();
        ASSERT_FALSE(damage.empty());
        for (const auto& r : damage) {
            kept.save();
            // The rectangle is widened to whole pixels and cleared before drawing. Without the
            // clearing, blended edges would be laid over the old picture and differ from a whole
            // drawing; without the clip, the clearing would wipe the rest of the canvas.
            kept.clipToRect(r.integral(host->scale()));
            kept.clear();
            kept.restore();
            host->draw(kept, r);
            for (const auto& still : {header, numbers, topSongs, topArtists}) EXPECT_FALSE(r.intersects(still));
        }
        // The strip and its chips, the day's section and its rows: not the page.
        EXPECT_LT(host->bodyRunCount() - bodies, wholeBuild);
        EXPECT_TRUE(ui::hasTrait(find("diary.day." + day).traits, ui::AccessibilityTrait::selected));
        const auto drawn = kept.makeImage(), whole = host->render();
        ASSERT_TRUE(drawn && whole);
        const auto a = drawn->bytes(), b = whole->bytes();
        ASSERT_EQ(a.size(), b.size());
        std::size_t differing = 0;
        // Compares four bytes at a time, so the count is of pixels and not of channels. No
        // difference is tolerated, and the sizes are checked first so that the same index is valid
        // in both.
        for (std::size_t i = 0; i < a.size(); i += 4) differing += !std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i);
        EXPECT_EQ(differing, 0u);
    }
    host->writePNG(kOut + "/page-picked-dark.png");
}

TEST_F(DiaryViews, ADisabledButtonNeverShowsItsHoverFill) {
    show(DiaryLogPage(DiaryLogModel::make(seededWeek(), DayKey(2026, 6, 9), at(10, 13), london), {}), {720, 600},
         ui::ColorScheme::light);
    // A point 4 in from the leading edge at mid height, so that it samples the button's fill and
    // not the symbol in its middle.
    auto corner = [&](const std::string& id) {
        const auto f = find(id).frame;
        return Point{f.minX() + 4, f.midY()};
    };
    const Color nextBefore = host->colorAt(corner("diary.nextWeek"));
    const Color previousBefore = host->colorAt(corner("diary.previousWeek"));
    host->pointerMoved(corner("diary.nextWeek"));
    host->layout();
    EXPECT_EQ(host->colorAt(corner("diary.nextWeek")), nextBefore);
    host->pointerMoved(corner("diary.previousWeek"));
    host->layout();
    EXPECT_NE(host->colorAt(corner("diary.previousWeek")), previousBefore);  // an enabled one does
}

TEST(DiaryExportMenu, ItsThreeEntriesCallTheirCallbacks) {
    int shared = 0;
    std::vector<ui::ColorScheme> exported;
    auto menu = diaryExportMenu({{}, [&] { ++shared; }, [&](ui::ColorScheme s) { exported.push_back(s); }});
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Share\u2026", "-", "Light PNG\u2026", "Dark PNG\u2026"}));
    // The "-" entry is performed as well and must call nothing: the counts below allow one share
    // and two exports, light before dark.
    for (const auto& item : menu->items) platform::Menu::perform(*item);
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(exported, (std::vector<ui::ColorScheme>{ui::ColorScheme::light, ui::ColorScheme::dark}));
}

// The selection starts on the day of the given moment, 10 June. Showing that day again is silent,
// the 9th notifies once, and the 9th repeated is silent, which leaves one change.
TEST(DiarySelection, OnlyAnotherDayNotifies) {
    DiarySelection selection(london, at(10, 13));
    EXPECT_EQ(selection.day.peek(), DayKey(2026, 6, 10));
    int changes = 0;
    auto token = selection.day.subscribe([&] { ++changes; });
    selection.show(DayKey(2026, 6, 10));
    selection.show(DayKey(2026, 6, 9));
    selection.show(DayKey(2026, 6, 9));
    EXPECT_EQ(changes, 1);
}

TEST(LogText, PlayCountsAndDurations) {
    EXPECT_EQ(LogText::plays(0), "0 plays");
    EXPECT_EQ(LogText::plays(1), "1 play");
    EXPECT_EQ(LogText::plays(2), "2 plays");
    EXPECT_FALSE(LogText::duration(75).empty());
    // A negative length is treated as zero, so it reads the same as no time at all.
    EXPECT_EQ(LogText::duration(-3), LogText::duration(0));
}

}  // namespace diaryviews_test
