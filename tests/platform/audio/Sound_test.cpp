// Sounds from WAV bytes, played on a private PulseAudio daemon and heard on its sink's monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio/Sound.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/RecordedSink.h"
#include "support/SinkRecorder.h"
#include "support/TempDir.h"

namespace sound_test {

using platform::Data;

// Appends the low `bytes` bytes of v, lowest first, the order WAV fields use: put(d, 16, 4) adds
// 10 00 00 00. The count must be at most 4, since a shift of 32 bits or more is undefined here.
void put(Data& d, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d.push_back(std::uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so t must hold at least four. Chunk ids fit
// this, "fmt " with its trailing space.
void text(Data& d, const char* t) { d.insert(d.end(), t, t + 4); }

// A WAV container around `payload`, with extra chunks where asked.
Data wavWith(int format, int channels, std::uint32_t rate, int bits, const Data& payload, bool listChunk = false,
             std::optional<std::uint32_t> dataSize = std::nullopt) {
    // Without the LIST chunk the layout is fixed: 12 bytes of RIFF header, 24 of fmt chunk and 8
    // of data header. The fmt length therefore sits at byte 16 and the payload starts at byte 44,
    // and the tests that patch or cut a file count on both.
    Data d;
    text(d, "RIFF");
    // The RIFF length stays 0 in each file built here, so the rows that must decode also show that
    // the decoder does not go by it.
    put(d, 0, 4);
    text(d, "WAVE");
    if (listChunk) {  // odd length: padded to an even size
        text(d, "LIST");
        // The length says 3 although four bytes follow. A reader that skips only three lands on
        // the pad byte and misses the fmt chunk behind it.
        put(d, 3, 4);
        d.insert(d.end(), {'a', 'b', 'c', 0});
    }
    text(d, "fmt ");
    put(d, 16, 4);
    put(d, std::uint32_t(format), 2);
    put(d, std::uint32_t(channels), 2);
    put(d, rate, 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 8000 Hz gives 32000 and 4.
    put(d, rate * std::uint32_t(channels * bits / 8), 4);
    put(d, std::uint32_t(channels * bits / 8), 2);
    put(d, std::uint32_t(bits), 2);
    text(d, "data");
    // A given dataSize lets the header claim more than the payload holds; otherwise the true size
    // is written.
    put(d, dataSize.value_or(std::uint32_t(payload.size())), 4);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// 16-bit mono at 44100 Hz.
Data tone(double seconds, double frequency, double amplitude) {
    Data payload;
    // The count is cut to whole samples: 0.25 s gives 11025, and 0.025 s gives 1102 rather than
    // 1102.5.
    const int n = static_cast<int>(seconds * 44100);
    for (int i = 0; i < n; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / 44100.0);
        // The amplitude must stay within 1 for the rounded value to fit 16 bits. Going through the
        // unsigned type keeps the bits of a negative sample, so -1 is written as FF FF.
        put(payload, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))), 2);
    }
    return wavWith(1, 1, 44100, 16, payload);
}

// Largest absolute sample in [from, to), with `to` cut to the length. An empty range gives 0, so a
// check for silence needs a recording that reaches past `from`.
float peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

TEST(WavDecoding, FormatsAndBadInput) {
    struct Row {
        const char* what;
        Data bytes;
        std::optional<std::vector<float>> samples;  // absent: not a sound
        int channels = 1;
    };
    const float f = 0.25f;
    std::uint32_t fbits;
    // put takes an integer, so the float's bits are copied into one. 0.25 is exact in binary,
    // which lets the samples be compared with plain equality.
    std::memcpy(&fbits, &f, 4);
    Data floatPayload;
    put(floatPayload, fbits, 4);
    // Integer samples are scaled by their negative limit: 00 40 is 16384 / 32768 = 0.5, and 00 80
    // is -32768, thus -1. The 8-bit kind is unsigned around 128, so 192 gives 64 / 128 = 0.5. In
    // the row whose size runs past the end, three bytes are present and only the one whole sample
    // counts.
    const Row rows[] = {
        {"16-bit", wavWith(1, 1, 8000, 16, {0x00, 0x40, 0x00, 0x80}), std::vector<float>{0.5f, -1.f}},
        {"8-bit", wavWith(1, 1, 8000, 8, {128, 192}), std::vector<float>{0.f, 0.5f}},
        {"24-bit", wavWith(1, 1, 8000, 24, {0, 0, 0xC0}), std::vector<float>{-0.5f}},
        {"32-bit", wavWith(1, 1, 8000, 32, {0, 0, 0, 0x40}), std::vector<float>{0.5f}},
        {"float", wavWith(3, 1, 8000, 32, floatPayload), std::vector<float>{0.25f}},
        {"stereo", wavWith(1, 2, 8000, 16, {0, 0x40, 0, 0xC0}), std::vector<float>{0.5f, -0.5f}, 2},
        {"chunk before fmt", wavWith(1, 1, 8000, 16, {0, 0x40}, true), std::vector<float>{0.5f}},
        {"data size past the end", wavWith(1, 1, 8000, 16, {0, 0x40, 0}, false, 4000), std::vector<float>{0.5f}},
        {"12-bit", wavWith(1, 1, 8000, 12, {0, 0}), std::nullopt},
        {"compressed", wavWith(2, 1, 8000, 16, {0, 0}), std::nullopt},
        {"no channels", wavWith(1, 0, 8000, 16, {0, 0}), std::nullopt},
        {"nine channels", wavWith(1, 9, 8000, 16, Data(18)), std::nullopt},
        {"rate 0", wavWith(1, 1, 0, 16, {0, 0}), std::nullopt},
        {"not RIFF", Data{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        {"header only", Data{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        {"empty", Data{}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto decoded = platform::decodeWAV(r.bytes);
        // Presence must agree before anything is read: past this check and the next line,
        // r.samples is known to hold a value.
        ASSERT_EQ(decoded.has_value(), r.samples.has_value());
        if (!decoded) continue;
        EXPECT_EQ(decoded->channels, r.channels);
        EXPECT_EQ(decoded->samples, *r.samples);
    }
    // A chunk whose length runs past the end, and every truncation of a good file.
    Data truncatedChunk = wavWith(1, 1, 8000, 16, {0, 0});
    truncatedChunk[16] = 0xff;  // the fmt chunk claims 255 bytes
    // With both low bytes set the claimed length is 0xffff, far more than the 46 bytes of the
    // file.
    truncatedChunk[17] = 0xff;
    EXPECT_FALSE(platform::decodeWAV(truncatedChunk));
    const Data good = tone(0.01, 440, 0.5);
    // Stops short of 44, where the header is complete. From there on a data size past the end is
    // accepted, as the row above shows.
    for (std::size_t n = 0; n < 44; ++n) EXPECT_FALSE(platform::decodeWAV(Data(good.begin(), good.begin() + long(n)))) << n;
    EXPECT_FALSE(platform::Sound::fromWAV(wavWith(1, 1, 8000, 16, {})));  // no samples: nothing to play
}

// Gives each test a recorded sink of its own. make() reads server_, so it belongs after SetUp, and
// it hands over that server's address so that the sound goes to the sink being recorded.
class SoundOnServer : public testsupport::RecordedSink {
protected:
    void SetUp() override { startSink(); }
    std::shared_ptr<platform::Sound> make(const Data& wav) {
        platform::Sound::Options options;
        options.server = server_->server();
        options.name = "test tone";
        return platform::Sound::fromWAV(wav, options);
    }
};

TEST_F(SoundOnServer, LoopsAtItsVolumeAsAnEventUntilStopped) {
    // 441 Hz at 44100 Hz is exactly 100 samples a period, so sample 25 falls on the crest and the
    // peak equals the amplitude: 0.9 at volume 0.5 is the 0.45 expected below.
    auto sound = make(tone(0.25, 441, 0.9));
    ASSERT_TRUE(sound);
    EXPECT_NEAR(sound->duration(), 0.25, 1e-4);
    sound->setVolume(0.5);
    sound->setLoops(true);
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    ASSERT_TRUE(recorder_->waitForSound());
    auto heard = recorder_->read(1.0);
    ASSERT_TRUE(heard);
    // Four times the sound's length with no gap: it loops, at half its amplitude.
    for (int quarter = 0; quarter < 4; ++quarter) {
        SCOPED_TRACE(quarter);
        EXPECT_NEAR(peak(*heard, quarter * 11025, (quarter + 1) * 11025), 0.45, 0.03);
    }
    const auto inputs = server_->pactlOutput({"list", "sink-inputs"});
    EXPECT_NE(inputs.find("media.role = \"event\""), std::string::npos) << inputs;
    EXPECT_NE(inputs.find("media.name = \"test tone\""), std::string::npos) << inputs;

    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    auto after = recorder_->read(1.0);
    ASSERT_TRUE(after);
    // The first half second, 22050 samples, is left out because sound already under way at the
    // stop may still arrive.
    EXPECT_LT(peak(*after, 22050), 0.001);  // silent well before a second has passed
}

TEST_F(SoundOnServer, PlaysOnceWithoutLoopingAndAgainFromTheStart) {
    auto sound = make(tone(0.2, 441, 0.6));
    ASSERT_TRUE(sound);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // In the first round this stops a sound that never played, which must do no harm; in the
        // second it follows one that ran to its end.
        sound->stop();
        sound->play();
        ASSERT_TRUE(recorder_->waitForSound());
        auto heard = recorder_->read(0.8);
        ASSERT_TRUE(heard);
        // The sound is 8820 samples long, so 8000 stays inside it, and 13000 below leaves about
        // 4000 samples of leeway after its end.
        EXPECT_NEAR(peak(*heard, 0, 8000), 0.6, 0.03);
        EXPECT_LT(peak(*heard, 13000), 0.001);  // one 0.2 s sound, then silence
    }
}

TEST_F(SoundOnServer, RewindPlaysFromTheGivenPlace) {
    // Loud first half, quiet second half: starting at the middle is only the quiet part.
    Data payload;
    // 8820 samples are 0.2 s, and the level drops at sample 4410, which is 0.1 s.
    for (int i = 0; i < 8820; ++i) {
        const double a = i < 4410 ? 0.8 : 0.2;
        put(payload, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(a * 32767 * std::sin(2 * std::numbers::pi * 441 * i / 44100.0)))), 2);
    }
    auto sound = make(wavWith(1, 1, 44100, 16, payload));
    ASSERT_TRUE(sound);
    // Set before play(), which must start there and not at 0. If much of the loud half were
    // played, the peak would be near 0.8 and not 0.2.
    sound->setPosition(0.1);
    EXPECT_NEAR(sound->position(), 0.1, 1e-4);
    sound->play();
    ASSERT_TRUE(recorder_->waitForSound());
    auto heard = recorder_->read(0.5);
    ASSERT_TRUE(heard);
    EXPECT_NEAR(peak(*heard), 0.2, 0.02);
}

// Short sounds played over and over on one sound object, as a timer wheel's tick is: every play
// is heard, whole, however soon after the last.
TEST_F(SoundOnServer, EveryPlayOfAShortSoundIsHeardWhole) {
    struct Row {
        double length;  // seconds
        double every;   // seconds between plays
        int plays;
    };
    // Each row leaves silence between plays, 75 ms and 100 ms, so that the bursts can be told
    // apart.
    for (const Row row : {Row{0.025, 0.1, 8}, Row{0.1, 0.2, 3}}) {
        SCOPED_TRACE(row.length);
        auto sound = make(tone(row.length, 441, 0.6));
        ASSERT_TRUE(sound);
        std::vector<float> heard;
        for (int play = 0; play < row.plays; ++play) {
            sound->stop();
            sound->play();
            // Only the first play waits for sound. Later ones follow the read of row.every
            // seconds, and the parts are joined into one recording.
            if (play == 0) ASSERT_TRUE(recorder_->waitForSound());
            auto part = recorder_->read(row.every);
            ASSERT_TRUE(part);
            heard.insert(heard.end(), part->begin(), part->end());
        }
        // Catches the end of the last play, which may come after its own read is over.
        auto tail = recorder_->read(0.3);
        ASSERT_TRUE(tail);
        heard.insert(heard.end(), tail->begin(), tail->end());
        const auto found = testsupport::soundBursts(heard);
        // Fewer bursts would mean a play lost or run into the next, more would mean one broken up.
        ASSERT_EQ(found.size(), std::size_t(row.plays));
        for (const auto& burst : found) {
            SCOPED_TRACE(burst.start);
            EXPECT_NEAR(double(burst.length) / 44100, row.length, 0.004);
        }
    }
}

// The address names a socket in a new, empty folder. fromWAV must still give a sound, and the
// calls must return and keep the volume that was set.
TEST(SoundWithoutServer, OperationsDoNothing) {
    testsupport::TempDir dir;
    platform::Sound::Options options;
    options.server = "unix:" + (dir / "none").string();
    auto sound = platform::Sound::fromWAV(tone(0.1, 441, 0.5), options);
    ASSERT_TRUE(sound);
    sound->setVolume(0.3);
    sound->setLoops(true);
    sound->play();
    sound->setPosition(0.05);
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_DOUBLE_EQ(sound->volume(), 0.3);
}

}  // namespace sound_test
