/*
 * Splits URL text into components, checks each against the characters it may hold, and stores it
 * still percent-encoded. The parser fills the fields, the accessors decode them on demand, and the
 * composing method joins them back into text. Splitting at ':' in user information and at '&' and
 * '=' in a query happens before decoding, so an escaped delimiter stays data. The editing methods
 * change a copy and leave the URL they are called on as it was. Paths are tidied in two ways: one
 * for resolving references, and a stricter one that also drops empty segments.
 */
#include "platform/foundation/URL.h"

#include <cctype>

#include "platform/foundation/Data.h"

namespace platform {

namespace {

// Plain ASCII ranges keep the answer independent of the C locale, and a byte of 0x80 or above
// fails whether char is signed or not.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
bool isPChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// '%' belongs to none of these sets, which is why text that already holds escapes cannot simply be
// passed through percentEncode.
bool allowedIn(char c, PercentEncodeSet set) {
    switch (set) {
    case PercentEncodeSet::unreserved: return isUnreserved(c);
    case PercentEncodeSet::pathComponent: return isPChar(c);
    case PercentEncodeSet::path: return isPChar(c) || c == '/';
    case PercentEncodeSet::query:
    case PercentEncodeSet::fragment: return isPChar(c) || c == '/' || c == '?';
    // ':' is missing here although userInfoChar accepts it when parsing: user() and password()
    // split at the first ':', so one inside a name has to be written as %3A.
    case PercentEncodeSet::userInfo:
    case PercentEncodeSet::host: return isUnreserved(c) || isSubDelim(c);
    }
    // Reached only when set holds a value outside the enumerators; every character is then
    // escaped.
    return false;
}

// Every character of `s` belongs to the component and every '%'
// starts a valid escape.
bool validComponent(std::string_view s, bool (*ok)(char)) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must exist: "%4" at the end of the text gives i + 2 == size and is
            // refused, while "%41" passes.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            // Stops on the second digit; the loop's own ++i then moves past the escape.
            i += 2;
            continue;
        }
        if (!ok(c)) return false;
    }
    return true;
}

bool pathChar(char c) { return isPChar(c) || c == '/'; }
bool queryChar(char c) { return isPChar(c) || c == '/' || c == '?'; }
bool userInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool regNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool ipLiteralChar(char c) { return isHex(c) || c == ':' || c == '.' || isUnreserved(c); }

// Lower-cases letters outside of %XX escapes, upper-cases the hex inside them.
std::string normalizeHost(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%' && i + 2 < out.size()) {
            // The cast to unsigned char is needed because toupper and tolower are undefined for
            // negative values other than EOF.
            out[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 1])));
            out[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 2])));
            i += 2;
        } else {
            out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
        }
    }
    return out;
}

// Moves segments from the front of in to out, and lets ".." take the last one back off. For
// "/a/b/../c", out grows to "/a/b", the "/../" cuts it to "/a", and "/c" follows, giving "/a/c".
// Empty segments are kept, unlike in standardEscapedPath.
std::string removeDotSegments(std::string_view input) {
    std::string in(input), out;
    while (!in.empty()) {
        // A leading "../" or "./" without a slash before it has no parent to act on, so it is
        // dropped.
        if (in.rfind("../", 0) == 0) in.erase(0, 3);
        else if (in.rfind("./", 0) == 0) in.erase(0, 2);
        else if (in.rfind("/./", 0) == 0) in.replace(0, 3, "/");
        else if (in == "/.") in = "/";
        else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            auto slash = out.rfind('/');
            // Removes the last segment together with its slash. When out is already empty nothing
            // happens, so extra ".." segments cannot climb above the root.
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts after a leading slash, so the slash travels with its segment:
            // "/b/c" moves "/b" and leaves "/c".
            std::size_t start = in[0] == '/' ? 1 : 0;
            auto next = in.find('/', start);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Input is taken as
// raw text: a '%' is always escaped, and encoding "%20" gives "%2520".
std::string percentEncode(std::string_view text, PercentEncodeSet allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '%' && allowedIn(c, allowed)) {
            out += c;
        } else {
            // char may be signed; without the cast a byte such as 0xC3 could give a negative index
            // into digits.
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

namespace {
// Undoes %XX without asking for UTF-8: file names on Linux are bytes.
std::optional<std::string> percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        // Both characters were just checked as hex digits, so stoi has a number to read and cannot
        // throw here.
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}
}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Expects a hex digit, which the loop checks before calling. 'F' lowers to 'f' and gives 5 +
    // 10 = 15, so "%2F" decodes to 2 * 16 + 15 = 47, the slash.
    auto hexValue = [](char c) {
        return isDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    };
    // Runs between escapes go in whole: most paths hold none.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t escape = text.find('%', i);
        out.append(text.substr(i, escape == std::string_view::npos ? std::string_view::npos : escape - i));
        if (escape == std::string_view::npos) break;
        i = escape;
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 3;
    }
    // The check has to wait for the whole result, because one character can be spread over several
    // escapes, as in "%C3%A9".
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// Cuts the text down step by step: scheme from the front, fragment and query from the end, then
// the authority, and what remains is the path. Each piece is checked as it is cut, and the first
// bad one ends the parse with nullopt.
std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URL u;
    std::string_view rest = text;

    // Scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" before any of "/?#".
    auto colon = rest.find(':');
    auto delim = rest.find_first_of("/?#");
    // A ':' after '/', '?' or '#' is ordinary data, so "a/b:c" has no scheme. With no such
    // delimiter the text before ':' is taken as the scheme: "localhost:8080" has scheme
    // "localhost" and path "8080".
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
        std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme[0])) return std::nullopt;
        for (char c : scheme)
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        std::string lower(scheme);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        u.scheme_ = lower;
        rest.remove_prefix(colon + 1);
    }

    // Fragment and query come off the end first.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view frag = rest.substr(hash + 1);
        if (!validComponent(frag, queryChar)) return std::nullopt;
        u.fragment_ = std::string(frag);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        std::string_view query = rest.substr(q + 1);
        if (!validComponent(query, queryChar)) return std::nullopt;
        u.query_ = std::string(query);
        rest = rest.substr(0, q);
    }

    if (rest.rfind("//", 0) == 0) {
        rest.remove_prefix(2);
        // Query and fragment are already gone, so only '/' can end the authority. The slash stays
        // in rest and becomes the start of the path; in "//host" the path is empty.
        auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        u.hasAuthority_ = true;
        if (auto at = authority.find('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            if (!validComponent(info, userInfoChar)) return std::nullopt;
            u.userInfo_ = std::string(info);
            authority.remove_prefix(at + 1);
            // A second '@' would leave it unclear where the host begins.
            if (authority.find('@') != std::string_view::npos) return std::nullopt;
        }
        std::string_view hostPart, portPart;
        bool hasPort = false;
        // An IPv6 literal holds ':' itself, so the port can be looked for only after the closing
        // bracket. The brackets stay in host_, and host() takes them off.
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view literal = authority.substr(1, close - 1);
            if (literal.empty()) return std::nullopt;
            for (char c : literal)
                if (!ipLiteralChar(c)) return std::nullopt;
            hostPart = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                hasPort = true;
                portPart = after.substr(1);
            }
        } else {
            auto c = authority.find(':');
            hostPart = authority.substr(0, c);
            if (c != std::string_view::npos) {
                hasPort = true;
                portPart = authority.substr(c + 1);
            }
            // No %XX in a host name: what a host check reads and what a connection dials must be the same text.
            if (hostPart.find('%') != std::string_view::npos || !validComponent(hostPart, regNameChar))
                return std::nullopt;
        }
        // "host:" with nothing after the colon is accepted and leaves port_ unset, so the colon is
        // not written back.
        if (hasPort && !portPart.empty()) {
            // Five digits reach 99999 at most, so v cannot overflow before the range test. "65536"
            // has five digits and is refused there. The length limit also counts leading zeros.
            if (portPart.size() > 5) return std::nullopt;
            unsigned v = 0;
            for (char c : portPart) {
                if (!isDigit(c)) return std::nullopt;
                v = v * 10 + static_cast<unsigned>(c - '0');
            }
            if (v > 65535) return std::nullopt;
            u.port_ = static_cast<std::uint16_t>(v);
        }
        u.host_ = normalizeHost(hostPart);
    }

    if (!validComponent(rest, pathChar)) return std::nullopt;
    // A relative reference may not start with a segment holding ':' (it would read as a scheme).
    if (!u.scheme_ && !u.hasAuthority_) {
        auto firstSlash = rest.find('/');
        if (rest.substr(0, firstSlash).find(':') != std::string_view::npos) return std::nullopt;
    }
    u.path_ = std::string(rest);
    return u;
}

std::optional<URL> URL::parseAsWritten(std::string_view text) {
    auto u = parse(text);
    if (!u) return u;
    if (u->scheme_) u->writtenScheme_ = std::string(text.substr(0, u->scheme_->size()));
    if (u->hasAuthority_) {
        // The host's text is where parse found it: after "//" and any user information.
        std::string_view rest = text.substr(u->scheme_ ? u->scheme_->size() + 1 : 0);
        rest.remove_prefix(2);
        // parse worked on text without query and fragment, but here they are still present.
        // Cutting at all three delimiters keeps an '@' in the path or query from being taken for
        // the end of the user information.
        rest = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = rest.find('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
        // The length of host_ includes any brackets and leaves out the port, so "Host:80" yields
        // "Host".
        std::string_view host = rest.substr(0, u->host_.size());
        if (normalizeHost(host) == u->host_) u->writtenHost_ = std::string(host);
    }
    return u;
}

// The path is encoded byte by byte, so a name that is not valid UTF-8 survives the trip: byte 0xFF
// becomes "%FF", and filePath turns it back.
URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    std::error_code ec;
    std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    // When the current directory cannot be obtained, the relative path is placed under the root so
    // that the URL still has an absolute path.
    if (ec) abs = std::filesystem::path("/") / path;
    std::string p = abs.string();
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    URL u;
    u.scheme_ = "file";
    u.hasAuthority_ = true;
    u.path_ = percentEncode(p, PercentEncodeSet::path);
    return u;
}

std::optional<std::string> URL::host() const {
    if (!hasAuthority_) return std::nullopt;
    std::string_view h = host_;
    // Returned without decoding, because a bracketed literal holds no escapes: ipLiteralChar does
    // not accept '%'.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return std::string(h.substr(1, h.size() - 2));
    if (auto d = percentDecode(h)) return d;
    return host_;
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) return std::nullopt;
    std::string_view info = *userInfo_;
    // Splits before decoding, so "a%3Ab:pw" gives the user "a:b". Without a ':' the whole text is
    // the name.
    auto c = info.find(':');
    std::string_view name = info.substr(0, c);
    if (auto d = percentDecode(name)) return d;
    return std::string(name);
}

std::optional<std::string> URL::password() const {
    if (!userInfo_) return std::nullopt;
    auto c = userInfo_->find(':');
    // No ':' means no password, while "user:" gives a present but empty one.
    if (c == std::string::npos) return std::nullopt;
    std::string_view pw = std::string_view(*userInfo_).substr(c + 1);
    if (auto d = percentDecode(pw)) return d;
    return std::string(pw);
}

std::string URL::path() const {
    if (auto d = percentDecode(path_)) return *d;
    return path_;
}

std::optional<std::vector<URLQueryItem>> URL::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::string_view q = *query_;
    auto decodeOrKeep = [](std::string_view s) {
        if (auto d = percentDecode(s)) return *d;
        return std::string(s);
    };
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view part = q.substr(0, amp);
        // substr would throw for a start past the end, so the last part sets q to empty explicitly
        // and thereby ends the loop.
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        // Skips the gaps in "a=1&&b", which yields two items: a with value "1", and b without a
        // value.
        if (part.empty()) continue;
        URLQueryItem item;
        // Only the first '=' separates, so "a=b=c" has the value "b=c".
        auto eq = part.find('=');
        item.name = decodeOrKeep(part.substr(0, eq));
        if (eq != std::string_view::npos) item.value = decodeOrKeep(part.substr(eq + 1));
        items.push_back(std::move(item));
    }
    return items;
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return "";
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name and a final dot has nothing after it, so ".profile" and
    // "name." both have no extension. "x.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

std::string URL::absoluteString() const {
    std::string s;
    if (scheme_) s += writtenScheme_.value_or(*scheme_) + ":";
    if (hasAuthority_) {
        s += "//";
        if (userInfo_) s += *userInfo_ + "@";
        s += writtenHost_.value_or(host_);
        if (port_) s += ":" + std::to_string(*port_);
    }
    s += path_;
    if (query_) s += "?" + *query_;
    if (fragment_) s += "#" + *fragment_;
    return s;
}

std::optional<std::filesystem::path> URL::filePath() const {
    if (!isFileURL()) return std::nullopt;
    // host_ is stored in lower case by parse, so "LOCALHOST" matches too.
    if (hasAuthority_ && !host_.empty() && host_ != "localhost") return std::nullopt;
    auto decoded = percentDecodeBytes(path_);
    // A NUL from "%00" would cut the name short once it reached a C-style file call.
    if (!decoded || decoded->find('\0') != std::string::npos || decoded->empty()) return std::nullopt;
    return std::filesystem::path(*decoded);
}

// Leading slashes of component are dropped and one separator is added where needed, so "/a/" and
// "/b c" give "/a/b%20c". An empty component still adds the separator: "/a" becomes "/a/".
URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    URL u = *this;
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string encoded = percentEncode(component, PercentEncodeSet::path);
    if (u.path_.empty()) {
        // Without an authority an empty path stays unrooted, so appending to an empty relative
        // reference gives a relative path.
        if (u.hasAuthority_) u.path_ = "/";
    } else if (u.path_.back() != '/') {
        u.path_ += '/';
    }
    u.path_ += encoded;
    if (isDirectory && (u.path_.empty() || u.path_.back() != '/')) u.path_ += '/';
    return u;
}

// The parent keeps its trailing slash: "/a/b/" becomes "/a/". The root and an empty path have
// nothing to remove and come back unchanged.
URL URL::deletingLastPathComponent() const {
    URL u = *this;
    std::string& p = u.path_;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p == "/") return u;
    auto slash = p.rfind('/');
    // A single relative segment such as "a" has the current directory as its parent; an empty path
    // would instead refer to the base document itself.
    if (slash == std::string::npos) p = "./";
    else p.erase(slash + 1);
    return u;
}

URL URL::appendingQueryItems(const std::vector<URLQueryItem>& items) const {
    URL u = *this;
    std::string q = u.query_.value_or("");
    for (const auto& item : items) {
        if (!q.empty()) q += '&';
        // '&' and '=' in a name or value must be escaped or queryItems would split there. The
        // unreserved set does that, where the query set would let both through.
        q += percentEncode(item.name, PercentEncodeSet::unreserved);
        if (item.value) q += "=" + percentEncode(*item.value, PercentEncodeSet::unreserved);
    }
    // With no items, a URL without a query stays without one instead of gaining a bare '?'.
    if (!items.empty() || u.query_) u.query_ = q;
    return u;
}

std::optional<URL> URL::resolving(std::string_view relative) const {
    // parse refuses empty text, so this case is answered first. The base comes back without its
    // fragment.
    if (relative.empty()) return withFragment(std::nullopt);  // the empty reference is the base itself
    auto r = URL::parse(relative);
    if (!r) return std::nullopt;
    return resolving(*r);
}

// Takes components from r starting at the first one it has, and fills those before it from this
// URL. The fragment comes from r in every case.
URL URL::resolving(const URL& r) const {
    URL t;
    if (r.scheme_) {
        t = r;
        t.path_ = removeDotSegments(r.path_);
        return t;
    }
    t.scheme_ = scheme_;
    // The written forms must travel with the scheme and host they belong to, since absoluteString
    // prefers them.
    t.writtenScheme_ = writtenScheme_;
    if (r.hasAuthority_) {
        t.hasAuthority_ = true;
        t.userInfo_ = r.userInfo_;
        t.host_ = r.host_;
        t.writtenHost_ = r.writtenHost_;
        t.port_ = r.port_;
        t.path_ = removeDotSegments(r.path_);
        t.query_ = r.query_;
    } else {
        t.hasAuthority_ = hasAuthority_;
        t.userInfo_ = userInfo_;
        t.host_ = host_;
        t.writtenHost_ = writtenHost_;
        t.port_ = port_;
        if (r.path_.empty()) {
            t.path_ = path_;
            // The base query survives only when r has neither path nor query; a reference such as
            // "x" drops it.
            t.query_ = r.query_ ? r.query_ : query_;
        } else {
            if (r.path_[0] == '/') {
                t.path_ = removeDotSegments(r.path_);
            } else {
                std::string merged;
                if (hasAuthority_ && path_.empty()) merged = "/" + r.path_;
                else {
                    // Everything after the last slash of the base path is replaced: "/b/c/d" with
                    // "../g" merges to "/b/c/../g", which reduces to "/b/g".
                    auto slash = path_.rfind('/');
                    merged = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + r.path_;
                }
                t.path_ = removeDotSegments(merged);
            }
            t.query_ = r.query_;
        }
    }
    t.fragment_ = r.fragment_;
    return t;
}

URL URL::withScheme(std::string_view scheme) const {
    URL u = *this;
    std::string lower(scheme);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    u.scheme_ = lower;
    // A leftover written scheme would override the new one in absoluteString; withHost resets
    // writtenHost_ for the same reason.
    u.writtenScheme_.reset();
    return u;
}

URL URL::withHost(std::string_view host) const {
    URL u = *this;
    u.hasAuthority_ = true;
    u.writtenHost_.reset();
    // A ':' marks an IPv6 literal. Brackets are filtered out and then added once, so "::1" and
    // "[::1]" both give "[::1]".
    if (host.find(':') != std::string_view::npos) {
        std::string literal;
        for (char c : host)
            if (ipLiteralChar(c)) literal += c;
        u.host_ = normalizeHost("[" + literal + "]");
    } else {
        u.host_ = normalizeHost(percentEncode(host, PercentEncodeSet::host));
    }
    // The URL has an authority now, and an unrooted path would run into the host: "h" and "a"
    // would read as "//ha".
    if (!u.path_.empty() && u.path_[0] != '/') u.path_ = "/" + u.path_;
    return u;
}

// nullopt removes the port. absoluteString writes a port only when the URL has an authority.
URL URL::withPort(std::optional<std::uint16_t> port) const {
    URL u = *this;
    u.port_ = port;
    return u;
}

namespace {
// No escape, no empty, "." or ".." segment and no trailing separator: nothing to tidy.
bool alreadyStandard(std::string_view path) {
    if (path.find('%') != std::string_view::npos || (!path.empty() && path.front() == '.')) return false;
    if (path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos) return false;
    return path.size() < 2 || path.back() != '/';
}

// The path with empty and "." segments dropped and ".." taking its parent, still escaped.
std::string standardEscapedPath(std::string_view whole) {
    if (alreadyStandard(whole)) return std::string(whole);
    std::vector<std::string_view> kept;
    kept.reserve(16);
    std::string_view rest = whole;
    const bool rooted = !rest.empty() && rest.front() == '/';
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // Decoding is kept to segments with a '%', which avoids building a string for the ordinary
        // ones.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Only an escaped segment can spell "." or ".." another way ("%2E").
        const auto decoded = segment.find('%') == std::string_view::npos ? std::nullopt : percentDecode(segment);
        // name may point into decoded, which ends with this turn of the loop. That is why kept
        // stores segment, a view into whole, and the original escapes are preserved.
        const std::string_view name = decoded ? std::string_view(*decoded) : segment;
        if (segment.empty() || name == ".") continue;
        if (name == "..") {
            // In a rooted path a ".." with nothing before it vanishes. In a relative one it is
            // kept, so "../../x" stays as it is while "a/../x" becomes "x".
            if (!kept.empty() && kept.back() != "..") kept.pop_back();
            else if (!rooted) kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    std::string path;
    path.reserve(whole.size());
    if (rooted) path += '/';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) path += '/';
        path.append(kept[i]);
    }
    return path;
}
}  // namespace

URL URL::standardized() const {
    URL out = *this;
    out.path_ = standardEscapedPath(path_);
    return out;
}

std::string URL::standardizedPath() const {
    // A path that passes this test has no '%', so decoding would not change it and path_ is
    // already the answer.
    if (alreadyStandard(path_)) return path_;
    std::string escaped = standardEscapedPath(path_);
    if (auto d = percentDecode(escaped)) return *d;
    return escaped;
}

// Keeps valid escapes and encodes whatever else a path may not hold, so "a%20b c" becomes
// "a%20b%20c" and "50%" becomes "50%25".
URL URL::withPercentEncodedPath(std::string_view path) const {
    URL u = *this;
    std::string p;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        bool escape = c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2]);
        // For a valid escape just the '%' is copied here; its two hex digits follow in the next
        // turns as ordinary path characters.
        if (escape || pathChar(c)) p += c;
        else p += percentEncode(std::string_view(&path[i], 1), PercentEncodeSet::path);
    }
    if (u.hasAuthority_ && !p.empty() && p[0] != '/') p = "/" + p;
    u.path_ = p;
    return u;
}

namespace {
// Same treatment as in withPercentEncodedPath, with '?' also left alone. '#' becomes "%23", so a
// query cannot spill into the fragment. nullopt passes through and removes the component, while an
// empty string keeps it present.
std::optional<std::string> encodeQueryLike(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < s->size(); ++i) {
        char c = (*s)[i];
        bool escape = c == '%' && i + 2 < s->size() && isHex((*s)[i + 1]) && isHex((*s)[i + 2]);
        if (escape || queryChar(c)) out += c;
        else out += percentEncode(std::string_view(&c, 1), PercentEncodeSet::query);
    }
    return out;
}
}  // namespace

URL URL::withQuery(std::optional<std::string_view> q) const {
    URL u = *this;
    u.query_ = encodeQueryLike(q);
    return u;
}

URL URL::withFragment(std::optional<std::string_view> f) const {
    URL u = *this;
    u.fragment_ = encodeQueryLike(f);
    return u;
}

}  // namespace platform
