/*
 * Derives what a note shows from its raw text and checks and builds its file name. The title and
 * the preview both start from the same list of kept lines, so the first entry goes to the title
 * and the preview takes up at the second. Nothing is cached: each call splits the text again. The
 * name rules stand apart from the note value and work on plain strings and an instant.
 */
#include "core/Tools/Note.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

// The lines of a text, split at every line break, trimmed of spaces and tabs, empty ones dropped.
std::vector<std::string_view> keptLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    // The entries are views, not copies, so the text must outlive the returned list.
    auto take = [&](std::size_t end) {
        const auto line = uc::trimSpacesAndTabs(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(line);
    };
    while (i < text.size()) {
        // The decoder moves i past the character, so its start is kept here: the line ends before
        // the break and the next begins after it.
        const std::size_t at = i;
        const char32_t c = uc::decodeUTF8(text, i);
        if (uc::isLineBreak(c)) {
            take(at);
            start = i;
        }
    }
    // The last line has no break behind it and would be lost without this call.
    take(text.size());
    return lines;
}

}  // namespace

// --- Note ------------------------------------------------------------------------------------

std::string Note::title() const {
    const auto lines = keptLines(text);
    if (lines.empty()) return untitled;
    const auto clusters = uc::graphemes(lines.front());
    if (clusters.size() <= titleLength) return std::string(lines.front());
    // Cuts at the end of the 80th cluster, turned into a byte offset within the line, so no accent
    // or joined emoji is split.
    const auto& last = clusters[titleLength - 1];
    return std::string(lines.front().substr(0, std::size_t(last.data() + last.size() - lines.front().data())));
}

std::string Note::preview() const {
    const auto lines = keptLines(text);
    std::string out;
    // Entry 0 is the title's line; with one line or none the loop does not run and the preview is
    // empty.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        if (k > 1) out += ' ';
        out += lines[k];
    }
    return out;
}

bool Note::isBlank() const { return uc::trimWhiteSpace(text).empty(); }

// --- Errors ----------------------------------------------------------------------------------

NoteFilesError::NoteFilesError(std::string id) : std::runtime_error("The note name is not valid."), id_(std::move(id)) {}

// --- Names ---------------------------------------------------------------------------------

bool NoteName::hasTxtExtension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    // Lowers ASCII letters without consulting the locale: "A.TXT" passes.
    for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".txt";
}

bool NoteName::isValidID(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.find('\0') == std::string::npos &&
           id.front() != '.' && hasTxtExtension(id);
}

std::string NoteName::stamp(platform::Date at) {
    double seconds = std::floor(at.secondsSince1970);
    // This must come before the clamp, which lets NaN through, and before the cast, which is
    // undefined for it. Infinities become 0 as well.
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -62135596800.0, 253402300799.0);  // years 1 to 9999
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Note %04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

}  // namespace tolvin
