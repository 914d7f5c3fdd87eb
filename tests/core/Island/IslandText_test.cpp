// Outside text on the island: one line of plain text, whatever a player or device sends.
#include <gtest/gtest.h>

#include <string>

#include "core/Island/IslandText.h"

namespace islandtext_test {

using tolvin::islandPlainText;

TEST(IslandText, KeepsOrdinaryTextAndDropsWhatCouldHideOrFlipIt) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Song Title", "Song Title"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5"},
        {"", ""},
        // Line breaks and tabs read as one space, never a second line.
        {"Two\nLines", "Two Lines"},
        {"Tab\tbed", "Tab bed"},
        {"A\r\n\r\nB", "A B"},
        // C0 and C1 controls and DEL go.
        {std::string("Bell\x07", 5) + std::string("\0x", 2), "Bellx"},
        {"Esc\x1B[31mred", "Esc[31mred"},
        {"C1\xC2\x85\xC2\x9B.", "C1 ."},
        {"Del\x7F", "Del"},
        // Bidi embeddings, overrides, isolates and marks go; the letters stay in order.
        {"abc\xE2\x80\xAE" "fdp.exe", "abcfdp.exe"},
        {"\xE2\x81\xA7x\xE2\x81\xA9\xE2\x80\x8F", "x"},
        {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
        // Ill-formed UTF-8 is repaired, not passed on.
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD"},  // a truncated sequence is one piece
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong slash
        {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a UTF-16 surrogate
        {"\xEF\xBB\xBF" "bom", "bom"},
        {"line\none\ttab\r", "line one tab "},
    };
    for (const auto& c : cases) EXPECT_EQ(islandPlainText(c.in), c.out) << c.in;
}

}  // namespace islandtext_test
