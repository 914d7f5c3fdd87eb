#pragma once
// The timer's two sounds, made at run time: a short tick for each wheel change and a
// three-strike chime for the alarm, as mono samples and as WAV bytes held in memory.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"

namespace tolvin::ToneSynth {

inline constexpr int sampleRate = 44100;

// 1102 samples (25 ms): a click of two sines dying away.
std::vector<float> tick();
// 70560 samples (1.6 s): three overlapping bell strikes at 0, 0.22 and 0.44 s.
std::vector<float> chime();
// 16-bit mono PCM in a RIFF/WAVE container, nothing else. Absent when the sizes would not fit
// the container's 32-bit fields or the rate is negative.
std::optional<platform::Data> wav(const std::vector<float>& samples, std::int64_t sampleRate);

}  // namespace tolvin::ToneSynth
