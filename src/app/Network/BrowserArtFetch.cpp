#include "app/Network/BrowserArtFetch.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/Network/HTTPClient.h"
#include "app/Network/TransferSlot.h"
#include "core/Network/HostPolicy.h"
#include "platform/net/TransportURL.h"
#include "platform/net/URLError.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin::net {

namespace {

using platform::HTTPResponse;
using platform::TransportURL;
using platform::URLError;

// One hop: the address as written (for the user part curl would drop) and as curl reads it (the
// scheme, host and port it really contacts).
struct Hop {
    platform::URL url;
    TransportURL transport;
    BrowserArtPolicy::Target target;
};

Hop hopFor(const platform::URL& url) {
    auto transport = TransportURL::parse(url.absoluteString());
    if (!transport) throw BrowserArtError::badHost(url.host().value_or(""));
    BrowserArtPolicy::Target target;
    target.scheme = transport->scheme();
    target.host = transport->host();
    target.port = transport->port();
    target.hasUser = url.user().has_value();
    target.hasPassword = url.password().has_value();
    return {url, std::move(*transport), std::move(target)};
}

class ArtFetch : public std::enable_shared_from_this<ArtFetch> {
public:
    using Done = std::function<void(std::optional<platform::Data>, std::exception_ptr)>;

    ArtFetch(std::shared_ptr<platform::HTTPSession> session, BrowserArtPolicy policy, Done done)
        : session_(std::move(session)), policy_(std::move(policy)), done_(std::move(done)) {}

    // Resolving may block, so every check that resolves runs on the worker pool.
    void checkThenStart(platform::URL url) {
        platform::WorkerPool::shared().async([self = shared_from_this(), url = std::move(url)] {
            try {
                auto hop = hopFor(url);
                auto addresses = self->redirects_ == 0 ? self->policy_.check(hop.target)
                                                       : self->policy_.checkRedirect(hop.target, self->redirects_ - 1);
                self->start(std::move(hop), addresses);
            } catch (...) {
                self->finish(std::nullopt, std::current_exception());
            }
        });
    }

    void cancel() {
        slot_.cancel();
        finish(std::nullopt, std::make_exception_ptr(URLError(URLError::Code::cancelled)));
    }

private:
    void start(Hop hop, const std::vector<IPAddress>& addresses) {
        platform::HTTPRequest request{hop.transport, "GET", std::nullopt, {{"Accept", kBrowserArtAccept}}};
        // A literal host is never resolved; a name connects only to the addresses just checked.
        if (!IPAddress::literal(hop.transport.host()))
            for (const auto& a : addresses) request.pinnedAddresses.push_back(a.description());
        request.admitAddress = [](const std::string& address) {
            auto parsed = IPAddress::literal(address);
            return parsed && parsed->isPublic();
        };
        current_ = std::move(hop.url);
        auto self = shared_from_this();
        slot_.start(*session_, std::move(request),
                    {[self](const HTTPResponse& r) { return self->onResponse(r); },
                     [self](const std::uint8_t* p, std::size_t n) { return self->onData(p, n); },
                     [self](std::optional<URLError> e) { self->onComplete(std::move(e)); }});
    }

    // The handlers run on the session's thread, one at a time.
    bool onResponse(const HTTPResponse& r) {
        if (isRedirectStatus(r.statusCode)) {
            if (auto location = r.value("Location")) {
                if (auto next = current_->resolving(*location)) {
                    redirect_ = std::move(next);
                    return false;  // leave this body unread; the next hop is checked first
                }
            }
        }
        try {
            if (r.statusCode < 200 || r.statusCode > 299) throw HTTPClientError::status(r.statusCode);
            BrowserArtPolicy::checkMIME(r.value("Content-Type"));
            if (r.expectedContentLength >= 1) BrowserArtPolicy::checkDeclaredLength(r.expectedContentLength);
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
        remoteAddress_ = r.remoteAddress;
        // An undeclared length reserves the limit: untouched pages cost nothing, and the body never
        // moves while it grows, so it peaks at its own size.
        const auto reserve = r.expectedContentLength >= 1 ? r.expectedContentLength : BrowserArtPolicy::byteLimit;
        body_.reserve(static_cast<std::size_t>(std::min(reserve, BrowserArtPolicy::byteLimit)));
        return true;
    }

    bool onData(const std::uint8_t* p, std::size_t n) {
        const auto limit = static_cast<std::size_t>(BrowserArtPolicy::byteLimit);
        if (n > limit - body_.size()) {
            failure_ = std::make_exception_ptr(BrowserArtError::tooLarge(BrowserArtPolicy::byteLimit));
            return false;
        }
        body_.insert(body_.end(), p, p + n);
        return true;
    }

    void onComplete(std::optional<URLError> error) {
        if (slot_.finished()) return;
        if (failure_) return finish(std::nullopt, std::exchange(failure_, nullptr));
        if (redirect_) {
            auto next = std::move(*redirect_);
            redirect_.reset();
            ++redirects_;
            return checkThenStart(std::move(next));
        }
        if (error) return finish(std::nullopt, std::make_exception_ptr(*error));
        try {
            // The socket was admitted as it opened; the peer that answered is checked once more.
            BrowserArtPolicy::checkConnected(remoteAddress_);
        } catch (...) {
            return finish(std::nullopt, std::current_exception());
        }
        finish(std::move(body_), nullptr);
    }

    void finish(std::optional<platform::Data> data, std::exception_ptr error) {
        Done done;
        {
            std::lock_guard lock(mutex_);
            done = std::exchange(done_, nullptr);
        }
        if (done) done(std::move(data), std::move(error));
    }

    std::shared_ptr<platform::HTTPSession> session_;
    BrowserArtPolicy policy_;
    TransferSlot slot_;
    std::mutex mutex_;
    Done done_;  // guarded by mutex_
    // One hop at a time: written by the worker before the transfer starts, then by its handlers.
    int redirects_ = 0;
    std::optional<platform::URL> current_;
    std::optional<platform::URL> redirect_;
    std::optional<std::string> remoteAddress_;
    std::exception_ptr failure_;
    platform::Data body_;
};

}  // namespace

platform::HTTPSessionConfiguration browserArtConfiguration(const std::string& version) {
    platform::HTTPSessionConfiguration config;
    config.userAgent = HostPolicy::userAgent(version);
    config.requestTimeout = BrowserArtPolicy::timeout;
    config.resourceTimeout = BrowserArtPolicy::timeout;
    // The loop's clock, so a test's virtual time also drives the time-outs.
    config.clock = [] { return platform::currentClock()->continuous(); };
    return config;
}

std::function<void()> startBrowserArtFetch(std::shared_ptr<platform::HTTPSession> session, const platform::URL& url,
                                           BrowserArtPolicy policy,
                                           std::function<void(std::optional<platform::Data>, std::exception_ptr)> done) {
    auto fetch = std::make_shared<ArtFetch>(std::move(session), std::move(policy), std::move(done));
    fetch->checkThenStart(url);
    return [fetch] { fetch->cancel(); };
}

}  // namespace tolvin::net
