/*
 * Finds the first video-meeting link in free text. urls cuts out candidates beginning with "http",
 * trims the punctuation around them and parses them; unwrap replaces a known redirect address by
 * its target; classify then decides from host and path whether it is a meeting and of which
 * service. find runs the three in that order and stops at the first hit. Hosts and paths are
 * compared in lower case, but the returned URL keeps its own spelling.
 */
#include "core/Calendar/MeetingLink.h"

#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

// Only ASCII letters change; bytes of other characters stay as they are, so UTF-8 text remains
// valid.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The host itself, or any host below it.
bool isDomainOrBelow(std::string_view host, std::string_view domain) {
    // The added dot keeps out look-alike names: "us02web.zoom.us" is below "zoom.us", "notzoom.us"
    // is not.
    return host == domain || endsWith(host, "." + std::string(domain));
}

// Where a candidate stops: white space or a character that closes quoted or bracketed text.
bool isStop(char c) { return c == '<' || c == '>' || c == '"' || c == '\'' || c == '`' || c == '|'; }
bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']' || c == '}' ||
           c == '*';
}

// The index of "http" (any case) at or after `from`, or npos.
std::size_t findHTTP(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i + 4 <= text.size(); ++i) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so each test matches
        // exactly the two cases of one letter.
        if ((text[i] | 0x20) == 'h' && (text[i + 1] | 0x20) == 't' && (text[i + 2] | 0x20) == 't' &&
            (text[i + 3] | 0x20) == 'p')
            return i;
    }
    return std::string_view::npos;
}

// The end of the candidate starting at `i`: the first white space or stop character. Quotes
// inside braces belong to the address (a query holding raw JSON, {"Tid":"…"}), and a markdown
// link's "](" ends its text, so "[address](address)" gives the address, then the target.
std::size_t candidateEnd(std::string_view text, std::size_t i) {
    int braces = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII bytes are judged one at a time; anything higher is decoded as a whole character
        // below, so that a no-break space ends the address as a plain one does.
        if (byte < 0x80) {
            const char c = text[i];
            if (c == '{') ++braces;
            else if (c == '}' && braces > 0) --braces;
            // Only the double quote is excused inside braces. Other stop characters and white
            // space end the address there as well.
            if (platform::unicode::isWhiteSpace(byte) || (isStop(c) && !(c == '"' && braces > 0))) return i;
            if (c == ']' && i + 1 < text.size() && text[i + 1] == '(') return i;
            ++i;
            continue;
        }
        std::size_t next = i;
        const char32_t scalar = platform::unicode::decodeUTF8(text, next);
        if (platform::unicode::isWhiteSpace(scalar)) return i;
        i = next;
    }
    return i;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isURLCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// An address as a browser takes it when typed or pasted: after the host, every character a URL
// may not hold is percent-encoded (a '%' that starts no escape too, and a second '#'); the
// scheme and host are never touched, so no host is guessed at.
std::string encodeRefused(std::string_view text) {
    const auto authority = text.find("//");
    if (authority == std::string_view::npos) return std::string(text);
    // Without a path, query or fragment there is nothing that may be encoded, and the text goes
    // back unchanged.
    const auto afterHost = text.find_first_of("/?#", authority + 2);
    if (afterHost == std::string_view::npos) return std::string(text);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(text.substr(0, afterHost));
    bool inFragment = false;
    for (std::size_t i = afterHost; i < text.size(); ++i) {
        const char c = text[i];
        // An existing escape such as "%20" is kept, so it is not encoded twice, while "%zz"
        // becomes "%25zz". The first "#" opens the fragment and stays; a later one becomes "%23".
        const bool keep = (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) ||
                          (c == '#' && !inFragment) || (c != '%' && c != '#' && isURLCharacter(c));
        if (c == '#') inFragment = true;
        if (keep) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        // Works on bytes, high half first: a double quote, 0x22, gives "%22", and a two-byte UTF-8
        // character gives two escapes.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// The strict parser first; what it refuses, once more with the refused characters encoded.
std::optional<platform::URL> parseAsPasted(std::string_view text) {
    // Text the parser accepts is returned without any encoding.
    if (auto url = platform::URL::parseAsWritten(text)) return url;
    return platform::URL::parseAsWritten(encodeRefused(text));
}

// Accepts a slash and then letters in groups of three, four and three, as in "/abc-defg-hij".
bool isMeetingCode(std::string_view path) {
    if (path.empty()) return false;
    std::string_view rest = path.substr(1);
    const std::size_t sizes[] = {3, 4, 3};
    for (std::size_t group = 0; group < 3; ++group) {
        const auto dash = rest.find('-');
        // The last group takes all that remains, so a longer path such as "/abc-defg-hij/x" fails
        // on its size.
        const std::string_view piece = group < 2 ? rest.substr(0, dash) : rest;
        if (group < 2 && dash == std::string_view::npos) return false;
        if (piece.size() != sizes[group]) return false;
        for (char c : piece)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        if (group < 2) rest = rest.substr(dash + 1);
    }
    return true;
}

}  // namespace

std::string MeetingServices::rawValue(MeetingService service) {
    switch (service) {
    case MeetingService::zoom: return "zoom";
    case MeetingService::meet: return "meet";
    case MeetingService::teams: return "teams";
    case MeetingService::webex: return "webex";
    }
    return "zoom";
}

std::optional<MeetingService> MeetingServices::fromRawValue(std::string_view raw) {
    // Goes through rawValue instead of a second table, so the two directions cannot disagree. The
    // match is exact: "Zoom" gives none.
    for (auto service : allCases)
        if (rawValue(service) == raw) return service;
    return std::nullopt;
}

std::string MeetingServices::title(MeetingService service) {
    switch (service) {
    case MeetingService::zoom: return "Zoom";
    case MeetingService::meet: return "Google Meet";
    case MeetingService::teams: return "Teams";
    case MeetingService::webex: return "Webex";
    }
    return "Zoom";
}

std::vector<platform::URL> MeetingLinkParser::urls(std::string_view input) {
    // Event text comes from outside: only valid UTF-8 is scanned.
    std::string repaired;
    // text may come to point into repaired, which is why that string is declared outside the
    // branch and lives until the scan ends.
    std::string_view text = input;
    if (!platform::unicode::isValidUTF8(input)) {
        repaired = platform::unicode::repairUTF8(input);
        text = repaired;
    }
    std::vector<platform::URL> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = findHTTP(text, from);
        if (start == std::string_view::npos) break;
        const std::size_t end = candidateEnd(text, start);
        // Moves on before any of the checks below can continue the loop; otherwise a rejected
        // candidate would be found again without end. A second "http" inside the candidate is
        // passed over too.
        from = end;
        std::string_view candidate = text.substr(start, end - start);
        // Looked up before trimming. A path ending in "x_(y)" keeps its bracket, while an address
        // merely written inside brackets loses the closing one, along with a full stop after it.
        const bool hasOpening = contains(candidate, "(");
        const bool hasBrace = contains(candidate, "{");
        while (!candidate.empty() && isTrailingPunctuation(candidate.back())) {
            if (candidate.back() == ')' && hasOpening) break;
            if (candidate.back() == '}' && hasBrace) break;
            candidate.remove_suffix(1);
        }
        const std::string head = lower(candidate.substr(0, 8));
        if (!startsWith(head, "https://") && !startsWith(head, "http://")) continue;
        auto url = parseAsPasted(candidate);
        if (!url || !url->host() || url->host()->empty()) continue;
        out.push_back(std::move(*url));
    }
    return out;
}

// Removes one layer of redirect, so a wrapped address inside another stays wrapped. Whatever
// cannot be unwrapped is returned as it came, so callers need no error case.
platform::URL MeetingLinkParser::unwrap(const platform::URL& url) {
    const auto host = url.host();
    if (!host) return url;
    const std::string h = lower(*host);
    const auto items = url.queryItems();
    if (!items || items->empty()) return url;
    std::string name;
    // Matched by ending, because the host has a varying part in front.
    if (endsWith(h, "safelinks.protection.outlook.com"))
        name = "url";
    else if ((h == "google.com" || h == "www.google.com") && url.path() == "/url")
        name = "q";
    else
        return url;
    for (const auto& item : *items) {
        // Only the first item with the name counts; if it has no value or no readable address with
        // a host, later ones are not tried.
        if (item.name != name) continue;
        if (!item.value) return url;
        auto inner = parseAsPasted(*item.value);
        if (!inner || !inner->host() || inner->host()->empty()) return url;
        return *inner;
    }
    return url;
}

std::optional<MeetingLink> MeetingLinkParser::classify(const platform::URL& url) {
    if (!url.scheme()) return std::nullopt;
    const std::string scheme = lower(*url.scheme());
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const auto hostText = url.host();
    if (!hostText || hostText->empty()) return std::nullopt;
    const std::string host = lower(*hostText);
    const std::string path = lower(url.path());
    // Captures the URL as received, not the lowered copies, since letter case can matter in a path
    // or query.
    auto link = [&url](MeetingService service, bool pathHolds) -> std::optional<MeetingLink> {
        if (!pathHolds) return std::nullopt;
        return MeetingLink{service, url};
    };
    if (isDomainOrBelow(host, "zoom.us") || isDomainOrBelow(host, "zoomgov.com")) {
        for (std::string_view prefix : {"/j/", "/my/", "/w/", "/s/", "/wc/join/", "/wc/"})
            if (startsWith(path, prefix)) return link(MeetingService::zoom, true);
        // A Zoom host with some other path, such as a pricing page, is no meeting.
        return std::nullopt;
    }
    if (host == "meet.google.com") return link(MeetingService::meet, isMeetingCode(path) || startsWith(path, "/lookup/"));
    // "/meetup-join/" may stand anywhere in the path, as these links put it after another segment,
    // whereas "/meet/" must come first.
    if (host == "teams.microsoft.com" || host == "teams.live.com")
        return link(MeetingService::teams, contains(path, "/meetup-join/") || startsWith(path, "/meet/"));
    // The leading dot requires a name in front, so the bare "webex.com" does not match.
    if (endsWith(host, ".webex.com"))
        return link(MeetingService::webex, contains(path, "/meet/") || contains(path, "j.php") || contains(path, "/join/"));
    return std::nullopt;
}

std::optional<MeetingLink> MeetingLinkParser::find(std::string_view text) {
    // Links are tried in text order, and ones that are no meeting are passed over, so a web page
    // mentioned first does not hide the meeting after it.
    for (const auto& url : urls(text))
        if (auto link = classify(unwrap(url))) return link;
    return std::nullopt;
}

}  // namespace tolvin
