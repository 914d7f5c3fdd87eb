/*
 * Exercises the framing of native messages: a four-byte length, low byte first, followed by the
 * payload. One half checks frame(), which builds a message or throws, and the other feeds byte
 * streams to append(), which returns the completed payloads and keeps the unfinished rest. A
 * framer carries that rest from call to call, so each scenario starts with a new one. Both
 * directions take their size limit from the caller.
 */
#include <gtest/gtest.h>

#include "core/Browser/NativeMessageFramer.h"

namespace native_message_framer_test {

using namespace tolvin;
using platform::Data;

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }
// Writes the length low byte first whatever the machine's own order: 65537 becomes 1, 0, 1, 0.
Data header(std::uint32_t n) {
    return {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
}
Data cat(std::initializer_list<Data> parts) {
    Data out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(NativeMessageFramer, FrameLayoutAndLimits) {
    EXPECT_EQ(NativeMessageFramer::frame(bytes("hello"), 65536), cat({Data{5, 0, 0, 0}, bytes("hello")}));
    // The limit counts the payload alone, so a payload of exactly 65536 bytes passes and comes out
    // as 65540 with its length in front.
    EXPECT_EQ(NativeMessageFramer::frame(Data(65536, 'x'), 65536).size(), 65540u);
    try {
        NativeMessageFramer::frame(Data(65537, 'x'), 65536);
        FAIL();
    } catch (const NativeMessageError& e) {
        EXPECT_EQ(e, NativeMessageError::tooLarge(65537, 65536));
        EXPECT_EQ(e.text(), "tooLarge(length: 65537, limit: 65536)");
    }
    try {
        // Sending an empty payload is an error, whereas a zero length on the receiving side is
        // skipped without one, as the Chunks table shows.
        NativeMessageFramer::frame(Data{}, 65536);
        FAIL();
    } catch (const NativeMessageError& e) {
        EXPECT_EQ(e.text(), "empty");
    }
    // The other direction takes up to 1 MiB.
    EXPECT_NO_THROW(NativeMessageFramer::frame(Data(70000, 'x'), NativeMessageFramer::hostToBrowserLimit));
}

TEST(NativeMessageFramer, OneByteAtATime) {
    const Data stream = NativeMessageFramer::frame(bytes("{\"a\":1}"), 65536);
    NativeMessageFramer framer(65536);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const auto out = framer.append(&stream[i], 1);
        if (i + 1 < stream.size()) {
            EXPECT_TRUE(out.empty());
            // The pending count includes the length bytes: after six of the eleven bytes it is 6,
            // not the 2 payload bytes received so far.
            EXPECT_EQ(framer.pendingCount(), i + 1);
        } else {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], bytes("{\"a\":1}"));
            EXPECT_EQ(framer.pendingCount(), 0u);
        }
    }
}

TEST(NativeMessageFramer, Chunks) {
    struct Case { const char* name; Data stream; std::vector<Data> payloads; std::size_t pending; };
    const Data third = NativeMessageFramer::frame(bytes("three"), 65536);
    // In the first row the third frame is 4 + 5 = 9 bytes and only 5 arrive, the length and the
    // letter t, so 5 stay pending. A length of 10 with no payload is within the limit and simply
    // waits with its 4 bytes.
    const Case cases[] = {
        {"two and a half", cat({NativeMessageFramer::frame(bytes("one"), 65536), NativeMessageFramer::frame(bytes("two"), 65536),
                               Data(third.begin(), third.begin() + 5)}),
         {bytes("one"), bytes("two")}, 5},
        {"zero-length skipped", cat({header(0), header(2), bytes("{}")}), {bytes("{}")}, 0},
        {"limit accepted", cat({header(65536), Data(65536, 'y')}), {Data(65536, 'y')}, 0},
        {"length only", header(10), {}, 4},
    };
    for (const auto& c : cases) {
        NativeMessageFramer framer(65536);
        EXPECT_EQ(framer.append(c.stream), c.payloads) << c.name;
        EXPECT_EQ(framer.pendingCount(), c.pending) << c.name;
    }
}

TEST(NativeMessageFramer, OversizeRefusedAtTheLength) {
    // A whole frame, then only the four bytes of an oversized length: refused at once, and the
    // frame that came before it in the same call is lost with it.
    NativeMessageFramer framer(65536);
    try {
        framer.append(cat({NativeMessageFramer::frame(bytes("ok"), 65536), header(65537)}));
        FAIL();
    } catch (const NativeMessageError& e) {
        EXPECT_EQ(e, NativeMessageError::tooLarge(65537, 65536));
    }
    // The refusal leaves nothing buffered, neither the bad length nor the good frame before it.
    EXPECT_EQ(framer.pendingCount(), 0u);
    NativeMessageFramer wide(65536);
    try {
        wide.append(header(0xFFFFFFFFu));
        FAIL();
    } catch (const NativeMessageError& e) {
        // The largest length the four bytes can hold must be reported unchanged; read as a signed
        // number it would be -1.
        EXPECT_EQ(e.length, 0xFFFFFFFFu);
    }
    // A command over 64 KiB crosses towards the browser only.
    NativeMessageFramer toBrowser(NativeMessageFramer::hostToBrowserLimit);
    // 70000 is over the 65536 used above but under 1 MiB, so the same bytes pass or fail by the
    // limit given to the constructor.
    EXPECT_EQ(toBrowser.append(cat({header(70000), Data(70000, 'c')})).size(), 1u);
}

}  // namespace native_message_framer_test
