#pragma once
// The record the glowing frame is drawn from. The screen glow fills it; the lyrics frame look
// carries one and overwrites `bottom` and `keepOut` for its own frame.
#include <array>
#include <cstdint>

namespace tolvin {

struct GlowUniforms {
    std::array<float, 4> colorA{};
    std::array<float, 4> colorB{};
    std::array<float, 4> backdrop{};
    std::array<float, 2> size{};
    std::array<float, 2> notch{};
    float scale = 1;
    float cornerRadius = 0;
    float time = 0;
    float diduv = 0;
    float level = 0;
    float presence = 0;
    float thickness = 0;
    float brightness = 0;
    float motion = 0;
    std::int32_t style = 0;
    float band = 0;
    float topBand = 0;
    float bottom = 0;
    std::array<float, 4> keepOut{};
    std::array<float, 4> runner{};
    std::array<float, 4> runner2{};

    friend bool operator==(const GlowUniforms&, const GlowUniforms&) = default;
};

}  // namespace tolvin
