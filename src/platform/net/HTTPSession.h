#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/TransportURL.h"
#include "platform/net/URLError.h"

namespace platform {

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// What a server answered, before its body.
struct HTTPResponse {
    int statusCode = 0;
    std::string url;            // the address that answered
    HTTPHeaderFields headers;   // as received, in order
    // The body length the server declared, -1 when it declared none (chunked,
    // or delimited by the connection's end).
    std::int64_t expectedContentLength = -1;
    // The numeric address of the peer that answered, when the transport knows it.
    std::optional<std::string> remoteAddress;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> value(std::string_view field) const;
};

struct HTTPRequest {
    TransportURL url;
    std::string method = "GET";
    std::optional<std::vector<std::uint8_t>> body;
    HTTPHeaderFields headers;
    // Connect only to these numeric addresses for the request's host (no name lookup);
    // empty: the system resolver decides.
    std::vector<std::string> pinnedAddresses;
    // Asked with the numeric address before every socket is opened (session thread); false
    // refuses it, so nothing is sent there. Guarded requests never reuse a connection.
    std::function<bool(const std::string&)> admitAddress;
};

struct HTTPSessionConfiguration {
    std::string userAgent;
    // Longest wait without any byte moving (connecting included), in seconds.
    double requestTimeout = 60;
    // Longest a whole transfer may take, in seconds; 0 means no bound.
    double resourceTimeout = 0;
    // Monotonic seconds used for both time-outs; the steady clock when empty. Tests pass
    // a virtual clock here and move it forward instead of waiting.
    std::function<double()> clock;
};

// Where tests send requests: the named hosts go to a local address, and a test CA is
// trusted. Only reachable through tests/support/HTTPTestSessions.h; nothing reads it from
// settings, the environment or the network.
struct HTTPTestRouting {
    std::string caCertificatePEM;
    std::vector<std::string> hosts;
    std::string address = "127.0.0.1";
    int port = 0;
    // Numeric addresses moved to `address`:`port` when a socket opens, after the request's own
    // admission check saw the original; the response reports the original as its peer.
    std::vector<std::string> movedAddresses;
};

class HTTPSession;

// One request in flight. Keep it to cancel; dropping it does not cancel.
class HTTPTransfer {
public:
    // Any thread. The transfer stops at once and completes with URLError::cancelled
    // (unless it already completed).
    void cancel();
    bool isCancelled() const { return cancelRequested_.load(); }

    struct Handlers {
        // The status line and header fields, once per transfer; false stops it.
        std::function<bool(const HTTPResponse&)> onResponse;
        // A piece of the body, as it arrives; false stops the transfer.
        std::function<bool(const std::uint8_t*, std::size_t)> onData;
        // Exactly once: no error when the whole body arrived. A transfer stopped by a
        // handler completes with URLError::cancelled.
        std::function<void(std::optional<URLError>)> onComplete;
    };

    HTTPTransfer(const HTTPTransfer&) = delete;
    HTTPTransfer& operator=(const HTTPTransfer&) = delete;
    ~HTTPTransfer();

private:
    friend class HTTPSession;
    struct Engine;
    HTTPTransfer(HTTPRequest request, Handlers handlers) : request_(std::move(request)), handlers_(std::move(handlers)) {}

    HTTPRequest request_;
    Handlers handlers_;
    std::atomic<bool> cancelRequested_{false};
    std::weak_ptr<Engine> engine_;  // for cancel() from other threads
    Engine* owner_ = nullptr;       // for the session thread's callbacks
    // Owned by the session's thread.
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    void* connectTo_ = nullptr;
    void* resolve_ = nullptr;
    std::optional<std::string> movedFrom_;  // the admitted address a test routing moved
    double lastActivity_ = 0;
    double started_ = 0;
    bool headDelivered_ = false;
    bool consumerStopped_ = false;
    bool timedOut_ = false;
    std::int64_t lastUp_ = 0, lastDown_ = 0;
    HTTPResponse head_;
    std::string errorBuffer_;
};

// A libcurl session: HTTPS only, no cookies, no cache, no stored credentials, no proxy
// from the environment, and redirects never followed (the caller sees every 3xx and
// decides). Transfers run on the session's own thread; their handlers are called
// there, one at a time, and must not block.
class HTTPSession {
public:
    explicit HTTPSession(HTTPSessionConfiguration configuration);
    ~HTTPSession();  // cancels what is still running and waits for the thread

    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    // Any thread, handlers included.
    std::shared_ptr<HTTPTransfer> start(HTTPRequest request, HTTPTransfer::Handlers handlers);

    const HTTPSessionConfiguration& configuration() const { return configuration_; }
    double now() const;

private:
    friend struct HTTPTestSessions;  // tests/support: sessions with a test routing
    HTTPSession(HTTPSessionConfiguration configuration, std::optional<HTTPTestRouting> routing);
    HTTPSessionConfiguration configuration_;
    std::shared_ptr<HTTPTransfer::Engine> engine_;
};

}  // namespace platform
