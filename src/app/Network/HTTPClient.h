#pragma once
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/Network/PolicedExchange.h"
#include "app/Network/PolicedTransport.h"
#include "core/Browser/BrowserArtPolicy.h"
#include "core/Network/HostPolicy.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPSession.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class HTTPClientError : public std::runtime_error {
public:
    enum class Kind { status, notHTTP };
    static HTTPClientError status(int code) { return {Kind::status, code}; }
    static HTTPClientError notHTTP() { return {Kind::notHTTP, 0}; }
    Kind kind() const { return kind_; }
    int code() const { return code_; }
    friend bool operator==(const HTTPClientError& a, const HTTPClientError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_;
    }

private:
    HTTPClientError(Kind kind, int code);
    Kind kind_;
    int code_;
};

// The application's one network client. Every fetch obeys the host policy (first address,
// every redirect, final address) and its kind's byte limit; nothing is cached, stored or
// retried. Errors: HostPolicyError, HTTPClientError, or platform::URLError for time-outs,
// lost connections and the like; a cancelled task ends with platform::CancellationError.
class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
    struct Response {
        platform::Data data;
        platform::HTTPResponse response;
    };

    // Made on first use with productHostPolicy() and bundleVersion(). Main thread.
    static const std::shared_ptr<HTTPClient>& shared();

    // The application's short version ("CFBundleShortVersionString" of the main bundle's info)
    // when it is a string, else "0".
    static std::string bundleVersion();
    static std::string bundleVersion(const platform::PlistDictionary& info);
    // The main bundle's info dictionary, as the application read it at start-up.
    static void setMainBundleInfo(platform::PlistDictionary info);

    // Request time-out = policy.timeout, 3 x that for a whole fetch; the transport it hands out
    // allows 600 s for a whole download. `makeSession` is for tests (a local server).
    static std::shared_ptr<HTTPClient> make(HostPolicy policy, std::string version, net::SessionFactory makeSession = {});

    const HostPolicy& policy() const { return policy_; }
    const std::shared_ptr<PolicedTransport>& transport() const { return transport_; }

    // The body of a 2xx answer. A 304 comes back with an empty body when `headers` holds
    // "If-Modified-Since" (exactly so spelled); any other status fails with HTTPClientError.
    platform::Task<Response> response(platform::URL from, DownloadKind kind,
                                      std::map<std::string, std::string> headers = {});

    // Callback form; `completion` runs once on the network thread (or at once when the
    // address is refused). Returns a canceller.
    std::function<void()> response(platform::URL from, DownloadKind kind, std::map<std::string, std::string> headers,
                                   std::function<void(std::optional<Response>, std::exception_ptr)> completion);

    // A browser tab's artwork: any public https host, under `policy` (browserArtPolicy() when
    // absent) on a session of its own, never this client's host list, session or transport.
    // Throws BrowserArtError, HTTPClientError, platform::URLError or CancellationError.
    platform::Task<platform::Data> browserArtwork(platform::URL from, std::optional<BrowserArtPolicy> policy = {});
    // The system resolver (getaddrinfo, port 443, stream sockets, both families), in its order,
    // duplicates kept; empty on failure. Any thread; blocks.
    static std::vector<IPAddress> resolveAddresses(const std::string& host);
    static BrowserArtPolicy browserArtPolicy() { return BrowserArtPolicy(&HTTPClient::resolveAddresses); }
    // Made on first use, kept for the program's life: ephemeral, 5 s time-outs.
    static const std::shared_ptr<platform::HTTPSession>& browserArtSession();

    HTTPClient(HostPolicy policy, std::shared_ptr<platform::HTTPSession> session,
               std::shared_ptr<PolicedTransport> transport);

private:
    HostPolicy policy_;
    std::shared_ptr<platform::HTTPSession> session_;
    std::shared_ptr<PolicedTransport> transport_;
};

}  // namespace tolvin
