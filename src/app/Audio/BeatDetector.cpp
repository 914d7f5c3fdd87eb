/*
 * Turns a stream of samples into beats, levels and a tempo. Incoming samples fill a ring buffer,
 * and each completed hop triggers one analysis of the newest frame. That analysis measures how
 * much the spectrum rose since the hop before, and compares the rise with a threshold drawn from
 * recent history. A beat is confirmed one hop after its peak, because the following value must be
 * known first. The same rises feed a longer envelope, whose autocorrelation gives the tempo about
 * twice a second. State carries over between calls, so samples must arrive in order.
 */
#include "app/Audio/BeatDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tolvin {

namespace {

int checkedFrameSize(const BeatDetector::Configuration& c) {
    const int n = c.frameSize;
    // A power of two has a single bit set, so n & (n - 1) is 0: 1024 & 1023 is 0, but 1000 & 999
    // is not. This runs in the initializer list before the transform is built, so a bad size is
    // rejected first.
    if (n < 2 || (n & (n - 1)) != 0 || c.hopSize < 1 || c.hopSize > n)
        throw std::invalid_argument("BeatDetector: frame size must be a power of two and 1 <= hop <= frame size");
    return n;
}

}  // namespace

BeatDetector::BeatDetector(double sampleRate) : BeatDetector(sampleRate, Configuration()) {}

BeatDetector::BeatDetector(double sampleRate, Configuration configuration)
    : sampleRate_(sampleRate),
      configuration_(configuration),
      frameRate_(sampleRate / configuration.hopSize),
      binCount_(checkedFrameSize(configuration) / 2),
      dft_(static_cast<std::size_t>(configuration.frameSize)),
      previousThreshold_(std::numeric_limits<double>::infinity()),
      lastBeatTime_(-std::numeric_limits<double>::infinity()) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        throw std::invalid_argument("BeatDetector: the sample rate must be positive");
    const int n = configuration.frameSize;
    const double binWidth = sampleRate / n;
    // Bin 0, the constant part, is left out. At 48000 Hz with 1024 samples a bin is 46.875 Hz
    // wide, so the flux band is bins 1 to 169 and the bass band bins 1 to 3.
    fluxBins_ = {1, std::min(std::max(static_cast<int>(std::floor(8000 / binWidth)), 2), binCount_)};
    bassBins_ = {std::max(static_cast<int>(std::floor(30 / binWidth)), 1),
                 std::max(static_cast<int>(std::floor(150 / binWidth)) + 1, 2)};
    // The bass band can reach past the spectrum at very low rates; keep it inside.
    bassBins_.upper = std::min(bassBins_.upper, binCount_);
    // Lowered after the upper bound, so the bass count can reach 0 but not go negative.
    bassBins_.lower = std::min(bassBins_.lower, bassBins_.upper);

    input_.assign(static_cast<std::size_t>(n), 0.0f);
    frame_.assign(static_cast<std::size_t>(n), 0.0f);
    window_.resize(static_cast<std::size_t>(n));
    // A Hann shape scaled to a mean square of about 1: (1 - cos)² averages 1.5, and 0.8165² × 1.5
    // is 1. Windowing therefore keeps the average power of a steady signal.
    for (int i = 0; i < n; ++i)
        window_[static_cast<std::size_t>(i)] =
            static_cast<float>(0.8165 * (1 - std::cos(2 * std::numbers::pi * i / n)));
    spectrum_.assign(dft_.binCount(), {});
    magnitude_.assign(static_cast<std::size_t>(binCount_), 0.0f);
    logMagnitude_.assign(static_cast<std::size_t>(binCount_), 0.0f);
    previousLog_.assign(static_cast<std::size_t>(binCount_), 0.0f);
    // Lengths are in hops. At 48000 Hz and a hop of 512 there are 93.75 hops a second, giving 93
    // flux values, 750 envelope values and a tempo estimate every 46 hops.
    fluxHistory_.assign(static_cast<std::size_t>(std::max(static_cast<int>(configuration.historySeconds * frameRate_), 4)), 0.0);
    envelope_.assign(static_cast<std::size_t>(std::max(static_cast<int>(configuration.tempoWindowSeconds * frameRate_), 16)), 0.0);
    hopsPerTempo_ = std::max(static_cast<int>(std::floor(frameRate_ * 0.5)), 1);
    tempoX_.assign(envelope_.size(), 0.0);
    tempoA_.assign(envelope_.size() + 2, 0.0);
}

BeatAnalysis BeatDetector::process(std::span<const float> samples) {
    // The peak covers the samples of this call, while level, bass and silence come from the last
    // hop completed in it. A batch that completes no hop returns their initial values, but still
    // carries the current tempo.
    BeatAnalysis analysis;
    const int n = configuration_.frameSize;
    const int h = configuration_.hopSize;
    std::size_t at = 0;
    while (at < samples.size()) {
        // A chunk stops at the end of the batch, the hop or the ring, whichever is nearest. A
        // first batch of 700 with a hop of 512 is taken as 512, analysed, then 188 that wait for
        // the next call.
        const std::size_t chunk =
            std::min({samples.size() - at, static_cast<std::size_t>(h - sinceHop_), static_cast<std::size_t>(n - inputPosition_)});
        float* slot = input_.data() + inputPosition_;
        double squares = 0;
        for (std::size_t i = 0; i < chunk; ++i) {
            const float v = samples[at + i];
            // One NaN left in the ring would spread through the transform to the whole spectrum
            // and stay in the flux history.
            const float s = std::isfinite(v) ? v : 0.0f;
            slot[i] = s;
            squares += static_cast<double>(s) * s;
            analysis.peak = std::max(analysis.peak, static_cast<double>(std::fabs(s)));
        }
        hopSquares_ += squares;
        inputPosition_ = static_cast<int>((inputPosition_ + chunk) % static_cast<std::size_t>(n));
        sinceHop_ += static_cast<int>(chunk);
        at += chunk;
        if (sinceHop_ == h) {
            sinceHop_ = 0;
            analyseHop(analysis);
        }
    }
    analysis.tempo = tempo_;
    return analysis;
}

void BeatDetector::analyseHop(BeatAnalysis& analysis) {
    const int n = configuration_.frameSize;
    const int h = configuration_.hopSize;
    const double squares = hopSquares_;
    hopSquares_ = 0;
    ++hopCount_;
    // Computed from the hop count and not summed up, so rounding errors do not build up over a
    // long stream.
    time_ = static_cast<double>(h) * static_cast<double>(hopCount_) / sampleRate_;

    // The newest n samples, oldest first, windowed.
    std::copy(input_.begin() + inputPosition_, input_.end(), frame_.begin());
    // The write position is also the oldest sample, since it is overwritten next. At position 512
    // of 1024, samples 512 to 1023 come first and 0 to 511 follow.
    std::copy(input_.begin(), input_.begin() + inputPosition_, frame_.begin() + (n - inputPosition_));
    for (int i = 0; i < n; ++i) frame_[static_cast<std::size_t>(i)] *= window_[static_cast<std::size_t>(i)];
    dft_.transform(frame_, spectrum_);

    // Scaled to twice the plain DFT over n, the single-sided amplitude; bin 0 is unused.
    const float scale = 2.0f / static_cast<float>(n);
    for (int k = 1; k < binCount_; ++k) {
        magnitude_[static_cast<std::size_t>(k)] = std::abs(spectrum_[static_cast<std::size_t>(k)]) * scale;
        logMagnitude_[static_cast<std::size_t>(k)] = std::log(1.0f + 100.0f * magnitude_[static_cast<std::size_t>(k)]);
    }

    // Only rises count. A note dying away adds nothing and cannot cancel an attack in another bin.
    float riseSum = 0;
    for (int k = fluxBins_.lower; k < fluxBins_.upper; ++k)
        riseSum += std::max(logMagnitude_[static_cast<std::size_t>(k)] - previousLog_[static_cast<std::size_t>(k)], 0.0f);
    const double flux = static_cast<double>(riseSum) / fluxBins_.count();

    // Loudness uses the raw samples of this hop alone, not the windowed frame, which also reaches
    // into earlier hops when the frame is longer.
    const float rms = static_cast<float>(std::sqrt(squares / h));
    const bool gated = rms >= configuration_.silenceRMS;
    analysis.level = rms;
    analysis.isSilent = !gated;

    float bassSum = 0;
    for (int k = bassBins_.lower; k < bassBins_.upper; ++k) bassSum += magnitude_[static_cast<std::size_t>(k)];
    analysis.bass = bassBins_.count() > 0 ? std::min(4.0 * bassSum / bassBins_.count(), 1.0) : 0.0;

    // Must follow the flux sum, which needs the old values. The buffer swapped out is overwritten
    // from bin 1 up at the next hop.
    std::swap(previousLog_, logMagnitude_);

    // The last hop is an onset when it peaked above the threshold of one hop ago.
    if (previousGated_ && previous_ > older_ && flux <= previous_ && previous_ > previousThreshold_) {
        // The peak belongs to the hop before this one, so its time is one hop back.
        const double candidate = time_ - static_cast<double>(h) / sampleRate_;
        // With the default 0.28 s, a candidate 0.2 s after a beat is dropped and does not restart
        // the interval.
        if (candidate - lastBeatTime_ >= configuration_.minimumInterval) {
            lastBeatTime_ = candidate;
            ++beatCount_;
            // A peak of 0.09 over a threshold of 0.06 gives 0.5; twice the threshold or more gives
            // 1. The tiny divisor floor guards against a threshold of 0.
            const double strength =
                std::min((previous_ - previousThreshold_) / std::max(previousThreshold_, 0.000001), 1.0);
            analysis.beats.push_back({candidate, strength});
        }
    }

    // Taken before this flux enters the history, so a peak does not raise the threshold it is
    // judged by. Silent hops enter as 0.
    previousThreshold_ = threshold();
    push(fluxHistory_, fluxHistoryCount_, gated ? flux : 0.0);
    push(envelope_, envelopeCount_, gated ? flux : 0.0);
    older_ = previous_;
    previous_ = flux;
    previousGated_ = gated;

    if (++hopsSinceTempo_ >= hopsPerTempo_) {
        hopsSinceTempo_ = 0;
        tempo_ = estimateTempo();
    }
}

void BeatDetector::push(std::vector<double>& store, std::int64_t& count, double value) {
    // The count keeps growing past the size, so count modulo size is the next slot and, once the
    // ring is full, the oldest value.
    store[static_cast<std::size_t>(count % static_cast<std::int64_t>(store.size()))] = value;
    ++count;
}

double BeatDetector::threshold() const {
    // Slots not yet written are skipped. Mean and deviation do not depend on order, so the ring
    // needs no unrolling.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(fluxHistory_.size()), fluxHistoryCount_));
    if (n == 0) return configuration_.minimumFlux;
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += fluxHistory_[i];
        squares += fluxHistory_[i] * fluxHistory_[i];
    }
    const double mean = sum / static_cast<double>(n);
    // Rounding can push a near-zero variance below 0, and the square root would then be NaN.
    const double variance = std::max(squares / static_cast<double>(n) - mean * mean, 0.0);
    const double deviation = std::sqrt(variance);
    // The highest of three limits wins. With the defaults, a mean of 0.1 and a deviation of 0.01
    // give 0.12 and 0.15, so 0.15 holds; a deviation of 0.04 raises it to 0.18.
    return std::max(configuration_.minimumFlux,
                    std::max(mean + configuration_.thresholdDeviations * deviation, mean * configuration_.thresholdRatio));
}

std::optional<double> BeatDetector::estimateTempo() {
    const std::int64_t length = static_cast<std::int64_t>(envelope_.size());
    const std::int64_t n = std::min(length, envelopeCount_);
    // Less than four seconds of envelope gives no tempo.
    if (static_cast<double>(n) < 4 * frameRate_) return std::nullopt;

    // The last n values in time order, smoothed with a 1-2-1 kernel.
    std::vector<double>& x = tempoX_;
    const std::int64_t first = envelopeCount_ - n;
    for (std::int64_t i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = envelope_[static_cast<std::size_t>((first + i) % length)];
    // Smoothing is done in place, so the unsmoothed left neighbour is kept here before it is
    // overwritten.
    double before = x[0];
    for (std::int64_t i = 1; i + 1 < n; ++i) {
        const double here = x[static_cast<std::size_t>(i)];
        x[static_cast<std::size_t>(i)] = 0.25 * before + 0.5 * here + 0.25 * x[static_cast<std::size_t>(i + 1)];
        before = here;
    }
    double mean = 0;
    for (std::int64_t i = 0; i < n; ++i) mean += x[static_cast<std::size_t>(i)];
    mean /= static_cast<double>(n);
    double variance = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] -= mean;
        variance += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    }
    variance /= static_cast<double>(n);
    if (variance <= 0.000000001) return std::nullopt;

    // Lags are in hops, so the fastest tempo sets the shortest lag. At 93.75 hops a second, 60 to
    // 200 beats a minute spans lags 28 to 94. The rounding goes outward, and the scoring loop
    // skips lags whose tempo falls outside the range.
    const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(frameRate_ * 60 / configuration_.tempoRange.upperBound)), 2);
    const std::int64_t hi = std::min<std::int64_t>(n / 2, static_cast<std::int64_t>(std::ceil(frameRate_ * 60 / configuration_.tempoRange.lowerBound)));
    if (lo + 2 >= hi) return std::nullopt;

    std::vector<double>& a = tempoA_;
    // One extra lag is filled on each side, because peakAt reads both neighbours. The minimum of 2
    // for lo keeps the first index at 1 or more.
    for (std::int64_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0;
        for (std::int64_t i = 0; i + lag < n; ++i) sum += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i + lag)];
        // Longer lags have fewer products, so each sum is divided by its own count to stay
        // comparable.
        a[static_cast<std::size_t>(lag)] = sum / static_cast<double>(n - lag);
    }

    std::int64_t best = -1;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t lag = lo; lag <= hi; ++lag) {
        const double bpm = 60 * frameRate_ / static_cast<double>(lag);
        if (bpm < configuration_.tempoRange.lowerBound || bpm > configuration_.tempoRange.upperBound) continue;
        // Distance from the preferred tempo in octaves: 60 against 120 gives -1 and a weight of
        // about 0.61, so a close contest goes to the tempo nearer 120.
        const double d = std::log2(bpm / configuration_.preferredTempo);
        const double score = a[static_cast<std::size_t>(lag)] * std::exp(-0.5 * d * d);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    if (best < 0) return std::nullopt;
    // Tests the unweighted correlation, so a weak winner gives no tempo whatever its weight.
    if (a[static_cast<std::size_t>(best)] <= 0.1 * variance) return std::nullopt;

    // The octave check. With a backbeat (kick on one and three, snare on two and four) the
    // two-beat period can win, and when the beat's own lag falls between two integer lags its
    // peak is split between them. Where the half lag, read at its interpolated peak, still
    // correlates about half as well, the beat is there. On drum loops the true beat's half lag
    // keeps 0.48 to 1.0 of the winner's value, while a slow song's eighths keep at most 0.26.
    constexpr double halfLagShare = 0.4;
    // A lag of 93 is tried at 46 or 47, whichever correlates better. Slots below lo - 1 are not
    // filled in this run, but a half picked there is under lo and is rejected before peakAt reads
    // it.
    const std::int64_t halfFloor = best / 2;
    std::int64_t half = halfFloor;
    if (halfFloor + 1 <= hi && a[static_cast<std::size_t>(halfFloor + 1)] > a[static_cast<std::size_t>(halfFloor)]) half = halfFloor + 1;
    if (half >= lo && 60 * frameRate_ / static_cast<double>(half) <= configuration_.tempoRange.upperBound &&
        peakAt(a, half).value >= halfLagShare * peakAt(a, best).value)
        best = half;

    // The fraction matters: lag 47 alone is 119.7 beats a minute, while an offset of -0.125 makes
    // it 46.875 and exactly 120.
    return 60 * frameRate_ / (static_cast<double>(best) + peakAt(a, best).offset);
}

BeatDetector::Peak BeatDetector::peakAt(const std::vector<double>& a, std::int64_t lag) {
    // A parabola through the lag and its neighbours.
    const double ab = a[static_cast<std::size_t>(lag)];
    const double am = a[static_cast<std::size_t>(lag - 1)];
    const double ap = a[static_cast<std::size_t>(lag + 1)];
    const double denominator = am - 2 * ab + ap;
    // Only a downward curve has a peak to find; otherwise the lag itself is used. Neighbours 0.6
    // and 0.8 around 1.0 give an offset of about 0.17 and a value of about 1.008.
    double offset = denominator < 0 ? 0.5 * (am - ap) / denominator : 0.0;
    offset = std::clamp(offset, -0.5, 0.5);
    return {offset, ab - 0.25 * (am - ap) * offset};
}

}  // namespace tolvin
