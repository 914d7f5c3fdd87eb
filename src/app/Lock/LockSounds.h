#pragma once
// The lock and unlock sounds: our own short tones from the bundle's Resources (lock.wav,
// unlock.wav, synthesized by the build), played as "event" streams on the sound server at the
// volumes below. Playing a sound again stops it and starts it from the beginning. A missing file
// or sound server gives silence; a missing file is logged once. Main thread only.
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/audio/Sound.h"

namespace tolvin {

class LockSounds {
public:
    static constexpr double lockVolume = 0.45;
    static constexpr double unlockVolume = 0.3;
    static constexpr const char* lockFile = "lock.wav";
    static constexpr const char* unlockFile = "unlock.wav";

    // The main bundle's Resources on the environment's sound server.
    LockSounds();
    // Sounds from another folder or server (tests); an absent folder has no sounds.
    LockSounds(std::optional<std::filesystem::path> resources, platform::Sound::Options options);
    virtual ~LockSounds() = default;

    // The instance the settings window's previews share; the lock controller owns its own.
    static LockSounds& shared();

    // Virtual so a test can hear which sound its controller asked for.
    virtual void playLock();
    virtual void playUnlock();

    // Made on first use; null when the file cannot be read.
    platform::Sound* lockSound();
    platform::Sound* unlockSound();

private:
    platform::Sound* load(std::optional<std::shared_ptr<platform::Sound>>& slot, const char* file, double volume,
                          const char* name);
    static void restart(platform::Sound* sound);

    std::optional<std::filesystem::path> resources_;
    platform::Sound::Options options_;
    std::optional<std::shared_ptr<platform::Sound>> lockSound_;
    std::optional<std::shared_ptr<platform::Sound>> unlockSound_;
    bool saidMissing_ = false;
};

}  // namespace tolvin
