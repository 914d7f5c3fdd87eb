/*
 * Builds each timer sound from synthesised samples on first use and keeps it for later plays; a
 * failed build leaves the calls silent.
 */
#include "app/Tools/ToolSounds.h"

#include "core/Tools/ToneSynth.h"

namespace tolvin {

namespace {
std::shared_ptr<platform::Sound> makeSound(const std::vector<float>& samples, double volume, bool loops,
                                           platform::Sound::Options options, const char* name) {
    auto bytes = ToneSynth::wav(samples, ToneSynth::sampleRate);
    if (!bytes) return nullptr;
    options.name = name;
    auto sound = platform::Sound::fromWAV(*bytes, std::move(options));
    if (!sound) return nullptr;
    sound->setVolume(volume);
    sound->setLoops(loops);
    return sound;
}
}  // namespace

platform::Sound* SynthToolSounds::tick() {
    if (!tick_) tick_ = makeSound(ToneSynth::tick(), tickVolume, false, options_, "Timer tick");
    // The outer optional is filled by now even when the build failed, so this reads the inner
    // pointer, which may be null.
    return tick_->get();
}

platform::Sound* SynthToolSounds::alarm() {
    if (!alarm_) alarm_ = makeSound(ToneSynth::chime(), alarmVolume, true, options_, "Timer alarm");
    return alarm_->get();
}

void SynthToolSounds::playTick() {
    if (auto* s = tick()) {
        s->stop();
        s->play();
    }
}

void SynthToolSounds::startAlarm() {
    auto* s = alarm();
    // The rewind comes after this check, so a second ring leaves a sounding chime running instead
    // of jumping back to its start.
    if (!s || s->isPlaying()) return;
    s->setPosition(0);
    s->play();
}

void SynthToolSounds::stopAlarm() {
    if (auto* s = alarm()) s->stop();
}

}  // namespace tolvin
