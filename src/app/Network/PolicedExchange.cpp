/*
 * Carries one request from the address check to a single outcome. startExchange checks the address
 * and creates an Exchange, whose begin() issues a transfer for each hop. onResponse and onData
 * only record what happened, in redirect_, failure_, answered_ and the outcome, and return false
 * to stop reading; onComplete then decides between following a redirect and finishing. finish()
 * closes the file and hands the outcome to the caller.
 */
#include "app/Network/PolicedExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "app/Network/TransferSlot.h"
#include "platform/net/TransportURL.h"
#include "platform/net/URLError.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin::net {

namespace {

using platform::HTTPResponse;
using platform::TransportURL;
using platform::URLError;

// The sizes are compared first because this form of std::equal would read past a shorter `b`. The
// casts matter as well: std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The address as curl will contact it, or why it may not be contacted.
TransportURL admit(const HostPolicy& policy, std::string_view text) {
    // The policy is given the scheme and host from this parse, not from the caller's text, so the
    // host tested is the host used for the connection.
    auto url = TransportURL::parse(text);
    if (!url) throw URLError(URLError::Code::badURL, std::string(text));
    policy.check(url->scheme(), url->host(), std::string(text));
    return *url;
}

// State of one exchange across its hops. It must be owned by a shared_ptr, since begin() calls
// shared_from_this().
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(std::shared_ptr<platform::HTTPSession> session, HostPolicy policy, ExchangeOptions options,
             std::function<void(ExchangeOutcome)> done)
        : session_(std::move(session)), policy_(std::move(policy)), options_(std::move(options)), done_(std::move(done)) {}

    // Covers an exchange dropped before finish() ran; after finish() the descriptor is already -1
    // and nothing is closed twice.
    ~Exchange() { closeFile(); }

    void begin(TransportURL url) {
        // Kept for each hop, because a relative Location is resolved against the address that sent
        // it, not against the first one.
        current_ = url;
        platform::HTTPRequest request{std::move(url), options_.method, options_.body, {}};
        for (const auto& [k, v] : options_.headers) request.headers.emplace_back(k, v);
        // Each handler holds this pointer, which keeps the exchange alive after startExchange has
        // let go of its own.
        auto self = shared_from_this();
        slot_.start(*session_, std::move(request),
                    {[self](const HTTPResponse& r) { return self->onResponse(r); },
                     [self](const std::uint8_t* p, std::size_t n) { return self->onData(p, n); },
                     [self](std::optional<URLError> e) { self->onComplete(std::move(e)); }});
    }

    void cancel() { slot_.cancel(); }

private:
    // The handlers below run on the session's thread, one at a time.

    bool onResponse(const HTTPResponse& r) {
        if (isRedirectStatus(r.statusCode)) {
            // A redirect status without a Location, or with one that cannot be resolved, falls
            // through and is treated like any other status.
            if (auto location = r.value("Location")) {
                auto next = current_->resolving(*location);
                if (next) {
                    // If the check throws, redirect_ stays empty and the redirect response goes on
                    // to the mode switch: `send` delivers the 302 itself, while `fetch` and
                    // `download` fail through statusError.
                    try {
                        policy_.check(next->scheme(), next->host(), next->string());
                        redirect_ = std::move(next);
                        redirectStatus_ = r.statusCode;
                        return false;  // leave this body unread and follow
                    } catch (const HostPolicyError&) {
                        // A refused redirect: its own response is the answer.
                    }
                }
            }
        }
        // Tests the address the session reports for this response before its status or body is
        // accepted. The catch takes any exception, so nothing is thrown into the session.
        try {
            admit(policy_, r.url);
        } catch (...) {
            return fail(std::current_exception());
        }
        outcome_.response = r;
        const auto status = r.statusCode;
        const auto declared = r.expectedContentLength;
        switch (options_.mode) {
        case ExchangeOptions::Mode::fetch:
            if (status == 304 && options_.conditional) {
                // Tells onComplete that stopping here was a success, whatever error the session
                // reports for the unread body.
                answered_ = true;
                return false;  // done; nothing to read
            }
            [[fallthrough]];
        case ExchangeOptions::Mode::download:
            if (status < 200 || status > 299) return fail(options_.statusError(status));
            break;
        case ExchangeOptions::Mode::send:
            break;
        }
        // Refuses an oversized body before a file is created or memory reserved. The declared
        // length is only a first test; onData counts what really arrives.
        if (declared > options_.cap) return fail(std::make_exception_ptr(HostPolicyError::tooLarge(options_.cap)));
        if (options_.mode == ExchangeOptions::Mode::download) {
            if (!openFile()) return false;
            buffer_.reserve(kDownloadBuffer);
        } else if (declared > 0) {
            outcome_.body.reserve(static_cast<std::size_t>(declared));
        }
        return true;
    }

    bool onData(const std::uint8_t* p, std::size_t n) {
        received_ += static_cast<std::int64_t>(n);
        // Counted before storing, so the piece that crosses the cap is dropped whole: with a cap
        // of 100, pieces of 60 and 50 bytes fail at 110 and only the first 60 were kept.
        if (received_ > options_.cap) return fail(std::make_exception_ptr(HostPolicyError::tooLarge(options_.cap)));
        if (options_.mode != ExchangeOptions::Mode::download) {
            outcome_.body.insert(outcome_.body.end(), p, p + n);
            return true;
        }
        // Fills the buffer exactly to its size before writing. With 262000 bytes held and 500
        // arriving, 144 complete the buffer and are flushed, then the other 356 start the next
        // one.
        while (n > 0) {
            std::size_t take = std::min(n, kDownloadBuffer - buffer_.size());
            buffer_.insert(buffer_.end(), p, p + take);
            p += take;
            n -= take;
            if (buffer_.size() == kDownloadBuffer && !flush()) return false;
        }
        return true;
    }

    void onComplete(std::optional<URLError> error) {
        // The order of these tests matters. Cancellation comes first so that a cancelled exchange
        // follows no redirect, and the reasons recorded by the handlers come before the session's
        // `error`, which may merely reflect that a handler stopped the transfer.
        if (slot_.finished()) return finish(std::make_exception_ptr(URLError(URLError::Code::cancelled)));
        if (failure_) return finish(std::exchange(failure_, nullptr));
        if (redirect_) {
            // Sixteen redirects are followed; the seventeenth ends the exchange.
            if (++redirects_ > kMaxRedirects)
                return finish(std::make_exception_ptr(URLError(URLError::Code::httpTooManyRedirects)));
            // redirect_ is emptied before the next hop, or that hop's completion would follow it
            // again. The method, body and headers are adjusted first because begin() copies them
            // into the request.
            auto next = std::move(*redirect_);
            redirect_.reset();
            adjustForRedirect(redirectStatus_);
            return begin(std::move(next));
        }
        if (answered_) return finish(nullptr);
        if (error) return finish(std::make_exception_ptr(*error));
        // Writes the last, partly filled buffer. Without it, a download would lose everything
        // after its last full 262144 bytes.
        if (options_.mode == ExchangeOptions::Mode::download && !flush()) return finish(std::exchange(failure_, nullptr));
        finish(nullptr);
    }

    // 301 and 302 turn a POST into a GET, 303 turns anything but HEAD into a GET; the
    // body goes with the method. 307 and 308 repeat the request as it was.
    void adjustForRedirect(int status) {
        bool toGet = (status == 303 && options_.method != "HEAD") ||
                     ((status == 301 || status == 302) && options_.method == "POST");
        if (!toGet) return;
        options_.method = "GET";
        options_.body.reset();
        // The map's keys are case-sensitive, so more than one spelling of the name may be present;
        // the loop removes each of them.
        for (auto it = options_.headers.begin(); it != options_.headers.end();)
            it = equalsIgnoringCase(it->first, "Content-Type") ? options_.headers.erase(it) : std::next(it);
    }

    // Keeps the first failure, as later ones tend to follow from it. It returns false so that a
    // handler can record the error and stop the transfer in one statement.
    bool fail(std::exception_ptr e) {
        if (!failure_) failure_ = std::move(e);
        return false;
    }

    // Replaces whatever is at the path without following a link there, and creates the
    // file afresh, so the body can only land in a new file of ours.
    bool openFile() {
        const char* path = options_.file.c_str();
        // ENOENT means there was nothing to remove. EISDIR and EPERM are what unlink gives for a
        // directory; that case is left to open(), which fails because O_EXCL accepts no existing
        // entry.
        if (::unlink(path) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
            return fail(std::make_exception_ptr(URLError(URLError::Code::cannotCreateFile, std::strerror(errno))));
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return fail(std::make_exception_ptr(URLError(URLError::Code::cannotCreateFile, std::strerror(errno))));
        return true;
    }

    // write() may take fewer bytes than asked or be interrupted by a signal, hence the loop. An
    // empty buffer succeeds without a write, so an empty body leaves an empty file.
    bool flush() {
        const std::uint8_t* p = buffer_.data();
        std::size_t n = buffer_.size();
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                return fail(std::make_exception_ptr(URLError(URLError::Code::cannotWriteToFile, std::strerror(errno))));
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        buffer_.clear();
        return true;
    }

    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The file is closed before `done` runs, so the callback can open or move it at once. done_ is
    // emptied first, which releases whatever the callback holds once it returns.
    void finish(std::exception_ptr error) {
        closeFile();
        if (finished_) return;
        finished_ = true;
        outcome_.error = std::move(error);
        auto done = std::move(done_);
        done_ = nullptr;
        done(std::move(outcome_));
    }

    std::shared_ptr<platform::HTTPSession> session_;
    HostPolicy policy_;
    ExchangeOptions options_;
    std::function<void(ExchangeOutcome)> done_;

    TransferSlot slot_;

    std::optional<TransportURL> current_;
    std::optional<TransportURL> redirect_;
    int redirectStatus_ = 0;
    int redirects_ = 0;
    std::exception_ptr failure_;
    bool answered_ = false;
    bool finished_ = false;
    std::int64_t received_ = 0;
    ExchangeOutcome outcome_;
    platform::Data buffer_;
    int fd_ = -1;
};

}  // namespace

std::function<void()> startExchange(const std::shared_ptr<platform::HTTPSession>& session, const HostPolicy& policy,
                                    const platform::URL& url, ExchangeOptions options,
                                    std::function<void(ExchangeOutcome)> done) {
    std::optional<TransportURL> first;
    try {
        policy.check(url);
        // The same test on curl's reading of the address, which is what gets contacted.
        first = admit(policy, url.absoluteString());
    } catch (...) {
        ExchangeOutcome refused;
        refused.error = std::current_exception();
        done(std::move(refused));
        return [] {};
    }
    // `done` is moved only after both checks have passed, because the refusal path above still
    // needs to call it.
    auto exchange = std::make_shared<Exchange>(session, policy, std::move(options), std::move(done));
    exchange->begin(std::move(*first));
    return platform::weakAction(exchange, &Exchange::cancel);
}

// The policy supplies only the request time-out; the limit for the whole transfer differs by
// caller, as with HTTPClient's 600 s for downloads.
platform::HTTPSessionConfiguration sessionConfiguration(const HostPolicy& policy, const std::string& version,
                                                         double resourceTimeout) {
    platform::HTTPSessionConfiguration config;
    config.userAgent = HostPolicy::userAgent(version);
    config.requestTimeout = policy.timeout;
    config.resourceTimeout = resourceTimeout;
    // The loop's clock, so a test's virtual time also drives the network's time-outs.
    config.clock = [] { return platform::currentClock()->continuous(); };
    return config;
}

}  // namespace tolvin::net
