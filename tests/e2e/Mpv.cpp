/*
 * Gives the end-to-end tests a real media player to work against and reads back what that player
 * reports. A tagged tone is generated and looped in mpv, whose script plugin puts it on the
 * session bus; the status and position readers then ask for it there by bus name, while commands
 * go in over mpv's own Unix socket. Lyrics can be written to the cache beforehand, under a key
 * built from the same tags the song carries, so seed and song should share one TaggedSong. The
 * functions keep no state between calls: each bus query or command opens its own connection.
 */
#include "Mpv.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fstream>

#include "core/Lyrics/LyricsCacheEntry.h"
#include "platform/mpris/Bus.h"
#include "support/ChildProcess.h"

namespace e2e {

namespace fs = std::filesystem;

pid_t playTaggedSong(const fs::path& song, const TaggedSong& tags, const std::vector<std::string>& env,
                     const fs::path& log) {
    // With -n sox reads no input and synth makes a 440 Hz sine of the tagged length. --comment
    // replaces sox's default comment, and --add-comment appends to it, so that order matters.
    const int made = testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment",
                                            "TITLE=" + tags.title, "--add-comment", "ARTIST=" + tags.artist,
                                            "--add-comment", "ALBUM=" + tags.album, song.string(), "synth",
                                            std::to_string(tags.seconds), "sine", "440"},
                                           env);
    if (made != 0) return -1;
    // Looping keeps the player alive however short the song is. The caller owns the returned
    // process and has to end it; -1 means the song could not be made.
    return testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(mpvMprisPlugin), "--ao=null",
                                    "--vo=null", "--no-video", "--loop-file=inf", "--no-terminal", song.string()},
                                   env, {log.string(), false, true});
}

// Line i is stamped 0.5 + 4i seconds: the first gets [00:00.50], the third [00:08.50]. Up to
// fifteen lines (the last at 56.5) stay before the closing empty stamp at 59 seconds.
std::string everyFourSeconds(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double t = 0.5 + 4.0 * double(i);
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", int(t) / 60, t - 60 * (int(t) / 60));
        out += std::string(stamp) + lines[i] + "\n";
    }
    return out + "[00:59.00]";
}

void seedLyrics(const fs::path& dataHome, const TaggedSong& tags, const std::string& id, const std::string& synced) {
    const tolvin::LyricsQuery query(tags.title, tags.artist, tags.album, tags.seconds);
    const tolvin::LyricsRecord record(tolvin::LyricsSource::lrclib, id, tags.title, tags.artist, tags.seconds, synced,
                                      std::nullopt, false);
    const tolvin::LyricsCacheEntry entry(query, record, platform::Date::now());
    // The application keeps its folders private and refuses others.
    const auto folder = dataHome / "Vantor" / "Lyrics";
    fs::create_directories(folder);
    // create_directories leaves the modes to the umask, so both levels are set explicitly.
    fs::permissions(dataHome / "Vantor", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const auto bytes = entry.encoded();
    const auto file = folder / tolvin::LyricsCacheEntry::fileName(query.cacheKey());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

std::string playbackStatus(const std::string& busAddress, const std::string& name) {
    auto bus = platform::mpris::openBus(busAddress);
    if (!bus) return "";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus.get(), name.c_str(), "/org/mpris/MediaPlayer2",
                                             "org.mpris.MediaPlayer2.Player", "PlaybackStatus", &error, &value);
    // Freed before the result is looked at, since a failed call may have filled it in.
    sd_bus_error_free(&error);
    std::string out = r >= 0 && value ? value : "";
    // The string from sd-bus belongs to the caller; free accepts null, so the failure path needs
    // no branch.
    free(value);
    return out;
}

std::optional<double> playbackPosition(const std::string& busAddress, const std::string& name) {
    auto bus = platform::mpris::openBus(busAddress);
    if (!bus) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::int64_t micros = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), name.c_str(), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                              "Position", &error, 'x', &micros);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    // MPRIS counts in microseconds: 2500000 becomes 2.5.
    return double(micros) / 1e6;
}

bool mpvCommand(const std::filesystem::path& socketPath, const std::string& json) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // An equal length is refused too, which leaves room for the terminating zero that the cleared
    // struct supplies.
    if (path.size() >= sizeof(addr.sun_path)) {
        ::close(fd);
        return false;
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    const std::string line = json + "\n";
    ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // The reply to our request carries "error":"success"; events may come before it.
    std::string reply;
    char buffer[512];
    while (ok && reply.find("\"error\"") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && reply.find("\"error\":\"success\"") != std::string::npos;
}

KillAtEnd::~KillAtEnd() {
    using namespace std::chrono_literals;
    // A pid of 0 or below would make kill address a whole group of processes. SIGKILL follows only
    // when five seconds pass without an exit, and the second wait collects the killed child.
    if (pid > 0 && ::kill(pid, SIGTERM) == 0 && testsupport::waitExit(pid, 5s) < 0) {
        ::kill(pid, SIGKILL);
        testsupport::waitExit(pid, 5s);
    }
}

}  // namespace e2e
