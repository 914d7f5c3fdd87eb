#pragma once
// mpv as the end-to-end tests drive it: over the session bus (its MPRIS plugin) and over its
// JSON command socket.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace e2e {

// Where Debian's mpv-mpris puts its plugin.
inline constexpr const char* mpvMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// A player's PlaybackStatus as it answers on the bus ("" when it does not).
std::string playbackStatus(const std::string& busAddress, const std::string& name = "org.mpris.MediaPlayer2.mpv");

// One command to mpv over its JSON socket; whether mpv answered it without an error.
bool mpvCommand(const std::filesystem::path& socketPath, const std::string& json);

// A child process ended at the end of the test, however it ends.
struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd();
};

}  // namespace e2e
