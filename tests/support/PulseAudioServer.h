#pragma once
// A private sound server for a test, answering PulseAudio's protocol on a socket in a temporary
// folder, with the null sinks the test asks for (their properties stand in for Bluetooth, USB or
// built-in devices). Stopped at the end. Two servers:
// - PulseAudio: `pulseaudio -n --daemonize=no --exit-idle-time=-1` with only the native protocol;
// - PipeWire: `pipewire`, `wireplumber` and `pipewire-pulse` on a session bus of their own, with
//   the runtime, state and configuration folders in the test's folder, the sinks loaded with pactl.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class PrivateSessionBus;

enum class SoundServer { pulseaudio, pipewire };

// Both, for tests run on each; a name fit for a test's name.
const std::vector<SoundServer>& soundServers();
std::string soundServerName(SoundServer server);
// Whether the server's programs (and pactl) are installed.
bool soundServerInstalled(SoundServer server);
// Names the cases of a test run on each server (INSTANTIATE_TEST_SUITE_P).
struct SoundServerCaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return soundServerName(info.param);
    }
};

class PulseAudioServer {
public:
    struct Sink {
        std::string name;
        std::string description;
        std::map<std::string, std::string> properties;
        // A null sink starts a new stream at once by taking back what it rendered ahead; its
        // monitor cannot take back what a recorder already read, so a recording misses the new
        // stream's first render-ahead (the recorder's latency). Off, a recording has it all.
        bool rewinds = true;
        int rate = 0;  // samples per second; 0: the server's default (44,100)
    };
    // Check ok() before use. The first sink is the default.
    explicit PulseAudioServer(const std::vector<Sink>& sinks, SoundServer kind = SoundServer::pulseaudio);
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool ok() const { return !pids_.empty(); }
    SoundServer kind() const { return kind_; }
    // The server string for clients: "unix:<folder>/native".
    std::string server() const;
    // Runs pactl against this server; its exit status.
    int pactl(const std::vector<std::string>& arguments) const;
    // What pactl printed.
    std::string pactlOutput(const std::vector<std::string>& arguments) const;
    // Moves sink input `input` to `sink` and waits until the server lists it there. PipeWire's
    // session manager now and then leaves an accepted move undone under load: the move is asked
    // again then, at most three times in all. False when it never took.
    bool moveSinkInput(std::uint32_t input, const std::string& sink) const;
    // The module index of `sink` (to unload it), or -1.
    int moduleOf(const std::string& sink) const;
    void stop();
    // Starts it again on the same socket with the same sinks (after stop()).
    bool start();

    // The environment the server's programs and pactl run with.
    std::vector<std::string> environment() const;

private:
    bool startPulseAudio();
    bool startPipeWire();
    // Waits until `name` appears in the test's folder or `pid` ends (no longer than 20 s).
    bool waitForSocket(const std::string& name, pid_t pid) const;
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
    // Stops what started and tells why on stderr; false.
    bool failed(const std::string& why);
    const SoundServer kind_;
    TempDir dir_;
    std::unique_ptr<PrivateSessionBus> bus_;  // PipeWire's
    std::vector<pid_t> pids_;                 // in the order they started
    std::map<std::string, int> modules_;
    std::vector<Sink> sinks_;
};

}  // namespace testsupport
