/*
 * Serves prepared HTTPS answers on a loopback port and records the requests it reads. start()
 * makes a certificate authority and a server certificate, binds, and launches the accept thread,
 * which gives each connection a thread that handles one request and closes. Routes, recorded
 * requests, open descriptors and connection threads are shared under mutex_. stop() raises
 * stopping_, which the accept loop and failed socket calls check, then joins the threads. The port
 * and the authority's PEM are set by start(), so they are to be read after it.
 */
#include "support/HttpsTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

[[noreturn]] void fail(const char* what) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string("HttpsTestServer: ") + what + ": " + buf);
}

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("key");
    return key;
}

// The context supplies what the textual values refer to: "hash" is computed from the certificate's
// public key and "keyid:always" is taken from the issuer's key identifier, so both must be in
// place before the call. X509_add_ext stores a copy, which is why the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Leaves the certificate unsigned: the signature covers the extensions, so callers add theirs
// first and sign last. A null issuer makes the certificate its own issuer, as makeCA needs.
Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    Cert cert(X509_new());
    // Version numbers count from zero, so 2 is X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate "not yet valid", and ends two days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

struct CA {
    Key key;
    Cert cert;
};

CA makeCA(const std::string& name) {
    CA ca{makeKey(), nullptr};
    ca.cert = makeCert(ca.key.get(), name, nullptr);
    addExtension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256())) fail("sign CA");
    return ca;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

struct HttpsTestServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

// Gives the first match, ignoring case, when a header is repeated.
std::optional<std::string> TestRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return std::nullopt;
}

TestResponse TestResponse::text(std::string body, int status) {
    TestResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TestResponse TestResponse::redirect(int status, std::string location) {
    TestResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    r.body = "moved";
    return r;
}

// The body is produced while sending instead of being stored, so a huge length costs no more
// memory than one block. A length of 0 counts as "not generated" and falls back to the empty body.
TestResponse TestResponse::generated(std::uint64_t length, Framing framing) {
    TestResponse r;
    r.generatedLength = length;
    r.framing = framing;
    return r;
}

// Makes a fresh authority on each call and drops its key, so the PEM is well-formed but did not
// sign the server's certificate. A client trusting just this one must refuse the connection.
std::string HttpsTestServer::unrelatedCAPEM() { return pem(makeCA("Unrelated Test CA").cert.get()); }

HttpsTestServer::HttpsTestServer(std::vector<std::string> certificateHosts) : hosts_(std::move(certificateHosts)) {}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

// The lambda keeps its own copy of the response and hands out another for each request.
void HttpsTestServer::route(const std::string& path, TestResponse fixed) {
    route(path, [fixed](const TestRequest&) { return fixed; });
}

std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares with the path stripped of its query, so "/a?x=1" and "/a?x=2" both count for "/a".
std::size_t HttpsTestServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const TestRequest& r) { return r.path == path; }));
}

void HttpsTestServer::start() {
    // A client that hangs up mid-body must not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);

    CA ca = makeCA("Vantor Test CA");
    caPEM_ = pem(ca.cert.get());
    Key leafKey = makeKey();
    Cert leaf = makeCert(leafKey.get(), hosts_.empty() ? "localhost" : hosts_.front(), ca.cert.get());
    std::string san = "IP:127.0.0.1";
    for (const auto& h : hosts_) san += ",DNS:" + h;
    addExtension(leaf.get(), ca.cert.get(), NID_subject_alt_name, san);
    addExtension(leaf.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(leaf.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
    if (!X509_sign(leaf.get(), ca.key.get(), EVP_sha256())) fail("sign leaf");

    tls_ = std::make_shared<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx) fail("context");
    SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(tls_->ctx, leaf.get()) != 1) fail("certificate");
    if (SSL_CTX_use_PrivateKey(tls_->ctx, leafKey.get()) != 1) fail("private key");

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("HttpsTestServer: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Must be cleared before the thread starts: after an earlier stop() it is still true and the
    // accept loop would end at once.
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void HttpsTestServer::stop() {
    // Does nothing if the server was not started or has already been stopped, so the destructor
    // can follow an explicit stop().
    if (!acceptThread_.joinable()) return;
    stopping_ = true;
    // The accept thread goes first, so no connection can be added after the list is taken below.
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets down wakes threads blocked in a read or write. They still close
        // their own descriptors.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined after the lock is released, because each takes
        // mutex_ on its way out and would otherwise deadlock with this one.
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

void HttpsTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop goes unnoticed while no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the TLS handshake, so a client that rejects the certificate adds to
        // accepted_ but not to the recorded requests.
        ++accepted_;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpsTestServer::serve(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);

    // Blocking I/O whose 200 ms socket time-outs let every loop notice a stop.
    // A read of 0 is the peer closing; errno is cleared before each call so a stale
    // EAGAIN from an earlier time-out can't turn that close into an endless retry.
    auto retryable = [&](int rc) {
        if (rc == 0) return false;
        int e = SSL_get_error(ssl, rc);
        return !stopping_ && (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ||
                              (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)));
    };
    auto writeAll = [&](const char* data, size_t n) {
        while (n > 0) {
            errno = 0;
            // After a retryable failure data and n are unchanged, so SSL_write is repeated with
            // the same arguments, as OpenSSL requires.
            int rc = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(n, 1 << 20)));
            if (rc <= 0) {
                if (retryable(rc)) continue;
                return false;
            }
            data += rc;
            n -= static_cast<size_t>(rc);
        }
        return true;
    };
    // Holds the connection open without sending, and discards what arrives; the reading is how the
    // client's departure is noticed. stalled_ is the number of connections held this way at the
    // moment.
    auto stall = [&] {
        ++stalled_;
        char b[512];
        for (;;) {
            if (stopping_) break;
            errno = 0;
            int rc = SSL_read(ssl, b, sizeof b);
            if (rc > 0) continue;
            if (!retryable(rc)) break;  // the client left
        }
        --stalled_;
    };
    auto finish = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        {
            std::lock_guard lock(mutex_);
            // The descriptor leaves the list before it is closed. Otherwise the kernel could reuse
            // its number and stop() would shut down an unrelated socket.
            openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        }
        ::close(fd);
    };

    int rc;
    while ((rc = SSL_accept(ssl)) != 1) {
        // A failed handshake leaves no TLS session to shut down, so this path cleans up without
        // finish().
        if (!retryable(rc)) {
            SSL_free(ssl);
            std::lock_guard lock(mutex_);
            openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
            ::close(fd);
            return;
        }
    }

    // The request: head up to the blank line, then a body of Content-Length bytes.
    std::string in;
    size_t headEnd = std::string::npos;
    char buf[16384];
    while (headEnd == std::string::npos && in.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) {
            if (retryable(n)) continue;
            return finish();
        }
        in.append(buf, static_cast<size_t>(n));
        headEnd = in.find("\r\n\r\n");
    }
    if (headEnd == std::string::npos) return finish();
    TestRequest req;
    {
        std::string head = in.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" has them at 3
        // and 10, giving the target "/a?b=1" and the path "/a".
        size_t s1 = first.find(' '), s2 = first.rfind(' ');
        req.method = first.substr(0, s1);
        req.target = first.substr(s1 + 1, s2 - s1 - 1);
        req.path = req.target.substr(0, req.target.find('?'));
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t c = line.find(':');
            if (c != std::string::npos) {
                std::string v = line.substr(c + 1);
                v.erase(0, v.find_first_not_of(' '));
                req.headers.emplace_back(line.substr(0, c), v);
            }
            pos = e + 2;
        }
        // Reads do not stop at the blank line, so the start of the body may already be here.
        req.body = in.substr(headEnd + 4);
        size_t want = 0;
        // Without a Content-Length nothing more is read; a larger one is cut to 16 MiB.
        if (auto cl = req.header("Content-Length")) want = std::min<size_t>(std::stoull(*cl), 16u << 20);
        while (req.body.size() < want) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) {
                if (retryable(n)) continue;
                return finish();
            }
            req.body.append(buf, static_cast<size_t>(n));
        }
    }

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a test holding the response finds its request in
        // requests().
        requests_.push_back(req);
        auto it = routes_.find(req.path);
        // The handler is copied under the lock but called outside it. It can therefore block, or
        // call route() and requests(), without stopping other connections; it may also run on
        // several threads at once.
        if (it != routes_.end()) handler = it->second;
    }
    TestResponse res = handler ? handler(req) : TestResponse::text("not found", 404);

    if (res.stall == TestResponse::Stall::beforeHeaders) {
        stall();
        return finish();
    }
    const std::uint64_t realLength = res.generatedLength ? res.generatedLength : res.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " Test\r\nConnection: close\r\n";
    for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
    // declaredLength can make the header disagree with the body: 10 declared for 5 bytes sent
    // looks to the client like a truncated transfer. With neither framing below, no length is
    // announced and the body ends when the connection closes.
    if (res.framing == TestResponse::Framing::contentLength)
        head += "Content-Length: " + std::to_string(res.declaredLength.value_or(realLength)) + "\r\n";
    else if (res.framing == TestResponse::Framing::chunked)
        head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
    if (!writeAll(head.data(), head.size())) return finish();
    if (res.stall == TestResponse::Stall::afterHeaders) {
        stall();
        return finish();
    }
    // These answers carry no body by the rules of HTTP, though their headers are sent as usual.
    if (req.method == "HEAD" || res.status == 304 || res.status == 204) return finish();

    auto sendPiece = [&](const char* data, size_t n) {
        if (res.framing != TestResponse::Framing::chunked) return writeAll(data, n);
        char size[32];
        // Chunk sizes are hexadecimal: "hello" goes out as "5\r\nhello\r\n", and a full
        // 262144-byte block is announced as "40000".
        int m = std::snprintf(size, sizeof size, "%zx\r\n", n);
        return writeAll(size, static_cast<size_t>(m)) && writeAll(data, n) && writeAll("\r\n", 2);
    };
    // A mid-body stall sends the first half, then hangs.
    const bool midStall = res.stall == TestResponse::Stall::midBody;
    const std::uint64_t stopAt = midStall ? realLength / 2 : realLength;
    if (res.generatedLength) {
        // block[i] is patternByte(i) and the pattern repeats every 26 bytes, so a piece
        // that starts at offset sent % 26 continues the body where it left off.
        std::string block(256 * 1024, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(TestResponse::patternByte(i));
        std::uint64_t sent = 0;
        while (sent < stopAt) {
            // The first piece is the whole 262144-byte block. As 262144 % 26 is 12, the next
            // starts at block[12] and holds 262132 bytes, a multiple of 26, so later pieces start
            // at 12 too.
            size_t n = static_cast<size_t>(std::min<std::uint64_t>(block.size() - sent % 26, stopAt - sent));
            if (!sendPiece(block.data() + sent % 26, n)) return finish();
            sent += n;
        }
    } else if (!sendPiece(res.body.data(), static_cast<size_t>(stopAt))) {
        return finish();
    }
    // The headers have already promised the full body, so the client keeps waiting for the other
    // half.
    if (midStall) {
        stall();
        return finish();
    }
    if (res.framing == TestResponse::Framing::chunked) writeAll("0\r\n\r\n", 5);
    finish();
}

}  // namespace testsupport
