/*
 * Checks how log and monitor lines are turned into Focus and Do Not Disturb changes. The tracker
 * is fed one message at a time and remembers whether Focus is on and in which mode, so the order
 * of the lines in each test matters. Separate helpers take messages out of JSON lines, read
 * monitor lines and cut a byte stream into lines.
 */
#include <gtest/gtest.h>

#include "core/System/Focus.h"

namespace focus_test {

using namespace tolvin;

namespace {

// A UUID between the parentheses means that Focus is on; empty parentheses mean that it is off.
const char* withUUID = "state changed: activeAssertionUUIDs={(7A1C2E4F-1111-2222-3333-444455556666)}";
const char* withoutUUID = "state changed: activeAssertionUUIDs={()}";
std::string modeLine(const std::string& id) { return "activeModeUpdated modeIdentifier: '" + id + "' reason"; }

}  // namespace

TEST(FocusMode, TitlesAndSymbolsBySuffix) {
    // The part after the last dot decides, compared with its case: "x.sleep" is known, "x.Sleep"
    // is not. Unknown ones get the general title "Focus" and the moon.
    struct Case {
        const char* id;
        const char* title;
        const char* symbol;
    } cases[] = {{"com.apple.donotdisturb.mode.default", "Do Not Disturb", "moon.fill"},
                 {"x.sleep", "Sleep", "bed.double.fill"},
                 {"x.Sleep", "Focus", "moon.fill"},
                 {"x.work-time", "Work", "briefcase.fill"},
                 {"reduceInterruptions", "Reduce Interruptions", "moon.fill"},
                 {"x.y.personal", "Personal", "person.fill"},
                 {"x.custom", "Focus", "moon.fill"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FocusMode{c.id}.title(), c.title) << c.id;
        EXPECT_EQ(FocusMode{c.id}.symbol(), c.symbol) << c.id;
    }
}

TEST(FocusTracker, FirstReadingIsSilentAndModesFollowAnOn) {
    FocusTracker t;
    EXPECT_FALSE(t.feed(withoutUUID));
    EXPECT_EQ(t.isOn(), false);
    EXPECT_FALSE(t.feed(withoutUUID));
    EXPECT_FALSE(t.feed(modeLine("x.work")));  // mode while off
    // Switching on gives no event yet, because the mode arrives in a later line. It stays pending
    // until that line or a flush completes it.
    EXPECT_FALSE(t.feed(withUUID));
    EXPECT_TRUE(t.hasPending());
    EXPECT_EQ(t.feed(modeLine("x.work")), FocusEvent::on(FocusMode{"x.work"}));
    // The mode line has already used up the pending state, so a flush must not report it a second
    // time.
    EXPECT_FALSE(t.flushPending());
    EXPECT_FALSE(t.feed(modeLine("x.work")));  // same mode again
    // A different mode while Focus is on is reported as another "on", with no "off" between.
    EXPECT_EQ(t.feed(modeLine("x.sleep")), FocusEvent::on(FocusMode{"x.sleep"}));
    EXPECT_EQ(t.feed(withoutUUID), FocusEvent::off());
    EXPECT_FALSE(t.mode());
}

TEST(FocusTracker, PendingOnFlushesAsDoNotDisturbAndOddLinesCountAsNoAssertion) {
    FocusTracker t;
    EXPECT_FALSE(t.feed(withUUID));  // on from the start: pending
    // When no mode line has come, the flush reports the pending "on" as Do Not Disturb.
    auto e = t.flushPending();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->mode.title(), "Do Not Disturb");
    // Text that is no UUID counts as no assertion, so this line ends the Focus that was on.
    EXPECT_EQ(t.feed("activeAssertionUUIDs={(nohex)}"), FocusEvent::off());
    EXPECT_FALSE(t.feed("activeAssertionUUIDs={(a-b-c)}"));  // three hyphens: none, already off
    EXPECT_FALSE(t.feed("activeAssertionUUIDs={(7A1C2E4F-1111-2222-3333-4444"));  // no ")": none
    EXPECT_FALSE(t.feed("modeIdentifier: 'unterminated"));
}

TEST(FocusTracker, MessagesFromNDJSONLines) {
    EXPECT_EQ(FocusTracker::message(R"({"eventMessage":"hello","x":1})"), "hello");
    // A message that is not a string is refused, not converted to text.
    EXPECT_FALSE(FocusTracker::message(R"({"eventMessage":5})"));
    EXPECT_FALSE(FocusTracker::message("not json"));
    EXPECT_FALSE(FocusTracker::message("[1]"));
}

TEST(DoNotDisturbLines, MonitorLinesAndTheLineBuffer) {
    // The sense is reversed: hidden banners mean that Do Not Disturb is on.
    EXPECT_EQ(doNotDisturbFromMonitorLine("show-banners: false"), true);
    EXPECT_EQ(doNotDisturbFromMonitorLine("show-banners: true\r"), false);
    // The result is optional, so this expects no answer at all, unlike the line above, which
    // expects an answer of false.
    EXPECT_FALSE(doNotDisturbFromMonitorLine("show-in-lock-screen: false"));
    EXPECT_FALSE(doNotDisturbFromMonitorLine("show-banners: maybe"));

    // The limit of 16 applies to text still waiting for its line break. "show-banners: false" has
    // 19 bytes and still gets through, since its end arrives with the second piece.
    LineBuffer buffer(16);
    std::vector<std::string> lines;
    auto add = [&](const std::string& l) { lines.push_back(l); };
    buffer.consume("show-ban", add);
    EXPECT_TRUE(lines.empty());
    buffer.consume("ners: false\nx\n\xff\n", add);
    // The invalid byte comes out as the UTF-8 form of the replacement character, U+FFFD.
    EXPECT_EQ(lines, (std::vector<std::string>{"show-banners: false", "x", "\xEF\xBF\xBD"}));
    buffer.consume(std::string(40, 'a'), add);  // an endless line is thrown away
    EXPECT_EQ(buffer.pendingBytes(), 0u);
}

}  // namespace focus_test
