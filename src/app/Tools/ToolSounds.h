#pragma once
// The timer's sounds: a tick for each wheel change and the looping alarm chime, both made in
// memory from the tone synthesiser. The service holds them through ToolSoundOutput so tests can
// listen in.
#include <memory>
#include <optional>

#include "platform/audio/Sound.h"

namespace tolvin {

class ToolSoundOutput {
public:
    virtual ~ToolSoundOutput() = default;
    // Restarts the tick, so quick turns do not overlap.
    virtual void playTick() = 0;
    // From the start unless it already sounds.
    virtual void startAlarm() = 0;
    virtual void stopAlarm() = 0;
};

class SynthToolSounds final : public ToolSoundOutput {
public:
    static constexpr double tickVolume = 0.35;
    static constexpr double alarmVolume = 0.8;

    SynthToolSounds() = default;
    // Sounds on another server (tests).
    explicit SynthToolSounds(platform::Sound::Options options) : options_(std::move(options)) {}

    void playTick() override;
    void startAlarm() override;
    void stopAlarm() override;

private:
    platform::Sound* tick();
    platform::Sound* alarm();

    platform::Sound::Options options_;
    // Made on first use; a sound that could not be made is not tried again.
    std::optional<std::shared_ptr<platform::Sound>> tick_, alarm_;
};

}  // namespace tolvin
