/*
 * Each sound is loaded on its first request and kept in a slot; playing asks for the sound through
 * the slot and then rewinds it. A failed load fills the slot too, so the disk is tried once per
 * sound and later plays do nothing.
 */
#include "app/Lock/LockSounds.h"

#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {
platform::Logger& lockSoundsLog() {
    static platform::Logger logger("lock-sounds");
    return logger;
}
}  // namespace

LockSounds::LockSounds() : LockSounds(platform::paths::bundleResources(), platform::Sound::Options()) {}

LockSounds::LockSounds(std::optional<std::filesystem::path> resources, platform::Sound::Options options)
    : resources_(std::move(resources)), options_(std::move(options)) {}

LockSounds& LockSounds::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    static LockSounds sounds;
    return sounds;
}

// The slot has three states: empty means not tried yet, a null pointer means tried and failed, and
// anything else is the loaded sound. The returned pointer is borrowed from the slot.
platform::Sound* LockSounds::load(std::optional<std::shared_ptr<platform::Sound>>& slot, const char* file,
                                  double volume, const char* name) {
    if (slot) return slot->get();
    std::shared_ptr<platform::Sound> sound;
    if (resources_) {
        auto options = options_;
        options.name = name;
        sound = platform::Sound::fromFile((*resources_ / file).string(), std::move(options));
    }
    if (sound) {
        // The volume is set only at load, so restarts keep it.
        sound->setVolume(volume);
    } else {
        // Once: each later play stays silent without a word.
        if (!saidMissing_) lockSoundsLog().error("the sound ", file, " could not be read; lock sounds stay silent");
        // Both sounds share this flag: if both files are missing, only the first is logged.
        saidMissing_ = true;
    }
    slot = sound;
    return sound.get();
}

platform::Sound* LockSounds::lockSound() { return load(lockSound_, lockFile, lockVolume, "Lock"); }
platform::Sound* LockSounds::unlockSound() { return load(unlockSound_, unlockFile, unlockVolume, "Unlock"); }

void LockSounds::restart(platform::Sound* sound) {
    if (!sound) return;
    sound->stop();
    sound->play();
}

void LockSounds::playLock() { restart(lockSound()); }
void LockSounds::playUnlock() { restart(unlockSound()); }

}  // namespace tolvin
