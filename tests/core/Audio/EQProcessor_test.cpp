#include "core/Audio/EQProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tolvin::eqprocessor_test {
namespace {

constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();

struct Block {
    std::vector<float> left, right;
    explicit Block(int frames, float value = 0) : left(static_cast<std::size_t>(frames), value), right(left) {}
    static Block sine(int frames, double frequency, double amplitude, int offset = 0) {
        Block b(frames);
        for (int i = 0; i < frames; ++i)
            b.left[static_cast<std::size_t>(i)] = b.right[static_cast<std::size_t>(i)] =
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * (i + offset) / 48000));
        return b;
    }
    void run(EQProcessor& p) { p.process(left.data(), right.data(), static_cast<int>(left.size())); }
};

EQCoefficientBank bankOf(const EQPreset& preset) { return EQDesign::bank(preset.gains, preset.preamp, 48000, EQLayout::bands); }

// The reference: each channel through BiquadState, sample by sample.
std::vector<float> reference(const std::vector<float>& in, const EQCoefficientBank& bank) {
    std::vector<BiquadState> states(static_cast<std::size_t>(bank.bandCount));
    std::vector<float> out;
    for (float x : in) {
        double v = x * bank.preamp;
        for (int i = 0; i < bank.bandCount; ++i) v = states[static_cast<std::size_t>(i)].process(v, bank[i]);
        out.push_back(static_cast<float>(v));
    }
    return out;
}

TEST(EQProcessor, SoftClipCurve) {
    const struct {
        float in, out;
    } cases[] = {{0.5f, 0.5f}, {0.89f, 0.89f}, {1.0f, 0.973775f}, {0.95f, 0.944682f}, {1.5f, 0.999997f}, {-1.0f, -0.973775f}};
    for (auto c : cases) EXPECT_NEAR(EQProcessor::softClip(c.in), c.out, 1e-6) << c.in;
    EXPECT_EQ(EQProcessor::softClip(finf), 0);
    EXPECT_EQ(EQProcessor::softClip(-finf), 0);
    EXPECT_EQ(EQProcessor::softClip(fnan), 0);
}

TEST(EQProcessor, FlatSettingsPassEveryBitAndEmptyBlocksCountNothing) {
    EQProcessor p(48000);
    p.update(EQDesign::bank(EQSettings(), 48000));
    Block empty(0);
    empty.run(p);
    EXPECT_EQ(p.processedBlocks(), 0);
    Block loud = Block::sine(256, 440, 1.2);
    loud.left[3] = -0.0f;
    const Block before = loud;
    loud.run(p);
    EXPECT_EQ(loud.left, before.left);
    EXPECT_EQ(loud.right, before.right);
    EXPECT_EQ(p.processedBlocks(), 1);
    EXPECT_EQ(p.nonSilentBlocks(), 1);
    EXPECT_EQ(p.softClippedBlocks(), 0);
    Block silence(256, 0.0f);
    silence.left[9] = -0.0f;
    silence.run(p);
    EXPECT_EQ(p.processedBlocks(), 2);
    EXPECT_EQ(p.nonSilentBlocks(), 1);
}

TEST(EQProcessor, FirstBankAppliesAtOnceAndMatchesTheSectionsSampleBySample) {
    EQProcessor p(48000);
    const auto bank = bankOf(EQPreset::bassBoost);
    p.update(bank);
    Block b = Block::sine(300, 90, 0.3);
    const auto expected = reference(b.left, bank);
    b.run(p);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(b.left[i], expected[i], 1e-6) << i;
        ASSERT_EQ(b.left[i], b.right[i]);
    }
}

// A later bank glides over 512 frames in 32-frame steps: a block processed entirely at
// the midway point matches the reference of mix(old, new, 0.5) and after 512 frames the new bank.
TEST(EQProcessor, LaterBanksGlideOverFiveHundredTwelveFrames) {
    const auto from = bankOf(EQPreset::bassBoost);
    const auto to = bankOf(EQPreset::treble);

    // Drive zeros (registers stay 0) through the first half of the glide, then compare a
    // 32-frame chunk, whose sections use the coefficients after that chunk's advance.
    EQProcessor p(48000);
    p.update(from);
    Block(64).run(p);
    p.update(to);
    Block(256 - 32).run(p);
    Block probe = Block::sine(32, 1000, 0.2);
    const auto in = probe.left;
    probe.run(p);
    const auto mid = EQCoefficientBank::mix(from, to, 0.5);
    // Preamp glides within the chunk, so compare against the reference without it.
    auto noPreamp = mid;
    noPreamp.preamp = 1;
    const double p0 = EQCoefficientBank::mix(from, to, 224.0 / 512).preamp;
    std::vector<float> scaled;
    for (int k = 0; k < 32; ++k) scaled.push_back(static_cast<float>(in[static_cast<std::size_t>(k)] * (p0 + (k + 1) * (mid.preamp - p0) / 32)));
    const auto expectedMid = reference(scaled, noPreamp);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_NEAR(probe.left[i], expectedMid[i], 2e-6) << i;

    Block(256).run(p);  // the glide ends at 512 frames
    p.reset();
    Block settled = Block::sine(128, 3000, 0.2);
    const auto expectedEnd = reference(settled.left, to);
    settled.run(p);
    for (std::size_t i = 0; i < expectedEnd.size(); ++i) ASSERT_NEAR(settled.left[i], expectedEnd[i], 1e-6) << i;
}

TEST(EQProcessor, LevelChangesFadeOrJump) {
    EQProcessor p(48000);
    p.setLevel(0, true);
    Block ones(64, 0.5f);
    ones.run(p);
    EXPECT_EQ(ones.left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(p.nonSilentBlocks(), 1);

    p.setLevel(1, false);
    Block fade(512, 0.5f);
    fade.run(p);
    // Level glides linearly: frame k (1-based) of the fade is at k/1024.
    EXPECT_NEAR(fade.left[0], 0.5 * 1.0 / 1024, 1e-7);
    EXPECT_NEAR(fade.left[511], 0.5 * 0.5, 1e-7);
    Block rest(512, 0.5f);
    rest.run(p);
    EXPECT_NEAR(rest.left[511], 0.5, 1e-7);
    Block after(64, 0.5f);
    after.run(p);  // back to flat and level 1: untouched
    EXPECT_EQ(after.left, std::vector<float>(64, 0.5f));

    EQProcessor high(48000);
    high.setLevel(1.7, true);
    Block h(16, 0.25f);
    h.run(high);
    EXPECT_EQ(h.left, std::vector<float>(16, 0.25f));
    EQProcessor low(48000);
    low.setLevel(-0.2, true);
    Block l(16, 0.25f);
    l.run(low);
    EXPECT_EQ(l.left, std::vector<float>(16, 0.0f));
}

TEST(EQProcessor, BoostedPeaksAreSoftClippedOncePerBlock) {
    EQProcessor p(48000);
    auto bank = EQCoefficientBank::identity;
    bank.bandCount = 10;
    bank.preamp = 2;  // +6 dB
    p.update(bank);
    Block b(8, 0.25f);
    b.left[2] = 0.5f;    // → 1.0
    b.left[3] = 0.475f;  // → 0.95
    b.right[4] = 0.75f;  // → 1.5
    b.run(p);
    EXPECT_NEAR(b.left[2], 0.973775f, 1e-6);
    EXPECT_NEAR(b.left[3], 0.944682f, 1e-6);
    EXPECT_NEAR(b.right[4], 0.999997f, 1e-6);
    EXPECT_EQ(b.left[0], 0.5f);
    EXPECT_EQ(p.softClippedBlocks(), 1);
}

// A NaN or infinite sample reaches every later section's registers; those are started
// afresh at the end of the block, so the next finite block plays as if nothing happened.
TEST(EQProcessor, NonFiniteInputDoesNotPoisonLaterBlocks) {
    const auto bank = bankOf(EQPreset::loudness);
    for (float bad : {fnan, finf, -finf}) {
        EQProcessor p(48000);
        p.update(bank);
        Block poisoned = Block::sine(128, 200, 0.3);
        poisoned.left[60] = bad;
        poisoned.run(p);
        EXPECT_TRUE(std::isnan(poisoned.left[61]) || poisoned.left[61] == 0);  // NaN passes; infinities clip to 0
        EXPECT_TRUE(std::isfinite(poisoned.right[61]));                       // the other channel is unharmed

        Block next = Block::sine(256, 200, 0.3, 128);
        const auto leftIn = next.left;
        next.run(p);
        const auto expected = reference(leftIn, bank);  // fresh registers
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(next.left[i], expected[i], 1e-6) << bad << " @" << i;
        for (float v : next.right) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(EQProcessor, ResetClearsRegistersBeforeTheNextBlock) {
    const auto bank = bankOf(EQPreset::vocal);
    EQProcessor p(48000);
    p.update(bank);
    Block::sine(200, 300, 0.4).run(p);
    p.reset();
    Block b = Block::sine(100, 700, 0.4);
    const auto expected = reference(b.left, bank);
    b.run(p);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(b.left[i], expected[i], 1e-6);
}

}  // namespace
}  // namespace tolvin
