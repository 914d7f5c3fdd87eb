/*
 * Runs blocks of samples through EQRouteIO::render and feeds time stamps to EQLatencyProbe. For
 * render, a table describes recording buffers, a layout and output buffers; the test builds them,
 * renders once per row and works out the wanted value of every output sample from its buffer,
 * channel and frame. A separate test renders at level 0, and the last one checks which time pair
 * the probe keeps and that taking the result empties it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Audio/EQRouteIO.h"

namespace tolvin::eq_route_io_test {

// A signal that tells left from right and frame from frame, well below the soft clip.
float leftAt(int k) { return 0.001f * float(k % 97 + 1); }
// Right is negative and left positive, so swapped sides show at once. The left pattern repeats
// after 97 frames and the right after 89, so a shifted frame shows too. Left stays within 0.001 to
// 0.097 and right within -0.002 to -0.178.
float rightAt(int k) { return -0.002f * float(k % 89 + 1); }

// Channels from the third on hold 0.3, a value that neither leftAt nor rightAt reaches, so a
// sample taken from the wrong channel fails the comparison.
std::vector<float> interleaved(int frames, int channels) {
    std::vector<float> v(std::size_t(frames) * channels);
    for (int k = 0; k < frames; ++k) {
        v[std::size_t(k) * channels] = leftAt(k);
        if (channels > 1) v[std::size_t(k) * channels + 1] = rightAt(k);
        for (int c = 2; c < channels; ++c) v[std::size_t(k) * channels + c] = 0.3f;
    }
    return v;
}
std::vector<float> plane(int frames, float (*at)(int)) {
    std::vector<float> v(frames);
    for (int k = 0; k < frames; ++k) v[k] = at(k);
    return v;
}

// What an output channel should carry. leftBoth is compared just like left; it marks the
// right-hand channel of a row whose recording has one channel. mid is the mean of the two sides.
enum class Src { silent, left, right, mid, leftBoth };

// The size is given apart from the channel count, so a row can describe a buffer that ends inside
// a frame or holds less than one.
struct Out {
    std::uint32_t channels;
    std::uint32_t byteSize;
};

struct Case {
    std::string name;
    std::vector<std::vector<float>> input;  // each buffer's samples
    std::vector<std::uint32_t> inputChannels;
    // Where this is false the buffer keeps its size but gets a null pointer, so only the pointer
    // tells that there is no data.
    std::vector<bool> inputHasData;
    // The braces hold the channel count, whether the recording is planar, and the left and right
    // output channels counted from 0, so 2 and 3 mean the third and fourth channel.
    EQRouteLayout layout;
    std::vector<Out> output;
    // Indexed by channel across all output buffers: with two stereo buffers, entry 2 is the first
    // channel of the second buffer. A channel past the end of the list should be silent.
    std::vector<Src> expected;  // per overall output channel
    int frames;                 // frames the block processes (and writes, where a buffer holds them)
};

// A float sample takes 4 bytes, so 256 stereo frames are 2048 bytes.
std::uint32_t bytes(int frames, int channels) { return std::uint32_t(frames) * channels * 4; }

// The six-channel fallback row also tests a cut-off frame: 6144 - 4 = 6140 bytes hold 255 whole
// frames of 24 bytes, and the five samples left over must be silent. In the planar stereo row the
// first buffer holds the right signal, so reading it as left would fail, and the shorter last
// buffer limits the block to 250 frames.
TEST(EQRouteRender, PutsTheProcessedPairWhereTheLayoutSaysForEveryShapeOfBlock) {
    const int F = 256;
    const std::vector<Case> cases{
        {"stereo interleaved to a stereo output", {interleaved(F, 2)}, {2}, {true}, {}, {{2, bytes(F, 2)}},
         {Src::left, Src::right}, F},
        {"the recording's last buffer is the one read", {interleaved(F, 2), interleaved(F, 2)}, {1, 2}, {false, true},
         {}, {{2, bytes(F, 2)}}, {Src::left, Src::right}, F},
        {"an interleaved one-channel recording feeds both sides", {plane(F, leftAt)}, {1}, {true}, {1, false, 0, 1},
         {{2, bytes(F, 2)}}, {Src::left, Src::leftBoth}, F},
        {"a mono planar recording feeds both sides", {plane(F, leftAt)}, {1}, {true}, {1, true, 0, 1},
         {{2, bytes(F, 2)}}, {Src::left, Src::leftBoth}, F},
        {"planar stereo takes the last two buffers, the shorter length",
         {plane(F, rightAt), plane(F, leftAt), plane(F - 6, rightAt)}, {1, 1, 1}, {true, true, true},
         {2, true, 0, 1}, {{2, bytes(F, 2)}}, {Src::left, Src::right}, F - 6},
        {"a one-channel output gets the mean", {interleaved(F, 2)}, {2}, {true}, {}, {{1, bytes(F, 1)}}, {Src::mid}, F},
        {"pair 3 and 4 of a four-channel output", {interleaved(F, 2)}, {2}, {true}, {2, false, 2, 3},
         {{4, bytes(F, 4)}}, {Src::silent, Src::silent, Src::left, Src::right}, F},
        {"the pair counted across two output buffers", {interleaved(F, 2)}, {2}, {true}, {2, false, 2, 3},
         {{2, bytes(F, 2)}, {2, bytes(F, 2)}}, {Src::silent, Src::silent, Src::left, Src::right}, F},
        {"a pair naming a missing channel falls back to the first two", {interleaved(F, 2)}, {2}, {true},
         {2, false, 2, 3}, {{2, bytes(F, 2)}}, {Src::left, Src::right}, F},
        {"a pair with one missing channel falls back too", {interleaved(F, 2)}, {2}, {true}, {2, false, 1, 6},
         {{6, bytes(F, 6) - 4}, {0, 0}}, {Src::left, Src::right, Src::silent, Src::silent, Src::silent, Src::silent}, F},
        {"a six-channel recording gives its first two", {interleaved(F, 6)}, {6}, {true}, {6, false, 0, 1},
         {{2, bytes(F, 2)}}, {Src::left, Src::right}, F},
        {"an output buffer shorter than a frame is skipped but counted", {interleaved(F, 2)}, {2}, {true},
         {2, false, 2, 3}, {{2, 4}, {2, bytes(F, 2)}}, {Src::silent, Src::silent, Src::left, Src::right}, F},
        {"a shorter output buffer takes what fits", {interleaved(F, 2)}, {2}, {true}, {}, {{2, bytes(100, 2)}},
         {Src::left, Src::right}, F},
        {"more than the scratch holds: only the first 16,384 frames", {interleaved(20000, 2)}, {2}, {true}, {},
         {{2, bytes(20000, 2)}}, {Src::left, Src::right}, 16384},
        {"a recording buffer without data leaves silence", {interleaved(F, 2)}, {2}, {false}, {}, {{2, bytes(F, 2)}},
         {Src::silent, Src::silent}, 0},
        {"a planar buffer without data leaves silence", {plane(F, leftAt), plane(F, rightAt)}, {1, 1}, {true, false},
         {2, true, 0, 1}, {{2, bytes(F, 2)}}, {Src::silent, Src::silent}, 0},
        {"no recording buffers", {}, {}, {}, {}, {{2, bytes(F, 2)}}, {Src::silent, Src::silent}, 0},
        {"an output without channels", {interleaved(F, 2)}, {2}, {true}, {}, {{0, bytes(F, 2)}}, {}, 0},
        {"a negative channel in the pair falls back", {interleaved(F, 2)}, {2}, {true}, {2, false, -1, 1},
         {{2, bytes(F, 2)}}, {Src::left, Src::right}, F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new processor for each row keeps filter registers and level from carrying over. With
        // no bank or level set it should leave the samples as they are, so the wanted values are
        // those of the input.
        EQProcessor processor(48000);
        EQRouteScratch scratch;
        std::vector<EQAudioBuffer> in;
        for (std::size_t i = 0; i < c.input.size(); ++i)
            in.push_back({c.inputChannels[i], std::uint32_t(c.input[i].size() * 4),
                          c.inputHasData[i] ? const_cast<float*>(c.input[i].data()) : nullptr});
        // Silence is expected as 0, so a sample that render leaves unwritten still reads 7 and
        // fails.
        std::vector<std::vector<float>> storage;
        for (const auto& o : c.output) storage.emplace_back(o.byteSize / 4, 7.0f);  // stale samples
        std::vector<EQAudioBuffer> out;
        for (std::size_t i = 0; i < c.output.size(); ++i)
            out.push_back({c.output[i].channels, c.output[i].byteSize, storage[i].data()});

        EXPECT_EQ(EQRouteIO::render(in, out, c.layout, scratch, processor), c.frames);

        // Counts the channels of the output buffers already checked, which turns a channel of this
        // buffer into an index into the expected list.
        std::size_t base = 0;
        for (std::size_t b = 0; b < out.size(); ++b) {
            const auto channels = out[b].channels;
            const auto& samples = storage[b];
            // A buffer needs at least one channel and room for one whole frame. Two channels in 4
            // bytes fail this, since a stereo frame takes 8, and the single sample there must be
            // silent.
            const bool usable = channels > 0 && out[b].byteSize >= 4 * channels;
            const int held = usable ? int(out[b].byteSize / (4 * channels)) : 0;
            for (std::size_t k = 0; k < samples.size(); ++k) {
                const std::size_t ch = usable ? k % channels : 0;
                const int frame = usable ? int(k / channels) : 0;
                Src src = base + ch < c.expected.size() ? c.expected[base + ch] : Src::silent;
                // Frames past what was processed, or past the last whole frame the buffer holds,
                // must be silent. With 20,000 frames of output and 16,384 processed, frame 16,384
                // is the first silent one.
                if (!usable || frame >= std::min(held, c.frames)) src = Src::silent;
                float want = 0;
                switch (src) {
                case Src::silent: want = 0; break;
                case Src::left:
                case Src::leftBoth: want = leftAt(frame); break;
                case Src::right: want = rightAt(frame); break;
                case Src::mid: want = (leftAt(frame) + rightAt(frame)) * 0.5f; break;
                }
                ASSERT_NEAR(samples[k], want, 1e-6) << "buffer " << b << " sample " << k;
            }
            // Added for unusable buffers too. After the 4-byte stereo buffer the base is 2, which
            // is why the pair 2 and 3 lands in the next buffer.
            base += channels;
        }
    }
}

TEST(EQRouteRender, RunsTheProcessorAtItsLevel) {
    // Probing: the processor hears the block but plays it at level 0.
    EQProcessor processor(48000);
    // The second argument makes the level jump instead of gliding, so even the first frame must
    // come out as 0.
    processor.setLevel(0, true);
    EQRouteScratch scratch;
    auto input = interleaved(512, 2);
    // Starts at 1 so that the zeros found later must have been written by render.
    std::vector<float> output(1024, 1.0f);
    EQAudioBuffer in{2, std::uint32_t(input.size() * 4), input.data()};
    EQAudioBuffer out{2, std::uint32_t(output.size() * 4), output.data()};
    EXPECT_EQ(EQRouteIO::render({&in, 1}, {&out, 1}, {}, scratch, processor), 512);
    for (float v : output) ASSERT_EQ(v, 0.0f);
    // The block counts as non-silent although its output is all zeros, so the count follows what
    // came in and not what was played.
    EXPECT_EQ(processor.nonSilentBlocks(), 1);
    EXPECT_EQ(processor.processedBlocks(), 1);
}

// Times are in nanoseconds and the result in milliseconds: 21,000,000 - 1,000,000 gives 20.0. A
// pair counts only if both times are present and the output is later than the input. A pair that
// doesn't count leaves the earlier result in place, so 3.0 survives the bad second step.
TEST(EQLatencyProbe, KeepsTheNewestValidSampleAndHandsItOutOnce) {
    struct Step {
        std::optional<std::uint64_t> input, output;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<double> first;
    };
    const std::vector<Case> cases{
        {"one sample", {{1'000'000, 21'000'000}}, 20.0},
        {"the later of two samples", {{0, 5'000'000}, {1'000'000, 13'000'000}}, 12.0},
        {"an input without a time", {{std::nullopt, 5'000'000}}, std::nullopt},
        {"an output without a time", {{5'000'000, std::nullopt}}, std::nullopt},
        {"an output before the input", {{9'000'000, 5'000'000}}, std::nullopt},
        {"an invalid sample keeps the earlier one", {{0, 3'000'000}, {9'000'000, 5'000'000}}, 3.0},
        {"the same time is no sample", {{7, 7}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EQLatencyProbe probe;
        for (const auto& s : c.steps) probe.sample(s.input, s.output);
        EXPECT_EQ(probe.takeMS(), c.first);
        // The first call hands the sample over, so a second call without a new sample must find
        // nothing.
        EXPECT_EQ(probe.takeMS(), std::nullopt);
    }
}

}  // namespace tolvin::eq_route_io_test
