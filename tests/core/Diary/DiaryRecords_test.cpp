/*
 * Checks the diary's small value types and the helpers behind its covers: the key that names a
 * cover, the pruning that holds covers to a byte budget, and the palette that reduces pixels to
 * one colour. Tables of cases run under SCOPED_TRACE, which names the row that failed. The palette
 * is fed RGBA bytes from two generators; colours from sample are compared with a tolerance, those
 * from paletteSample bit for bit.
 */
#include "core/Diary/DiaryCovers.h"
#include "core/Diary/DiaryRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>

namespace tolvin {
namespace {

using platform::Date;

TEST(CoverColour, ClampsWhenMadeAndWritesHex) {
    const CoverColour c(1.2, -0.1, 0.5);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0.5);
    // NaN fails every ordered comparison, so a plain clamp could let it through; the constructor
    // must turn it into 0.
    EXPECT_EQ(CoverColour(std::nan(""), 0.5, 0.5).red, 0);
    struct Case {
        CoverColour colour;
        const char* hex;
    } cases[] = {
        {CoverColour::neutral(), "#8C8C99"},
        {CoverColour(0.5, 0.5, 0.5), "#808080"},
        {CoverColour(1, 1, 1), "#FFFFFF"},
        {CoverColour(0, 0, 0), "#000000"},
        // Read from a file written elsewhere: clamped before rounding.
        {CoverColour::unclamped(1.7, -3, 0.5), "#FF0080"},
    };
    // 0.5 * 255 is 127.5, and the expected 80 (128) shows that channels are rounded, not cut off
    // to 127.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.hex);
        EXPECT_EQ(k.colour.hex(), k.hex);
    }
}

// One leading # may be dropped, then exactly six characters must remain. A sign counts as one of
// the six: "+FFFFF" reads as 0x0FFFFF, and "-00000" is zero, while "-00001" is negative and
// refused.
TEST(CoverColour, ReadsHexWithTheNumberReadersQuirks) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"FF8000", 0xFF8000}, {"#FF8000", 0xFF8000}, {"#ff8000", 0xFF8000},
        {"#FFF", std::nullopt}, {"##FF8000", std::nullopt}, {"#FF80001", std::nullopt},
        {"FF800G", std::nullopt}, {"", std::nullopt}, {"#", std::nullopt},
        {"+FFFFF", 0x0FFFFF}, {"-00000", 0}, {"-00001", std::nullopt}, {"+-FFFF", std::nullopt},
        {"FF 800", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        auto c = CoverColour::fromHex(k.text);
        ASSERT_EQ(c.has_value(), k.value.has_value());
        if (!c) continue;
        // Exact equality holds because both sides divide the same byte by 255.0; a reader that
        // scaled in another way could differ in the last digit.
        EXPECT_EQ(c->red, ((*k.value >> 16) & 0xFF) / 255.0);
        EXPECT_EQ(c->green, ((*k.value >> 8) & 0xFF) / 255.0);
        EXPECT_EQ(c->blue, (*k.value & 0xFF) / 255.0);
    }
    EXPECT_EQ(CoverColour::fromHex("#a1b2c3")->hex(), "#A1B2C3");
}

TEST(CoverColour, EqualColoursHashAlike) {
    // 0.0 == -0.0 although their bits differ, so a hash taken from the raw bits would lose the
    // entry. The second lookup uses the next double above 0.3, which must count as another colour.
    std::unordered_set<CoverColour> set{CoverColour::unclamped(0.0, 0.2, 0.3)};
    EXPECT_TRUE(set.count(CoverColour::unclamped(-0.0, 0.2, 0.3)));
    EXPECT_FALSE(set.count(CoverColour::unclamped(0.0, 0.2, 0.30000000000000004)));
}

TEST(DayKey, ReadsWritesAndOrders) {
    struct Case {
        const char* text;
        std::optional<DayKey> key;
    } cases[] = {
        {"2024-05-06", DayKey(2024, 5, 6)}, {"2024-5-6", DayKey(2024, 5, 6)},
        {"x-2024-05-06", DayKey(2024, 5, 6)}, {"2024-13-45", DayKey(2024, 13, 45)},
        {"--2024--05-06-", DayKey(2024, 5, 6)}, {"+2024-05-06", DayKey(2024, 5, 6)},
        {"2024-05", std::nullopt}, {"2024-05-06-07", std::nullopt}, {"", std::nullopt},
        // A part beyond 64 bits is no number and is skipped.
        {"99999999999999999999-2024-05-06", DayKey(2024, 5, 6)},
        {"9223372036854775807-1-2", DayKey(INT64_MAX, 1, 2)},
    };
    // The text is split at hyphens, parts that are no number are skipped, and exactly three
    // numbers must remain. "x-2024-05-06" therefore reads, while "2024-05-06-07" has four and
    // fails. Month and day are not range checked, so 2024-13-45 is kept as it stands.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(DayKey::fromString(k.text), k.key);
    }
    EXPECT_EQ(DayKey(987, 1, 2).description(), "0987-01-02");
    // Reading back must work for impossible days and for years longer than four digits too, since
    // padding sets a least width and not a greatest one.
    for (const DayKey& k : {DayKey(0, 0, 0), DayKey(2026, 6, 10), DayKey(12345, 99, 100), DayKey(INT64_MAX, 1, 1)})
        EXPECT_EQ(DayKey::fromString(k.description()), k) << k.description();
    EXPECT_LT(DayKey(2024, 12, 31), DayKey(2025, 1, 1));
    EXPECT_LT(DayKey(2025, 1, 1), DayKey(2025, 1, 2));
}

TEST(DayKey, FollowsTheCalendarsZone) {
    // 23:30 on 6 May in New York is already 7 May in UTC.
    const Date late = Date::fromSeconds1970(1715052600);
    const auto ny = platform::text::Calendar::make("en_US", "America/New_York");
    EXPECT_EQ(DayKey(late, ny), DayKey(2024, 5, 6));
    EXPECT_EQ(DayKey(late, platform::text::Calendar::make("en_US", "UTC")), DayKey(2024, 5, 7));
    // An instant that is not a number has no day; it maps to the all-zero key.
    EXPECT_EQ(DayKey(Date::fromSeconds1970(std::nan("")), ny), DayKey(0, 0, 0));
    // The key turns back into the start of its day in the given zone: midnight in New York is
    // 04:00 UTC in May.
    EXPECT_EQ(DayKey(2024, 5, 6).date(ny), Date::fromSeconds1970(1714968000));
    EXPECT_EQ(DayKey(INT64_MAX, 1, 1).date(ny), std::nullopt);
}

TEST(DiaryPlay, MadeFromACountedListen) {
    PlayCounter::Play counted;
    counted.track.id = "id";
    counted.track.title = "T";
    counted.track.artist = "A";
    counted.track.album = "B";
    counted.track.duration = 200;
    counted.startedAt = Date::fromSeconds1970(10);
    counted.countedAt = Date::fromSeconds1970(110);
    const DiaryPlay a(counted, CoverColour::neutral()), b(counted, CoverColour::neutral());
    // Every DiaryPlay made from a listen gets an id of its own, so two records of the same listen
    // are unequal.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    // The record takes the start at 10, not the moment at 110 when the listen was counted.
    EXPECT_EQ(a.startedAt, Date::fromSeconds1970(10));
    EXPECT_EQ(a.duration, 200);
    // A length that could never be written is kept as unknown.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        counted.track.duration = bad;
        EXPECT_EQ(DiaryPlay(counted, CoverColour()).duration, 0);
    }
}

TEST(LikedSong, NoAlbumDiffersFromAnEmptyOne) {
    LikedSong a{"t", "T", "A", std::nullopt, CoverColour(), Date()};
    LikedSong b = a;
    b.album = "";
    EXPECT_NE(a, b);
    EXPECT_EQ(DiaryError::newerVersion(2), DiaryError::newerVersion(2));
    EXPECT_STREQ(DiaryError::newerVersion(2).what(), "newerVersion(2)");
}

TEST(DiaryCovers, KeysFoldArtistAndAlbumButNotTheTrackID) {
    EXPECT_EQ(DiaryCovers::key(" ABC ", "Xyz", "id"), "e656f8856af71b8f");
    EXPECT_EQ(DiaryCovers::key("abc", "XYZ ", "other"), "e656f8856af71b8f");
    // A blank album switches the key to the track ID, which is compared with its case: "abc" and
    // "ABC" give different keys.
    EXPECT_EQ(DiaryCovers::key("ABC", "  ", "abc"), "8ace2f845f254aa7");
    EXPECT_NE(DiaryCovers::key("ABC", "  ", "ABC"), "8ace2f845f254aa7");
    // The same text as an album and as a track ID must not meet in one key, or a track without
    // album could show another album's cover.
    EXPECT_NE(DiaryCovers::key("", "abc", "x"), DiaryCovers::key("", "", "abc"));
    // Unicode white space and line breaks at the ends, and non-ASCII case.
    EXPECT_EQ(DiaryCovers::key("\u00a0ÉTÉ\n", "\u2003Ça\t", "x"), DiaryCovers::key("été", "ça", "y"));
    // Many different keys make a leading zero digit very likely, so a key written without padding
    // would turn up here as shorter than 16.
    for (int i = 0; i < 200; ++i) {
        const auto k = DiaryCovers::key("a", std::to_string(i), "");
        ASSERT_EQ(k.size(), 16u);
        ASSERT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

// Lays the pixels out as red, green, blue, alpha bytes, each pixel repeated as often as asked, so
// the repeat count sets its share of the picture.
std::vector<std::uint8_t> sample(std::initializer_list<std::array<std::uint8_t, 4>> pixels, int each = 1) {
    std::vector<std::uint8_t> out;
    for (const auto& p : pixels)
        for (int i = 0; i < each; ++i) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DiaryPalette, RepresentativeColours) {
    auto near = [](std::optional<CoverColour> c, double r, double g, double b) {
        // ASSERT_TRUE returns from this lambda alone, so a missing colour is never dereferenced
        // and the scopes below still run.
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->red, r, 1e-12);
        EXPECT_NEAR(c->green, g, 1e-12);
        EXPECT_NEAR(c->blue, b, 1e-12);
    };
    {
        SCOPED_TRACE("pure red is lowered to 0.95");
        near(DiaryPalette::colour(sample({{255, 0, 0, 255}}, 100)), 0.95, 0, 0);
    }
    {
        SCOPED_TRACE("black and white are greys at the floor and the ceiling");
        // Black has luma 0 and is raised to 0.35; white has luma 1 and is lowered to 0.78.
        near(DiaryPalette::colour(sample({{0, 0, 0, 255}}, 10)), 0.35, 0.35, 0.35);
        near(DiaryPalette::colour(sample({{255, 255, 255, 255}}, 10)), 0.78, 0.78, 0.78);
    }
    {
        SCOPED_TRACE("a dark vivid blue is raised to 0.45");
        // 51 / 255 is a brightness of 0.2. Raising it to 0.45 leaves hue and saturation alone, so
        // red and green stay 0.
        near(DiaryPalette::colour(sample({{0, 0, 51, 255}}, 4)), 0, 0, 0.45);
    }
    {
        SCOPED_TRACE("a muted colour is lifted: saturation at least 0.3, brightness into 0.45...0.82");
        // (0.6, 0.55, 0.55): saturation 1/12 is muted; the lifted red is 0.6, the others 0.42.
        near(DiaryPalette::colour(sample({{153, 140, 140, 255}}, 4)), 153 / 255.0, 153 / 255.0 * 0.7, 153 / 255.0 * 0.7);
    }
    {
        SCOPED_TRACE("a vivid window under 4 % of the visible pixels falls through to grey");
        // 3 red pixels among 97 grey ones; the grey mean luma lies between the floor and ceiling.
        auto three = sample({{255, 0, 0, 255}}, 3);
        auto grey = sample({{128, 128, 128, 255}}, 97);
        three.insert(three.end(), grey.begin(), grey.end());
        // Red pixels still weigh in the mean: (3 * 0.2126 + 97 * 0.50196) / 100 is about 0.4933,
        // which no bound changes.
        const double luma = (3 * 0.2126 + 97 * (128 / 255.0)) / 100;
        near(DiaryPalette::colour(three), luma, luma, luma);
        // With 4 red pixels of 100 the window stands.
        auto s = sample({{255, 0, 0, 255}}, 4);
        auto g = sample({{128, 128, 128, 255}}, 96);
        s.insert(s.end(), g.begin(), g.end());
        // Exactly 4 of 100 is enough, so the limit of 4 % is inclusive.
        near(DiaryPalette::colour(s), 0.95, 0, 0);
    }
    {
        SCOPED_TRACE("nothing visible, or not even one pixel");
        // Alpha 127 counts as not visible, and with no visible pixel there is no colour at all,
        // not even a grey.
        EXPECT_FALSE(DiaryPalette::colour(sample({{255, 0, 0, 127}}, 50)));
        EXPECT_FALSE(DiaryPalette::colour(std::vector<std::uint8_t>{255, 0, 0}));
        EXPECT_FALSE(DiaryPalette::colour({}));
        // A trailing partial pixel is ignored.
        near(DiaryPalette::colour(std::vector<std::uint8_t>{255, 0, 0, 255, 9, 9}), 0.95, 0, 0);
    }
}

// 40 x 40 samples of every kind the palette reads, and the colours it gave for them, bit for bit:
// the colour is stored in the log file, so a faster reading must not move even its last digit.
std::vector<std::uint8_t> paletteSample(int kind) {
    std::vector<std::uint8_t> px(40 * 40 * 4);
    // The standard fixes the output of mt19937 for a given seed, so the samples are the same with
    // every library. The bits are used directly because the standard distributions carry no such
    // promise.
    std::mt19937 rng(1234 + kind);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::uint32_t v = rng();
        std::uint8_t r = std::uint8_t(v), g = std::uint8_t(v >> 8), b = std::uint8_t(v >> 16), a = 255;
        switch (kind) {
        // i is a byte offset that moves by 4, so at pixel 64 it reaches 256 and all three products
        // wrap to 0 in a byte.
        case 0: r = std::uint8_t(i * 7), g = std::uint8_t(i * 13), b = std::uint8_t(i * 3); break;
        // Alpha becomes a multiple of 10 from 0 to 250, so some of these pixels stay visible and
        // others do not.
        case 1: a = (v >> 24) % 10 == 0 ? std::uint8_t(v >> 24) : 255; break;
        case 2:
            // Seven times in eight the pixel before is copied, which makes runs. Testing i first
            // keeps the first pixel from reading before the buffer.
            if (i && (v >> 24) % 8) r = px[i - 4], g = px[i - 3], b = px[i - 2];
            break;
        case 3:
            // Green lies up to 15 above red and blue up to 7 below. In bright pixels that is
            // nearly grey, but 10, 25, 3 has a saturation of 22 / 25, or 0.88.
            g = std::uint8_t(std::min(255, r + int(g % 16))), b = std::uint8_t(std::max(0, r - int(b % 8)));
            break;
        case 4: g = b = r; break;
        }
        px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
    return px;
}

TEST(DiaryPalette, SamplesGiveTheirColoursBitForBit) {
    struct Case {
        const char* name;
        // Hexadecimal literals give each double exactly, with no decimal rounding on the way.
        double red, green, blue;
    } cases[] = {
        {"a hue for every pixel, repeating every 64", 0x1.11bc6711bc66ap-1, 0x1.636363636362bp-1, 0x1.a44ef9a44ef95p-3},
        {"noise, one pixel in ten maybe transparent", 0x1.90932923f8024p-1, 0x1.0d6550a0ca29bp-2, 0x1.5aba67a84dcc5p-2},
        {"runs of one colour", 0x1.c66a1a2963701p-3, 0x1.5925c1d4dd6e2p-1, 0x1.023a607192e19p-2},
        {"near greys, a few dark vivid ones", 0x1.7826eecbc29a6p-2, 0x1.ccccccccccccep-2, 0x1.57f205ee0ab52p-2},
        {"greys only: the mean luma", 0x1.fb708f4799846p-2, 0x1.fb708f4799846p-2, 0x1.fb708f4799846p-2},
    };
    // The kind is both the generator's switch value and the row in the table, so the two must keep
    // the same order.
    for (int kind = 0; kind < 5; ++kind) {
        const Case& k = cases[kind];
        SCOPED_TRACE(k.name);
        const auto c = DiaryPalette::colour(paletteSample(kind));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->red, k.red);
        EXPECT_EQ(c->green, k.green);
        EXPECT_EQ(c->blue, k.blue);
    }
}

TEST(DiaryCovers, PruneWithinTheBudget) {
    constexpr std::int64_t MiB = 1024 * 1024;
    const DiaryCovers::UseMap use{{"a", Date::fromSeconds1970(86400)},
                                  {"b", Date::fromSeconds1970(2 * 86400)},
                                  {"c", Date::fromSeconds1970(3 * 86400)},
                                  {"d", Date::fromSeconds1970(3 * 86400)}};
    using S = std::set<std::string>;
    struct Case {
        const char* name;
        std::vector<DiaryCovers::File> files;
        std::int64_t limit;
        S doomed;
    } cases[] = {
        {"30, 20 and 10 MiB against 48 MiB", {{"a", 30 * MiB}, {"b", 20 * MiB}, {"c", 10 * MiB}}, DiaryCovers::byteBudget, S{"a"}},
        {"a total equal to the limit stops", {{"a", 30 * MiB}, {"b", 20 * MiB}, {"c", 10 * MiB}}, 30 * MiB, S{"a"}},
        {"orphans go whatever the budget", {{"a", 1}, {"zz", 1}, {"yy", 0}}, DiaryCovers::byteBudget, S{"zz", "yy"}},
        {"orphans do not weigh", {{"a", 10}, {"orphan", 1000}}, 10, S{"orphan"}},
        {"equal last use in key order", {{"d", 10}, {"c", 10}}, 10, S{"c"}},
        {"nothing", {}, 0, S{}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Files without a use entry go first and do not count towards the total. The rest go by
        // oldest last use until the total is no more than the limit: 30 + 20 + 10 is 60 MiB, above
        // 48, and dropping "a" leaves 30. At equal last use the smaller key goes, so "c" is doomed
        // although "d" is listed first.
        EXPECT_EQ(DiaryCovers::prune(k.files, use, k.limit), k.doomed);
    }
    EXPECT_EQ(DiaryCovers::byteBudget, 50331648);
}

}  // namespace
}  // namespace tolvin
