#pragma once
// Beats, loudness, bass and tempo from a stream of mono samples: a spectral-flux onset
// detector with an adaptive threshold and an autocorrelation tempo estimate. Every buffer
// is allocated at construction; one owner calls it from one queue.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/dsp/RealDFT.h"

namespace tolvin {

struct Beat {
    double time = 0;      // seconds of audio analysed, at the end of the hop where the onset peaked
    double strength = 0;  // 0 … 1, the rise above the threshold relative to it
    bool operator==(const Beat&) const = default;
};

struct BeatAnalysis {
    std::vector<Beat> beats;
    double level = 0;
    double peak = 0;
    double bass = 0;
    std::optional<double> tempo;
    bool isSilent = true;
    bool operator==(const BeatAnalysis&) const = default;
};

class BeatDetector {
public:
    struct Configuration {
        int frameSize = 1024;
        int hopSize = 512;
        float silenceRMS = 0.003f;
        double thresholdDeviations = 2.0;
        double thresholdRatio = 1.5;
        double minimumFlux = 0.02;
        double minimumInterval = 0.28;
        double historySeconds = 1.0;
        double tempoWindowSeconds = 8.0;
        struct TempoRange {
            double lowerBound;
            double upperBound;
        };
        TempoRange tempoRange{60, 200};  // beats per minute that may be reported
        double preferredTempo = 120;
    };

    // The frame size must be a power of two, at least 2, and 1 ≤ hop ≤ frame size;
    // throws std::invalid_argument otherwise (and platform::RealDFTSetupError when no
    // transform can be set up).
    explicit BeatDetector(double sampleRate);
    BeatDetector(double sampleRate, Configuration configuration);

    // Samples may come in batches of any length. A non-finite sample counts as silence.
    BeatAnalysis process(std::span<const float> samples);

    double sampleRate() const { return sampleRate_; }
    const Configuration& configuration() const { return configuration_; }
    double time() const { return time_; }
    std::int64_t beatCount() const { return beatCount_; }
    std::optional<double> tempo() const { return tempo_; }

private:
    struct Range {
        int lower;
        int upper;  // exclusive
        int count() const { return upper - lower; }
    };

    void analyseHop(BeatAnalysis& analysis);
    double threshold() const;
    std::optional<double> estimateTempo();
    // The interpolated peak of an autocorrelation about an integer lag.
    struct Peak {
        double offset;  // from the lag, within half a lag
        double value;
    };
    static Peak peakAt(const std::vector<double>& a, std::int64_t lag);
    static void push(std::vector<double>& store, std::int64_t& count, double value);

    double sampleRate_;
    Configuration configuration_;
    double time_ = 0;
    std::int64_t beatCount_ = 0;
    std::optional<double> tempo_;
    double frameRate_;
    int binCount_;
    Range fluxBins_;
    Range bassBins_;
    platform::RealDFT dft_;
    std::vector<float> input_;
    int inputPosition_ = 0;
    int sinceHop_ = 0;
    double hopSquares_ = 0;
    std::int64_t hopCount_ = 0;
    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> magnitude_;
    std::vector<float> logMagnitude_;
    std::vector<float> previousLog_;
    std::vector<double> fluxHistory_;
    std::int64_t fluxHistoryCount_ = 0;
    std::vector<double> envelope_;
    std::int64_t envelopeCount_ = 0;
    double older_ = 0;
    double previous_ = 0;
    bool previousGated_ = false;
    double previousThreshold_;
    double lastBeatTime_;
    int hopsSinceTempo_ = 0;
    int hopsPerTempo_;
    // Work areas of the tempo estimate.
    std::vector<double> tempoX_;
    std::vector<double> tempoA_;
};

}  // namespace tolvin
