/*
 * Runs fetches on a session held by the client, and artwork on a separate one shared by the whole
 * program. The callback form of `response` turns a download kind into exchange options, passes
 * them to net::startExchange and converts the outcome into a Response or an error; the Task form
 * wraps it through net::awaitCallback. Artwork goes through net::startBrowserArtFetch, whose
 * default policy resolves names with resolveAddresses. setMainBundleInfo has to run before the
 * first call of shared() or browserArtSession(), because both read the version once and keep what
 * they built from it.
 */
#include "app/Network/HTTPClient.h"

#include <mutex>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "app/Network/BrowserArtFetch.h"
#include "app/Network/CallbackAwaiter.h"
#include "core/Update/ProductHostPolicy.h"

namespace tolvin {

namespace {
// Guards the dictionary below, so that a version lookup cannot meet a half-done assignment from
// setMainBundleInfo.
std::mutex infoMutex;
platform::PlistDictionary& mainBundleInfo() {
    static platform::PlistDictionary info;
    return info;
}
}  // namespace

// The text from what() is built here: status 404 reads "status(404)". For notHTTP the code is 0,
// which keeps operator== meaningful for that kind too.
HTTPClientError::HTTPClientError(Kind kind, int code)
    : std::runtime_error(kind == Kind::status ? "status(" + std::to_string(code) + ")" : "notHTTP"),
      kind_(kind), code_(code) {}

// Takes no lock itself: the overload without arguments calls it while holding infoMutex, and
// locking that mutex again on the same thread would be undefined.
std::string HTTPClient::bundleVersion(const platform::PlistDictionary& info) {
    auto it = info.find("CFBundleShortVersionString");
    if (it != info.end())
        if (auto s = it->second.asString()) return *s;
    return "0";
}

std::string HTTPClient::bundleVersion() {
    std::lock_guard lock(infoMutex);
    return bundleVersion(mainBundleInfo());
}

void HTTPClient::setMainBundleInfo(platform::PlistDictionary info) {
    std::lock_guard lock(infoMutex);
    mainBundleInfo() = std::move(info);
}

const std::shared_ptr<HTTPClient>& HTTPClient::shared() {
    static const std::shared_ptr<HTTPClient> client = make(productHostPolicy(), bundleVersion());
    return client;
}

// A given `makeSession` is called twice, here and inside PolicedTransport::make, because the two
// sessions differ in their limit for a whole transfer. With a policy time-out of 10 s, fetches get
// 30 s in all and the transport's session 600 s.
std::shared_ptr<HTTPClient> HTTPClient::make(HostPolicy policy, std::string version, net::SessionFactory makeSession) {
    auto config = net::sessionConfiguration(policy, version, 3 * policy.timeout);
    auto session = makeSession ? makeSession(config) : std::make_shared<platform::HTTPSession>(config);
    auto transport = PolicedTransport::make(policy, version, 600.0, makeSession);
    // The policy may be moved only now, after the configuration and the transport have been made
    // from it.
    return std::make_shared<HTTPClient>(std::move(policy), std::move(session), std::move(transport));
}

HTTPClient::HTTPClient(HostPolicy policy, std::shared_ptr<platform::HTTPSession> session,
                       std::shared_ptr<PolicedTransport> transport)
    : policy_(std::move(policy)), session_(std::move(session)), transport_(std::move(transport)) {}

std::function<void()> HTTPClient::response(platform::URL from, DownloadKind kind,
                                           std::map<std::string, std::string> headers,
                                           std::function<void(std::optional<Response>, std::exception_ptr)> completion) {
    net::ExchangeOptions options;
    options.mode = net::ExchangeOptions::Mode::fetch;
    options.cap = byteLimit(kind);
    // Has to be read before `headers` is moved into the options on the next line; afterwards the
    // map could be empty and a 304 would count as a failure.
    options.conditional = headers.count("If-Modified-Since") > 0;
    options.headers = std::move(headers);
    options.statusError = [](int code) { return std::make_exception_ptr(HTTPClientError::status(code)); };
    return net::startExchange(session_, policy_, from, std::move(options),
                              [completion = std::move(completion)](net::ExchangeOutcome out) {
                                  if (out.error) return completion(std::nullopt, std::move(out.error));
                                  completion(Response{std::move(out.body), std::move(*out.response)}, nullptr);
                              });
}

platform::Task<HTTPClient::Response> HTTPClient::response(platform::URL from, DownloadKind kind,
                                                          std::map<std::string, std::string> headers) {
    // The lambda holds a shared pointer to the client, so the session stays alive even if the
    // caller drops the client before the task starts the fetch.
    return net::awaitCallback<Response>([self = shared_from_this(), from = std::move(from), kind,
                                         headers = std::move(headers)](net::CallbackAwaiter<Response>::Deliver deliver) {
        return self->response(from, kind, headers, std::move(deliver));
    });
}

std::vector<IPAddress> HTTPClient::resolveAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), "443", &hints, &list) != 0 || !list) return {};
    std::vector<IPAddress> out;
    for (const addrinfo* e = list; e; e = e->ai_next) {
        if (!e->ai_addr) continue;
        // The length test ensures the whole structure is there before the cast reads its address
        // field. The bytes are already in network order and are passed on unswapped: 4 for IPv4,
        // 16 for IPv6.
        if (e->ai_family == AF_INET && e->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(e->ai_addr)->sin_addr);
            out.push_back(IPAddress::v4({b, b + 4}));
        } else if (e->ai_family == AF_INET6 && e->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(e->ai_addr)->sin6_addr);
            out.push_back(IPAddress::v6({b, b + 16}));
        }
    }
    ::freeaddrinfo(list);
    return out;
}

const std::shared_ptr<platform::HTTPSession>& HTTPClient::browserArtSession() {
    static const auto session = std::make_shared<platform::HTTPSession>(net::browserArtConfiguration(bundleVersion()));
    return session;
}

// Captures nothing of this client, since the session is static; the task may therefore outlive the
// client it was asked from.
platform::Task<platform::Data> HTTPClient::browserArtwork(platform::URL from, std::optional<BrowserArtPolicy> policy) {
    return net::awaitCallback<platform::Data>(
        [from = std::move(from), policy = policy.value_or(browserArtPolicy())](
            net::CallbackAwaiter<platform::Data>::Deliver deliver) {
            return net::startBrowserArtFetch(browserArtSession(), from, policy, std::move(deliver));
        });
}

}  // namespace tolvin
