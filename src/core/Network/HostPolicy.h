#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace tolvin {

// What a download is; it sets the largest body allowed.
enum class DownloadKind { lyrics, image, json, archive };

std::string_view rawValue(DownloadKind kind);
std::optional<DownloadKind> downloadKindFromRawValue(std::string_view raw);
// lyrics 512 KiB, image 8 MiB, json 1 MiB, archive 300 MiB.
std::int64_t byteLimit(DownloadKind kind);

// A request the policy refuses. No message text of its own: callers decide what it means.
class HostPolicyError : public std::runtime_error {
public:
    enum class Kind { notHTTPS, hostNotAllowed, tooLarge };

    static HostPolicyError notHTTPS(std::string absoluteString) { return {Kind::notHTTPS, std::move(absoluteString), 0}; }
    static HostPolicyError hostNotAllowed(std::string host) { return {Kind::hostNotAllowed, std::move(host), 0}; }
    static HostPolicyError tooLarge(std::int64_t limit) { return {Kind::tooLarge, {}, limit}; }

    Kind kind() const { return kind_; }
    // notHTTPS: the address; hostNotAllowed: the host (or the address when it has none).
    const std::string& value() const { return value_; }
    // tooLarge: the byte limit that was exceeded.
    std::int64_t limit() const { return limit_; }

    friend bool operator==(const HostPolicyError& a, const HostPolicyError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.limit_ == b.limit_;
    }

private:
    HostPolicyError(Kind kind, std::string value, std::int64_t limit);
    Kind kind_;
    std::string value_;
    std::int64_t limit_;
};

// The public hosts of the services the product talks to.
struct ServiceHosts {
    static inline const std::string lrclib = "lrclib.net";         // lyrics get and search
    static inline const std::string netease = "music.163.com";     // lyrics search and lyric
    static inline const std::string metNorway = "api.met.no";      // the forecast
    static inline const std::string spotifyImages = "i.scdn.co";   // covers of Spotify tracks
    // Covers of Music tracks: one host per number 1...5.
    static std::string musicImages(int number) { return "is" + std::to_string(number) + "-ssl.mzstatic.com"; }
};

// The rule every request of the network client passes, before it is sent, on every redirect
// and for the final address: HTTPS to a host on the allow-list (compared exactly).
struct HostPolicy {
    std::set<std::string> allowedHosts;  // lower case
    double timeout = 10.0;               // seconds, per request

    HostPolicy(const std::set<std::string>& allowedHosts, double timeout);

    // The product's policy: the services' hosts and the update manifest's host, when it has one.
    static HostPolicy product(const std::optional<std::string>& manifestHost);

    // Throws HostPolicyError::notHTTPS or hostNotAllowed.
    void check(const platform::URL& url) const;
    // The same test on an address already taken apart (by the transport's own parser): an
    // empty scheme or host means none.
    void check(std::string_view scheme, std::string_view host, const std::string& absoluteString) const;
    bool allows(const platform::URL& url) const;

    // "Vantor/" + version.
    static std::string userAgent(std::string_view version);

    // Throw tooLarge(limit of kind) when a count, or a declared length, passes the kind's limit;
    // an undeclared length (-1) passes.
    void checkReceived(std::int64_t count, DownloadKind kind) const;
    void checkDeclaredLength(std::int64_t length, DownloadKind kind) const;

    friend bool operator==(const HostPolicy&, const HostPolicy&) = default;
};

}  // namespace tolvin
