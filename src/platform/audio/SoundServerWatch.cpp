/*
 * Finds the Unix socket a PulseAudio client would connect to and tells observers when it is made.
 * forServer resolves the address to a path and hands out one shared watch per path. The watch
 * holds an inotify descriptor whose events arrive through a main-loop source. arm picks the folder
 * to follow, and readEvents sorts what happened into "the socket was made" and "the followed
 * folder must be chosen again". Both conditions end in a check of the socket itself before the
 * handlers run. A socket that is there when the watch begins causes no notice, so callers ask
 * socketExists for that.
 */
#include "platform/audio/SoundServerWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace platform {

namespace {

Logger& watchLog() {
    static Logger logger("audio");
    return logger;
}

// The socket of one server address: its first entry, without the "{machine}" a server list may
// put before it. Network addresses have none.
std::optional<std::filesystem::path> socketOf(const std::string& address) {
    // Takes "{host}unix:/run/pulse/native tcp:host" to "/run/pulse/native": the stream stops at
    // the first blank, then the brace part and the "unix:" prefix go. "tcp:host" has no leading
    // slash left and gives nothing. The normal form lets two spellings of one path share a watch
    // in forServer.
    std::istringstream words(address);
    std::string first;
    if (!(words >> first)) return std::nullopt;
    if (first.starts_with('{')) {
        const auto close = first.find('}');
        if (close == std::string::npos) return std::nullopt;
        first.erase(0, close + 1);
    }
    if (first.starts_with("unix:")) first.erase(0, 5);
    if (!first.starts_with('/')) return std::nullopt;
    return std::filesystem::path(first).lexically_normal();
}

// A variable set to the empty string counts as unset, so socketPath goes on to its next choice.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

// The first source that names a server decides alone: a network address in `server` or
// PULSE_SERVER gives no path and does not fall through to the runtime folders. A relative
// PULSE_RUNTIME_PATH is passed over.
std::optional<std::filesystem::path> SoundServerWatch::socketPath(const std::optional<std::string>& server) {
    if (server) return socketOf(*server);
    if (auto named = environmentValue("PULSE_SERVER")) return socketOf(*named);
    if (auto runtime = environmentValue("PULSE_RUNTIME_PATH"); runtime && runtime->starts_with('/'))
        return std::filesystem::path(*runtime) / "native";
    if (auto runtime = paths::runtimeDirectory()) return *runtime / "pulse" / "native";
    return std::nullopt;
}

std::shared_ptr<SoundServerWatch> SoundServerWatch::forServer(const std::optional<std::string>& server) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto socket = socketPath(server);
    if (!socket) return nullptr;
    // Weak entries let a watch end with its last user. An expired or null entry is simply filled
    // again, so a failed make is tried anew on the next call.
    static std::map<std::filesystem::path, std::weak_ptr<SoundServerWatch>> watches;
    auto& slot = watches[*socket];
    if (auto watch = slot.lock()) return watch;
    auto watch = make(*socket);
    slot = watch;
    return watch;
}

std::shared_ptr<SoundServerWatch> SoundServerWatch::make(std::filesystem::path socket) {
    VANTOR_CHECK_MAIN_THREAD();
    // begin needs weak_from_this, which works only once a shared_ptr owns the object, so it runs
    // here and not in the constructor.
    std::shared_ptr<SoundServerWatch> watch(new SoundServerWatch(std::move(socket)));
    if (!watch->begin()) return nullptr;
    return watch;
}

SoundServerWatch::~SoundServerWatch() {
    // The source goes before the descriptor closes, or the loop could still be polling a number
    // the system has handed to something else.
    if (source_) source_->invalidate();
    if (fd_ >= 0) ::close(fd_);
}

bool SoundServerWatch::socketExists() const {
    VANTOR_CHECK_MAIN_THREAD();
    struct stat info {};
    return ::stat(socket_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool SoundServerWatch::begin() {
    // Non-blocking, because readEvents reads until nothing is left and would otherwise hang the
    // main loop on its last read.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        watchLog().info("the sound server's socket cannot be watched: ", std::strerror(errno));
        return false;
    }
    std::weak_ptr<SoundServerWatch> weak = weak_from_this();
    source_ = RunLoop::main().addSource(fd_, FdEvents::readable, [weak](std::uint32_t) {
        if (auto self = weak.lock()) self->readEvents();
    });
    arm();
    if (wd_ < 0) {
        watchLog().info("the sound server's socket cannot be watched: nothing on the way to ", socket_.string());
        return false;
    }
    return true;
}

void SoundServerWatch::arm() {
    const auto folder = socket_.parent_path();
    std::filesystem::path target = folder;
    std::error_code error;
    while (!std::filesystem::is_directory(target, error) && target.has_relative_path()) target = target.parent_path();
    if (target == watched_ && wd_ >= 0) return;
    // Removing a watch queues IN_IGNORED for the old descriptor; readEvents drops it because wd_
    // has moved on by then.
    if (wd_ >= 0) inotify_rm_watch(fd_, wd_);
    // In the socket's folder, the socket itself; above it, the next folder on the way.
    std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // IN_MOVED_TO covers a socket or folder renamed into place, which raises no IN_CREATE.
    // IN_ONLYDIR refuses a target that is no longer a folder.
    wd_ = inotify_add_watch(fd_, target.c_str(), mask);
    watched_ = wd_ >= 0 ? target : std::filesystem::path();
}

void SoundServerWatch::readEvents() {
    const auto folder = socket_.parent_path();
    const auto name = socket_.filename().string();
    bool made = false, moved = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow event carries wd -1, so it has to be handled before the comparison with
            // wd_ below.
            if (event->mask & IN_Q_OVERFLOW) {
                moved = true;
                made = true;  // whatever was lost, a look costs one try
                continue;
            }
            if (event->wd != wd_) continue;  // a folder no longer followed
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                moved = true;
            } else if (event->len > 0) {
                if (watched_ == folder) {
                    // The kernel pads names with null bytes; comparing as a C string stops at the
                    // first.
                    if (event->name == name) made = true;
                } else {
                    moved = true;  // a folder on the way appeared
                }
            }
        }
    }
    if (moved) {
        const bool hadFolder = watched_ == folder;
        arm();
        // The socket may have come between the folder's making and the watch on it.
        if (!hadFolder && watched_ == folder && socketExists()) made = true;
    }
    // A name alone proves little: the entry may be a plain file or gone again. One batch of events
    // fires the handlers at most once.
    if (made && socketExists()) handlers_.fire();
}

}  // namespace platform
