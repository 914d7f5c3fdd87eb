/*
 * Runs HTTPS requests through one libcurl multi handle on a thread owned by each session. start
 * queues a transfer under the engine's mutex and wakes the thread, which sets up the curl handle
 * in begin, drives it in run and ends it in finish. Curl's callbacks run on that thread and pass
 * the head, then the data, to the handlers; onComplete comes last and at most once. Cancelling
 * only sets a flag and wakes the thread, which does the actual ending. Destroying the session ends
 * whatever is queued or active as cancelled.
 */
#include "platform/net/HTTPSession.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

namespace {

// Once per process, however many sessions are made, and before the first of them creates a curl
// handle.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has. The casts keep bytes above 0x7f from reaching tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // The range test must come first: strchr also finds the terminating zero, so it would
        // match a NUL character.
        return u > 0x20 && u < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
    });
}

bool isFieldValue(std::string_view s) {
    // A line break in a value would end the field and begin another one in the request, so such
    // values are refused whole.
    return std::none_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\r' || u == '\n' || u == 0 || u == 0x7f;
    });
}

// Fields curl must own: framing and the connection, and the host that was checked.
bool isReserved(std::string_view name) {
    for (auto r : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Expect", "Upgrade", "TE"})
        if (equalsIgnoringCase(name, r)) return true;
    return false;
}

// The body length the head promises, or -1 when it is unknown. Transfer-Encoding makes it unknown
// wherever it stands in the list, which is why the loop goes on after a length is found; among
// several lengths the first counts.
std::int64_t declaredLength(const HTTPHeaderFields& headers) {
    std::optional<std::int64_t> length;
    for (const auto& [name, value] : headers) {
        if (equalsIgnoringCase(name, "Transfer-Encoding")) return -1;
        if (!length && equalsIgnoringCase(name, "Content-Length")) {
            auto v = trim(value);
            // Eighteen digits at most, so stoll cannot overflow a 64-bit integer.
            if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return -1;
            length = std::stoll(std::string(v));
        }
    }
    return length.value_or(-1);
}

// The numeric form of a socket address; empty for other families.
std::string numericAddress(const sockaddr* sa, unsigned length) {
    // Zero-filled, so a family not handled below, or an address too short for its family, yields
    // an empty text. onOpenSocket relies on that to refuse it when addresses are checked.
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in))
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

// One CURLOPT_RESOLVE entry: IPv6 addresses go in brackets.
std::string resolveEntry(const std::string& host, int port, const std::vector<std::string>& addresses) {
    // Gives "host:443:a,[b]" for an IPv4 address a and an IPv6 address b. The colon inside an
    // address is what tells the two apart.
    std::string entry = host + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i) entry += ",";
        entry += addresses[i].find(':') != std::string::npos ? "[" + addresses[i] + "]" : addresses[i];
    }
    return entry;
}

}  // namespace

// The name is matched without regard to case, and the first of several equal fields is returned.
std::optional<std::string> HTTPResponse::value(std::string_view field) const {
    for (const auto& [name, v] : headers)
        if (equalsIgnoringCase(name, field)) return v;
    return std::nullopt;
}

// The state shared by a session, its thread and its transfers. Other threads touch only what the
// mutex guards and the wake-ups; curl handles in use, `active` and the handlers of accepted
// transfers belong to the engine's thread. Handlers are called without the mutex held, so they may
// start or cancel transfers.
struct HTTPTransfer::Engine {
    HTTPSessionConfiguration configuration;
    std::optional<HTTPTestRouting> routing;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<HTTPTransfer>> pending;  // guarded by mutex
    bool stopping = false;                              // guarded by mutex
    std::vector<std::shared_ptr<HTTPTransfer>> active;  // the thread's own
    std::thread thread;

    // All time-outs are measured with this clock, so a configured one replaces the steady clock
    // throughout.
    double now() const { return configuration.clock ? configuration.clock() : steadySeconds(); }

    // Wakes the thread. The multi handle is only cleaned up under the mutex, once stopping.
    void poke() {
        std::lock_guard lock(mutex);
        // Both wake-ups are needed: the thread sleeps on the condition while it has no transfers
        // and in curl_multi_poll while it has some.
        wake.notify_all();
        if (multi) curl_multi_wakeup(multi);
    }

    void run();
    void begin(const std::shared_ptr<HTTPTransfer>& t);
    void finish(const std::shared_ptr<HTTPTransfer>& t, CURLcode result);
    static void complete(HTTPTransfer& t, std::optional<URLError> error);
    static void release(HTTPTransfer& t);
    void deliverHead(HTTPTransfer& t);

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onWrite(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
};

HTTPTransfer::~HTTPTransfer() { Engine::release(*this); }

void HTTPTransfer::cancel() {
    // Only the first call wakes the thread. The flag is also read by the curl callbacks, so a
    // running transfer can stop before the thread's loop comes round to it.
    if (cancelRequested_.exchange(true)) return;
    if (auto engine = engine_.lock()) engine->poke();
}

// The easy handle goes first because it still refers to the lists. The pointers are cleared at the
// end, so the destructor can call this again after finish without freeing anything twice.
void HTTPTransfer::Engine::release(HTTPTransfer& t) {
    if (t.easy_) curl_easy_cleanup(static_cast<CURL*>(t.easy_));
    if (t.headerList_) curl_slist_free_all(static_cast<curl_slist*>(t.headerList_));
    if (t.connectTo_) curl_slist_free_all(static_cast<curl_slist*>(t.connectTo_));
    if (t.resolve_) curl_slist_free_all(static_cast<curl_slist*>(t.resolve_));
    t.easy_ = t.headerList_ = t.connectTo_ = t.resolve_ = nullptr;
}

void HTTPTransfer::Engine::complete(HTTPTransfer& t, std::optional<URLError> error) {
    // The handlers are moved out before the call, so a second completion finds none, and whatever
    // they captured is let go once onComplete has returned.
    auto handlers = std::move(t.handlers_);
    t.handlers_ = {};
    if (handlers.onComplete) handlers.onComplete(std::move(error));
}

// Checks the request and configures its curl handle, then hands it to the multi handle. A failure
// on the way completes the transfer at once and never puts it in `active`, so finish is not called
// for it.
void HTTPTransfer::Engine::begin(const std::shared_ptr<HTTPTransfer>& t) {
    auto& rq = t->request_;
    if (t->cancelRequested_) return complete(*t, URLError(URLError::Code::cancelled));
    if (!isToken(rq.method)) return complete(*t, URLError(URLError::Code::badURL, "invalid method"));

    CURL* easy = curl_easy_init();
    if (!easy) return complete(*t, URLError(URLError::Code::unknown, "curl_easy_init failed"));
    t->easy_ = easy;
    // Filled with zeros so that finish can tell when curl wrote no message. The buffer lives in
    // the transfer because curl writes to it for as long as the handle exists.
    t->errorBuffer_.assign(CURL_ERROR_SIZE, '\0');

    // Leads from curl's finished message back to the transfer in run.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(easy, CURLOPT_CURLU, static_cast<CURLU*>(rq.url.handle()));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are not followed: a 3xx answer reaches the handlers like any other response.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Curl must not use signals for its time-outs here, as it runs on a thread beside others.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // ignore proxies named in the environment
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer_.data());
    if (!configuration.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, configuration.userAgent.c_str());

    // A field with nothing after the colon tells curl not to send it, so a large body does not
    // wait for a 100 answer first.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : rq.headers) {
        // An unfit or reserved field is left out silently; the request itself still goes ahead.
        if (!isToken(name) || !isFieldValue(value) || isReserved(name)) continue;
        // "Name;" is curl's way to send a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // A failed append returns null and leaves the list as it was, so the list built so far is
        // kept.
        if (auto* next = curl_slist_append(list, line.c_str())) list = next;
    }
    t->headerList_ = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    // A GET with a body does not match here. It takes the last branch, where the body is set as
    // for POST and the method name is then put back to GET.
    if (rq.method == "GET" && !rq.body) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (rq.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (rq.method == "POST" || rq.body) {
            static const char empty[] = "";
            // Curl does not copy these bytes; they stay valid because the request lives in the
            // transfer. An empty body still needs a non-null pointer, or curl would ask a read
            // callback for the data.
            const char* bytes = rq.body && !rq.body->empty() ? reinterpret_cast<const char*>(rq.body->data()) : empty;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body ? rq.body->size() : 0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes);
        }
        if (rq.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
    // Curl calls the progress function only with this switched off. Without it neither cancelling
    // nor upload activity would be noticed there.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (routing) {
        curl_blob ca{};
        ca.data = const_cast<char*>(routing->caCertificatePEM.data());
        ca.len = routing->caCertificatePEM.size();
        ca.flags = CURL_BLOB_COPY;
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
        curl_slist* connect = nullptr;
        for (const auto& host : routing->hosts) {
            // The empty port field matches every port, so each connection to a listed host goes to
            // the test server's address and port.
            std::string entry = host + "::" + routing->address + ":" + std::to_string(routing->port);
            if (auto* next = curl_slist_append(connect, entry.c_str())) connect = next;
        }
        t->connectTo_ = connect;
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect);
    }

    if (!rq.pinnedAddresses.empty()) {
        // The port is part of what curl matches, so it must be the one the URL leads to: its own,
        // or 443 when it names none.
        const std::string entry = resolveEntry(rq.url.host(), rq.url.port().value_or(443), rq.pinnedAddresses);
        t->resolve_ = curl_slist_append(nullptr, entry.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, static_cast<curl_slist*>(t->resolve_));
    }
    if (rq.admitAddress || (routing && !routing->movedAddresses.empty())) {
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Engine::onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t.get());
    }
    if (rq.admitAddress) {
        // Every connection of a guarded request is opened, and so checked, afresh.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        // The line above keeps this request from taking an older connection; this one keeps its
        // own from being reused by a later request.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    // Both time-outs count from here, so time spent waiting in `pending` is not included.
    t->started_ = t->lastActivity_ = now();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        release(*t);
        return complete(*t, URLError(URLError::Code::unknown, "curl_multi_add_handle failed"));
    }
    active.push_back(t);
}

// Fills in the rest of the head and offers it to onResponse, once per transfer. A false answer
// only sets consumerStopped_; the curl callback that called this then returns 0 to end the
// transfer.
void HTTPTransfer::Engine::deliverHead(HTTPTransfer& t) {
    t.headDelivered_ = true;
    char* effective = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(t.easy_), CURLINFO_EFFECTIVE_URL, &effective);
    t.head_.url = effective ? effective : t.request_.url.string();
    t.head_.expectedContentLength = declaredLength(t.head_.headers);
    char* primary = nullptr;
    // A redirected test connection reports the address it was meant for, not the local one curl
    // really used.
    if (t.movedFrom_)
        t.head_.remoteAddress = t.movedFrom_;
    else if (curl_easy_getinfo(static_cast<CURL*>(t.easy_), CURLINFO_PRIMARY_IP, &primary) == CURLE_OK && primary && *primary)
        t.head_.remoteAddress = std::string(primary);
    if (t.handlers_.onResponse && !t.handlers_.onResponse(t.head_)) t.consumerStopped_ = true;
}

size_t HTTPTransfer::Engine::onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HTTPTransfer*>(user);
    const size_t n = size * count;
    t.lastActivity_ = t.owner_->now();
    // Returning fewer bytes than were given makes curl abort the transfer; finish then reports it
    // as cancelled because of these flags.
    if (t.cancelRequested_ || t.consumerStopped_) return 0;
    if (t.headDelivered_) return n;  // trailers
    std::string_view line = trim(std::string_view(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status block (a 1xx answer may come before the final one).
        t.head_ = {};
        auto sp = line.find(' ');
        // There must be room for three digits after the space: "HTTP/2 200" has the space at 6 and
        // is exactly 10 long. A code that cannot be read leaves the status as the fresh head has
        // it.
        if (sp != std::string_view::npos && line.size() >= sp + 4) {
            auto code = line.substr(sp + 1, 3);
            if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                t.head_.statusCode = std::stoi(std::string(code));
        }
        return n;
    }
    if (line.empty()) {
        // The empty line ends a block of fields. After a 1xx answer nothing is delivered, and the
        // next status line starts the head again.
        if (t.head_.statusCode >= 200) {
            t.owner_->deliverHead(t);
            if (t.consumerStopped_) return 0;
        }
        return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.head_.headers.empty()) {
        t.head_.headers.back().second += " " + std::string(trim(line));
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t.head_.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return n;
}

size_t HTTPTransfer::Engine::onWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HTTPTransfer*>(user);
    const size_t n = size * count;
    if (t.cancelRequested_ || t.consumerStopped_) return 0;
    t.lastActivity_ = t.owner_->now();
    // The body must not overtake the head, so a head still waiting is delivered before the first
    // bytes.
    if (!t.headDelivered_) t.owner_->deliverHead(t);
    if (t.consumerStopped_) return 0;
    if (t.handlers_.onData && !t.handlers_.onData(reinterpret_cast<const std::uint8_t*>(data), n)) {
        t.consumerStopped_ = true;
        return 0;
    }
    return n;
}

int HTTPTransfer::Engine::onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<HTTPTransfer*>(user);
    if (t.cancelRequested_) return 1;
    // Counts only real movement in either direction as activity. Curl also calls this while
    // nothing moves, and refreshing the time then would keep the request time-out from ever being
    // reached.
    if (dlnow != t.lastDown_ || ulnow != t.lastUp_) {
        t.lastDown_ = dlnow;
        t.lastUp_ = ulnow;
        t.lastActivity_ = t.owner_->now();
    }
    return 0;
}

curl_socket_t HTTPTransfer::Engine::onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& t = *static_cast<HTTPTransfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN || t.cancelRequested_) return CURL_SOCKET_BAD;
    const std::string numeric = numericAddress(&address->addr, address->addrlen);
    // The check is made on the very address curl is about to connect to, after name resolution. An
    // address with no numeric form is refused, and a refused one makes just this connection
    // attempt fail.
    if (t.request_.admitAddress && (numeric.empty() || !t.request_.admitAddress(numeric))) return CURL_SOCKET_BAD;
    const auto& routing = t.owner_->routing;
    if (routing && std::find(routing->movedAddresses.begin(), routing->movedAddresses.end(), numeric) !=
                       routing->movedAddresses.end()) {
        // Test routing comes after the check, so admitAddress sees the original address. Curl
        // connects to whatever is left in `address`, and the family must change with it because
        // the socket below is made from it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(routing->port));
        if (::inet_pton(AF_INET, routing->address.c_str(), &local.sin_addr) != 1) return CURL_SOCKET_BAD;
        std::memcpy(&address->addr, &local, sizeof local);
        address->family = AF_INET;
        address->addrlen = sizeof local;
        t.movedFrom_ = numeric;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Ends an active transfer: settles the error, frees the curl handle, drops it from `active` and
// calls onComplete last, as that handler may do anything, even drop the session. The caller must
// pass a pointer held outside `active`, since the entry there is erased before `t` is last used.
void HTTPTransfer::Engine::finish(const std::shared_ptr<HTTPTransfer>& t, CURLcode result) {
    auto* easy = static_cast<CURL*>(t->easy_);
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_multi_remove_handle(multi, easy);
    std::optional<URLError> error;
    // The order decides what is reported: a cancelled or stopped transfer counts as cancelled even
    // if curl finished it, and our own time-out comes before curl's result.
    if (t->cancelRequested_ || t->consumerStopped_) {
        error = URLError(URLError::Code::cancelled);
    } else if (t->timedOut_) {
        error = URLError(URLError::Code::timedOut);
    } else if (result != CURLE_OK) {
        std::string detail = t->errorBuffer_.c_str();
        if (detail.empty()) detail = curl_easy_strerror(result);
        error = URLError(URLError::fromCurl(result, static_cast<int>(osErrno)), detail);
    } else if (!t->headDelivered_) {
        error = URLError(URLError::Code::badServerResponse, "no response");
    }
    release(*t);
    active.erase(std::remove(active.begin(), active.end(), t), active.end());
    complete(*t, std::move(error));
}

// One round takes over new transfers, ends cancelled and overdue ones, lets curl work, collects
// what it finished and then waits. It returns only once `stopping` is set, after completing every
// remaining transfer as cancelled.
void HTTPTransfer::Engine::run() {
    for (;;) {
        std::deque<std::shared_ptr<HTTPTransfer>> fresh;
        bool stop;
        {
            std::unique_lock lock(mutex);
            // Blocks here only with nothing to do; with active transfers it just picks up new ones
            // and goes on.
            if (active.empty() && pending.empty() && !stopping) wake.wait(lock, [&] { return stopping || !pending.empty(); });
            fresh.swap(pending);
            stop = stopping;
        }
        if (stop) {
            for (auto& t : fresh) complete(*t, URLError(URLError::Code::cancelled));
            for (auto& t : std::vector(active)) {
                t->cancelRequested_ = true;
                finish(t, CURLE_ABORTED_BY_CALLBACK);
            }
            return;
        }
        for (auto& t : fresh) begin(t);

        // Cancellations and time-outs are ours, so a test's virtual clock drives them.
        const double t0 = now();
        // Walks a copy because finish erases from `active`; the copy also keeps each transfer
        // alive during the call.
        for (auto& t : std::vector(active)) {
            if (t->cancelRequested_) {
                finish(t, CURLE_ABORTED_BY_CALLBACK);
            } else if (t0 - t->lastActivity_ > configuration.requestTimeout ||
                       (configuration.resourceTimeout > 0 && t0 - t->started_ > configuration.resourceTimeout)) {
                t->timedOut_ = true;
                finish(t, CURLE_OPERATION_TIMEDOUT);
            }
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            HTTPTransfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            CURLcode result = msg->data.result;
            auto it = std::find_if(active.begin(), active.end(), [&](auto& p) { return p.get() == raw; });
            // The new shared_ptr keeps the transfer alive when finish erases the entry that `it`
            // points to.
            if (it != active.end()) finish(std::shared_ptr<HTTPTransfer>(*it), result);
        }
        // Waits for socket activity or a wake-up, but at most 100 ms, so time-outs are still
        // checked when the network is silent.
        if (!active.empty()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
}

HTTPSession::HTTPSession(HTTPSessionConfiguration configuration) : HTTPSession(std::move(configuration), std::nullopt) {}

HTTPSession::HTTPSession(HTTPSessionConfiguration configuration, std::optional<HTTPTestRouting> routing)
    : configuration_(std::move(configuration)) {
    globalInit();
    engine_ = std::make_shared<HTTPTransfer::Engine>();
    engine_->configuration = configuration_;
    engine_->routing = std::move(routing);
    engine_->multi = curl_multi_init();
    // The thread keeps the engine alive: a session may be dropped by one of its own handlers.
    engine_->thread = std::thread([e = engine_] {
        pthread_setname_np(pthread_self(), "http");
        e->run();
        // A transfer may still poke the engine after run has ended, so the handle is cleaned up
        // and set to null under the mutex that poke takes.
        std::lock_guard lock(e->mutex);
        curl_multi_cleanup(e->multi);
        e->multi = nullptr;
    });
}

HTTPSession::~HTTPSession() {
    {
        // The lock is held only for this block: poke takes the same mutex, which is not recursive.
        // Joining below means the last onComplete calls have returned before the session is gone.
        std::lock_guard lock(engine_->mutex);
        engine_->stopping = true;
    }
    engine_->poke();
    // Dropped from a handler: the thread winds itself down once the handler returns.
    if (engine_->thread.get_id() == std::this_thread::get_id())
        engine_->thread.detach();
    else
        engine_->thread.join();
}

double HTTPSession::now() const { return engine_->now(); }

// Returns at once; the handlers normally run on the engine's thread and may do so before this
// returns. If the engine is already stopping, onComplete is called with `cancelled` on the calling
// thread instead.
std::shared_ptr<HTTPTransfer> HTTPSession::start(HTTPRequest request, HTTPTransfer::Handlers handlers) {
    std::shared_ptr<HTTPTransfer> t(new HTTPTransfer(std::move(request), std::move(handlers)));
    t->engine_ = engine_;
    t->owner_ = engine_.get();
    bool refused = false;
    {
        std::lock_guard lock(engine_->mutex);
        // Testing `stopping` and queueing under one lock leaves no gap: the thread either finds
        // the transfer in its last swap or it is refused here.
        refused = engine_->stopping;
        if (!refused) engine_->pending.push_back(t);
    }
    if (refused) {
        HTTPTransfer::Engine::complete(*t, URLError(URLError::Code::cancelled));
        return t;
    }
    engine_->poke();
    return t;
}

}  // namespace platform
