#pragma once
#include <array>

namespace tolvin {

// One drawn element sampled to measure how much the picture moves.
struct ElementPose {
    static constexpr float noClip = 100000.0f;

    std::array<float, 2> centre{};
    std::array<float, 2> half{};
    std::array<float, 2> turn{};
    float kind = 0;
    float opacity = 0;
    std::array<float, 4> colour{};
    float clip = noClip;

    friend bool operator==(const ElementPose&, const ElementPose&) = default;
};

// How much the picture changed between two frames.
struct FrameMotion {
    double points = 0;
    double fade = 0;
    bool restructured = false;

    static constexpr float cutPoints = 80.0f;
    static FrameMotion still() { return {}; }

    // `scale`: pose units per point (values above 1 divide the movement).
    static FrameMotion step(const ElementPose& from, const ElementPose& to, float scale);
    static FrameMotion soft(float step, float fall);
    FrameMotion merged(const FrameMotion& other) const;

    friend bool operator==(const FrameMotion&, const FrameMotion&) = default;
};

}  // namespace tolvin
