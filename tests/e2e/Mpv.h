#pragma once
// mpv as the end-to-end tests drive it: over the session bus (its MPRIS plugin) and over its
// JSON command socket.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Where Debian's mpv-mpris puts its plugin.
inline constexpr const char* mpvMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// A player's PlaybackStatus as it answers on the bus ("" when it does not).
std::string playbackStatus(const std::string& busAddress, const std::string& name = "org.mpris.MediaPlayer2.mpv");

// A player's Position in seconds as it answers on the bus (none when it does not).
std::optional<double> playbackPosition(const std::string& busAddress, const std::string& name = "org.mpris.MediaPlayer2.mpv");

// One command to mpv over its JSON socket; whether mpv answered it without an error.
bool mpvCommand(const std::filesystem::path& socketPath, const std::string& json);

// The tags of a song a test makes with sox.
struct TaggedSong {
    std::string title, artist, album;
    int seconds = 60;
};

// Makes `song`, a 440 Hz tone with these tags, and plays it in mpv over and over, on the session
// bus `env` names; mpv's output goes to `log`. The player's pid, or -1.
pid_t playTaggedSong(const std::filesystem::path& song, const TaggedSong& tags, const std::vector<std::string>& env,
                     const std::filesystem::path& log);

// Synced lyrics of `lines`, one every 4 s from 0.5 s, ending at 59 s: the words on screen are
// never long gone within a one-minute song.
std::string everyFourSeconds(const std::vector<std::string>& lines);

// Files a song's synced lines in the application's lyrics cache under `dataHome` (its
// XDG_DATA_HOME), under the key the player's tags and length give, as a found record is filed.
void seedLyrics(const std::filesystem::path& dataHome, const TaggedSong& tags, const std::string& id,
                const std::string& synced);

// A child process ended at the end of the test, however it ends.
struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd();
};

}  // namespace e2e
