/*
 * Decides whether artwork at a web-supplied address may be fetched, by throwing on the first rule
 * broken. The address is reduced to a Target, its shape is tested without any lookup, and then the
 * addresses behind its host are judged by IPAddress::isPublic. A redirect goes through the same
 * path again after its count is tested. The remaining checks are static and take what the transfer
 * reports: the connected address, the declared and received sizes, and the content type. No state
 * is kept between calls, so the caller has to make each check at its own stage.
 */
#include "core/Browser/BrowserArtPolicy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace tolvin {

namespace {

std::string artLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isPublicV4(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if (a == 0 || a == 10 || a == 127) return false;
    if (a == 100 && b >= 64 && b <= 127) return false;
    if (a == 169 && b == 254) return false;
    if (a == 172 && (b & 0xF0) == 0x10) return false;
    if (a == 192 && b == 0 && (c == 0 || c == 2)) return false;
    if (a == 192 && b == 88 && c == 99) return false;
    if (a == 192 && b == 168) return false;
    if (a == 198 && (b == 18 || b == 19)) return false;
    if (a == 198 && b == 51 && c == 100) return false;
    if (a == 203 && b == 0 && c == 113) return false;
    // Takes in multicast, the reserved block above it and the broadcast address.
    if (a >= 224) return false;
    return true;
}

bool zeroBytes(const std::vector<std::uint8_t>& x, std::size_t from, std::size_t to) {
    return std::all_of(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t v) { return v == 0; });
}

}  // namespace

std::optional<IPAddress> IPAddress::literal(std::string_view text) {
    // Brackets go before the zone, because the zone sits inside them: "[fe80::1%eth0]" becomes
    // "fe80::1%eth0" and then "fe80::1".
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (auto pct = text.find('%'); pct != std::string_view::npos) text = text.substr(0, pct);
    // inet_pton needs a terminated string; longer texts are no literal of either family.
    if (text.size() > 64) return std::nullopt;
    const std::string s(text);
    // inet_pton stops at the first NUL, so without this test a text with an address before the NUL
    // would pass as that address, whatever followed.
    if (s.find('\0') != std::string::npos) return std::nullopt;
    std::uint8_t buf[16];
    if (::inet_pton(AF_INET, s.c_str(), buf) == 1) return IPAddress::v4({buf, buf + 4});
    if (::inet_pton(AF_INET6, s.c_str(), buf) == 1) return IPAddress::v6({buf, buf + 16});
    return std::nullopt;
}

bool IPAddress::isPublic() const {
    const auto& x = bytes;
    if (kind == Kind::v4) return x.size() == 4 && isPublicV4(x[0], x[1], x[2]);
    if (x.size() != 16) return false;
    if (zeroBytes(x, 0, 10)) {
        if (x[10] == 0xFF && x[11] == 0xFF) return isPublicV4(x[12], x[13], x[14]);
        return false;
    }
    if (x[0] == 0x00) {
        // Here the last four bytes are judged as IPv4, so 64:ff9b::a00:1 is refused as 10.0.0.1.
        if (x[1] == 0x64 && x[2] == 0xFF && x[3] == 0x9B) return isPublicV4(x[12], x[13], x[14]);
        return true;
    }
    if (x[0] == 0x01 && zeroBytes(x, 1, 8)) return false;
    if (x[0] == 0x20 && x[1] == 0x01 && x[2] == 0x0D && x[3] == 0xB8) return false;
    // A 6to4 address carries its IPv4 address right after the prefix: 2002:c0a8:101:: is judged as
    // 192.168.1.1.
    if (x[0] == 0x20 && x[1] == 0x02) return isPublicV4(x[2], x[3], x[4]);
    if (x[0] == 0xFC || x[0] == 0xFD) return false;
    // Covers fe80 to feff, which holds the link-local and the old site-local ranges.
    if (x[0] == 0xFE && x[1] >= 0x80) return false;
    if (x[0] == 0xFF) return false;
    return true;
}

std::string IPAddress::description() const {
    std::string out;
    char part[8];
    if (kind == Kind::v4) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i) out += '.';
            out += std::to_string(bytes[i]);
        }
        return out;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (i) out += ':';
        // The shift binds tighter than the "or", so bytes 0d and b8 give db8, without a leading
        // zero.
        std::snprintf(part, sizeof part, "%x", unsigned(bytes[i]) << 8 | bytes[i + 1]);
        out += part;
    }
    return out;
}

// what() is the same for every kind; the details are reached only through kind(), text() and
// limit().
BrowserArtError::BrowserArtError(Kind kind, std::string text, std::int64_t limit)
    : std::runtime_error("browser artwork refused"), kind_(kind), text_(std::move(text)), limit_(limit) {}

const std::vector<std::string>& BrowserArtPolicy::imageTypes() {
    static const std::vector<std::string> types = {"image/jpeg", "image/jpg", "image/png", "image/webp",
                                                   "image/gif",  "image/avif", "image/heic"};
    return types;
}

const std::vector<std::string>& BrowserArtPolicy::localSuffixes() {
    static const std::vector<std::string> suffixes = {".localhost", ".local", ".internal", ".lan", ".home.arpa", ".home"};
    return suffixes;
}

BrowserArtPolicy::Target BrowserArtPolicy::Target::of(const platform::URL& url) {
    Target t;
    t.scheme = url.scheme();
    t.host = url.host();
    t.hasUser = url.user().has_value();
    t.hasPassword = url.password().has_value();
    if (url.port()) t.port = *url.port();
    return t;
}

void BrowserArtPolicy::checkShape(const Target& url) const {
    if (!url.scheme || artLower(*url.scheme) != "https") throw BrowserArtError::notHTTPS();
    const std::string host = url.host ? artLower(*url.host) : std::string();
    if (host.empty()) throw BrowserArtError::badHost("");
    if (url.hasUser || url.hasPassword) throw BrowserArtError::badHost(host);
    if (url.port && *url.port != 443) throw BrowserArtError::badHost(host);
    // A literal skips the name rules, since check() judges it by its address. The return must come
    // before the dot test below, which would refuse an IPv6 literal such as ::1 as a bare name.
    if (IPAddress::literal(host)) return;
    if (host == "localhost") throw BrowserArtError::badHost(host);
    for (const auto& suffix : localSuffixes())
        if (hasSuffix(host, suffix)) throw BrowserArtError::badHost(host);
    // A name without a dot, such as "printer", is usually completed from the local network's
    // search domain.
    if (host.find('.') == std::string::npos) throw BrowserArtError::badHost(host);
}

std::vector<IPAddress> BrowserArtPolicy::check(const Target& url) const {
    // Must run first: it throws when the host is absent or empty, which is what makes the
    // dereference of url.host below valid.
    checkShape(url);
    const std::string host = artLower(*url.host);
    std::vector<IPAddress> addresses;
    if (auto literal = IPAddress::literal(host)) {
        addresses.push_back(std::move(*literal));
    } else {
        // An unset resolver leaves the list empty and so ends as unresolved, like a name without
        // addresses.
        if (resolve) addresses = resolve(host);
        if (addresses.empty()) throw BrowserArtError::unresolved(host);
    }
    // One address that is not public refuses the whole host, even when the others are public.
    for (const auto& a : addresses)
        if (!a.isPublic()) throw BrowserArtError::privateAddress(a.description());
    return addresses;
}

std::vector<IPAddress> BrowserArtPolicy::checkRedirect(const Target& url, int redirectsSoFar) const {
    // The count is of redirects already followed: with a limit of 3, the values 0, 1 and 2 go on
    // to the full check and 3 throws.
    if (redirectsSoFar >= maxRedirects) throw BrowserArtError::tooManyRedirects();
    return check(url);
}

void BrowserArtPolicy::checkConnected(const std::optional<std::string>& address) {
    if (!address) return;
    auto parsed = IPAddress::literal(*address);
    if (parsed && !parsed->isPublic()) throw BrowserArtError::privateAddress(parsed->description());
}

// A length of exactly byteLimit passes, and so does a negative one; checkReceived() applies the
// same limit to the bytes that actually arrive.
void BrowserArtPolicy::checkDeclaredLength(std::int64_t length) {
    if (length > byteLimit) throw BrowserArtError::tooLarge(byteLimit);
}

// Keeps no tally of its own, so `count` has to be the running total, not the size of the latest
// chunk.
void BrowserArtPolicy::checkReceived(std::int64_t count) {
    if (count > byteLimit) throw BrowserArtError::tooLarge(byteLimit);
}

std::string BrowserArtPolicy::normalisedMIME(const std::optional<std::string>& mimeType) {
    const std::string text = artLower(mimeType.value_or(""));
    std::string_view first;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto semi = rest.find(';');
        auto part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        // Empty parts are skipped, so ";;Image/PNG ; q=1" gives "image/png". A part of blanks is
        // not empty: it is taken and trims to nothing.
        if (!part.empty()) {
            first = part;
            break;
        }
    }
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
    return std::string(first);
}

// The match is exact after normalising. An absent type becomes an empty text and is refused as
// notImage.
void BrowserArtPolicy::checkMIME(const std::optional<std::string>& mimeType) {
    auto type = normalisedMIME(mimeType);
    const auto& types = imageTypes();
    if (std::find(types.begin(), types.end(), type) == types.end()) throw BrowserArtError::notImage(std::move(type));
}

}  // namespace tolvin
