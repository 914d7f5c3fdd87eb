// Texts from players and sound servers are made safe to draw on one line.
#include <gtest/gtest.h>

#include "core/Island/OutsideText.h"

namespace outsidetext_test {

using tolvin::OutsideText::plain;

TEST(OutsideText, KeepsPlainTextAndStripsWhatCouldHideOrReverseIt) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Hello", "Hello"},
        {"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5"},  // accents, dash, emoji
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},                  // right-to-left text stays
        {"evil\xE2\x80\xAE" "gpj.exe", "evilgpj.exe"},                                              // right-to-left override
        {"a\xE2\x81\xA6" "b\xE2\x81\xA9" "c\xE2\x80\x8F", "abc"},                                  // isolates and a mark
        {"line\none\ttab\r", "line one tab "},
        {"bell\x07\x1B[31mred\x7F", "bell[31mred"},
        {"c1\xC2\x85next\xC2\x9B", "c1 next"},
        {"bad\xFF\xFEutf", "bad\xEF\xBF\xBD\xEF\xBF\xBDutf"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD"},                           // a truncated sequence is one piece
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong slash
        {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a UTF-16 surrogate
        {std::string("nul\0in", 6), "nulin"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain(c.in), c.out) << c.in;
}

}  // namespace outsidetext_test
