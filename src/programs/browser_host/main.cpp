// VantorBrowserHost: relays the extension's framed messages from standard input to the Vantor
// application's socket, and the application's frames back to standard output, after proving
// that the socket's owner is the Vantor that contains this program.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/BrowserMessage.h"
#include "core/Browser/CodeIdentity.h"
#include "core/Browser/NativeMessageFramer.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/socket/UnixSocket.h"

namespace {

using platform::Data;
using namespace tolvin;

const platform::Logger& log() {
    static const auto* logger = new platform::Logger("browser-host");  // never destroyed
    return *logger;
}

// Diagnostics go to descriptor 2, because standard output carries the framed messages and a stray
// line there would corrupt them.
void writeStderr(const std::string& line) {
    const std::string text = "VantorBrowserHost: " + line + "\n";
    (void)platform::UnixSocket::writeAll(2, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// send opens the connection on demand, and each connection gets a detached reader thread. lock_
// guards fd_, hello_, kept_ and loggedRefusal_; stdoutLock_ guards standard output. An instance
// must be owned by a shared_ptr, since startReader takes a weak pointer to it.
class AppLink : public std::enable_shared_from_this<AppLink> {
public:
    AppLink(std::optional<std::string> requirement, std::optional<std::string> socketPath)
        : requirement_(std::move(requirement)), socketPath_(std::move(socketPath)) {}

    bool hasRequirement() const { return requirement_.has_value(); }

    // Stores what a later connection has to be told: the latest hello and, for each tab, its
    // latest state if that was not playing. main calls this before send, so a message that cannot
    // be delivered now can still be replayed.
    void remember(const BrowserMessage& message, const Data& payload) {
        std::lock_guard guard(lock_);
        if (message.isHello()) {
            hello_ = payload;
        } else if (const auto* state = message.state()) {
            // Forgetting first leaves at most one entry per tab and moves an updated tab to the
            // back. A playing state is not kept, so it just removes the tab's older one.
            forget(state->tab);
            if (!state->isPlaying) {
                // A 33rd tab pushes out the front entry, the one stored longest ago.
                kept_.push_back({state->tab, payload});
                while (kept_.size() > 32) kept_.erase(kept_.begin());
            }
        } else if (const auto* gone = message.gone()) {
            forget(gone->tab);
        }
    }

    // Sends one payload, connecting first if there is no socket. When connecting fails the payload
    // is dropped, and the next call tries again; what remember stored then goes out in the replay.
    void send(const Data& payload) {
        Data framed;
        try {
            framed = NativeMessageFramer::frame(payload, NativeMessageFramer::browserToAppLimit);
        } catch (const NativeMessageError&) {
            return;
        }
        std::lock_guard guard(lock_);
        if (fd_ < 0) {
            const auto fd = connect();
            if (!fd) return;
            fd_ = *fd;
            startReader(*fd);
            std::vector<Data> replay;
            if (hello_) replay.push_back(*hello_);
            for (const auto& k : kept_) replay.push_back(k.payload);
            for (const auto& p : replay) {
                // remember has usually stored the current payload already. Skipping it here means
                // it is sent once, after the replay.
                if (p == payload) continue;
                Data f;
                try {
                    f = NativeMessageFramer::frame(p, NativeMessageFramer::browserToAppLimit);
                } catch (const NativeMessageError&) {
                    continue;
                }
                // A failed replay gives up the whole connection, so the next send starts a new one
                // and replays from the beginning.
                if (!platform::UnixSocket::writeAll(fd_, f)) {
                    shutDownLocked();
                    return;
                }
            }
        }
        // fd_ is already -1 here if startReader could not create its thread; it has then closed
        // the socket itself, and there is nothing to shut down.
        if (!platform::UnixSocket::writeAll(fd_, framed) && fd_ >= 0) shutDownLocked();
    }

    // End of input: the socket is shut down so its reader ends.
    void shutDown() {
        std::lock_guard guard(lock_);
        if (fd_ >= 0) shutDownLocked();
    }

private:
    struct Kept {
        std::string tab;
        Data payload;
    };

    void forget(const std::string& tab) {
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.tab == tab; }), kept_.end());
    }

    // The caller holds lock_. The shutdown makes the reader's blocked read return, and the reader
    // then closes the descriptor. Closing it here would let the number be reused while that thread
    // still reads from it. With fd_ at -1 the next send reconnects.
    void shutDownLocked() {
        ::shutdown(fd_, SHUT_RDWR);
        fd_ = -1;
    }

    // Returns a descriptor only after the peer's audit token has met the requirement, so no
    // payload is written to an unproven owner. Without a path or a requirement no socket is opened
    // at all.
    std::optional<int> connect() {
        if (!socketPath_ || !requirement_) return std::nullopt;
        int fd;
        try {
            fd = platform::UnixSocket::connect(*socketPath_);
        } catch (const platform::SocketFailure&) {
            return std::nullopt;
        }
        const auto token = platform::UnixSocket::peerAuditToken(fd);
        // A missing token gets the non-zero status -50 and so takes the refusal path below.
        const std::int32_t status = token ? CodeIdentity::peerValidity(*token, *requirement_) : -50;
        if (status == 0) {
            // Success is logged only when it ends a run of refusals; an ordinary connection stays
            // quiet.
            if (loggedRefusal_) {
                loggedRefusal_.reset();
                log().info("connected to the app");
            }
            // Limits a blocking send to one second. Writes happen under lock_ on the thread that
            // reads standard input, so a stalled application would otherwise hold up both.
            timeval timeout{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            return fd;
        }
        // send retries for each payload, so the same status could recur many times. It is logged
        // once, and again only when it changes.
        if (loggedRefusal_ != status) {
            loggedRefusal_ = status;
            log().error("refused the app (OSStatus ", status, "): ",
                        status == platform::codesign::status::staticCodeChanged
                            ? "the running Vantor was replaced on disk since it opened; reopen Vantor"
                            : "the socket's owner is not the Vantor that contains this helper");
        }
        writeStderr("the socket's owner is not Vantor (" + std::to_string(status) + ")");
        ::close(fd);
        return std::nullopt;
    }

    // Lives on the heap because startReader may return before the new thread reads its argument.
    // The reader takes ownership and frees it.
    struct ReaderStart {
        std::weak_ptr<AppLink> link;
        int fd;
    };

    // Called with lock_ held, just after fd_ is set. Once the thread exists, closing the
    // descriptor is its job and no one else's.
    void startReader(int fd) {
        auto* start = new ReaderStart{weak_from_this(), fd};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 262144);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        if (pthread_create(&thread, &attr, &AppLink::reader, start) != 0) {
            delete start;
            ::close(fd);  // no reader: nothing else would close it
            fd_ = -1;
        }
        pthread_attr_destroy(&attr);
    }

    // Copies the application's frames to standard output; closes its own descriptor at the end.
    static void* reader(void* arg) {
        pthread_setname_np(pthread_self(), "app-link");
        std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(arg));
        const int fd = start->fd;
        // The strong reference keeps the mutexes and fd_ alive until the thread has finished with
        // them.
        auto link = start->link.lock();
        if (!link) return nullptr;
        NativeMessageFramer framer(NativeMessageFramer::hostToBrowserLimit);
        std::vector<std::uint8_t> buffer(16384);
        bool going = true;
        while (going) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::vector<Data> payloads;
            try {
                payloads = framer.append(buffer.data(), static_cast<std::size_t>(n));
            } catch (const NativeMessageError&) {
                // After a framing error the start of the next frame is unknown, so the connection
                // ends.
                break;
            }
            for (const auto& p : payloads) {
                Data framed;
                try {
                    framed = NativeMessageFramer::frame(p, NativeMessageFramer::hostToBrowserLimit);
                } catch (const NativeMessageError&) {
                    continue;
                }
                // An old reader may still be draining its socket when send has started a new one.
                // Holding the lock for a whole frame keeps their output from interleaving.
                std::lock_guard guard(link->stdoutLock_);
                if (!platform::UnixSocket::writeAll(1, framed)) {
                    // The break leaves only the inner loop; the flag ends the outer one.
                    going = false;
                    break;
                }
            }
        }
        {
            std::lock_guard guard(link->lock_);
            // send may have opened a newer connection meanwhile, whose fd_ must stay. The
            // comparison is reliable because this descriptor is still open, so its number cannot
            // have been given to another socket.
            if (link->fd_ == fd) link->fd_ = -1;
        }
        ::close(fd);
        return nullptr;
    }

    const std::optional<std::string> requirement_;
    const std::optional<std::string> socketPath_;
    std::mutex lock_;
    std::mutex stdoutLock_;
    int fd_ = -1;
    std::optional<Data> hello_;
    std::vector<Kept> kept_;
    std::optional<std::int32_t> loggedRefusal_;
};

// Does not escape its argument; the caller must do that for text from the command line.
[[noreturn]] void refuseOrigin(const std::string& shown) {
    log().error("refusing origin ", shown);
    writeStderr("refusing origin " + shown);
    ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // The application's name (its runtime folder, where the socket is) under the host's own identifier.
    platform::ProcessIdentity::set({"Vantor", std::string(BrowserBridgeTrust::hostIdentifier)});
    ::signal(SIGPIPE, SIG_IGN);

    // Chromium always passes the caller's origin; a caller without one is refused like a wrong one.
    const std::string prefix = "chrome-extension://";
    // The comparison is with the whole origin, including the closing slash, so a longer identifier
    // with the same beginning does not match.
    const std::string expected = prefix + std::string(BrowserBridgeTrust::chromeExtensionID) + "/";
    std::optional<std::string> origin;
    // The first argument with the prefix decides; later ones are not looked at.
    for (int i = 1; i < argc && !origin; ++i)
        if (std::string_view(argv[i]).substr(0, prefix.size()) == prefix) origin = argv[i];
    if (!origin) refuseOrigin("(none given)");
    if (*origin != expected) refuseOrigin(platform::escapeForTerminal(*origin));

    std::optional<std::filesystem::path> appBundle;
    std::error_code ec;
    const auto self = std::filesystem::canonical("/proc/self/exe", ec);
    // Climbs from the resolved executable to the bundle: /x/Bundle/a/b/host gives /x/Bundle. If
    // the link cannot be resolved, there is no bundle and therefore no requirement.
    if (!ec) appBundle = self.parent_path().parent_path().parent_path();

    const auto socketPath = BrowserBridgeTrust::defaultSocketPath();
    std::optional<std::string> requirement;
    if (appBundle) requirement = CodeIdentity::peerRequirement(BrowserBridgeTrust::appIdentifier, *appBundle);
    auto link = std::make_shared<AppLink>(requirement, socketPath);
    // The loop below still runs without a requirement, so the browser's input is drained while
    // each send gives up in connect.
    if (!link->hasRequirement())
        log().error("no requirement for the app at ", appBundle ? appBundle->string() : std::string("unknown"),
                    ": nothing will be sent");

    NativeMessageFramer framer(NativeMessageFramer::browserToAppLimit);
    std::vector<std::uint8_t> buffer(16384);
    for (;;) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error both end the program with status 0.
        if (n <= 0) {
            link->shutDown();
            // Readers may still run: leave without static destructors under them.
            ::_exit(0);
        }
        std::vector<Data> payloads;
        try {
            payloads = framer.append(buffer.data(), static_cast<std::size_t>(n));
        } catch (const NativeMessageError& e) {
            // Nothing after a bad frame can be located reliably, so the program ends with status
            // 1.
            log().error("bad frame from the browser: ", e.text());
            writeStderr(e.text());
            link->shutDown();
            ::_exit(1);
        }
        for (const auto& payload : payloads) {
            std::optional<BrowserMessage> message;
            try {
                message = BrowserMessage::decode(payload);
            } catch (const BrowserMessageError&) {
                // A payload that does not decode is dropped, and the messages after it still go
                // through.
                continue;
            }
            link->remember(*message, payload);
            link->send(payload);
        }
    }
}
