#pragma once
// A private PulseAudio daemon with two null sinks ("one" at 44,100 Hz, the default, and "two" at
// 48,000 Hz) and sox-made stereo sine tones of 440 and 1,000 Hz at half scale, played by paplay.
// Needs pulseaudio, paplay and sox (`available()`); the players end with the fixture.
#include <sys/types.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "support/PulseAudioServer.h"
#include "support/TempDir.h"

namespace testsupport {

// Power of one frequency in mono samples (Goertzel), normalised by the length.
double tonePower(const std::vector<float>& samples, double frequency, double rate);

// Reads `count`-sample pieces with `next` (a callable giving std::optional<std::vector<float>>)
// until two in a row carry the same power at `frequency`, within 0.2 dB: what was under way before
// a change has passed every buffer between, however loaded the machine. The last piece; none when
// `next` fails or nothing settles within `tries` pieces.
template <class Next>
std::optional<std::vector<float>> settledPiece(Next&& next, double frequency, double rate, std::size_t count = 22050,
                                               int tries = 60) {
    std::optional<std::vector<float>> last;
    for (int i = 0; i < tries; ++i) {
        auto piece = next(count);
        if (!piece) return std::nullopt;
        if (last) {
            const double a = tonePower(*last, frequency, rate), b = tonePower(*piece, frequency, rate);
            if (a > 0 && b > 0 && std::abs(10 * std::log10(b / a)) < 0.2) return piece;
        }
        last = std::move(piece);
    }
    return std::nullopt;
}

class ToneServer {
public:
    static bool available();
    explicit ToneServer(int seconds);  // check ok() before use
    ~ToneServer();
    ToneServer(const ToneServer&) = delete;
    ToneServer& operator=(const ToneServer&) = delete;

    bool ok() const { return ok_; }
    PulseAudioServer& server() { return *server_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path tone(int frequency) const;
    // A plain environment for the players, with HOME in the fixture's folder.
    std::vector<std::string> env() const;
    pid_t play(int frequency, const std::string& sink);
    // Ends with the fixture.
    void adopt(pid_t child) { children_.push_back(child); }
    // Ends it now (one of ours).
    void end(pid_t child);

private:
    TempDir dir_;
    std::unique_ptr<PulseAudioServer> server_;
    std::vector<pid_t> children_;
    bool ok_ = false;
};

}  // namespace testsupport
