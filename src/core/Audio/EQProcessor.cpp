/*
 * Equalizes stereo blocks on the audio thread while the control side posts banks, levels and
 * resets through one mailbox. Each post overwrites its part of the mailbox and raises a generation
 * counter; process() starts with pickUpMail(), which compares those counters with the last ones
 * seen. A block is then left untouched, silenced, or cut into chunks that advance the ramps and go
 * through processChunk(). Ramps and filter registers are used without a lock, so only one thread
 * may call process().
 */
#include "core/Audio/EQProcessor.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// Coefficients stay constant within a chunk, so a full bank glide of 512 frames takes 16 steps
// when chunks are full.
constexpr int chunkFrames = 32;
// Registers decaying after the sound stops are zeroed below this, long before they reach subnormal
// numbers, which many processors handle slowly.
constexpr double flushBelow = 1e-25;

}  // namespace

EQProcessor::EQProcessor(double sampleRate) : sampleRate_(sampleRate) {}

// Only the latest bank is kept: two updates between blocks cause one glide, straight to the
// second.
void EQProcessor::update(const EQCoefficientBank& bank) {
    std::lock_guard lock(mailboxLock_);
    mailbox_.bank = bank;
    ++mailbox_.bankGeneration;
}

void EQProcessor::setLevel(double level, bool immediately) {
    // NaN is kept out: it would turn every later sample into NaN.
    const double v = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    std::lock_guard lock(mailboxLock_);
    mailbox_.level = v;
    mailbox_.levelImmediate = immediately;
    ++mailbox_.levelGeneration;
}

void EQProcessor::reset() {
    std::lock_guard lock(mailboxLock_);
    ++mailbox_.resetGeneration;
}

float EQProcessor::softClip(float sample) {
    const float magnitude = std::fabs(sample);
    if (magnitude <= softClipKnee) return sample;
    if (!std::isfinite(sample)) return 0;
    const float h = 1.0f - softClipKnee;
    // The curve leaves the knee with slope 1, so there is no kink, and it levels off at 1. An
    // input of 1.0 gives 0.89 + 0.11 · tanh(1) ≈ 0.974.
    const float shaped = softClipKnee + h * static_cast<float>(std::tanh(static_cast<double>((magnitude - softClipKnee) / h)));
    return sample < 0 ? -shaped : shaped;
}

void EQProcessor::clearRegisters() {
    for (int i = 0; i < EQCoefficientBank::capacity; ++i) s1_[i] = s2_[i] = Pair{0, 0};
}

void EQProcessor::pickUpMail() {
    // If the lock is taken, the mail waits for the next block; nothing is lost, because the
    // counters still differ then.
    if (!mailboxLock_.try_lock()) return;
    const Mailbox mail = mailbox_;
    mailboxLock_.unlock();

    if (mail.resetGeneration != seenReset_) {
        seenReset_ = mail.resetGeneration;
        clearRegisters();
    }
    if (mail.bankGeneration != seenBank_) {
        seenBank_ = mail.bankGeneration;
        // Starts from the coefficients in use, even halfway through an earlier glide, so a new
        // bank causes no jump.
        rampFrom_ = current_;
        target_ = mail.bank;
        rampPosition_ = 0;
        // The first bank is adopted at once if no block has been processed, as there is no sound
        // yet to glide from. This relies on process() raising blocks_ only after this call.
        if (mail.bankGeneration == 1 && current_ == EQCoefficientBank::identity &&
            blocks_.load(std::memory_order_relaxed) == 0) {
            current_ = mail.bank;
            rampPosition_ = rampFrames;
        }
    }
    if (mail.levelGeneration != seenLevel_) {
        seenLevel_ = mail.levelGeneration;
        levelFrom_ = level_;
        levelTarget_ = mail.level;
        if (mail.levelImmediate) {
            level_ = mail.level;
            levelPosition_ = levelRampFrames;
        } else {
            levelPosition_ = 0;
        }
    }
}

void EQProcessor::process(float* left, float* right, int frames) {
    if (frames < 1) return;
    pickUpMail();
    blocks_.fetch_add(1, std::memory_order_relaxed);

    for (int i = 0; i < frames; ++i) {
        // -0 compares equal to 0 and NaN does not, as wanted.
        if (left[i] != 0 || right[i] != 0) {
            heardBlocks_.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }

    const bool ramping = rampPosition_ < rampFrames;
    const bool fading = levelPosition_ < levelRampFrames;
    // Samples pass through bit for bit here, without soft clipping. Clearing the registers keeps
    // old history out of the sound when filtering resumes.
    if (!ramping && !fading && level_ == 1 && current_.isTransparent()) {
        clearRegisters();
        return;
    }
    // Only a finished fade ends here. An unfinished bank glide stands still meanwhile, because the
    // ramp advances only in the loop below.
    if (!fading && level_ == 0) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }

    bool clipped = false;
    for (int start = 0; start < frames; start += chunkFrames) {
        const int n = std::min(chunkFrames, frames - start);
        const double p0 = current_.preamp;
        const double g0 = level_;
        double p1 = p0;
        if (rampPosition_ < rampFrames) {
            rampPosition_ = std::min(rampPosition_ + n, rampFrames);
            // The end takes target_ itself and not a mix: mix() keeps the larger band count, and
            // rounding could miss the exact identity that isTransparent() needs.
            current_ = rampPosition_ >= rampFrames
                           ? target_
                           : EQCoefficientBank::mix(rampFrom_, target_, static_cast<double>(rampPosition_) / rampFrames);
            p1 = current_.preamp;
        }
        double g1 = g0;
        if (levelPosition_ < levelRampFrames) {
            const int position = levelPosition_ + n;
            levelPosition_ = std::min(position, levelRampFrames);
            // Ends on the exact target for the same reason, since process() tests for levels of
            // exactly 0 and 1. Fading from 1 to 0, position 256 gives 0.75.
            level_ = position < levelRampFrames
                         ? levelFrom_ + (static_cast<double>(position) / levelRampFrames) * (levelTarget_ - levelFrom_)
                         : levelTarget_;
            g1 = level_;
        }
        processChunk(left + start, right + start, n, p0, p1, g0, g1, clipped);
    }
    if (clipped) softClips_.fetch_add(1, std::memory_order_relaxed);

    for (int i = 0; i < EQCoefficientBank::capacity; ++i) {
        // A non-finite input leaves non-finite registers, which would silence every later
        // block; start such a section afresh, per channel.
        for (int c = 0; c < 2; ++c) {
            if (!std::isfinite(s1_[i][c]) || !std::isfinite(s2_[i][c])) {
                s1_[i][c] = 0;
                s2_[i][c] = 0;
            }
            if (std::fabs(s1_[i][c]) < flushBelow) s1_[i][c] = 0;
            if (std::fabs(s2_[i][c]) < flushBelow) s2_[i][c] = 0;
        }
    }
}

void EQProcessor::processChunk(float* left, float* right, int n, double p0, double p1, double g0, double g1,
                               bool& clipped) {
    const int count = std::clamp(current_.bandCount, 0, EQCoefficientBank::capacity);
    Pair b0[EQCoefficientBank::capacity], b1[EQCoefficientBank::capacity], b2[EQCoefficientBank::capacity];
    Pair a1[EQCoefficientBank::capacity], a2[EQCoefficientBank::capacity];
    Pair s1[EQCoefficientBank::capacity], s2[EQCoefficientBank::capacity];
    for (int i = 0; i < count; ++i) {
        // Each coefficient is doubled so that one vector operation filters left and right
        // together.
        b0[i] = Pair{current_.b0[i], current_.b0[i]};
        b1[i] = Pair{current_.b1[i], current_.b1[i]};
        b2[i] = Pair{current_.b2[i], current_.b2[i]};
        a1[i] = Pair{current_.a1[i], current_.a1[i]};
        a2[i] = Pair{current_.a2[i], current_.a2[i]};
        s1[i] = s1_[i];
        s2[i] = s2_[i];
    }
    const double preampStep = (p1 - p0) / n;
    const double levelStep = (g1 - g0) / n;
    double preamp = p0;
    double level = g0;
    for (int k = 0; k < n; ++k) {
        // Stepping before use makes the last frame reach p1, where the next chunk begins. From 1
        // to 0.68 over 32 frames, the first frame gets 0.99.
        preamp += preampStep;
        level += levelStep;
        Pair x = Pair{static_cast<double>(left[k]), static_cast<double>(right[k])} * preamp;
        for (int i = 0; i < count; ++i) {
            const Pair y = b0[i] * x + s1[i];
            // s1 must be updated first, as it needs the old s2. The output y then feeds the next
            // section.
            s1[i] = s2[i] + b1[i] * x - a1[i] * y;
            s2[i] = b2[i] * x - a2[i] * y;
            x = y;
        }
        // The level comes after the filters, so a fade leaves the registers unaffected, unlike the
        // preamp, which scales what enters them.
        x *= level;
        float l = static_cast<float>(x[0]);
        float r = static_cast<float>(x[1]);
        if (std::fabs(l) > softClipKnee) {
            l = softClip(l);
            clipped = true;
        }
        if (std::fabs(r) > softClipKnee) {
            r = softClip(r);
            clipped = true;
        }
        left[k] = l;
        right[k] = r;
    }
    for (int i = 0; i < count; ++i) {
        s1_[i] = s1[i];
        s2_[i] = s2[i];
    }
}

}  // namespace tolvin
