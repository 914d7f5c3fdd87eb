/*
 * Pins the JSON protocol between the browser side and the player: what decode() accepts, which
 * error it throws otherwise, and the exact bytes a command is sent as. Incoming text becomes a
 * BrowserMessage holding a hello, a gone or a checked media state; malformed identity fields are
 * refused, while unusable numbers and artwork fall back to harmless values. In the other direction
 * a PlayerCommand is turned into a BrowserCommand for one tab and then encoded. The small helpers
 * keep the tables short by reducing a decode to either its error or its state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Browser/BrowserMessage.h"

namespace browser_message_test {

using namespace tolvin;
using K = BrowserMessageError::Kind;

// The extra text goes after the fixed members and must start with its own comma. A member repeated
// there, such as a second title, replaces the earlier one, which the title-cutting check relies
// on.
std::string stateJSON(const std::string& extra) {
    return R"({"v":1,"type":"state","tab":"12:3","url":"https://www.youtube.com/watch?v=x","title":"Song")" + extra + "}";
}

// Turns the thrown error into a value so that a table can compare it. Other exception types pass
// through and fail the test.
BrowserMessageError failure(const std::string& text) {
    try {
        BrowserMessage::decode(text);
    } catch (const BrowserMessageError& e) {
        return e;
    }
    // Recorded as a failure before the fallback is returned; otherwise a case that expects
    // malformed would pass although the text decoded.
    ADD_FAILURE() << "decoded: " << text;
    return BrowserMessageError(K::malformed);
}

BrowserMediaState decodedState(const std::string& text) {
    const auto m = BrowserMessage::decode(text);
    EXPECT_TRUE(m.state()) << text;
    // The check above does not stop the test, so an empty state is returned instead of
    // dereferencing nothing.
    return m.state() ? *m.state() : BrowserMediaState{};
}

TEST(BrowserMessageDecode, Failures) {
    // The whole error is compared: its kind, the version number and the detail text.
    struct Case { std::string json; BrowserMessageError expected; };
    // With the two braces this makes 65537 bytes, one over the limit. The result would be a valid
    // empty object, so tooLarge also shows that size is judged before content.
    const std::string big(65537 - 2, ' ');
    // Member types are checked before values: the state with a text "playing" has no tab either,
    // yet is malformed and not badTab. An absent or null version counts as 0, and an unknown type
    // is cut to 32 characters in the error. Plain http to a known host gives siteNotAllowed with
    // that host, while ftp or no scheme gives badURL. The long address is 20 + 4077 = 4097
    // characters.
    const Case cases[] = {
        {"{" + big + "}", BrowserMessageError(K::tooLarge)},
        {"[1]", BrowserMessageError(K::malformed)},
        {"not json", BrowserMessageError(K::malformed)},
        {R"({"v":1})", BrowserMessageError(K::malformed)},
        {R"({"v":1,"type":null})", BrowserMessageError(K::malformed)},
        {R"({"v":"1","type":"hello"})", BrowserMessageError(K::malformed)},
        {R"({"v":1,"type":"hello","agent":3})", BrowserMessageError(K::malformed)},
        {R"({"v":1,"type":"state","playing":"yes"})", BrowserMessageError(K::malformed)},
        {R"({"v":1.5,"type":"hello"})", BrowserMessageError(K::malformed)},
        {R"({"type":"hello"})", BrowserMessageError(K::unsupportedVersion, 0)},
        {R"({"v":null,"type":"hello"})", BrowserMessageError(K::unsupportedVersion, 0)},
        {R"({"v":2,"type":"hello"})", BrowserMessageError(K::unsupportedVersion, 2)},
        {R"({"v":1,"type":"Hello"})", BrowserMessageError(K::unknownType, 0, "Hello")},
        {R"({"v":1,"type":")" + std::string(40, 'x') + R"("})", BrowserMessageError(K::unknownType, 0, std::string(32, 'x'))},
        {R"({"v":1,"type":"gone"})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":""})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":")" + std::string(33, '1') + R"("})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":"12a"})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":"1 2"})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":"١٢"})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"gone","tab":"1\r\n"})", BrowserMessageError(K::badTab)},
        {R"({"v":1,"type":"state","tab":"1","title":"S"})", BrowserMessageError(K::badURL)},
        {R"({"v":1,"type":"state","tab":"1","url":"https://youtube.com/)" + std::string(4097 - 20, 'a') + R"(","title":"S"})",
         BrowserMessageError(K::badURL)},
        {R"({"v":1,"type":"state","tab":"1","url":"ftp://youtube.com/x","title":"S"})", BrowserMessageError(K::badURL)},
        {R"({"v":1,"type":"state","tab":"1","url":"youtube.com/x","title":"S"})", BrowserMessageError(K::badURL)},
        {R"({"v":1,"type":"state","tab":"1","url":"http://www.youtube.com/x","title":"S"})",
         BrowserMessageError(K::siteNotAllowed, 0, "www.youtube.com")},
        {R"({"v":1,"type":"state","tab":"1","url":"https://example.org/x","title":"S"})",
         BrowserMessageError(K::siteNotAllowed, 0, "example.org")},
        {R"({"v":1,"type":"state","tab":"1","url":"https://youtube.com/x","title":"   "})", BrowserMessageError(K::missingTitle)},
        {R"({"v":1,"type":"state","tab":"1","url":"https://youtube.com/x","title":"\u0001\u200b"})",
         BrowserMessageError(K::missingTitle)},
        {R"({"v":1,"type":"state","tab":"1","url":"https://youtube.com/x"})", BrowserMessageError(K::missingTitle)},
    };
    // Only the first 120 characters are printed, since some cases are tens of thousands of bytes
    // long.
    for (const auto& c : cases) EXPECT_EQ(failure(c.json), c.expected) << c.json.substr(0, 120);
}

TEST(BrowserMessageDecode, SizeLimitIsInclusive) {
    // A hello padded with white space to exactly 65536 bytes.
    std::string text = R"({"v":1,"type":"hello","agent":"a"})";
    // Inserted after the opening brace, where JSON ignores white space, so the padding changes the
    // size and not the meaning.
    text.insert(1, std::string(65536 - text.size(), ' '));
    ASSERT_EQ(text.size(), 65536u);
    EXPECT_TRUE(BrowserMessage::decode(text).isHello());
}

TEST(BrowserMessageDecode, HelloAndGone) {
    // The agent has 100 letters plus a control and a joiner, and 64 letters remain.
    const auto hello = BrowserMessage::decode(R"({"v":1,"type":"hello","agent":")" + std::string(100, 'a') +
                                              R"(\u0007\u200d","version":"1.2"})");
    EXPECT_EQ(hello, (BrowserMessage{BrowserHello{std::string(64, 'a'), "1.2"}}));
    // Controls and joiners go before counting.
    const auto joined = BrowserMessage::decode(R"({"v":1,"type":"hello","agent":"\u200d\u0001)" + std::string(64, 'b') + R"("})");
    // The input is 66 characters, two of them removable. Cutting to 64 first would leave just 62
    // letters.
    EXPECT_EQ(std::get<BrowserHello>(joined.value).agent, std::string(64, 'b'));
    // Agent and version are optional: without them the message equals a default hello.
    EXPECT_EQ(BrowserMessage::decode(R"({"v":1,"type":"hello"})"), BrowserMessage{BrowserHello{}});
    EXPECT_EQ(BrowserMessage::decode(R"({"v":1,"type":"gone","tab":"12:34"})"), BrowserMessage{BrowserMessage::Gone{"12:34"}});
}

TEST(BrowserMessageDecode, StateFields) {
    // The unknown member "extra" is ignored, and the spaces around the artist are trimmed.
    const auto s = decodedState(stateJSON(R"(,"artist":" A ","album":"B","artwork":"https://i.ytimg.com/a.jpg","duration":200,"position":12.5,"playing":true,"muted":false,"extra":[1,2])"));
    EXPECT_EQ(s.tab, "12:3");
    EXPECT_EQ(s.site.id, "youtube");
    EXPECT_EQ(s.title, "Song");
    EXPECT_EQ(s.artist, "A");
    EXPECT_EQ(s.album, "B");
    // Must hold before the next line reads through the optional.
    ASSERT_TRUE(s.artworkURL);
    EXPECT_EQ(s.artworkURL->absoluteString(), "https://i.ytimg.com/a.jpg");
    EXPECT_EQ(s.duration, 200);
    EXPECT_EQ(s.position, 12.5);
    EXPECT_TRUE(s.isPlaying);
    EXPECT_FALSE(s.isMuted);

    // A 301-character title keeps 300 and then loses the white space at its end.
    const auto cut = decodedState(stateJSON(",\"title\":\"" + std::string(299, 'x') + "  y\""));
    EXPECT_EQ(cut.title, std::string(299, 'x'));
}

TEST(BrowserMessageDecode, NumbersFallBack) {
    struct Case { std::string extra; double duration; double position; };
    // A duration outside the range above 0 up to 86400 becomes 0, which means it is not used as a
    // bound. Position is then held between 0 and the duration, or 86400 when there is none: 500 of
    // 200 gives 200, and 100000 with no duration gives 86400.
    const Case cases[] = {
        {R"(,"duration":86400)", 86400, 0},
        {R"(,"duration":86400.5)", 0, 0},
        {R"(,"duration":0)", 0, 0},
        {R"(,"duration":-1)", 0, 0},
        {R"(,"position":-5,"duration":10)", 10, 0},
        {R"(,"position":500,"duration":200)", 200, 200},
        {R"(,"position":100000,"duration":0)", 0, 86400},
        {R"(,"position":null,"duration":null)", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        const auto s = decodedState(stateJSON(c.extra));
        EXPECT_EQ(s.duration, c.duration);
        EXPECT_EQ(s.position, c.position);
    }
}

TEST(BrowserMessageDecode, InfiniteNumbersFromTheWireRecord) {
    // JSON text cannot carry an infinity; the checking constructor still refuses one.
    BrowserWire w;
    // Tab, address and title are valid so that the two numbers are all that is in question.
    w.tab = "1";
    w.url = "https://youtube.com/x";
    w.title = "S";
    w.duration = std::numeric_limits<double>::infinity();
    // Comparisons with NaN are false, so a clamp built on them alone could let it through.
    w.position = std::nan("");
    const auto s = BrowserMediaState::fromWire(w);
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.position, 0);
}

TEST(BrowserMessageDecode, ArtworkIsOptional) {
    // The prefix is 14 characters, so the second address is 2049 long, one too many. The elements
    // are all std::string because a braced list in a range-for must deduce a single type.
    for (const std::string& art : {std::string("http://i.ytimg.com/a.jpg"), "https://x.org/" + std::string(2049 - 14, 'a'), std::string("a b")}) {
        const auto s = decodedState(stateJSON(R"(,"artwork":")" + art + "\""));
        // Bad artwork drops the picture and keeps the rest of the state; it does not throw.
        EXPECT_FALSE(s.artworkURL) << art;
    }
    // Exactly 2048 characters is still accepted.
    EXPECT_TRUE(decodedState(stateJSON(R"(,"artwork":"https://x.org/)" + std::string(2048 - 14, 'a') + "\"")).artworkURL);
}

TEST(BrowserMessageClip, CountsCharacters) {
    EXPECT_EQ(BrowserMessage::clip("a\u200db\u0001c", 10), "abc");
    // Flags are one character each; the family emoji falls apart once its joiners go.
    EXPECT_EQ(BrowserMessage::clip("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1), "\U0001F1EB\U0001F1F7");
    // A letter with its combining accent is one character, so a limit of 1 keeps both code points.
    EXPECT_EQ(BrowserMessage::clip("e\u0301e\u0301", 1), "e\u0301");
    EXPECT_EQ(BrowserMessage::clip("abc", 0), "");
}

TEST(BrowserCommand, FromPlayerCommand) {
    struct Case { PlayerCommand command; std::optional<BrowserCommand> expected; };
    using A = BrowserCommand::Action;
    // Track changes become skips by the step passed below, forward or back. Seeks before the start
    // or to NaN go to 0, and commands with no counterpart in a browser tab give nothing.
    const Case cases[] = {
        {PlayerCommand::playPause(), BrowserCommand{"7", A::toggle, std::nullopt}},
        {PlayerCommand::seek(42.5), BrowserCommand{"7", A::seek, 42.5}},
        {PlayerCommand::seek(-3), BrowserCommand{"7", A::seek, 0.0}},
        {PlayerCommand::seek(std::nan("")), BrowserCommand{"7", A::seek, 0.0}},
        {PlayerCommand::nextTrack(), BrowserCommand{"7", A::skip, 15.0}},
        {PlayerCommand::previousTrack(), BrowserCommand{"7", A::skip, -15.0}},
        {PlayerCommand::setShuffle(true), std::nullopt},
        {PlayerCommand::setRepeat(RepeatMode::all), std::nullopt},
        {PlayerCommand::setLiked(true), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserCommand::from(c.command, "7", 15), c.expected);
}

TEST(BrowserCommand, EncodedBytes) {
    using A = BrowserCommand::Action;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { BrowserCommand command; std::string json; };
    // Members come out in alphabetical order, and whole numbers carry no decimal point. A value
    // that is infinite or NaN is left out, because JSON has no way to write it.
    const Case cases[] = {
        {{"7", A::skip, 15.0}, R"({"action":"skip","tab":"7","type":"command","v":1,"value":15})"},
        {{"7", A::skip, -15.0}, R"({"action":"skip","tab":"7","type":"command","v":1,"value":-15})"},
        {{"1:2", A::seek, 12.25}, R"({"action":"seek","tab":"1:2","type":"command","v":1,"value":12.25})"},
        {{"7", A::seek, inf}, R"({"action":"seek","tab":"7","type":"command","v":1})"},
        {{"7", A::seek, std::nan("")}, R"({"action":"seek","tab":"7","type":"command","v":1})"},
        {{"7", A::focus, std::nullopt}, R"({"action":"focus","tab":"7","type":"command","v":1})"},
        {{"7", A::toggle, std::nullopt}, R"({"action":"toggle","tab":"7","type":"command","v":1})"},
    };
    for (const auto& c : cases) {
        const auto bytes = c.command.encoded();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.json);
    }
    // Raw names match by exact case.
    EXPECT_EQ(BrowserCommand::actionFromRawValue("skip"), A::skip);
    EXPECT_EQ(BrowserCommand::actionFromRawValue("Skip"), std::nullopt);
}

}  // namespace browser_message_test
