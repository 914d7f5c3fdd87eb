#pragma once
// Tells when a sound server may have come up, without asking it over and over: a local server
// makes a Unix socket where its clients look for it, so the watch follows that place with
// inotify on the main loop (the socket's folder, or while that is missing, the nearest folder
// above it that exists) and speaks each time the socket is made anew. Nothing runs while no
// server comes.
//
// One watch per socket, shared by whoever asks for it (the outputs client, and later capture,
// routing and sounds). Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

class RunLoopSource;

class SoundServerWatch : public std::enable_shared_from_this<SoundServerWatch> {
public:
    // Where clients of `server` ("unix:/path", or absent: the one the environment names through
    // PULSE_SERVER, PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR) find its socket; absent when that is no
    // local socket (a network server) or nothing names a place.
    static std::optional<std::filesystem::path> socketPath(const std::optional<std::string>& server);

    // The shared watch of that socket; null when there is none to watch or inotify refuses.
    static std::shared_ptr<SoundServerWatch> forServer(const std::optional<std::string>& server);
    // A watch of its own on `socket` (tests).
    static std::shared_ptr<SoundServerWatch> make(std::filesystem::path socket);

    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    const std::filesystem::path& socket() const { return socket_; }
    // Whether the socket is there now (a server may be listening on it, or one left it behind).
    bool socketExists() const;
    // The folder inotify follows now (for tests and logs).
    const std::filesystem::path& watchedFolder() const { return watched_; }

    // Main loop: each time the socket appears, or is made again.
    [[nodiscard]] ObserverToken observe(std::function<void()> handler) { return handlers_.add(std::move(handler)); }

private:
    explicit SoundServerWatch(std::filesystem::path socket) : socket_(std::move(socket)) {}
    bool begin();
    // Follows the deepest folder on the way to the socket that exists.
    void arm();
    void readEvents();

    const std::filesystem::path socket_;
    int fd_ = -1;
    int wd_ = -1;
    std::filesystem::path watched_;
    std::shared_ptr<RunLoopSource> source_;
    HandlerList handlers_;
};

}  // namespace platform
