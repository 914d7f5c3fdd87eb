#pragma once
// The rules for fetching a tab's artwork: the address comes from a web page, so it may point at
// the user's router, a printer, a local server or a cloud metadata address, redirect there, or
// answer with something that is not an image or is very large. Plain values and pure checks; the
// only outside work is the resolver the caller injects.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace tolvin {

struct IPAddress {
    enum class Kind { v4, v6 };
    Kind kind = Kind::v4;
    std::vector<std::uint8_t> bytes;  // network order: 4 for v4, 16 for v6

    static IPAddress v4(std::vector<std::uint8_t> b) { return {Kind::v4, std::move(b)}; }
    static IPAddress v6(std::vector<std::uint8_t> b) { return {Kind::v6, std::move(b)}; }

    // An address literal ("10.0.0.1", "::1", "[fe80::1%eth0]"); absent for host names and for
    // anything inet_pton refuses.
    static std::optional<IPAddress> literal(std::string_view text);

    // False for every private, local, documentation, multicast and reserved range (and for a
    // value of the wrong byte count); embedded IPv4 addresses are judged as IPv4.
    bool isPublic() const;
    // Decimal dotted for v4; eight unshortened lower-case hex groups for v6.
    std::string description() const;

    friend bool operator==(const IPAddress&, const IPAddress&) = default;
};

class BrowserArtError : public std::runtime_error {
public:
    enum class Kind { badHost, privateAddress, unresolved, tooLarge, notImage, notHTTPS, tooManyRedirects };

    static BrowserArtError badHost(std::string host) { return {Kind::badHost, std::move(host), 0}; }
    static BrowserArtError privateAddress(std::string address) { return {Kind::privateAddress, std::move(address), 0}; }
    static BrowserArtError unresolved(std::string host) { return {Kind::unresolved, std::move(host), 0}; }
    static BrowserArtError tooLarge(std::int64_t limit) { return {Kind::tooLarge, {}, limit}; }
    static BrowserArtError notImage(std::string type) { return {Kind::notImage, std::move(type), 0}; }
    static BrowserArtError notHTTPS() { return {Kind::notHTTPS, {}, 0}; }
    static BrowserArtError tooManyRedirects() { return {Kind::tooManyRedirects, {}, 0}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }  // host, address or MIME type
    std::int64_t limit() const { return limit_; }      // tooLarge only
    friend bool operator==(const BrowserArtError& a, const BrowserArtError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.limit_ == b.limit_;
    }

private:
    BrowserArtError(Kind kind, std::string text, std::int64_t limit);
    Kind kind_;
    std::string text_;
    std::int64_t limit_;
};

struct BrowserArtPolicy {
    // Host name (lower case) to its addresses in the resolver's order; empty when it has none.
    // Called from any thread; may block.
    using Resolve = std::function<std::vector<IPAddress>(const std::string&)>;

    static constexpr std::int64_t byteLimit = 8388608;
    static constexpr double timeout = 5;
    static constexpr int maxRedirects = 3;

    // The image types accepted, in order, and the refused local-name suffixes.
    static const std::vector<std::string>& imageTypes();
    static const std::vector<std::string>& localSuffixes();

    // The parts of an address the rules look at. `host` is the host as the transport will
    // contact it (brackets of an IPv6 literal may stay).
    struct Target {
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        bool hasUser = false;
        bool hasPassword = false;
        std::optional<int> port;

        static Target of(const platform::URL& url);
    };

    Resolve resolve;

    explicit BrowserArtPolicy(Resolve r) : resolve(std::move(r)) {}

    // Each check returns normally or throws one BrowserArtError, the first rule broken.
    void checkShape(const Target& url) const;
    // The shape, then every address of the host must be public. Returns the addresses checked,
    // so the caller connects to exactly those. Resolves unless the host is a literal: may block.
    std::vector<IPAddress> check(const Target& url) const;
    std::vector<IPAddress> checkRedirect(const Target& url, int redirectsSoFar) const;
    // Refuses only a parsable address that is not public.
    static void checkConnected(const std::optional<std::string>& address);
    static void checkDeclaredLength(std::int64_t length);
    static void checkReceived(std::int64_t count);
    static void checkMIME(const std::optional<std::string>& mimeType);

    // The lower-cased first part of a Content-Type, trimmed of spaces and tabs.
    static std::string normalisedMIME(const std::optional<std::string>& mimeType);
};

}  // namespace tolvin

template <>
struct std::hash<tolvin::IPAddress> {
    std::size_t operator()(const tolvin::IPAddress& a) const noexcept {
        std::size_t h = a.kind == tolvin::IPAddress::Kind::v4 ? 0x9e3779b9u : 0x85ebca6bu;
        for (auto b : a.bytes) h = h * 131 + b;
        return h;
    }
};
