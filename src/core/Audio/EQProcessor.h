#pragma once
// The real-time equalizer: preamp and up to 16 biquad sections per channel in double,
// gliding between coefficient banks over 512 frames and between output levels over 1024,
// soft-clipping what would overflow. The control side posts through a small mailbox whose
// lock the audio thread only ever tries; process() never allocates, logs or waits.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/Audio/EQDesign.h"

namespace tolvin {

class EQProcessor {
public:
    static constexpr int rampFrames = 512;
    static constexpr int levelRampFrames = 1024;
    static constexpr float softClipKnee = 0.89f;

    explicit EQProcessor(double sampleRate);
    EQProcessor(const EQProcessor&) = delete;
    EQProcessor& operator=(const EQProcessor&) = delete;

    double sampleRate() const { return sampleRate_; }

    // Control side.
    void update(const EQCoefficientBank& bank);
    // The level is kept within 0 … 1.
    void setLevel(double level, bool immediately);
    void reset();

    std::int64_t processedBlocks() const { return blocks_.load(std::memory_order_relaxed); }
    std::int64_t nonSilentBlocks() const { return heardBlocks_.load(std::memory_order_relaxed); }
    std::int64_t softClippedBlocks() const { return softClips_.load(std::memory_order_relaxed); }

    // Audio thread: equalizes both channels in place.
    void process(float* left, float* right, int frames);

    static float softClip(float sample);

private:
    typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

    struct Mailbox {
        EQCoefficientBank bank;
        std::int64_t bankGeneration = 0;
        double level = 1;
        bool levelImmediate = false;
        std::int64_t levelGeneration = 0;
        std::int64_t resetGeneration = 0;
    };

    void pickUpMail();
    void processChunk(float* left, float* right, int n, double p0, double p1, double g0, double g1, bool& clipped);
    void clearRegisters();

    const double sampleRate_;
    std::mutex mailboxLock_;
    Mailbox mailbox_;

    // Audio-thread state.
    std::int64_t seenBank_ = 0;
    std::int64_t seenLevel_ = 0;
    std::int64_t seenReset_ = 0;
    EQCoefficientBank current_;
    EQCoefficientBank rampFrom_;
    EQCoefficientBank target_;
    int rampPosition_ = rampFrames;
    double level_ = 1;
    double levelFrom_ = 1;
    double levelTarget_ = 1;
    int levelPosition_ = levelRampFrames;
    // One (left, right) register pair per lane, for every lane of the bank.
    Pair s1_[EQCoefficientBank::capacity] = {};
    Pair s2_[EQCoefficientBank::capacity] = {};

    std::atomic<std::int64_t> blocks_{0};
    std::atomic<std::int64_t> heardBlocks_{0};
    std::atomic<std::int64_t> softClips_{0};
};

}  // namespace tolvin
