// The lock and unlock sounds on a private PulseAudio server, heard on its sink's monitor.
#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <fstream>
#include <numbers>
#include <thread>

#include "app/Lock/LockSounds.h"
#include "platform/foundation/Logger.h"
#include "support/RecordedSink.h"
#include "support/TempDir.h"

namespace lock_sounds_test {

using tolvin::LockSounds;

const std::filesystem::path bundled = std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources";

float peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(s[i]));
    return p;
}

// Index one past the last sample louder than `threshold`.
std::size_t audibleEnd(const std::vector<float>& s, float threshold = 0.01f) {
    for (std::size_t i = s.size(); i > 0; --i)
        if (std::abs(s[i - 1]) > threshold) return i;
    return 0;
}

// A steady 441 Hz tone as a 16-bit mono WAV at 44.1 kHz.
void writeTone(const std::filesystem::path& path, double seconds, double amplitude) {
    const auto n = static_cast<std::uint32_t>(seconds * 44100);
    std::ofstream out(path, std::ios::binary);
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char(v >> (8 * i)));
    };
    out.write("RIFF", 4);
    put(36 + n * 2, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(n * 2, 4);
    for (std::uint32_t i = 0; i < n; ++i)
        put(std::uint16_t(std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 441 * i / 44100.0)))), 2);
}

class LockSoundsOnServer : public testsupport::RecordedSink {
protected:
    void SetUp() override { startSink(); }
    platform::Sound::Options options() const {
        platform::Sound::Options o;
        o.server = server_->server();
        return o;
    }
};

// Each played twice in a row, the second time as soon as the first was heard out: heard both
// times, whole (the second as loud and as long as the first).
TEST_F(LockSoundsOnServer, BundledSoundsPlayAtTheirVolumesWholeEachTime) {
    if (IsSkipped() || HasFatalFailure()) return;
    LockSounds sounds(bundled, options());
    struct Case {
        const char* name;
        platform::Sound* sound;
        void (LockSounds::*play)();
        double volume;
    };
    const Case cases[] = {{"lock", sounds.lockSound(), &LockSounds::playLock, LockSounds::lockVolume},
                          {"unlock", sounds.unlockSound(), &LockSounds::playUnlock, LockSounds::unlockVolume}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.sound) << "built into " << bundled;
        EXPECT_DOUBLE_EQ(c.sound->volume(), c.volume);
        EXPECT_GT(c.sound->duration(), 0.05);
        EXPECT_LT(c.sound->duration(), 0.5);
        double energy[2] = {0, 0};
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            (sounds.*c.play)();
            ASSERT_TRUE(recorder_->waitForSound());
            auto heard = recorder_->read(c.sound->duration() + 0.1);
            ASSERT_TRUE(heard);
            // Written with a peak of 0.8, played at the sound's volume, then silent.
            EXPECT_NEAR(peak(*heard), 0.8 * c.volume, 0.05);
            EXPECT_LT(audibleEnd(*heard, 0.005f), heard->size() - std::size_t(0.05 * 44100));
            for (float v : *heard) energy[time] += double(v) * v;
        }
        EXPECT_NEAR(energy[1] / energy[0], 1.0, 0.1);
    }
}

TEST_F(LockSoundsOnServer, AnEventStreamAtTheServersVolumeThatRestartsWhenPlayedAgain) {
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::TempDir dir;
    writeTone(dir / LockSounds::lockFile, 1.0, 0.8);
    LockSounds sounds(dir.path(), options());
    sounds.playLock();
    ASSERT_TRUE(recorder_->waitForSound());
    auto first = recorder_->read(0.5);
    ASSERT_TRUE(first);
    EXPECT_NEAR(peak(*first), 0.8 * 0.45, 0.03);

    // Half way through, played again: a whole second of tone follows, not the half left. Nothing
    // slow may come between the two plays, or the first tone runs on meanwhile.
    sounds.playLock();
    auto rest = recorder_->read(1.5);
    ASSERT_TRUE(rest);
    EXPECT_GT(audibleEnd(*rest), std::size_t(0.85 * 44100));
    EXPECT_LT(audibleEnd(*rest), std::size_t(1.3 * 44100));

    // The stream stays (corked) once heard out, so the server still lists it.
    const auto inputs = server_->pactlOutput({"list", "sink-inputs"});
    EXPECT_NE(inputs.find("media.role = \"event\""), std::string::npos) << inputs;
    const auto volume = std::to_string(pa_sw_volume_from_linear(LockSounds::lockVolume));
    EXPECT_NE(inputs.find("mono: " + volume + " /"), std::string::npos) << volume << "\n" << inputs;
}

// The blocks of `pactl list sink-inputs` whose media.name is `name`.
std::vector<std::string> sinkInputsNamed(const std::string& listing, const std::string& name) {
    std::vector<std::string> found;
    const std::string head = "Sink Input #";
    for (auto at = listing.find(head); at != std::string::npos;) {
        const auto next = listing.find(head, at + head.size());
        const std::string block = listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find("media.name = \"" + name + "\"") != std::string::npos) found.push_back(block);
        at = next;
    }
    return found;
}

bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Each bundled sound as the desktop's mixer sees it: one stream of ours, named for the sound,
// in the event role at the sound's volume; played three times over, still that one stream, which
// goes quiet (corked) once heard out.
TEST_F(LockSoundsOnServer, EachSoundIsOneEventStreamOfOursAtItsVolume) {
    if (IsSkipped() || HasFatalFailure()) return;
    LockSounds sounds(bundled, options());
    struct Case {
        const char* name;
        void (LockSounds::*play)();
        double volume;
    };
    const Case cases[] = {{"Lock", &LockSounds::playLock, LockSounds::lockVolume},
                          {"Unlock", &LockSounds::playUnlock, LockSounds::unlockVolume}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (sounds.*c.play)();
        std::vector<std::string> inputs;
        ASSERT_TRUE(waitUntil([&] {
            inputs = sinkInputsNamed(server_->pactlOutput({"list", "sink-inputs"}), c.name);
            return !inputs.empty();
        })) << server_->pactlOutput({"list", "sink-inputs"});
        ASSERT_EQ(inputs.size(), 1u);
        const std::string& input = inputs.front();
        EXPECT_NE(input.find("media.role = \"event\""), std::string::npos) << input;
        EXPECT_NE(input.find("application.id = \"app.vantor.mac\""), std::string::npos) << input;
        const std::string volume = ": " + std::to_string(pa_sw_volume_from_linear(c.volume)) + " /";
        EXPECT_NE(input.find(volume), std::string::npos) << volume << "\n" << input;
        EXPECT_EQ(input.find("Mute: yes"), std::string::npos) << input;

        (sounds.*c.play)();
        (sounds.*c.play)();
        // Heard out, the one stream is corked and kept for the next time.
        ASSERT_TRUE(waitUntil([&] {
            inputs = sinkInputsNamed(server_->pactlOutput({"list", "sink-inputs"}), c.name);
            return inputs.size() == 1 && inputs.front().find("Corked: yes") != std::string::npos;
        })) << server_->pactlOutput({"list", "sink-inputs"});
    }
    // Both streams stay, one each.
    const auto listing = server_->pactlOutput({"list", "sink-inputs"});
    EXPECT_EQ(sinkInputsNamed(listing, "Lock").size(), 1u) << listing;
    EXPECT_EQ(sinkInputsNamed(listing, "Unlock").size(), 1u) << listing;
}

TEST(LockSoundsWithoutFiles, SilentAndSaidOnce) {
    testsupport::TempDir dir;
    platform::Sound::Options options;
    options.server = "unix:" + (dir / "none").string();
    const std::optional<std::filesystem::path> folders[] = {dir.path(), std::nullopt};
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder ? folder->string() : "no folder");
        platform::LogCapture log;
        LockSounds sounds(folder, options);
        EXPECT_FALSE(sounds.lockSound());
        EXPECT_FALSE(sounds.unlockSound());
        sounds.playLock();
        sounds.playUnlock();
        sounds.playLock();
        EXPECT_EQ(log.matching("could not be read").size(), 1u);
    }
}

TEST(LockSoundsWithoutServer, PlayingDoesNothingHarmful) {
    testsupport::TempDir dir;
    platform::Sound::Options options;
    options.server = "unix:" + (dir / "none").string();
    LockSounds sounds(bundled, options);
    ASSERT_TRUE(sounds.lockSound());
    sounds.playLock();
    sounds.playLock();
    sounds.playUnlock();
}

}  // namespace lock_sounds_test
