#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/Network/HostPolicy.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

namespace tolvin {

// One request.
struct HTTPCall {
    platform::URL url;
    std::string method = "GET";
    std::optional<platform::Data> body;
    std::map<std::string, std::string> headers;

    // A POST of a JSON body with "Content-Type" and "Accept" both "application/json".
    static HTTPCall postJSON(platform::URL url, platform::Data body);

    friend bool operator==(const HTTPCall&, const HTTPCall&) = default;
};

// The answer: status code and body.
struct HTTPReply {
    int status = 0;
    platform::Data body;
    friend bool operator==(const HTTPReply&, const HTTPReply&) = default;
};

class HTTPTransportError : public std::runtime_error {
public:
    enum class Kind { status, notHTTP };
    // A status outside 200...299 (download only).
    static HTTPTransportError status(int code) { return {Kind::status, code}; }
    static HTTPTransportError notHTTP() { return {Kind::notHTTP, 0}; }

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    friend bool operator==(const HTTPTransportError& a, const HTTPTransportError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_;
    }

private:
    HTTPTransportError(Kind kind, int code);
    Kind kind_;
    int code_;
};

// The network as core-library code sees it. Asynchronous in callback form, because the core
// library runs no loop of its own: each operation calls its completion exactly once, on any
// thread, and returns a function that cancels it (any thread; the completion then reports
// the cancellation). The application awaits these through app/Network's task helpers.
//
// Errors arrive as exceptions: HostPolicyError, HTTPTransportError, or the platform's
// platform::URLError (time-out, no connection, cancelled, file errors).
class HTTPTransport {
public:
    using Cancel = std::function<void()>;
    using SendCompletion = std::function<void(std::optional<HTTPReply>, std::exception_ptr)>;
    using DownloadCompletion = std::function<void(std::exception_ptr)>;

    virtual ~HTTPTransport() = default;

    // Any status comes back as a reply; the body is bounded by the kind's limit.
    virtual Cancel send(HTTPCall call, DownloadKind kind, SendCompletion completion) = 0;
    // Streams the body of a GET into `file`, never more than min(kind's limit, limit) bytes.
    virtual Cancel download(platform::URL url, DownloadKind kind, std::int64_t limit, std::filesystem::path file,
                            DownloadCompletion completion) = 0;
};

}  // namespace tolvin
