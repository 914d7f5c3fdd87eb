// Ranking other programs' windows from their EWMH type and state, and the strict reading of the
// property replies that carry them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/windows/WindowListLayer.h"

namespace window_list_layer_test {

using namespace platform;

// The X protocol's predefined atoms, with their fixed numbers spelled out so the test needs no X
// header or display.
constexpr std::uint32_t XA_ATOM = 4, XA_CARDINAL = 6;
// Made-up atoms, filled in by position. The rows below repeat these numbers literally, so a change
// here has to be carried into them.
const WindowListAtoms atoms{101, 102, 103, 104, 105, 106, 107, 108, 201, 202};

// Packs each value as four bytes in the host's byte order, so {7, 9} becomes eight bytes.
std::vector<std::uint8_t> bytesOf(std::initializer_list<std::uint32_t> items) {
    std::vector<std::uint8_t> out(items.size() * 4);
    std::size_t i = 0;
    for (std::uint32_t v : items) std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
}

TEST(WindowListLayer, RanksByTypeThenState) {
    using L = std::optional<std::vector<std::uint32_t>>;
    // An absent list means the window lacks that property, while an empty one means it is there
    // without atoms; both rank 0 here.
    struct Row {
        const char* what;
        bool overrideRedirect;
        L types, states;
        std::int64_t layer;
    } rows[] = {
        {"nothing said", false, std::nullopt, std::nullopt, 0},
        {"a desktop program's window", false, L{{101}}, std::nullopt, WindowListLayer::desktop},
        {"a dock", false, L{{102}}, std::nullopt, 20},
        {"kept above", false, L{{103}}, L{{201}}, 3},
        {"kept below", false, std::nullopt, L{{5, 202}}, -1},
        {"above wins over below", false, std::nullopt, L{{202, 201}}, 3},
        {"override-redirect, whatever it says", true, L{{101}}, L{{202}}, 101},
        {"an unknown type first, then a dock", false, L{{999, 102}}, std::nullopt, 20},
        {"a known type first decides: a dialog before desktop", false, L{{104, 101}}, std::nullopt, 0},
        {"a dock kept below is a dock", false, L{{102}}, L{{202}}, 20},
        {"an empty list", false, L{std::vector<std::uint32_t>{}}, L{std::vector<std::uint32_t>{}}, 0},
        {"an atom that is 0 (not interned) matches nothing", false, L{{0}}, L{{0}}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowListLayer::rank(r.overrideRedirect, r.types, r.states, atoms), r.layer);
    }
    // A display where the dock atom was never interned: a 0 in the list is no dock.
    WindowListAtoms none = atoms;
    // The table above can't show this, since none of its known atoms is 0. Here the listed 0
    // equals the dock atom, so a plain comparison would answer 20.
    none.typeDock = 0;
    EXPECT_EQ(WindowListLayer::rank(false, std::vector<std::uint32_t>{0}, std::nullopt, none), 0);
}

TEST(WindowListLayer, PropertyRepliesAreReadStrictly) {
    const auto two = bytesOf({7, 9});
    const auto odd = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7};
    // Replies are given as type, format, item count, bytes left unread and data. The format 8 and
    // 16 rows claim 8 and 4 items, which also fill eight bytes, so only the format can get them
    // refused.
    struct Row {
        const char* what;
        PropertyReply reply;
        // No value means the reply is refused; an empty list is a valid answer.
        std::optional<std::vector<std::uint32_t>> items;
    } rows[] = {
        {"two atoms", {XA_ATOM, 32, 2, 0, two}, std::vector<std::uint32_t>{7, 9}},
        {"no property", {0, 0, 0, 0, {}}, std::nullopt},
        {"the wrong type", {XA_CARDINAL, 32, 2, 0, two}, std::nullopt},
        {"format 8", {XA_ATOM, 8, 8, 0, two}, std::nullopt},
        {"format 16", {XA_ATOM, 16, 4, 0, two}, std::nullopt},
        {"more items claimed than bytes", {XA_ATOM, 32, 3, 0, two}, std::nullopt},
        {"fewer items claimed than bytes", {XA_ATOM, 32, 1, 0, two}, std::nullopt},
        {"a length not a multiple of four", {XA_ATOM, 32, 2, 0, odd}, std::nullopt},
        {"a value longer than was read", {XA_ATOM, 32, 2, 4, two}, std::nullopt},
        {"empty but present", {XA_ATOM, 32, 0, 0, {}}, std::vector<std::uint32_t>{}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The limit of 64 is far above every row's count, so it never causes a refusal here.
        EXPECT_EQ(decodeItems32(r.reply, XA_ATOM, 64), r.items);
    }
    // The same reply passes with a limit of 64. Over the limit it is refused whole, not cut to its
    // first item.
    EXPECT_EQ(decodeItems32({XA_ATOM, 32, 2, 0, two}, XA_ATOM, 1), std::nullopt) << "more items than allowed";
}

}  // namespace window_list_layer_test
