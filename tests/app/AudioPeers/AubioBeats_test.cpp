// Our beat detector against aubio on click tracks and simple drum loops at known tempos:
// onsets scored by F-measure against the known clicks (±50 ms), tempos against the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "app/Audio/BeatDetector.h"
#include "app/AudioPeers/PeerFiles.h"
#include "support/TempDir.h"

namespace tolvin::aubiobeats_test {
namespace {

constexpr double rate = 48000;
constexpr double seconds = 12;

struct Track {
    std::vector<float> samples;
    std::vector<double> onsets;  // the known hits that onsets are scored against
};

// Adds a hit at `at` seconds: `shape(t)` for t in [0, length).
template <class F>
void add(std::vector<float>& out, double at, double length, F shape) {
    const auto start = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && start + i < out.size(); ++i)
        out[start + i] += static_cast<float>(shape(static_cast<double>(i) / rate));
}

Track clickTrack(double bpm, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    Track track{std::vector<float>(static_cast<std::size_t>(seconds * rate)), {}};
    for (auto& s : track.samples) s = static_cast<float>(0.0005 * noise(rng));  // a faint floor
    for (double t = 0.25; t < seconds - 0.1; t += 60 / bpm) {
        add(track.samples, t, 0.03, [&](double u) { return 0.5 * std::exp(-u / 0.004) * noise(rng) * 0.5; });
        track.onsets.push_back(t);
    }
    return track;
}

// Kick on beats one and three, snare on two and four, closed hi-hat on every eighth. The
// kick has its beater's click on top of the falling tone, as a real one does. `backbeat`
// scales the snare: at 1 kick and snare are about equally bright; well above, the snares
// dominate the onset envelope.
Track drumLoop(double bpm, unsigned seed, double backbeat) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    Track track{std::vector<float>(static_cast<std::size_t>(seconds * rate)), {}};
    for (auto& s : track.samples) s = static_cast<float>(0.0005 * noise(rng));
    const double beat = 60 / bpm;
    int n = 0;
    for (double t = 0.25; t < seconds - 0.3; t += beat, ++n) {
        if (n % 2 == 0)
            add(track.samples, t, 0.2, [&](double u) {
                return 0.6 * std::exp(-18 * u) * std::sin(2 * std::numbers::pi * u * (50 + 40 * std::exp(-30 * u))) +
                       0.3 * std::exp(-u / 0.002) * noise(rng);
            });
        else
            add(track.samples, t, 0.2, [&](double u) {
                return backbeat * std::exp(-25 * u) * (0.12 * noise(rng) + 0.1 * std::sin(2 * std::numbers::pi * 190 * u));
            });
        double previous = 0;
        for (double hat : {t, t + beat / 2})
            add(track.samples, hat, 0.05, [&](double u) {
                const double white = noise(rng);
                const double bright = white - previous;  // first difference: the highs of the noise
                previous = white;
                return 0.05 * std::exp(-120 * u) * bright;
            });
        track.onsets.push_back(t);
    }
    return track;
}

double fMeasure(const std::vector<double>& detected, const std::vector<double>& truth) {
    if (detected.empty() || truth.empty()) return 0;
    std::vector<bool> used(truth.size(), false);
    int hits = 0;
    for (double d : detected) {
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (!used[i] && std::abs(d - truth[i]) <= 0.05) {
                used[i] = true;
                ++hits;
                break;
            }
        }
    }
    const double precision = static_cast<double>(hits) / static_cast<double>(detected.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return hits == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

struct Ours {
    std::vector<double> onsets;
    std::optional<double> tempo;
};

Ours analyse(const std::vector<float>& samples) {
    BeatDetector detector(rate);
    Ours out;
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        const auto a = detector.process(std::span(samples).subspan(at, std::min<std::size_t>(480, samples.size() - at)));
        for (const auto& beat : a.beats) out.onsets.push_back(beat.time);
    }
    out.tempo = detector.tempo();
    return out;
}

// Tempo from aubio's beat times: 60 over the median interval.
std::optional<double> tempoFromBeats(std::vector<double> beats) {
    if (beats.size() < 4) return std::nullopt;
    std::vector<double> intervals;
    for (std::size_t i = 2; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
    std::sort(intervals.begin(), intervals.end());
    return 60 / intervals[intervals.size() / 2];
}

bool within2Percent(std::optional<double> tempo, double truth) { return tempo && std::abs(*tempo - truth) <= 0.02 * truth; }

// Where aubio's tempo is right ours must be too. Returns whether aubio's was right.
bool expectTempoWhereAubiosIsRight(std::optional<double> ours, std::optional<double> theirs, double bpm) {
    if (!within2Percent(theirs, bpm)) return false;
    EXPECT_TRUE(within2Percent(ours, bpm)) << bpm << " ours " << ours.value_or(0);
    return true;
}

class AubioBeats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("aubioonset") || !testsupport::onPath("aubiotrack"))
            GTEST_SKIP() << "aubio-tools is not installed";
    }
    std::vector<double> aubio(const std::string& program, const Track& track) {
        peers::writeWav(dir_ / "track.wav", track.samples, static_cast<std::uint32_t>(rate));
        bool ok = false;
        const auto text = peers::run({program, "-i", (dir_ / "track.wav").string(), "-r", "0"}, dir_ / "out.txt", ok);
        EXPECT_TRUE(ok) << program;
        return peers::numbers(text);
    }
    testsupport::TempDir dir_;
};

TEST_F(AubioBeats, OnsetsOfClickTracksScoreAtLeastAsWellAsAubio) {
    unsigned seed = 1;
    for (double bpm : {60.0, 84.0, 120.0, 150.0, 180.0}) {
        const auto track = clickTrack(bpm, seed++);
        const double theirs = fMeasure(aubio("aubioonset", track), track.onsets);
        const auto ours = analyse(track.samples);
        const double mine = fMeasure(ours.onsets, track.onsets);
        const auto theirTempo = tempoFromBeats(aubio("aubiotrack", track));
        std::printf("clicks %5.1f BPM: F ours %.3f, aubio %.3f; tempo ours %.2f, aubio %.2f\n", bpm, mine, theirs,
                    ours.tempo.value_or(0), theirTempo.value_or(0));
        EXPECT_GE(mine, theirs - 1e-9) << bpm;
        expectTempoWhereAubiosIsRight(ours.tempo, theirTempo, bpm);
    }
}

TEST_F(AubioBeats, TempoOfDrumLoopsIsRightWhereAubiosIs) {
    unsigned seed = 100;
    int aubioRight = 0;
    for (double bpm : {70.0, 96.0, 120.0, 140.0, 172.0}) {
        const auto track = drumLoop(bpm, seed++, 1);
        const auto theirs = tempoFromBeats(aubio("aubiotrack", track));
        const auto ours = analyse(track.samples);
        std::printf("loop %5.1f BPM: tempo ours %.2f, aubio %.2f; F ours %.3f, aubio %.3f\n", bpm, ours.tempo.value_or(0),
                    theirs.value_or(0), fMeasure(ours.onsets, track.onsets),
                    fMeasure(aubio("aubioonset", track), track.onsets));
        if (expectTempoWhereAubiosIsRight(ours.tempo, theirs, bpm)) ++aubioRight;
    }
    EXPECT_GT(aubioRight, 0);  // the comparison must compare something
}

// With a backbeat the envelope's strongest period can be two beats (snare to snare), and where
// the beat's own lag falls between two whole lags its peak is split; the most common tempos
// must still read as the beat, not half of it.
TEST_F(AubioBeats, BackbeatLoopsReadTheBeatWhereAubioDoes) {
    unsigned seed = 200;
    int aubioRight = 0;
    for (double backbeat : {1.7, 2.5}) {
        for (double bpm : {70.0, 96.0, 120.0, 128.0, 140.0, 150.0, 172.0}) {
            const auto track = drumLoop(bpm, seed++, backbeat);
            const auto theirs = tempoFromBeats(aubio("aubiotrack", track));
            const auto ours = analyse(track.samples);
            std::printf("backbeat %.1f loop %5.1f BPM: tempo ours %.2f, aubio %.2f\n", backbeat, bpm, ours.tempo.value_or(0),
                        theirs.value_or(0));
            SCOPED_TRACE(testing::Message() << "backbeat " << backbeat);
            if (expectTempoWhereAubiosIsRight(ours.tempo, theirs, bpm)) ++aubioRight;
            // Where aubio itself is off, ours is still the beat or, at worst, half of it.
            EXPECT_TRUE(within2Percent(ours.tempo, bpm) || within2Percent(ours.tempo, bpm / 2)) << bpm;
        }
    }
    EXPECT_GT(aubioRight, 6);
}

}  // namespace
}  // namespace tolvin
