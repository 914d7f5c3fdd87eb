#pragma once
// A note of the island's notes: the value with its derived title, preview and blankness, and the
// rules for its file name. The files themselves are app/Tools/NoteFiles.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace tolvin {

struct Note {
    std::string id;  // the file name, extension included; never a folder part
    std::string text;
    platform::Date modified = platform::Date::distantPast();

    static constexpr std::size_t titleLength = 80;  // user-perceived characters
    static constexpr const char* untitled = "New note";

    // The first non-blank line, trimmed and cut to 80 characters; "New note" without one.
    std::string title() const;
    // The non-blank lines after the title's, trimmed, joined with one space.
    std::string preview() const;
    // Nothing but white space and line breaks.
    bool isBlank() const;

    friend bool operator==(const Note&, const Note&) = default;
};

// A rejected note identifier (empty, a folder part, hidden, not ".txt", or holding NUL).
class NoteFilesError : public std::runtime_error {
public:
    enum class Kind { invalidID };
    explicit NoteFilesError(std::string id);
    Kind kind() const { return Kind::invalidID; }
    const std::string& id() const { return id_; }
    friend bool operator==(const NoteFilesError& a, const NoteFilesError& b) { return a.id_ == b.id_; }

private:
    std::string id_;
};

namespace NoteName {
// Not empty, no folder part, not hidden, no NUL, ".txt" (any case).
bool isValidID(const std::string& id);
// The ".txt" extension, in any case.
bool hasTxtExtension(std::string_view name);
// "Note yyyy-MM-dd HH.mm.ss" of an instant in the local time zone.
std::string stamp(platform::Date at);
}  // namespace NoteName

}  // namespace tolvin
