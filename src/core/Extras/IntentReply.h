#pragma once
// The running instance's answer to an action asked over its socket: one line of JSON,
// {"ok": …, "message": …}, of at most 4 KiB; and text from it made fit for a terminal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin::IntentReply {

inline constexpr std::size_t maxLine = 4095;

struct Reply {
    bool ok = false;
    std::string message;
    bool operator==(const Reply&) const = default;
};

// One line of at most maxLine bytes whatever the message: it is made printable and cut (at a
// character, marked with "…") so that even a message of quotes and backslashes fits escaped.
std::string encode(bool ok, std::string_view message);
// Nothing when the line is not such an answer.
std::optional<Reply> decode(std::string_view line);

// Valid UTF-8 without control characters (C0, DEL, C1); tabs and line breaks become blanks and
// broken bytes U+FFFD. Titles come from players and web pages.
std::string printable(std::string_view text);

}  // namespace tolvin::IntentReply
