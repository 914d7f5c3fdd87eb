#pragma once
// Internal to the network area: one request under the host policy, redirects followed by
// hand, on an HTTPSession. Shared by PolicedTransport and HTTPClient.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Network/HostPolicy.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPSession.h"

namespace tolvin::net {

struct ExchangeOptions {
    enum class Mode {
        send,      // any status; the body in memory, bounded by `cap`
        fetch,     // 2xx only (a conditional 304 passes with no body); the body in memory
        download,  // 2xx only; the body streamed into `file`, never more than `cap` bytes
    };
    Mode mode = Mode::send;
    std::int64_t cap = 0;
    std::string method = "GET";
    std::optional<platform::Data> body;
    std::map<std::string, std::string> headers;
    // fetch: a 304 is an answer, not a failure (the caller sent If-Modified-Since).
    bool conditional = false;
    std::filesystem::path file;
    // The error for a status the mode does not accept.
    std::function<std::exception_ptr(int)> statusError;
};

struct ExchangeOutcome {
    std::optional<platform::HTTPResponse> response;
    platform::Data body;
    std::exception_ptr error;  // set: the exchange failed, the rest means nothing
};

// Redirects followed before giving up with URLError::httpTooManyRedirects.
inline constexpr int kMaxRedirects = 16;
// Download bodies reach the disk in pieces of this size.
inline constexpr std::size_t kDownloadBuffer = 262144;

// Starts the exchange. `done` runs exactly once: on the session's thread, or before start()
// returns when the first address is refused. The result cancels (any thread).
std::function<void()> startExchange(const std::shared_ptr<platform::HTTPSession>& session, const HostPolicy& policy,
                                    const platform::URL& url, ExchangeOptions options,
                                    std::function<void(ExchangeOutcome)> done);

// The session configuration both clients use: the policy's request time-out, the given
// resource time-out, and the product's User-Agent.
platform::HTTPSessionConfiguration sessionConfiguration(const HostPolicy& policy, const std::string& version,
                                                         double resourceTimeout);

using SessionFactory = std::function<std::shared_ptr<platform::HTTPSession>(platform::HTTPSessionConfiguration)>;

}  // namespace tolvin::net
