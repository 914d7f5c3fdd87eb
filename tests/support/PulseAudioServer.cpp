/*
 * Runs a sound server's daemons as child processes in a temporary folder and talks to them through
 * pactl. start() picks the sequence for the server's kind: PulseAudio loads its sinks from a
 * script the constructor wrote, while PipeWire gets a bus, three daemons and then its sinks by
 * request. The list of child pids is the shared state: spawn() fills it, ok() and start() read it
 * as the sign of a running server, and stop() empties it. Waiting is done on events where there
 * are some, within a time limit.
 */
#include "support/PulseAudioServer.h"

#include <algorithm>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"

namespace testsupport {

namespace {

// The value goes in unescaped, so it must not hold a single quote itself.
std::string quoteValue(const std::string& v) { return "'" + v + "'"; }

// The module arguments of a null sink, as both servers read them.
std::string nullSinkArguments(const PulseAudioServer::Sink& s) {
    // For the name speaker, the description Speaker and rewinds off this gives: sink_name=speaker
    // norewinds=1 sink_properties="device.description='Speaker'". A space follows the name in each
    // case, and startPulseAudio() relies on it to find the sink again.
    std::string out = "sink_name=" + s.name + (s.rewinds ? "" : " norewinds=1") +
                      (s.rate > 0 ? " rate=" + std::to_string(s.rate) : std::string()) +
                      " sink_properties=\"device.description=" + quoteValue(s.description);
    for (const auto& [k, v] : s.properties) out += " " + k + "=" + quoteValue(v);
    return out + "\"";
}

// Owns one file descriptor and closes it at the end of the scope; a negative one, from a call that
// failed, is left alone. Copying is off so that no descriptor is closed twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits for the next line `pactl subscribe` prints (one server event); false once `until` passed.
bool nextEvent(PipedChild& events, std::chrono::steady_clock::time_point until) {
    // Read byte by byte, so nothing after the newline is taken and the next call starts at the
    // next event. The time left is worked out again for each byte, which keeps a slow line within
    // the same deadline.
    std::optional<std::string> byte;
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        byte = left.count() > 0 ? events.readOutput(1, left) : std::nullopt;
    } while (byte && *byte != "\n");
    return byte.has_value();
}

}  // namespace

// Under AddressSanitizer our clients run several times slower, and PipeWire's pulse server then
// lets their streams run dry on a loaded machine: the sanitizer tree runs PulseAudio alone, the
// release tree both.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_SOUND_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_SOUND_SANITIZED 1
#endif
#endif

const std::vector<SoundServer>& soundServers() {
#ifdef VANTOR_SOUND_SANITIZED
    static const std::vector<SoundServer> all{SoundServer::pulseaudio};
#else
    static const std::vector<SoundServer> all{SoundServer::pulseaudio, SoundServer::pipewire};
#endif
    return all;
}

std::string soundServerName(SoundServer server) { return server == SoundServer::pipewire ? "PipeWire" : "PulseAudio"; }

bool soundServerInstalled(SoundServer server) {
    if (!onPath("pactl")) return false;
    if (server == SoundServer::pulseaudio) return onPath("pulseaudio");
    // dbus-daemon is on the list because startPipeWire() gives the daemons a private bus.
    return onPath("pipewire") && onPath("wireplumber") && onPath("pipewire-pulse") && onPath("dbus-daemon");
}

PulseAudioServer::PulseAudioServer(const std::vector<Sink>& sinks, SoundServer kind) : kind_(kind), sinks_(sinks) {
    if (kind_ == SoundServer::pulseaudio) {
        // The script must be complete before start(), and it stays in the folder, so a later
        // start() loads the same sinks from it.
        std::ofstream out(dir_ / "default.pa");
        out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (dir_ / "native").string() << "\n";
        for (const auto& s : sinks) out << "load-module module-null-sink " << nullSinkArguments(s) << "\n";
    }
    start();
}

pid_t PulseAudioServer::spawn(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = spawnChild(argv, environment(), ChildOutput{(dir_ / log).string(), false, true});
    // Only children that really started are kept, as ok() takes any entry for a running server.
    if (pid > 0) pids_.push_back(pid);
    return pid;
}

bool PulseAudioServer::waitForSocket(const std::string& name, pid_t pid) const {
    const auto path = dir_ / name;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Non-blocking, so that the loop emptying it at the end of each round stops when no event is
    // left.
    Fd notify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // A pidfd becomes readable when its process ends, so one poll() notices both a new file and a
    // daemon that died.
    Fd ended(int(syscall(SYS_pidfd_open, pid, 0)));
    if (notify.get() < 0 || ended.get() < 0) return false;
    std::filesystem::path watched;
    while (true) {
        // Watch the deepest folder on the way that is there, then look: nothing made meanwhile
        // is missed.
        auto folder = path.parent_path();
        while (!std::filesystem::exists(folder) && folder != dir_.path()) folder = folder.parent_path();
        // For pulse/native the watch first sits on the test's folder; once pulse is made there,
        // the next round moves it to pulse, where native will appear.
        if (folder != watched) {
            inotify_add_watch(notify.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO);
            watched = folder;
        }
        if (std::filesystem::exists(path)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{notify.get(), POLLIN, 0}, {ended.get(), POLLIN, 0}};
        // An interrupted poll() is no failure: revents are still 0 then, and the next round waits
        // for the time that is left.
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) return false;
        if (fds[1].revents) return false;
        char events[4096];
        // Events left unread would make the next poll() return at once.
        while (read(notify.get(), events, sizeof events) > 0) {
        }
    }
}

bool PulseAudioServer::start() {
    if (!pids_.empty()) return true;
    return kind_ == SoundServer::pipewire ? startPipeWire() : startPulseAudio();
}

bool PulseAudioServer::startPipeWire() {
    // Made once and kept over stop(), so a restart uses the same bus. Its address reaches the
    // daemons through environment() alone.
    if (!bus_) bus_ = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Kind::own);
    if (!bus_->ok()) return false;
    // A socket left from an earlier run would satisfy waitForSocket() before the new daemon
    // listens.
    for (const auto* stale : {"pipewire-0", "pipewire-0.lock", "pulse/native", "pulse/pid"})
        std::filesystem::remove(dir_ / stale);
    const pid_t pipewire = spawn({"pipewire"}, "pipewire.log");
    if (pipewire <= 0 || !waitForSocket("pipewire-0", pipewire)) return failed("pipewire's socket did not come");
    // The session manager links streams to sinks and keeps the default; the pulse server answers
    // once its socket is there.
    if (spawn({"wireplumber"}, "wireplumber.log") <= 0) return failed("wireplumber did not start");
    const pid_t pulse = spawn({"pipewire-pulse"}, "pipewire-pulse.log");
    if (pulse <= 0 || !waitForSocket("pulse/native", pulse)) return failed("pipewire-pulse's socket did not come");
    // Server events while the sinks come and the session manager takes the default.
    PipedChild events({"/usr/bin/pactl", "--server=" + server(), "subscribe"}, environment());
    // The events child exists before the first sink is loaded. pactl prints the new module's index
    // on success, so an answer that is not a number means the sink was not loaded.
    for (const auto& s : sinks_) {
        std::istringstream answer(pactlOutput({"load-module", "module-null-sink", nullSinkArguments(s)}));
        int index = -1;
        if (!(answer >> index)) return failed("the null sink " + s.name + " was not loaded");
        modules_[s.name] = index;
    }
    if (sinks_.empty()) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto& first = sinks_.front().name;
    // Asked again at each event, and after a quiet second: a request the session manager refused
    // while it was still setting up may bring no event of its own.
    while (!(pactl({"set-default-sink", first}) == 0 && pactlOutput({"get-default-sink"}) == first + "\n")) {
        // Reached while the request failed or another name was read back. pactl ends its answer
        // with a newline, so the comparison needs one too.
        if (std::chrono::steady_clock::now() >= until)
            return failed("the default sink is " + pactlOutput({"get-default-sink"}) + ", not " + first);
        // Waits a second at most, and less when the overall 20 s end sooner.
        nextEvent(events, std::min(until, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    }
    return true;
}

bool PulseAudioServer::startPulseAudio() {
    const auto script = dir_ / "default.pa";
    std::filesystem::remove(dir_ / "native");
    const pid_t pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "--disallow-exit", "--log-target=stderr", "--log-level=error", "-F", script.string()},
                            "pulseaudio.log");
    if (pid <= 0) return false;
    // Ready means that a pactl request succeeds, not that the socket file is there. The pauses of
    // 200 rounds add up to 10 s, and the requests' own time comes on top.
    for (int i = 0; i < 200; ++i) {
        if (pactl({"info"}) == 0) break;
        // A wait of 0 ms only asks whether the daemon has ended. If so, pids_ is emptied, so ok()
        // is false and stop() has nothing to end.
        if (waitExit(pid, std::chrono::milliseconds(0)) >= 0) {
            pids_.clear();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Module indexes of the sinks, for tests that take one away.
    std::istringstream modules(pactlOutput({"list", "short", "modules"}));
    std::string line;
    while (std::getline(modules, line)) {
        std::istringstream fields(line);
        // A line such as "20 module-null-sink sink_name=speaker norewinds=1" gives index 20, the
        // module's name and the rest as args. The space searched for after the name keeps speaker
        // from matching speaker2.
        int index = -1;
        std::string module, args;
        fields >> index >> module;
        std::getline(fields, args);
        for (const auto& s : sinks_)
            if (module == "module-null-sink" && args.find("sink_name=" + s.name + " ") != std::string::npos)
                modules_[s.name] = index;
    }
    return true;
}

PulseAudioServer::~PulseAudioServer() { stop(); }  // the bus after the server

std::vector<std::string> PulseAudioServer::environment() const {
    // The daemons and pactl keep their cookie, runtime and state files in the test's folder.
    std::vector<std::string> env{"HOME=" + dir_.path().string(), "XDG_RUNTIME_DIR=" + dir_.path().string(),
                                 "XDG_CONFIG_HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (kind_ == SoundServer::pipewire) {
        env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
        if (bus_) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
    }
    return env;
}

std::string PulseAudioServer::server() const {
    // pipewire-pulse puts its socket in a pulse folder under XDG_RUNTIME_DIR; PulseAudio's is
    // where default.pa says.
    return "unix:" + (dir_ / (kind_ == SoundServer::pipewire ? "pulse/native" : "native")).string();
}

int PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment(), {}, std::chrono::seconds(10));
}

std::string PulseAudioServer::pactlOutput(const std::vector<std::string>& arguments) const {
    // Every call writes the same file, so calls on one server must not overlap. The exit status is
    // dropped: after a failure the text is whatever pactl printed, perhaps nothing.
    const auto file = dir_ / "pactl.out";
    std::vector<std::string> argv{"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    runChild(argv, environment(), ChildOutput{file.string()}, std::chrono::seconds(10));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PulseAudioServer::moveSinkInput(std::uint32_t input, const std::string& sink) const {
    // The input's sink, by name, as the server lists it now.
    auto sinkOf = [&]() -> std::string {
        // The list of inputs gives the sink by index only. With "3 speaker" among the sinks and
        // "12 3" among the inputs, input 12 is on speaker. An index missing from the first list is
        // returned as it is, and an input no longer listed gives an empty string.
        std::map<std::string, std::string> names;  // sink index -> name
        std::istringstream sinks(pactlOutput({"list", "short", "sinks"}));
        for (std::string line; std::getline(sinks, line);) {
            std::istringstream fields(line);
            std::string index, name;
            if (fields >> index >> name) names[index] = name;
        }
        std::istringstream inputs(pactlOutput({"list", "short", "sink-inputs"}));
        for (std::string line; std::getline(inputs, line);) {
            std::istringstream fields(line);
            std::string index, on;
            if (fields >> index >> on && index == std::to_string(input)) return names.count(on) ? names[on] : on;
        }
        return {};
    };
    // Subscribed before the first request, so that events are already being collected while the
    // move is made.
    PipedChild events({"/usr/bin/pactl", "--server=" + server(), "subscribe"}, environment());
    for (int ask = 0; ask < 3; ++ask) {
        if (ask > 0) std::fprintf(stderr, "the sound server left moving input %u to %s undone; asked again\n", input, sink.c_str());
        // A refused request ends the attempts at once; only an accepted move that does not show is
        // asked again.
        if (pactl({"move-sink-input", std::to_string(input), sink}) != 0) return false;
        // Each event of the server, for at most 5 s, until the input is there.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sinkOf() != sink && nextEvent(events, until)) {
        }
        // Looks once more, as the move may have landed just as the wait ran out.
        if (sinkOf() == sink) return true;
    }
    return false;
}

int PulseAudioServer::moduleOf(const std::string& sink) const {
    auto it = modules_.find(sink);
    return it == modules_.end() ? -1 : it->second;
}

bool PulseAudioServer::failed(const std::string& why) {
    // Says why, with the end of each daemon's log, where a failing test's output shows it.
    std::fprintf(stderr, "%s did not start: %s\n", soundServerName(kind_).c_str(), why.c_str());
    // Logs of the other kind of server do not exist here; they read as no lines and are passed
    // over.
    for (const char* log : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log", "pulseaudio.log"}) {
        std::ifstream in(dir_ / log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.empty()) continue;
        std::fprintf(stderr, "-- the end of %s:\n", log);
        // Of 40 lines, those from index 25 on are printed, the last 15; a shorter log is printed
        // whole.
        for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
            std::fprintf(stderr, "%s\n", lines[i].c_str());
    }
    // This also empties pids_, which makes ok() false after the failed start.
    stop();
    return false;
}

// The folder, the bus and the list of sinks are kept, since start() needs them to bring the same
// server back.
void PulseAudioServer::stop() {
    // The pulse server before the session manager before PipeWire.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) endChild(*it);
    pids_.clear();
}

}  // namespace testsupport
