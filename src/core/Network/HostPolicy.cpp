/*
 * Decides which addresses may be contacted and how large a body of each kind may be. The product
 * policy gathers its hosts into one set, which the constructor lowers; a check lowers the incoming
 * scheme and host in the same way before comparing. The URL overload takes the address apart and
 * passes it to the overload for separate parts, and the yes-or-no form turns that one's exception
 * into false. Size checks depend only on the kind, not on the host list.
 */
#include "core/Network/HostPolicy.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/ProcessIdentity.h"

namespace tolvin {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 could yield.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const char* describe(HostPolicyError::Kind kind) {
    switch (kind) {
    case HostPolicyError::Kind::notHTTPS: return "notHTTPS";
    case HostPolicyError::Kind::hostNotAllowed: return "hostNotAllowed";
    case HostPolicyError::Kind::tooLarge: return "tooLarge";
    }
    return "";
}

// Extra hosts for development builds; empty in the product.
const std::set<std::string> debugHosts;

}  // namespace

std::string_view rawValue(DownloadKind kind) {
    switch (kind) {
    case DownloadKind::lyrics: return "lyrics";
    case DownloadKind::image: return "image";
    case DownloadKind::json: return "json";
    case DownloadKind::archive: return "archive";
    }
    return "";
}

std::optional<DownloadKind> downloadKindFromRawValue(std::string_view raw) {
    // Reuses the names above, so a new kind needs an entry in this list as well as in the
    // switches. The match is case-sensitive.
    for (auto kind : {DownloadKind::lyrics, DownloadKind::image, DownloadKind::json, DownloadKind::archive})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::int64_t byteLimit(DownloadKind kind) {
    switch (kind) {
    case DownloadKind::lyrics: return 524288;
    case DownloadKind::image: return 8388608;
    case DownloadKind::json: return 1048576;
    case DownloadKind::archive: return 314572800;
    }
    return 0;
}

// The base class is built first, so the message still reads value before it is moved into the
// member.
HostPolicyError::HostPolicyError(Kind kind, std::string value, std::int64_t limit)
    : std::runtime_error(std::string(describe(kind)) + "(" +
                         (kind == Kind::tooLarge ? "limit: " + std::to_string(limit) : value) + ")"),
      kind_(kind), value_(std::move(value)), limit_(limit) {}

HostPolicy::HostPolicy(const std::set<std::string>& hosts, double timeout) : timeout(timeout) {
    // Lookups use a lowered host, so an entry stored with capitals would never match.
    for (const auto& h : hosts) allowedHosts.insert(lowered(h));
}

HostPolicy HostPolicy::product(const std::optional<std::string>& manifestHost) {
    std::set<std::string> hosts{ServiceHosts::lrclib, ServiceHosts::netease, ServiceHosts::metNorway,
                                ServiceHosts::spotifyImages};
    for (int n = 1; n <= 5; ++n) hosts.insert(ServiceHosts::musicImages(n));
    hosts.insert(debugHosts.begin(), debugHosts.end());
    // An absent or empty manifest host adds nothing to the set.
    if (manifestHost && !manifestHost->empty()) hosts.insert(*manifestHost);
    return HostPolicy(hosts, 10.0);
}

void HostPolicy::check(std::string_view scheme, std::string_view host, const std::string& absoluteString) const {
    // The scheme is tested first, so a plain http address to an unlisted host reports notHTTPS.
    if (lowered(scheme) != "https") throw HostPolicyError::notHTTPS(absoluteString);
    if (!host.empty()) {
        auto h = lowered(host);
        if (allowedHosts.count(h)) return;
        throw HostPolicyError::hostNotAllowed(std::string(host));
    }
    // With no host to name, the error carries the whole address.
    throw HostPolicyError::hostNotAllowed(absoluteString);
}

void HostPolicy::check(const platform::URL& url) const {
    auto host = url.host();
    check(url.scheme().value_or(""), host.value_or(""), url.absoluteString());
}

bool HostPolicy::allows(const platform::URL& url) const {
    try {
        check(url);
        return true;
    } catch (const HostPolicyError&) {
        return false;
    }
}

std::string HostPolicy::userAgent(std::string_view version) { return platform::ProcessIdentity::current().name + "/" + std::string(version); }

void HostPolicy::checkReceived(std::int64_t count, DownloadKind kind) const {
    // A body of exactly the limit passes; for json, 1048576 bytes are accepted and 1048577 throw.
    if (count > byteLimit(kind)) throw HostPolicyError::tooLarge(byteLimit(kind));
}

void HostPolicy::checkDeclaredLength(std::int64_t length, DownloadKind kind) const {
    if (length != -1) checkReceived(length, kind);
}

}  // namespace tolvin
