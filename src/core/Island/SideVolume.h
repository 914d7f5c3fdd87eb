#pragma once
#include "core/App/InitialValues.h"
#include "core/Rendering/FrameCosts.h"

namespace tolvin {

struct SideVolume {
    // The level a vertical drag gives: dragging up by the bar's full height adds 1.
    // `translation` is positive downward.
    static double level(double start, double translation, double height);
};

// The side volume bar's level and glow, moved by a critically damped spring.
struct SideVolumeMotion {
    double shown = 0;       // may overshoot to -0.02 … 1.02
    double target = 0;      // 0 … 1
    double velocity = InitialValues::SideVolumeMotion::velocity;      // levels per second
    double glow = InitialValues::SideVolumeMotion::glow;              // 0 … 1
    double glowTarget = InitialValues::SideVolumeMotion::glowTarget;  // 1 while highlighted

    static constexpr double response = 0.22;
    static constexpr double restDistance = 0.0015;
    static constexpr double restSpeed = 0.01;
    static constexpr double stiffness = 815.6697852139966;  // (2π / response)²
    static constexpr double damping = 57.11986642890533;    // 2√stiffness: critical
    static constexpr double maxStep = 0.05;
    // The explicit spring step only settles for steps below about 0.029 s, so
    // longer steps are cut into pieces no longer than one 60 Hz frame.
    static constexpr double maxSubstep = 1.0 / 60.0;

    SideVolumeMotion() = default;
    explicit SideVolumeMotion(double level);

    // Not finite gives 0; else held within 0 … 1.
    static double clamp(double x);
    void setTarget(double x) { target = clamp(x); }
    void setGlow(bool on) { glowTarget = on ? 1 : 0; }
    void jump();
    void step(double dt);

    bool isSettled() const { return shown == target && velocity == 0 && glow == glowTarget; }
    double ripple() const;

    friend bool operator==(const SideVolumeMotion&, const SideVolumeMotion&) = default;
};

}  // namespace tolvin
