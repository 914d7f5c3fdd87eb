/*
 * Checks the tick and chime sounds made in code and the WAV bytes that carry them. The synthesiser
 * returns float samples, and wav turns these into a header followed by 16-bit integers. Small
 * readers pick numbers out of the bytes by offset, so the tests compare the file layout itself and
 * not the result of another decoder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Tools/ToneSynth.h"

namespace tolvin::tone_synth_test {

// Puts the bytes together lowest first, as WAV stores them, whatever the byte order of the
// machine. Each byte is widened before its shift, since a shift by 24 could otherwise reach the
// sign bit of an int. The offset is not checked, so the caller has to know the size first.
std::uint32_t u32(const platform::Data& d, size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}
std::uint16_t u16(const platform::Data& d, size_t at) { return std::uint16_t(d[at] | d[at + 1] << 8); }
// Reads the same two bytes as a signed value, so 0x8001 becomes -32767.
std::int16_t s16(const platform::Data& d, size_t at) { return static_cast<std::int16_t>(u16(d, at)); }
std::string text(const platform::Data& d, size_t at) { return std::string(d.begin() + at, d.begin() + at + 4); }

// The header takes 44 bytes and each mono sample 2. For 1102 samples the data is 2204 bytes, the
// size in the RIFF field 36 + 2204 = 2240 and the whole file 2248.
TEST(ToneSynthWav, HeaderFields) {
    struct Row {
        size_t samples;
        std::int64_t rate;
    };
    for (const Row r : {Row{0, 44100}, Row{1102, 44100}, Row{3, 8000}, Row{1, 0}, Row{1, 2147483647}}) {
        SCOPED_TRACE(::testing::Message() << r.samples << " @ " << r.rate);
        auto bytes = ToneSynth::wav(std::vector<float>(r.samples, 0.f), r.rate);
        ASSERT_TRUE(bytes);
        // Has to stop the test on a wrong size, because the reads below index without a bounds
        // check.
        ASSERT_EQ(bytes->size(), 44 + 2 * r.samples);
        EXPECT_EQ(text(*bytes, 0), "RIFF");
        EXPECT_EQ(u32(*bytes, 4), 36 + 2 * r.samples);
        EXPECT_EQ(text(*bytes, 8), "WAVE");
        EXPECT_EQ(text(*bytes, 12), "fmt ");
        EXPECT_EQ(u32(*bytes, 16), 16u);
        EXPECT_EQ(u16(*bytes, 20), 1);
        EXPECT_EQ(u16(*bytes, 22), 1);
        EXPECT_EQ(u32(*bytes, 24), std::uint32_t(r.rate));
        EXPECT_EQ(u32(*bytes, 28), std::uint32_t(std::uint64_t(r.rate) * 2));
        EXPECT_EQ(u16(*bytes, 32), 2);
        EXPECT_EQ(u16(*bytes, 34), 16);
        EXPECT_EQ(text(*bytes, 36), "data");
        EXPECT_EQ(u32(*bytes, 40), 2 * r.samples);
    }
    EXPECT_FALSE(ToneSynth::wav({0.f}, -1));
    // The header stores twice the rate in 32 bits. 2147483647 doubled still fits, but 2147483648
    // doubled is 2^32, so this rate is refused.
    EXPECT_FALSE(ToneSynth::wav({0.f}, 2147483648LL));
}

TEST(ToneSynthWav, SampleConversion) {
    // Samples are held to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and
    // so 16383, and -0.5 gives -16383. NaN becomes silence.
    const std::vector<float> in{1.5f, -1.5f, 0.5f, -1.f, 1.f, 0.f, -0.5f, std::nanf(""), INFINITY, -INFINITY};
    const std::int16_t want[] = {32767, -32767, 16383, -32767, 32767, 0, -16383, 0, 32767, -32767};
    auto bytes = ToneSynth::wav(in, 44100);
    ASSERT_TRUE(bytes);
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16(*bytes, 44 + 2 * i), want[i]);
    }
}

TEST(ToneSynth, TickAndChimeSamples) {
    const auto tick = ToneSynth::tick();
    const auto chime = ToneSynth::chime();
    // At 44100 samples a second this is about 25 ms for the tick and 1.6 s for the chime. The
    // sizes must hold before fixed indexes are read below.
    ASSERT_EQ(tick.size(), 1102u);
    ASSERT_EQ(chime.size(), 70560u);
    EXPECT_EQ(ToneSynth::wav(tick, 44100)->size(), 44u + 2204u);
    // Reference values computed apart from this code, in double precision.
    struct Row {
        const std::vector<float>* samples;
        size_t index;
        double want;
    };
    // The later strikes begin at samples 9702 and 19404, which are 0.22 s and 0.44 s.
    const Row rows[] = {
        {&tick, 0, 0},
        {&tick, 1, 0.22783433837837427},
        {&tick, 10, 0.17411282596864755},
        {&tick, 100, 0.15762679964975934},
        {&tick, 1101, -0.00030789267508401743},
        {&chime, 0, 0},
        {&chime, 1, 0.0005904170380310543},
        {&chime, 100, 0.03868210199512472},
        // The second and third strikes begin here: each rises over 4 ms, so the chime does not
        // jump as it would if a strike began at full strength.
        {&chime, 9702, 0.025862062461737112},
        {&chime, 9703, 0.032620729555002136},
        {&chime, 19404, 0.09081320840144459},
        {&chime, 19405, 0.09327898782912188},
        {&chime, 70559, 0.0005380116191034034},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << (r.samples == &tick ? "tick " : "chime ") << r.index);
        EXPECT_NEAR((*r.samples)[r.index], r.want, 1e-6);
    }
    // The strikes overlap and add up; a sum beyond 1 would be cut flat by wav and heard as
    // distortion.
    for (float x : chime) ASSERT_LE(std::abs(x), 1.f);
}

}  // namespace tolvin::tone_synth_test
