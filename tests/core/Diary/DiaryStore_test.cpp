/*
 * Checks the diary store from its file format to its queries. The format tests compare the encoder
 * with a literal text, with an independent tree writer and with Python, then feed the decoder good
 * and bad files and go through save and load on disk. The store tests cover the order of plays,
 * likes, day and year queries, summaries and cover keys. Small builders supply records with fixed
 * ids and times, so the encoded text is repeatable.
 */
#include "core/Diary/DiaryStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "platform/foundation/JSON.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace tolvin {
namespace {

using platform::Date;
using platform::UUID;

// Pads n to the twelve digits of the last UUID group, so records get distinct ids that can be
// written out by hand. n must not be negative: a minus sign would leave no valid UUID to
// dereference.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// The number goes into both the id and the title, and later tests tell plays apart by the title.
// The default colour parts are exact in binary, so they print as short decimals.
DiaryPlay play(int n, double startedAt, std::string trackID = "t", double duration = 180,
               CoverColour colour = CoverColour(0.25, 0.5, 1), std::string artist = "Artist",
               std::string album = "Album") {
    return DiaryPlay(uuid(n), std::move(trackID), "Title " + std::to_string(n), std::move(artist), std::move(album),
                     duration, Date::fromSeconds1970(startedAt), colour);
}

LikedSong liked(std::string trackID, double at, std::optional<std::string> album = "Album") {
    return LikedSong{std::move(trackID), "Liked", "Artist", std::move(album), CoverColour(1, 0, 0), Date::fromSeconds1970(at)};
}

platform::Data bytesOf(std::string_view s) { return platform::Data(s.begin(), s.end()); }
std::string text(const platform::Data& d) { return std::string(d.begin(), d.end()); }

// Keys are in alphabetical order at each level and there is no white space. The slash is escaped,
// Ä is written as it is, and the liked song without an album has no album key, whereas the play
// with an empty album writes "". Dates have whole seconds in UTC.
constexpr const char* golden =
    R"({"liked":[{"artist":"Artist","colour":{"blue":0,"green":0,"red":1},"likedAt":"2024-05-06T21:08:09Z",)"
    R"("title":"Liked","trackID":"x"},{"album":"A\/B \"q\"","artist":"Artist","colour":{"blue":0,"green":0,"red":1},)"
    R"("likedAt":"1970-01-01T00:00:00Z","title":"Liked","trackID":"y"}],)"
    R"("plays":[{"album":"Album","artist":"Artist","colour":{"blue":1,"green":0.5,"red":0.25},"duration":180.5,)"
    R"("id":"00000000-0000-4000-8000-000000000001","startedAt":"2024-05-06T21:08:09Z","title":"Title 1","trackID":"t"},)"
    R"({"album":"","artist":"Ä","colour":{"blue":1,"green":0.5,"red":0.25},"duration":0,)"
    R"("id":"00000000-0000-4000-8000-000000000002","startedAt":"2024-05-06T21:08:10Z","title":"Title 2","trackID":"u"}],)"
    R"("version":1})";

// The later play is passed first, so the golden text also proves that the constructor sorts by
// start. The .75 in the other start must be dropped when it is written, not rounded up to the next
// second.
DiaryStore goldenStore() {
    return DiaryStore({play(2, 1715029690, "u", 0, CoverColour(0.25, 0.5, 1), "Ä", ""),
                       play(1, 1715029689.75, "t", 180.5)},
                      {liked("x", 1715029689, std::nullopt), liked("y", 0, "A/B \"q\"")});
}

TEST(DiaryFile, WritesTheGoldenFormAndReadsItBack) {
    const DiaryStore store = goldenStore();
    EXPECT_EQ(text(store.encoded()), golden);
    // The fraction of a second is dropped; everything else reads back as it was.
    DiaryStore back = DiaryStore::decode(bytesOf(golden));
    EXPECT_EQ(back.plays()[0].startedAt, Date::fromSeconds1970(1715029689));
    // The encoded forms are compared because the first play lost its fraction and is no longer
    // equal as a record.
    EXPECT_EQ(back.encoded(), store.encoded());
    EXPECT_EQ(back.liked(), store.liked());
    // This play starts on a whole second, so it survives the round trip complete.
    EXPECT_EQ(back.plays()[1], store.plays()[1]);
}

// The same records as a tree, written by the JSON layer with its keys sorted: the form the file
// is defined by, reached without the encoder's own buffer.
std::string treeForm(const DiaryStore& store) {
    using J = platform::json::Json;
    const auto colour = [](const CoverColour& c) {
        J j = J::object();
        j["red"] = c.red, j["green"] = c.green, j["blue"] = c.blue;
        return j;
    };
    // floor, not a cut towards zero, matters before 1970: -0.25 becomes -1 and is written as
    // 23:59:59 on 31 December 1969.
    const auto date = [](Date d) { return *Date::fromSeconds1970(std::floor(d.secondsSince1970)).iso8601String(); };
    J root = J::object();
    root["version"] = DiaryStore::currentVersion;
    root["plays"] = J::array();
    root["liked"] = J::array();
    for (const DiaryPlay& p : store.plays())
        root["plays"].push_back({{"album", p.album}, {"artist", p.artist}, {"colour", colour(p.colour)},
                                 {"duration", p.duration}, {"id", p.id.uuidString()},
                                 {"startedAt", date(p.startedAt)}, {"title", p.title}, {"trackID", p.trackID}});
    for (const LikedSong& s : store.liked()) {
        J j = {{"artist", s.artist}, {"colour", colour(s.colour)}, {"likedAt", date(s.likedAt)},
               {"title", s.title}, {"trackID", s.trackID}};
        // An absent album leaves the key out; writing null would be another file form.
        if (s.album) j["album"] = *s.album;
        root["liked"].push_back(j);
    }
    platform::json::WriteOptions sorted;
    sorted.sortedKeys = true;
    return platform::json::write(root, sorted);
}

TEST(DiaryFile, WritesWhatTheTreeWriterWrites) {
    // These values press on number formatting: negative zero, a sum that needs 17 digits, sizes
    // where writers tend to switch to exponents, and 2 to the power 53, where doubles stop holding
    // every whole number.
    const double durations[] = {0, -0.0, 180.5, 0.1 + 0.2, 1e-7, 1e16, 123456789.125, -3, 9007199254740992.0, 999999.5, 0.0001};
    // The third and the last colour differ just in the sign of zero. They compare equal, so text
    // reused on the strength of == would come out wrong for one of them.
    const CoverColour colours[] = {CoverColour(0.25, 0.5, 1), CoverColour::unclamped(1 / 3.0, 2 / 3.0, 1e-7),
                                   CoverColour::unclamped(-0.0, 0.95, 0.30000000000000004), CoverColour::unclamped(2.5, -1, 1e-300),
                                   CoverColour::unclamped(0.0, 0.95, 0.30000000000000004)};
    // The texts cover escapes, characters of two to four bytes, ill-formed UTF-8 and control
    // characters. The zero byte is appended separately because a C string literal would end at it.
    // The last text grows sixfold when escaped, from 600 to 3600 characters, which strains a
    // buffer sized by input length.
    const std::string texts[] = {"plain", "", "A/B \"q\" \\", "Ä ✓ 𝄞", std::string("bad \xff\xc0 utf8"),
                                 std::string("tab\tnl\n\x01") + std::string(1, '\0'), std::string(600, '\x02')};
    std::vector<DiaryPlay> plays;
    std::vector<LikedSong> liked;
    int n = 0;
    for (double d : durations)
        for (const CoverColour& c : colours) {
            // n runs over all 55 pairs of duration and colour while the seven texts rotate with
            // it; the offset of 3 gives artist and album different texts.
            const std::string& t = texts[std::size_t(n) % std::size(texts)];
            // All of these instants lie before 1970, where flooring and cutting off differ. The
            // step of 7777.25 runs through the quarter seconds.
            const double at = -86400.5 * 365 * 50 + n * 7777.25;  // from 1920 on, fractions dropped
            plays.push_back(play(n, at, "id " + t, d, c, t, texts[std::size_t(n + 3) % std::size(texts)]));
            // Odd numbers get an album and even ones none, so both shapes of a liked song are
            // written.
            liked.push_back({t, "Liked " + t, "Artist", n % 2 ? std::optional<std::string>(t) : std::nullopt, c,
                             Date::fromSeconds1970(at + 0.75)});
            ++n;
        }
    const DiaryStore store(std::move(plays), std::move(liked));
    EXPECT_EQ(text(store.encoded()), treeForm(store));
    EXPECT_EQ(text(goldenStore().encoded()), treeForm(goldenStore()));
    // An empty store still writes both arrays, which decode requires.
    EXPECT_EQ(text(DiaryStore().encoded()), R"({"liked":[],"plays":[],"version":1})");
}

TEST(DiaryFile, PythonReadsWhatWeWriteAndWeReadItsRewrite) {
    ASSERT_TRUE(testsupport::onPath("python3"));
    testsupport::TempDir dir;
    DiaryStore store = goldenStore();
    // This start is later than the golden ones, so the play lands at index 2, where the script
    // looks for its duration.
    store.add(play(3, 1715029700, "v", 0.1 + 0.2, CoverColour(1 / 3.0, 2 / 3.0, 1e-7)));
    const auto in = dir.write("diary.json", text(store.encoded())).string(), out = (dir / "back.json").string();
    const std::string script =
        "import json,sys\n"
        "v=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "assert v['plays'][2]['duration']==0.30000000000000004\n"
        "sys.stdout.write(json.dumps(v,indent=1,ensure_ascii=True))\n";
    testsupport::ChildOutput output;
    output.path = out;
    // A failed Python assert ends the child with a status other than 0, so this line carries the
    // script's own check too.
    ASSERT_EQ(testsupport::runChild({"python3", "-c", script, in}, {"PATH=/usr/bin:/bin"}, output), 0);
    const DiaryStore back = DiaryStore::decode(bytesOf(testsupport::TempDir::read(out)));
    EXPECT_EQ(back.encoded(), store.encoded());
}

TEST(DiaryFile, ReadingCases) {
    const std::string play1 =
        R"({"album":"B","artist":"A","colour":{"blue":0.5,"green":0.5,"red":0.5},"duration":100,"id":"00000000-0000-4000-8000-000000000001","startedAt":"2024-05-06T10:00:00Z","title":"T","trackID":"t1"})";
    const std::string play2 =
        R"({"album":"B","artist":"A","colour":{"blue":0.5,"green":0.5,"red":0.5},"duration":100,"id":"00000000-0000-4000-8000-000000000002","startedAt":"2024-05-06T09:00:00Z","title":"T","trackID":"t2"})";
    const std::string play3 =
        R"({"album":"B","artist":"A","colour":{"blue":0.5,"green":0.5,"red":0.5},"duration":100,"id":"00000000-0000-4000-8000-000000000003","startedAt":"2024-05-06T09:00:00Z","title":"T","trackID":"t3"})";
    // Version is passed as text so that cases can put in values such as 1.5, and several plays are
    // joined with commas by the caller.
    auto file = [](const std::string& plays, const std::string& liked = "[]", const std::string& version = "1") {
        return R"({"liked":)" + liked + R"(,"plays":[)" + plays + R"(],"version":)" + version + "}";
    };
    {
        SCOPED_TRACE("plays out of order come back in start order, equal starts in file order");
        // The second and third play both start at 09:00 and the first at 10:00. Equal starts must
        // keep file order, so the sort has to be stable.
        auto s = DiaryStore::decode(bytesOf(file(play1 + "," + play2 + "," + play3)));
        ASSERT_EQ(s.plays().size(), 3u);
        EXPECT_EQ(s.plays()[0].trackID, "t2");
        EXPECT_EQ(s.plays()[1].trackID, "t3");
        EXPECT_EQ(s.plays()[2].trackID, "t1");
    }
    {
        SCOPED_TRACE("version 0 loads, 2 is newer");
        EXPECT_NO_THROW(DiaryStore::decode(bytesOf(file(play1, "[]", "0"))));
        EXPECT_NO_THROW(DiaryStore::decode(bytesOf(file(play1, "[]", "-3"))));
        try {
            // Everything here decodes, so the version alone decides, and the error carries the
            // number found. Where the records do not decode, the decoding error wins over the
            // version.
            DiaryStore::decode(bytesOf(file(play1, "[]", "2")));
            FAIL();
        } catch (const DiaryError& e) {
            EXPECT_EQ(e, DiaryError::newerVersion(2));
        }
        // A newer file that does not read fails as unreadable.
        EXPECT_THROW(DiaryStore::decode(bytesOf(file("1", "[]", "2"))), DiaryDecodingError);
    }
    {
        SCOPED_TRACE("extra members are ignored and gone after the next save");
        std::string extra = play1;
        extra.insert(1, R"("mood":{"deep":[1,2,{"x":null}]},)");
        // A replace of length 0 is an insertion, here just before the first colour member.
        extra.replace(extra.find(R"("blue")"), 0, R"("alpha":1,)");
        // substr(1) drops the opening brace so that another member can be put in front. Unknown
        // members now sit at the root, in the play and in its colour.
        auto s = DiaryStore::decode(bytesOf(R"({"extra":true,)" + file(extra).substr(1)));
        EXPECT_EQ(s.plays().size(), 1u);
        EXPECT_EQ(text(s.encoded()).find("mood"), std::string::npos);
        EXPECT_EQ(text(s.encoded()).find("alpha"), std::string::npos);
    }
    {
        SCOPED_TRACE("a liked song without album");
        auto s = DiaryStore::decode(bytesOf(file(
            "", R"([{"artist":"A","colour":{"blue":0,"green":0,"red":0},"likedAt":"2024-05-06T10:00:00Z","title":"T","trackID":"x"}])")));
        ASSERT_EQ(s.liked().size(), 1u);
        EXPECT_FALSE(s.liked()[0].album);
        // The file has no plays, so an album key could come from the liked song alone.
        EXPECT_EQ(text(s.encoded()).find("album"), std::string::npos);
    }
    // Some of these texts are proper JSON that still must fail: 1e999 is beyond the range of a
    // double, and midnight on 1 January of year 1 at +01:00 is 23:00 of the day before in UTC.
    struct Bad {
        const char* name;
        std::string text;
    } bad[] = {
        {"no liked", R"({"plays":[],"version":1})"},
        {"no plays", R"({"liked":[],"version":1})"},
        {"no version", R"({"liked":[],"plays":[]})"},
        {"a real version", file("", "[]", "1.5")},
        {"a play without album", file(std::string(play1).erase(1, 10))},
        {"a string duration", file(std::string(play1).replace(play1.find("100"), 3, "\"100\""))},
        {"a date with no zone", file(std::string(play1).replace(play1.find("10:00:00Z"), 9, "10:00:00"))},
        {"a date that is no date", file(std::string(play1).replace(play1.find("2024-05-06"), 10, "2024-13-06"))},
        {"a date before the year 1 in UTC", file(std::string(play1).replace(play1.find("2024-05-06T10:00:00Z"), 20, "0001-01-01T00:00:00+01:00"))},
        {"an id that is no UUID", file(std::string(play1).replace(play1.find("00000000-"), 9, "zzzzzzzz-"))},
        {"an overflowing number", file(std::string(play1).replace(play1.find("100"), 3, "1e999"))},
        {"not JSON", "{"},
        {"an array", "[]"},
        {"ill-formed UTF-8", file("", "[]", "1").insert(1, "\"\xff\":0,")},
        {"trailing text", file("") + "x"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        // All of them must surface as one error type, so a caller can tell an unreadable file from
        // a newer version.
        EXPECT_THROW(DiaryStore::decode(bytesOf(b.text)), DiaryDecodingError);
    }
}

TEST(DiaryFile, LoadAndSaveOnDisk) {
    testsupport::TempDir dir;
    const auto url = dir / "Vantor/Diary/diary.json";
    // A file that does not exist loads as an empty store and not as an error, which is the first
    // start of the application.
    DiaryStore empty = DiaryStore::load(url);
    EXPECT_TRUE(empty.plays().empty());
    // Saving creates the missing folders on the way; the checks below want them open to the owner
    // alone.
    empty.save(url);
    EXPECT_EQ(testsupport::TempDir::read(url), R"({"liked":[],"plays":[],"version":1})");
    struct stat st;
    ASSERT_EQ(::stat(url.c_str(), &st), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "Vantor/Diary").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Folders found wider are narrowed, through the application's folder.
    ::chmod((dir / "Vantor").c_str(), 0755);
    ::chmod((dir / "Vantor/Diary").c_str(), 0777);
    goldenStore().save(url);
    ASSERT_EQ(::stat((dir / "Vantor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "Vantor/Diary").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(DiaryStore::load(url).encoded(), goldenStore().encoded());
    {
        // A symlink in a folder's place is not followed to narrow what it points at.
        testsupport::TempDir elsewhere;
        std::filesystem::create_directories(elsewhere / "shared");
        ::chmod((elsewhere / "shared").c_str(), 0755);
        std::filesystem::create_directories(dir / "Other/Vantor");
        std::filesystem::create_directory_symlink(elsewhere / "shared", dir / "Other/Vantor/Diary");
        // The save must still succeed through the link, while the mode of the folder it points at
        // stays 0755.
        DiaryStore().save(dir / "Other/Vantor/Diary/diary.json");
        EXPECT_EQ(::stat((elsewhere / "shared").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }

    // A number that cannot be written fails the save and leaves the old file.
    DiaryStore broken = goldenStore();
    // This constructor keeps the NaN it is given, unlike the one that takes a counted listen, so
    // it can bring an unwritable number into the store.
    broken.add(DiaryPlay(uuid(9), "n", "N", "A", "B", std::nan(""), Date::fromSeconds1970(2e9), CoverColour()));
    EXPECT_ANY_THROW(broken.save(url));
    // Equal bytes show that the failure came before the old file was touched or replaced.
    EXPECT_EQ(testsupport::TempDir::read(url), golden);
    // ... while a counted listen of such a length saves as unknown.
    PlayCounter::Play counted;
    counted.track.id = "n";
    counted.track.duration = std::nan("");
    // A start far later than the golden plays puts this one at the back, where the checks below
    // look.
    counted.startedAt = Date::fromSeconds1970(2e9);
    DiaryStore mended = goldenStore();
    mended.add(DiaryPlay(counted, CoverColour(std::nan(""), 0.5, 0.5)));
    mended.save(url);
    const DiaryStore back = DiaryStore::load(url);
    EXPECT_EQ(back.plays().back().duration, 0);
    EXPECT_EQ(back.plays().back().colour, CoverColour(0, 0.5, 0.5));

    // Unreadable: a folder where the file should be; the old folder stays.
    const auto folder = dir / "Vantor/Diary/folder.json";
    std::filesystem::create_directories(folder);
    // A path that exists but cannot be read must not pass for a missing file: it would load as
    // empty, and a later save could replace what is there.
    EXPECT_THROW(DiaryStore::load(folder), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(DiaryStore, AddLikeAndSpans) {
    DiaryStore s;
    s.add(play(1, 100));
    s.add(play(2, 300));
    s.add(play(3, 200));
    s.add(play(4, 200));
    // The same play is added twice on purpose: add does not look for duplicates and keeps both.
    s.add(play(4, 200));
    std::vector<int> order;
    for (const auto& p : s.plays()) order.push_back(p.title.back() - '0');
    // Late arrivals are put in by start, and equal starts keep the order in which they were added,
    // so 3 stands before both 4s.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 4, 2}));

    // The span runs from 200 to 300 with its end left out: the play at 300 is not among the three.
    const auto span = s.plays(platform::text::DateInterval{Date::fromSeconds1970(200), 100});
    ASSERT_EQ(span.size(), 3u);
    EXPECT_EQ(span[0].title, "Title 3");
    // A negative length puts the end before the start; the result must be empty, not a range
    // turned round.
    EXPECT_TRUE(s.plays(platform::text::DateInterval{Date::fromSeconds1970(301), -50}).empty());

    s.setLiked(liked("a", 1), true);
    LikedSong changed = liked("a", 2);
    changed.title = "Other";
    // Liking a track again changes nothing: the first record keeps its title and its date.
    s.setLiked(changed, true);
    ASSERT_EQ(s.liked().size(), 1u);
    EXPECT_EQ(s.liked()[0], liked("a", 1));
    s.setLiked(liked("b", 3), false);
    EXPECT_EQ(s.liked().size(), 1u);
    EXPECT_TRUE(s.isLiked("a"));
    EXPECT_FALSE(s.isLiked("A"));
    // A file may hold one track twice: unliking removes the first.
    DiaryStore twice({}, {liked("a", 1), liked("b", 2), liked("a", 3)});
    // The match goes by track ID; the date 0 given here belongs to no entry.
    twice.setLiked(liked("a", 0), false);
    ASSERT_EQ(twice.liked().size(), 2u);
    EXPECT_EQ(twice.liked()[1].likedAt, Date::fromSeconds1970(3));
}

TEST(DiaryStore, DaysFollowTheUsersClock) {
    // 2024-05-06 23:59:30 in Los Angeles is the 7th in UTC.
    const auto la = platform::text::Calendar::make("en_US", "America/Los_Angeles");
    const double late = 1715065170;
    // Play 2 starts 31 seconds after the first, at 00:00:01 on the 7th in Los Angeles, and play 3
    // exactly one day before it, on the 5th.
    DiaryStore s({play(1, late), play(2, late + 31), play(3, late - 86400)}, {liked("x", late)});
    const auto day = s.plays(DayKey(2024, 5, 6), la);
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].title, "Title 1");
    EXPECT_EQ(s.plays(DayKey(2024, 5, 7), la).size(), 1u);
    // 36 April would be 6 May if the calendar rolled it over. It must find nothing, or one day
    // could be reached by two keys.
    EXPECT_EQ(s.plays(DayKey(2024, 4, 36), la).size(), 0u);
    EXPECT_EQ(s.liked(DayKey(2024, 5, 6), la).size(), 1u);
    const auto utcDay = s.plays(DayKey(2024, 5, 7), platform::text::Calendar::make("en_US", "UTC"));
    // In UTC the first two plays both fall on the 7th, so the same store answers differently for
    // another zone.
    EXPECT_EQ(utcDay.size(), 2u);

    const auto year = s.summaries(2024, la);
    // The three plays fall on the 5th, 6th and 7th, one entry for each day that has plays.
    ASSERT_EQ(year.size(), 3u);
    EXPECT_EQ(year.at(DayKey(2024, 5, 6)).plays, 1);
    EXPECT_EQ(year.at(DayKey(2024, 5, 6)).day, DayKey(2024, 5, 6));
    EXPECT_TRUE(s.summaries(2023, la).empty());
}

TEST(DiaryStore, SummaryOrdersColoursAndCovers) {
    const CoverColour a(0.1, 0.2, 0.3), b(0.1, 0.2, 0.4), c(0.1, 0.2, 0.35);
    std::vector<DiaryPlay> plays{play(1, 1, "t", 180, b), play(2, 2, "t", 0, c), play(3, 3, "t", -5, a),
                                 play(4, 4, "t", 0, c)};
    const DaySummary s = DiaryStore::summary(plays);
    EXPECT_EQ(s.plays, 4);
    // 180 seconds are 3 minutes; the zero and negative lengths must not shift that.
    EXPECT_EQ(s.minutes, 3);
    // c was played twice and leads. a and b tie at one, so their parts decide: blue 0.3 comes
    // before 0.4, although b was played first.
    EXPECT_EQ(s.colours, (std::vector<CoverColour>{c, a, b}));
    // A list of plays does not say which day it stands for, so the key stays at zero; summaries
    // sets it for each day.
    EXPECT_EQ(s.day, DayKey(0, 0, 0));

    std::vector<DiaryPlay> five;
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        five.push_back(play(i, i, "t", 100, a, "Artist", "Album " + std::to_string(i)));
        keys.push_back(five.back().coverKey());
    }
    // Each album occurs once, so the key order decides and four covers are kept. Sorting and
    // dropping the last gives the same four.
    std::sort(keys.begin(), keys.end());
    keys.pop_back();
    EXPECT_EQ(DiaryStore::summary(five).covers, keys);
    EXPECT_EQ(DiaryStore::summary(std::vector<DiaryPlay>{}), DaySummary{});
}

TEST(DiaryStore, CoverUseReferencesAndRecolour) {
    const double monday = 1718006400, wednesday = monday + 2 * 86400;
    // The first play has the album Album, the second, ten seconds later, Disc, both for track t1.
    // The middle liked song has no album, so it has to borrow its key from one of them.
    DiaryStore s({play(1, monday, "t1"), play(2, monday + 10, "t1", 180, CoverColour(), "Other", "Disc")},
                 {liked("t1", wednesday), liked("t1", monday - 5, std::nullopt), liked("never", 7, std::nullopt)});
    const std::string albumKey = DiaryCovers::key("Artist", "Album", "t1");
    const std::string discKey = DiaryCovers::key("Other", "Disc", "t1");
    // No album: the key of the latest play of the track, else the track form.
    EXPECT_EQ(s.coverKey(s.liked()[1]), discKey);
    EXPECT_EQ(s.coverKey(s.liked()[2]), DiaryCovers::key("Artist", "", "never"));
    const auto use = s.coverUse();
    // Five records share three keys: Album, Disc and the track form of "never".
    EXPECT_EQ(use.size(), 3u);
    // Each key keeps its latest use over plays and likes. For Album the like on Wednesday beats
    // the play on Monday; for Disc the play at +10 beats the like at -5.
    EXPECT_EQ(use.at(albumKey), Date::fromSeconds1970(wednesday));
    EXPECT_EQ(use.at(discKey), Date::fromSeconds1970(monday + 10));
    EXPECT_TRUE(DiaryStore().coverUse().empty());
    EXPECT_TRUE(s.references(discKey));
    EXPECT_FALSE(s.references("0000000000000000"));

    // The liked song without album changes along with the play, because it is found through the
    // same borrowed key.
    EXPECT_TRUE(s.recolour(discKey, CoverColour(0, 1, 0)));
    EXPECT_EQ(s.plays()[1].colour, CoverColour(0, 1, 0));
    EXPECT_EQ(s.liked()[1].colour, CoverColour(0, 1, 0));
    EXPECT_EQ(s.plays()[0].colour, CoverColour(0.25, 0.5, 1));
    // The colour is already in place, so the second call reports that nothing changed.
    EXPECT_FALSE(s.recolour(discKey, CoverColour(0, 1, 0)));
}

}  // namespace
}  // namespace tolvin
