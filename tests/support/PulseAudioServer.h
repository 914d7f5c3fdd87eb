#pragma once
// A private PulseAudio daemon for a test: `pulseaudio -n --daemonize=no --exit-idle-time=-1`
// with only the native protocol on a socket in a temporary folder and the null sinks the test
// asks for (their properties stand in for Bluetooth, USB or built-in devices). Stopped at the end.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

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
    explicit PulseAudioServer(const std::vector<Sink>& sinks);  // check ok() before use
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool ok() const { return pid_ > 0; }
    // The server string for clients: "unix:<folder>/native".
    std::string server() const;
    // Runs pactl against this server; its exit status.
    int pactl(const std::vector<std::string>& arguments) const;
    // What pactl printed.
    std::string pactlOutput(const std::vector<std::string>& arguments) const;
    // The module index of `sink` (to unload it), or -1.
    int moduleOf(const std::string& sink) const;
    void stop();
    // Starts it again on the same socket with the same sinks (after stop()).
    bool start();

private:
    std::vector<std::string> environment() const;
    TempDir dir_;
    pid_t pid_ = -1;
    std::map<std::string, int> modules_;
    std::vector<Sink> sinks_;
};

}  // namespace testsupport
