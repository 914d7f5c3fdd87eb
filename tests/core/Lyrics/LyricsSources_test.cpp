/*
 * Checks the path from a song query to showable lyrics for two sources, LRCLIB and NetEase, with
 * no network call. A query becomes an address, an answer's bytes become items or candidates, and a
 * record turns into lyrics once it is given a track duration. The tests pin the same split
 * throughout: absent or blank data gives an empty result, while data of the wrong type throws.
 * They also hold that synced text counts only if it yields timed lines, a rule that candidates,
 * records and the final lyrics must agree on.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/LyricsSources.h"
#include "core/Lyrics/NetEase.h"
#include "platform/foundation/Data.h"

namespace lyricssources_test {

using namespace tolvin;

namespace {

// Copies the string byte for byte, so a test body can carry invalid UTF-8 such as \xff down to the
// decoder.
platform::Data data(const std::string& s) { return platform::Data(s.begin(), s.end()); }

std::string after(const std::optional<platform::URL>& u, const std::string& prefix = "https://") {
    if (!u) return "<none>";
    const std::string s = u->absoluteString();
    return s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s;
}

// The last line has no following stamp, so its end can only come from a duration; RecordToLyrics
// relies on that.
const char* kSynced = "[00:01.00]One\n[00:03.50]Two";

}  // namespace

TEST(LyricsSources, RawValuesAndBlankTexts) {
    // Vector equality pins the order of the sources as well as their number.
    EXPECT_EQ(LyricsSources::allCases(), (std::vector<LyricsSource>{LyricsSource::lrclib, LyricsSource::netease}));
    for (auto s : LyricsSources::allCases()) EXPECT_EQ(lyricsSourceFromRawValue(rawValue(s)), s);
    // Raw values match by exact case, so the upper-case spelling is no source.
    EXPECT_FALSE(lyricsSourceFromRawValue("LRCLIB"));

    // Blank covers more than ASCII: the line separator U+2028 and the no-break space U+00A0 count
    // as white space too.
    for (const char* blank : {"", "   ", " \t\r\n\u2028\u00a0 "}) EXPECT_FALSE(nilIfBlank(std::string_view(blank))) << blank;
    // Text that is not blank comes back untrimmed, with its outer spaces kept.
    EXPECT_EQ(nilIfBlank(std::string_view("  la  ")), "  la  ");
    EXPECT_FALSE(nilIfBlank(std::optional<std::string>()));
}

TEST(LyricsSources, MakeURLEncodesValuesOnly) {
    // Values are escaped by UTF-8 byte: a space gives %20 rather than a plus, and U+00FC gives
    // %C3%BC. The & and = inside a value must be escaped, or they would read as separators between
    // parameters.
    EXPECT_EQ(after(makeURL("h.test", "/p", {{"a", "b c"}, {"k", "\u00fc&="}})), "h.test/p?a=b%20c&k=%C3%BC%26%3D");
    // An empty parameter list still leaves the question mark in place.
    EXPECT_EQ(after(makeURL("h.test", "/p", {})), "h.test/p?");
    // Letters, digits and - . _ ~ pass unchanged. The plus is escaped because many servers read a
    // bare one as a space.
    EXPECT_EQ(after(makeURL("h.test", "/p", {{"x", "-._~AZaz09+/?#%"}})), "h.test/p?x=-._~AZaz09%2B%2F%3F%23%25");
    // U+1F3B5 lies outside the basic plane and must come out as one four-byte sequence, not as two
    // escaped surrogates.
    EXPECT_EQ(after(makeURL("h.test", "/p", {{"s", "\u6b4c \U0001F3B5"}})), "h.test/p?s=%E6%AD%8C%20%F0%9F%8E%B5");
    EXPECT_FALSE(makeURL("bad host", "/p", {}));
}

TEST(LyricsSources, LRCLibAddresses) {
    const std::string base = "lrclib.net";
    struct Case {
        LyricsQuery q;
        std::string get;
        std::string search;
    };
    // Bracketed additions are dropped from title and album, and only the first of the
    // comma-separated artists is kept. The duration is rounded to whole seconds, 215.5 to 216 and
    // 214.4 to 214, and an empty album leaves its parameter out. Zero, negative, infinite and NaN
    // durations give no get address, but the search address needs no duration and is still built.
    // 1e19 is above the signed 64-bit maximum of about 9.22e18, so the digits must not pass
    // through such an integer.
    const std::vector<Case> cases = {
        {{"Song (Live)", "A, B", "Album (Deluxe Edition)", 215.5},
         base + "/api/get?track_name=Song&artist_name=A&duration=216&album_name=Album",
         base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", 214.4}, base + "/api/get?track_name=Song&artist_name=A&duration=214",
         base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", 0}, "<none>", base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", -1}, "<none>", base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", std::numeric_limits<double>::infinity()}, "<none>",
         base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", std::numeric_limits<double>::quiet_NaN()}, "<none>",
         base + "/api/search?track_name=Song&artist_name=A"},
        {{"Song", "A", "", 1e19}, base + "/api/get?track_name=Song&artist_name=A&duration=10000000000000000000",
         base + "/api/search?track_name=Song&artist_name=A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(after(LRCLib::getURL(c.q)), c.get) << c.q.duration;
        EXPECT_EQ(after(LRCLib::searchURL(c.q)), c.search);
    }
}

TEST(LyricsSources, LRCLibItemsToRecordsAndCandidates) {
    // The numeric id turns into a string, and the unknown key "extra" is ignored. The \n inside
    // the raw literal is a JSON escape, so the decoded text has real line breaks and equals
    // kSynced.
    const auto item = LRCLib::decodeGet(data(
        R"({"id":42,"trackName":"Song","artistName":"A","albumName":"Al","duration":215.0,"instrumental":false,)"
        R"("plainLyrics":"One\nTwo","syncedLyrics":"[00:01.00]One\n[00:03.50]Two","extra":[1,2]})"));
    const LyricsRecord r = item.record();
    EXPECT_EQ(r, LyricsRecord(LyricsSource::lrclib, "42", "Song", "A", 215.0, kSynced, "One\nTwo", false));
    EXPECT_TRUE(r.hasSynced());
    // The three flags at the end stand for synced text, plain text and instrumental, in that
    // order.
    EXPECT_EQ(item.candidate(), (LyricsCandidate{"42", "Song", "A", "Al", 215.0, true, true, false}));

    // A null name reads the same as an absent one and becomes an empty string. The instrumental
    // mark alone makes a record usable, with no text at all.
    const auto instrumental = LRCLib::decodeGet(data(R"({"id":7,"instrumental":true,"trackName":null})"));
    EXPECT_TRUE(instrumental.record().instrumental);
    EXPECT_TRUE(instrumental.record().isUsable());
    EXPECT_EQ(instrumental.record().title, "");
    EXPECT_EQ(instrumental.candidate(), (LyricsCandidate{"7", "", "", "", std::nullopt, false, false, true}));

    // Blank texts are treated as absent, so this record has nothing to show although both keys are
    // present.
    const auto blank = LRCLib::decodeGet(data(R"({"id":8,"syncedLyrics":"   ","plainLyrics":""})"));
    EXPECT_FALSE(blank.record().synced);
    EXPECT_FALSE(blank.candidate().hasSynced);
    EXPECT_FALSE(blank.record().isUsable());
}

// Synced text counts only when it parses into timed lines; junk in the synced field neither
// wins nor scores the synced bonus.
TEST(LyricsSources, JunkSyncedTextDoesNotCountAsSynced) {
    // The double backslash puts a JSON escape into the body built below, where it decodes to a
    // line break.
    for (const char* junk : {"no time stamps here", "[ar:Someone]\\n[ti:Song]", "<html>oops</html>", "[xx:yy]la"}) {
        const auto item = LRCLib::decodeGet(
            data(std::string(R"({"id":1,"syncedLyrics":")") + junk + R"(","plainLyrics":"Words"})"));
        EXPECT_FALSE(item.record().hasSynced()) << junk;
        EXPECT_FALSE(item.candidate().hasSynced) << junk;
        EXPECT_EQ(item.record().plain, "Words");
        EXPECT_EQ(item.record().lyrics(0).kind, LyricsKind::plain);
        // Building the record directly shows that the constructor itself weighs the synced text,
        // not just the LRCLIB decoder. With no plain text to fall back on, the junk leaves nothing
        // usable.
        LyricsRecord direct(LyricsSource::netease, "1", "", "", std::nullopt, junk, std::nullopt, false);
        EXPECT_FALSE(direct.isUsable()) << junk;
    }
    // Timed instrumental markers only: no synced text, but the song is instrumental, as its
    // parse says.
    const auto marked = LRCLib::decodeGet(data(R"({"id":2,"syncedLyrics":"[00:01.00]Instrumental"})"));
    EXPECT_FALSE(marked.record().hasSynced());
    EXPECT_TRUE(marked.record().instrumental);
    EXPECT_EQ(marked.record().lyrics(0), Lyrics::instrumental());
    // The answer has no "instrumental" key; the flag is derived from the text, and the synced flag
    // stays false.
    EXPECT_EQ(marked.candidate(), (LyricsCandidate{"2", "", "", "", std::nullopt, false, false, true}));
}

TEST(LyricsSources, MalformedLRCLibAnswersFailWhole) {
    // Types are not coerced: a string id, a fractional id, a quoted duration and a numeric
    // instrumental flag all throw. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit
    // id, and the last body is not valid UTF-8.
    const std::vector<std::string> gets = {
        "", "{", "[]", "null", R"({"trackName":"no id"})", R"({"id":"42"})", R"({"id":1.5})",
        R"({"id":1,"duration":"215"})", R"({"id":1,"instrumental":1})", R"({"id":1,"syncedLyrics":7})",
        R"({"id":18446744073709551615})", "{\"id\":1,\"trackName\":\"\xff\"}",
    };
    for (const auto& g : gets) EXPECT_THROW(LRCLib::decodeGet(data(g)), LyricsDecodingError) << g;
    // A floating-point id is accepted when its value is whole, and it prints without the fraction.
    // Negative ids pass as well.
    EXPECT_EQ(LRCLib::decodeGet(data(R"({"id":3.0})")).id, "3");
    EXPECT_EQ(LRCLib::decodeGet(data(R"({"id":-5})")).id, "-5");

    // An empty array is a valid answer that found nothing, unlike the empty body refused by
    // decodeGet.
    EXPECT_EQ(LRCLib::decodeSearch(data("[]")).size(), 0u);
    const auto two = LRCLib::decodeSearch(data(R"([{"id":2,"trackName":"B"},{"id":1,"trackName":"A"}])"));
    ASSERT_EQ(two.size(), 2u);
    // Items keep the order of the answer; they are not sorted by id.
    EXPECT_EQ(two[0].id, "2");
    // One bad item rejects the whole list, so a caller never receives a partial result.
    EXPECT_THROW(LRCLib::decodeSearch(data(R"([{"id":2},{"trackName":"no id"}])")), LyricsDecodingError);
    EXPECT_THROW(LRCLib::decodeSearch(data(R"({"id":2})")), LyricsDecodingError);
}

TEST(LyricsSources, RecordToLyrics) {
    const LyricsRecord synced(LyricsSource::lrclib, "1", "", "", 200.0, kSynced, "plain", false);
    // Synced text wins over plain text when a record has both.
    EXPECT_EQ(synced.lyrics(0).kind, LyricsKind::synced);
    // The last line ends at the duration used: the track's, else the record's.
    EXPECT_EQ(synced.lyrics(0).lines.back().end, 200);
    // A positive argument overrides the record's own 200 seconds, while the 0 above falls back to
    // it.
    EXPECT_EQ(synced.lyrics(100).lines.back().end, 100);
    const LyricsRecord noDuration(LyricsSource::lrclib, "1", "", "", std::nullopt, kSynced, std::nullopt, false);
    // With no duration on either side the result is the same as parsing with 0.
    EXPECT_EQ(noDuration.lyrics(0), LRC::parse(kSynced, 0));

    // The instrumental mark beats both texts, even a synced one with proper timed lines.
    const LyricsRecord instrumental(LyricsSource::lrclib, "1", "", "", std::nullopt, kSynced, "x", true);
    EXPECT_EQ(instrumental.lyrics(10), Lyrics::instrumental());
    const LyricsRecord plain(LyricsSource::lrclib, "1", "", "", std::nullopt, std::nullopt, "a\nb", false);
    EXPECT_EQ(plain.lyrics(10).kind, LyricsKind::plain);
    EXPECT_EQ(plain.lyrics(10).lines.size(), 2u);
    const LyricsRecord none(LyricsSource::lrclib, "1", "", "", std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_EQ(none.lyrics(10), Lyrics{});
    EXPECT_FALSE(none.isUsable());
}

TEST(LyricsSources, RecordJSONLeavesAbsentKeysOut) {
    const LyricsRecord r(LyricsSource::netease, "9", "T", "A", std::nullopt, kSynced, std::nullopt, false);
    const nlohmann::json j = r;
    // nlohmann::json keeps object keys sorted by default, so the dump is stable whatever order the
    // fields are written in. The missing duration and plain text have no key at all rather than a
    // null.
    EXPECT_EQ(j.dump(), R"({"artist":"A","instrumental":false,"source":"netease","sourceID":"9",)"
                        R"("synced":"[00:01.00]One\n[00:03.50]Two","title":"T"})");
    EXPECT_EQ(decodeLyricsRecord(j), r);
    // These five keys are required. Duration and plain are already absent from j, which still
    // decoded above, so they are optional.
    for (const char* key : {"artist", "instrumental", "source", "sourceID", "title"}) {
        nlohmann::json broken = j;
        broken.erase(key);
        EXPECT_THROW(decodeLyricsRecord(broken), LyricsDecodingError) << key;
    }
    nlohmann::json other = j;
    // A source name that matches no known raw value fails the decoding instead of falling back to
    // a default.
    other["source"] = "elsewhere";
    EXPECT_THROW(decodeLyricsRecord(other), LyricsDecodingError);
}

TEST(NetEase, Addresses) {
    // The search text is the cleaned title, a space and the first artist. The query's duration
    // plays no part, so 0 is fine here.
    EXPECT_EQ(after(NetEase::searchURL({"Song (Live)", "Artist A, Artist B", "", 0})),
              "music.163.com/api/search/get?s=Song%20Artist%20A&type=1&limit=10&offset=0");
    // With no artist the joining space stays, which is why the text ends in %20.
    EXPECT_EQ(after(NetEase::searchURL({"Song", "", "", 0})),
              "music.163.com/api/search/get?s=Song%20&type=1&limit=10&offset=0");
    EXPECT_EQ(after(NetEase::lyricURL("12345")), "music.163.com/api/song/lyric/v1?id=12345&lv=1");
}

TEST(NetEase, DecodeSearch) {
    // Nameless artists are skipped and the rest joined with a comma, giving "A, B". Durations
    // arrive in milliseconds, so 215000 becomes 215.0.
    const auto c = NetEase::decodeSearch(data(
        R"({"code":200,"result":{"songCount":2,"songs":[)"
        R"({"id":101,"name":"Song","artists":[{"name":"A"},{"id":3},{"name":"B"}],"album":{"name":"Al"},"duration":215000},)"
        R"({"id":102,"name":null,"artists":null,"album":{"name":null}}]}})"));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (LyricsCandidate{"101", "Song", "A, B", "Al", 215.0, true, true, false}));
    // Nulls become empty strings and a missing duration stays absent. The synced and plain flags
    // are true although the answer says nothing about lyrics; decodeLyric settles later what the
    // song has.
    EXPECT_EQ(c[1], (LyricsCandidate{"102", "", "", "", std::nullopt, true, true, false}));

    // A missing or null level means no songs found, whereas a level of the wrong type, as in the
    // next list, throws.
    for (const char* empty : {"{}", R"({"result":null})", R"({"result":{}})", R"({"result":{"songs":[]}})"})
        EXPECT_TRUE(NetEase::decodeSearch(data(empty)).empty()) << empty;
    for (const char* bad : {"", "[]", R"({"result":{"songs":[{"name":"no id"}]}})", R"({"result":"x"})",
                            R"({"result":{"songs":[{"id":1,"duration":"long"}]}})",
                            R"({"result":{"songs":[{"id":1,"artists":[{"name":5}]}]}})"})
        EXPECT_THROW(NetEase::decodeSearch(data(bad)), LyricsDecodingError) << bad;
}

TEST(NetEase, CreditLinesAreFilteredBeforeParsing) {
    // A credit is a known label followed by a colon, ASCII or the full-width U+FF1A, after
    // optional stamps and spaces and in either case. The kept lines start with a similar word but
    // have no colon after it, so matching on the word alone would delete sung text.
    const std::vector<std::pair<std::string, bool>> lines = {
        {"[00:00.00] \u4f5c\u8bcd : Someone", false},
        {"[00:00.50]\u4f5c\u66f2\uff1aSomeone", false},
        {"Lyrics by: Someone", false},
        {"PRODUCER : Someone", false},
        {"[00:01.00][00:01.10] \u7f16\u66f2: X", false},
        {"\u4f5c\u8bcd\u8005\u5f88\u5f00\u5fc3", true},
        {"[00:05.00]Music is my life", true},
        {"[00:06.00]Composer of dreams", true},
    };
    for (const auto& [line, kept] : lines) EXPECT_EQ(NetEase::filterCredits(line).empty(), !kept) << line;
    // The \r and the \n each count as a line break, so a CRLF pair leaves an empty line between
    // the two.
    EXPECT_EQ(NetEase::filterCredits("a\r\nb"), "a\n\nb");
    EXPECT_EQ(NetEase::filterCredits("a\u2028b\u0085c"), "a\nb\nc");
}

TEST(NetEase, DecodeLyric) {
    // Id, names and duration of the resulting record come from this candidate, because the lyric
    // answer holds only text and flags.
    const LyricsCandidate cand{"101", "Song", "A, B", "Al", 215.0, true, true, false};
    auto lyric = [&](const std::string& body) { return NetEase::decodeLyric(data(body), cand); };

    // The credit line goes before the text is stored, so the record's synced text starts at the
    // first sung line.
    const auto synced = lyric(R"({"lrc":{"lyric":"[00:00.00] 作词 : X\n[00:01.00]One\n[00:02.00]Two"},"code":200})");
    EXPECT_EQ(synced, LyricsRecord(LyricsSource::netease, "101", "Song", "A, B", 215.0, "[00:01.00]One\n[00:02.00]Two",
                                   std::nullopt, false));
    // Without stamps the text from the same field moves to plain, and synced stays empty.
    const auto plain = lyric(R"({"lrc":{"lyric":"作曲：X\nOne\nTwo"}})");
    EXPECT_EQ(plain.plain, "One\nTwo");
    EXPECT_FALSE(plain.synced);
    const auto marker = lyric(R"({"lrc":{"lyric":"[00:01.00]Instrumental"}})");
    EXPECT_TRUE(marker.instrumental);
    // A lone marker sets the instrumental flag and leaves neither text behind.
    EXPECT_FALSE(marker.synced || marker.plain);
    const auto nolyric = lyric(R"({"nolyric":true,"uncollected":true})");
    EXPECT_TRUE(nolyric.instrumental);
    EXPECT_TRUE(nolyric.isUsable());
    // Text made up of credits alone is empty after filtering. That is a valid answer with nothing
    // usable in it, not a decoding error.
    for (const char* empty : {"{}", R"({"lrc":null})", R"({"lrc":{"lyric":""}})", R"({"lrc":{"lyric":"作词: A\n作曲: B"}})"})
        EXPECT_FALSE(lyric(empty).isUsable()) << empty;
    for (const char* bad : {"", "[]", R"({"lrc":"x"})", R"({"lrc":{"lyric":5}})", R"({"nolyric":"yes"})",
                            R"({"uncollected":1})"})
        EXPECT_THROW(lyric(bad), LyricsDecodingError) << bad;
}

// Stamped lines that are all blank are no song at all: not timed lyrics and not an instrumental
// one. Such a synced text neither beats the record's plain text nor makes the record usable.
TEST(LyricsSources, BlankStampedLinesAreNeitherTimedNorInstrumental) {
    // Covers the ways a line can be blank: a tag, a bare stamp, a stamp with spaces and a stamp
    // followed by a word stamp without a word.
    const char* blank = "[ti:Song]\n[00:01.00]\n[00:02.00]   \n[00:03.00]<00:03.50>";
    EXPECT_EQ(LRC::classify(blank), LRC::Shape::untimed);
    EXPECT_EQ(classifySynced(blank), SyncedText::untimed);

    const LyricsRecord withPlain(LyricsSource::lrclib, "1", "", "", 200.0, blank, "Words\nMore words", false);
    EXPECT_FALSE(withPlain.hasSynced());
    EXPECT_FALSE(withPlain.instrumental);
    const Lyrics shown = withPlain.lyrics(0);
    EXPECT_EQ(shown.kind, LyricsKind::plain);
    ASSERT_EQ(shown.lines.size(), 2u);
    EXPECT_EQ(shown.lines[0].text, "Words");

    // Fields set by hand, past the constructor: the plain text still decides.
    LyricsRecord byHand = withPlain;
    // Assigning the field skips the constructor's check, so lyrics() has to judge the synced text
    // again itself.
    byHand.synced = blank;
    EXPECT_EQ(byHand.lyrics(0), shown);

    const LyricsRecord alone(LyricsSource::lrclib, "1", "", "", 200.0, blank, std::nullopt, false);
    EXPECT_FALSE(alone.isUsable());  // found nothing: not cached as found, not shown
    EXPECT_TRUE(alone.lyrics(0).isEmpty());

    const auto item = LRCLib::decodeGet(data(R"({"id":3,"syncedLyrics":"[00:01.00]\n[00:02.00] ","plainLyrics":"Words"})"));
    // The candidate agrees with the record: no synced flag, but the plain flag is set.
    EXPECT_EQ(item.candidate(), (LyricsCandidate{"3", "", "", "", std::nullopt, false, true, false}));
    EXPECT_EQ(item.record().lyrics(0).kind, LyricsKind::plain);

    // The candidate claims synced and plain text, yet the text received decides, and here it is
    // blank.
    const LyricsCandidate cand{"101", "Song", "A", "Al", 215.0, true, true, false};
    const auto netease = NetEase::decodeLyric(data(R"({"lrc":{"lyric":"[00:01.00]\n[00:05.00]"}})"), cand);
    EXPECT_FALSE(netease.isUsable());

    // Markers, stamped or not, still make the instrumental mark.
    EXPECT_EQ(LRC::classify("[00:01.00]\n[00:02.00]\u266A\n[00:03.00]"), LRC::Shape::instrumental);
    EXPECT_EQ(LRC::classify("Instrumental\n[Instrumental]"), LRC::Shape::instrumental);
    // The constructor turns the flag on from the synced marker, despite the false argument and the
    // plain words.
    EXPECT_TRUE(LyricsRecord(LyricsSource::lrclib, "1", "", "", 1.0, "[00:01.00]\n[00:02.00](Instrumental)",
                             "Words", false)
                    .instrumental);
}

}  // namespace lyricssources_test
