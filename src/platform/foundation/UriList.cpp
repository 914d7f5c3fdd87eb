/*
 * Turns `text/uri-list` data into local file paths, and paths back into such a list. Parsing walks
 * the data line by line and hands each address to a check that compares scheme and host, then
 * decodes the percent codes, then validates the decoded bytes. A failed entry ends up as a line
 * number with a reason while the walk goes on, so one bad address does not cost the others. The
 * functions share no state.
 */
#include "platform/foundation/UriList.h"

#include <unistd.h>

#include <climits>

namespace platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, 0 meaning it cannot start one: 0xE2 >> 4 is
        // 0xE, so three bytes. A stray continuation byte such as 0x80 gives 0.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The path of one address, or the reason it is refused.
bool parseEntry(std::string_view uri, std::string_view hostName, std::string& path, std::string& reason) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme)) {
        reason = "not a file address";
        return false;
    }
    std::string_view rest = uri.substr(scheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        reason = "no path";
        return false;
    }
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost") && !(hostName.size() && equalsIgnoringCase(host, hostName))) {
        reason = "another host";
        return false;
    }
    std::string_view encoded = rest.substr(slash);
    path.clear();
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '?' || c == '#') {
            reason = "query or fragment";
            return false;
        }
        // Only raw bytes are tested here; a space written as %20 passes and is decoded below.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            reason = "raw control character or space";
            return false;
        }
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // Both digits must lie inside the text, so a trailing "%4" yields -1 and is refused. "%2F"
        // gives 2 and 15, and 2 * 16 + 15 is 47, a slash.
        int hi = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        int lo = i + 2 < encoded.size() ? hexValue(encoded[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            reason = "bad percent code";
            return false;
        }
        char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0') {
            reason = "NUL in path";
            return false;
        }
        path.push_back(decoded);
        i += 2;
    }
    // Checked after decoding, because one character may be spread over several codes, as in
    // %C3%A9.
    if (!validUTF8(path)) {
        reason = "path is not UTF-8";
        return false;
    }
    return true;
}

}  // namespace

UriListResult parseUriList(std::string_view data, std::string_view hostName) {
    UriListResult out;
    bool cut = data.size() > kUriListMaxBytes;
    if (cut) data = data.substr(0, kUriListMaxBytes);
    std::size_t line = 0, pos = 0, entries = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string_view::npos) end = data.size();
        std::string_view text = data.substr(pos, end - pos);
        pos = end + 1;
        // Blank and comment lines count too, so a reported number matches the line in the input.
        ++line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty() || text.front() == '#') continue;
        // Refused entries count towards the limit as well: entry 4096 is still parsed, entry 4097
        // ends the walk with a single error.
        if (++entries > kUriListMaxEntries) {
            out.refused.push_back({line, "too many entries"});
            return out;
        }
        std::string path, reason;
        if (parseEntry(text, hostName, path, reason))
            out.paths.push_back(std::move(path));
        else
            out.refused.push_back({line, std::move(reason)});
    }
    if (cut) out.refused.push_back({line, "list too long"});
    return out;
}

UriListResult parseUriList(std::string_view data) {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed buffer is never offered to gethostname, so a truncated name
    // still ends in NUL. On failure the empty name leaves only no host and "localhost".
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return parseUriList(data, name);
}

std::string makeUriList(const std::vector<std::string>& paths) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const auto& p : paths) {
        out += "file://";
        // Unsigned, so that c >> 4 and c & 15 stay within 0 to 15 for bytes above 0x7F: 0xC3
        // becomes %C3.
        for (unsigned char c : p) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                out.push_back(char(c));
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace platform
