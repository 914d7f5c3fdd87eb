// A note's title, preview and blankness.
#include <gtest/gtest.h>

#include "core/Tools/Note.h"

namespace tolvin::note_test {

using platform::Date;

// Joins n copies byte for byte, so a multi-byte character stays whole in each copy; an n of 0 or
// less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The title is the first line that holds text, trimmed and cut to 80 characters. The later lines
// with text, trimmed and joined by single spaces, make the preview. Text with no such line takes
// the title "New note", an empty preview and counts as blank.
TEST(Note, TitlePreviewAndBlankness) {
    struct Row {
        const char* name;
        std::string text, title, preview;
        bool blank;
    };
    const std::string x100 = repeat("x", 100);
    // "e" with a combining acute accent: one character, two code points.
    const std::string accented = repeat("e\xCC\x81", 100);
    // What is cut from a long title does not spill into the preview: 100 x's and "second" give 80
    // x's and "second". A flag is two code points in eight bytes, so cutting by code point would
    // keep 40 flags, not 80.
    const Row rows[] = {
        {"blank lines and spaces around words", "\n\n  Shopping  \n\nmilk\n\neggs", "Shopping", "milk eggs", false},
        {"spaces, tabs and line breaks only", " \t\n \t \r\n  ", "New note", "", true},
        {"empty", "", "New note", "", true},
        {"a vertical tab breaks the line", "first\vsecond", "first", "second", false},
        {"a line of only a vertical tab is no text", "\v\nTitle\n\v\nrest", "Title", "rest", false},
        {"U+2028 and U+2029 break lines", "\xE2\x80\xA8one\xE2\x80\xA8two\xE2\x80\xA9three", "one", "two three", false},
        {"CR LF, form feed and NEL", "a\r\nb\fc\xC2\x85" "d", "a", "b c d", false},
        {"no-break spaces are trimmed", "\xC2\xA0 hi \xC2\xA0\n\tthere\t", "hi", "there", false},
        {"a 100-character line gives 80", x100 + "\nsecond", repeat("x", 80), "second", false},
        {"80 user-perceived characters, not code points", accented, repeat("e\xCC\x81", 80), "", false},
        {"flags count one each", repeat("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 81), repeat("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 80), "", false},
        {"a lone line separator is blank", "\xE2\x80\xA8", "New note", "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has the same file name and date, so the expected values can come from the text
        // alone.
        const Note note{"a.txt", row.text, Date{}};
        EXPECT_EQ(note.title(), row.title);
        EXPECT_EQ(note.preview(), row.preview);
        EXPECT_EQ(note.isBlank(), row.blank);
    }
}

}  // namespace tolvin::note_test
