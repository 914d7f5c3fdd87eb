/*
 * Offers the policed exchange as a transport with two operations, a call answered in memory and a
 * download into a file. The callback members translate their arguments into net::ExchangeOptions
 * and start the exchange on the session held here. The Task members pass through the free
 * functions `send` and `download`, which work with any HTTPTransport and call its callback form in
 * turn.
 */
#include "app/Network/PolicedTransport.h"

#include <algorithm>
#include <variant>

#include "app/Network/CallbackAwaiter.h"

namespace tolvin {

std::shared_ptr<PolicedTransport> PolicedTransport::make(HostPolicy policy, std::string version,
                                                         std::optional<double> resourceTimeout,
                                                         net::SessionFactory makeSession) {
    // Without a given limit, a whole transfer may take three times the policy's time-out, so 10 s
    // becomes 30 s. This must be computed before the policy is moved into the transport below.
    auto config = net::sessionConfiguration(policy, version, resourceTimeout.value_or(3 * policy.timeout));
    auto session = makeSession ? makeSession(std::move(config)) : std::make_shared<platform::HTTPSession>(std::move(config));
    return std::make_shared<PolicedTransport>(std::move(policy), std::move(session));
}

PolicedTransport::PolicedTransport(HostPolicy policy, std::shared_ptr<platform::HTTPSession> session)
    : policy_(std::move(policy)), session_(std::move(session)) {}

HTTPTransport::Cancel PolicedTransport::send(HTTPCall call, DownloadKind kind, SendCompletion completion) {
    net::ExchangeOptions options;
    // In this mode no status is an error, so statusError can stay unset; a 404 reaches the caller
    // as an ordinary HTTPReply.
    options.mode = net::ExchangeOptions::Mode::send;
    options.cap = byteLimit(kind);
    options.method = std::move(call.method);
    options.body = std::move(call.body);
    options.headers = std::move(call.headers);
    return net::startExchange(session_, policy_, call.url, std::move(options),
                              [completion = std::move(completion)](net::ExchangeOutcome out) {
                                  // The error has to be tested first: after a refused address the
                                  // response is empty and must not be dereferenced.
                                  if (out.error) return completion(std::nullopt, std::move(out.error));
                                  completion(HTTPReply{out.response->statusCode, std::move(out.body)}, nullptr);
                              });
}

HTTPTransport::Cancel PolicedTransport::download(platform::URL url, DownloadKind kind, std::int64_t limit,
                                                 std::filesystem::path file, DownloadCompletion completion) {
    net::ExchangeOptions options;
    options.mode = net::ExchangeOptions::Mode::download;
    // The stricter of the two limits wins: 500 against a kind's 1000 gives 500. A negative limit
    // becomes 0, which lets only an empty body through.
    options.cap = std::max<std::int64_t>(0, std::min(byteLimit(kind), limit));
    options.file = std::move(file);
    options.statusError = [](int code) { return std::make_exception_ptr(HTTPTransportError::status(code)); };
    return net::startExchange(session_, policy_, url, std::move(options),
                              [completion = std::move(completion)](net::ExchangeOutcome out) { completion(std::move(out.error)); });
}

// Needs a transport owned by a shared_ptr. The qualified name is required, as the member functions
// called `send` hide the free one.
platform::Task<HTTPReply> PolicedTransport::send(HTTPCall call, DownloadKind kind) {
    return tolvin::send(shared_from_this(), std::move(call), kind);
}

platform::Task<void> PolicedTransport::download(platform::URL url, DownloadKind kind, std::int64_t limit,
                                                std::filesystem::path file) {
    return tolvin::download(shared_from_this(), std::move(url), kind, limit, std::move(file));
}

// The lambda owns the transport and the call, so both last until the exchange is started, however
// late that is. The third argument selects the callback overload of `send`.
platform::Task<HTTPReply> send(std::shared_ptr<HTTPTransport> transport, HTTPCall call, DownloadKind kind) {
    return net::awaitCallback<HTTPReply>(
        [transport = std::move(transport), call = std::move(call), kind](net::CallbackAwaiter<HTTPReply>::Deliver deliver) {
            return transport->send(call, kind, std::move(deliver));
        });
}

platform::Task<void> download(std::shared_ptr<HTTPTransport> transport, platform::URL url, DownloadKind kind,
                              std::int64_t limit, std::filesystem::path file) {
    using Done = std::monostate;
    // The awaiter delivers a value or an error, and void cannot be stored as a value; an empty
    // std::monostate stands for success.
    auto task = net::awaitCallback<Done>([transport = std::move(transport), url = std::move(url), kind, limit,
                                          file = std::move(file)](net::CallbackAwaiter<Done>::Deliver deliver) {
        return transport->download(url, kind, limit, file, [deliver = std::move(deliver)](std::exception_ptr error) {
            if (error) return deliver(std::nullopt, std::move(error));
            deliver(Done{}, nullptr);
        });
    });
    // Drops the placeholder value while letting an exception through. The task is passed as a
    // parameter, not captured, because a coroutine keeps its parameters in its own frame, whereas
    // this temporary lambda and its captures are gone once the statement ends.
    return [](platform::Task<Done> t) -> platform::Task<void> { co_await std::move(t); }(std::move(task));
}

}  // namespace tolvin
