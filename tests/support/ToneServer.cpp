/*
 * Measures the power of a tone in samples, and runs a sound server with sine files to play into
 * it. The constructor starts the server, sets the default sink and makes missing tones; ok_ turns
 * true only when all of that worked. play starts paplay on a tone and records its pid for end or
 * the destructor to stop. Tone files outlive a fixture and are shared across the program.
 */
#include "support/ToneServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <system_error>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

// Runs a two-value resonator over the samples and takes the squared magnitude at one frequency.
// Dividing by n squared makes a sine of amplitude A over whole cycles give about A * A / 4, so
// 0.0625 for 0.5. n must be above zero.
double goertzel(const float* x, std::size_t n, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(n * n);
}

}  // namespace

double tonePower(const std::vector<float>& x, double frequency, double rate) {
    return goertzel(x.data(), x.size(), frequency, rate);
}

double steadyTonePower(const std::vector<float>& x, double frequency, double rate) {
    const auto window = std::size_t(std::max(std::lround(rate / 100), 1L));
    if (x.size() < 2 * window) return tonePower(x, frequency, rate);
    std::vector<double> powers;
    // A last part shorter than a window is left out: 1000 samples at 44100 Hz give windows at 0
    // and 441 only.
    for (std::size_t start = 0; start + window <= x.size(); start += window)
        powers.push_back(goertzel(x.data() + start, window, frequency, rate));
    const auto middle = powers.begin() + std::ptrdiff_t(powers.size() / 2);
    std::nth_element(powers.begin(), middle, powers.end());
    return *middle;
}

bool ToneServer::available(SoundServer kind) { return soundServerInstalled(kind) && onPath("paplay") && onPath("sox"); }

namespace {

// The tones are the same for every fixture of a program: sox writes each length once (a minute of
// one tone is about a fifth of a CPU second) into a folder that goes with the program.
std::mutex toneMutex;

const TempDir& toneFolder() {
    static const TempDir folder;
    return folder;
}

}  // namespace

ToneServer::ToneServer(int seconds, SoundServer kind) : seconds_(seconds) {
    server_ = std::make_unique<PulseAudioServer>(
        std::vector<PulseAudioServer::Sink>{{"one", "First", {}, true, 44100}, {"two", "Second", {}, true, 48000}}, kind);
    if (!server_->ok()) return;
    if (server_->pactl({"set-default-sink", "one"}) != 0) {
        std::fprintf(stderr, "the sound server refused the default sink\n");
        return;
    }
    // Held from the check to the rename, so fixtures on different threads never make the same file
    // at once.
    std::lock_guard lock(toneMutex);
    for (int f : {440, 1000}) {
        const std::filesystem::path path = tone(f);
        std::error_code error;
        if (std::filesystem::exists(path, error)) continue;
        // Written under another name first: a tone sox left half made is never taken for whole.
        const std::filesystem::path partial = path.string() + ".partial.wav";
        // The partial name still ends in .wav because sox picks the output format from the
        // extension.
        if (runChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", partial.string(), "synth",
                      std::to_string(seconds), "sine", std::to_string(f), "vol", "0.5"},
                     env()) != 0) {
            std::fprintf(stderr, "sox did not make the %d Hz tone\n", f);
            return;
        }
        std::filesystem::rename(partial, path, error);
        if (error) {
            std::fprintf(stderr, "the %d Hz tone could not be kept: %s\n", f, error.message().c_str());
            return;
        }
    }
    ok_ = true;
}

ToneServer::~ToneServer() {
    // Runs before the members are destroyed, so the players are ended ahead of their server.
    for (pid_t p : children_) endChild(p);
}

void ToneServer::end(pid_t child) {
    // Forgotten first, so the destructor does not end a pid the system may have reused.
    std::erase(children_, child);
    endChild(child);
}

std::filesystem::path ToneServer::tone(int frequency) const {
    return toneFolder() / ("tone" + std::to_string(frequency) + "-" + std::to_string(seconds_) + "s.wav");
}

std::vector<std::string> ToneServer::env() const {
    return {"HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
}

pid_t ToneServer::play(int frequency, const std::string& sink) {
    // The constructor makes files for 440 and 1000 only, so frequency must be one of these.
    const pid_t pid = spawnChild({"paplay", "--server=" + server_->server(), "-d", sink, tone(frequency).string()}, env());
    children_.push_back(pid);
    return pid;
}

}  // namespace testsupport
