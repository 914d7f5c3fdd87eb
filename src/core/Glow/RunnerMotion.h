#pragma once
// What moves the runner style's line of light: its lap time, a phase clock that eases to a new
// speed, a swell from recent beats, a level that rises fast and falls slowly, and the path around
// the screen on which positions are measured. Also the frame-rate arithmetic of every glow surface.
// Times are seconds, speeds laps per second, phases laps.
#include <optional>
#include <utility>
#include <vector>

namespace tolvin {

namespace RunnerMotion {
inline constexpr double tailShare = 0.17;
double lapSeconds(double motion);
double lapsPerSecond(double motion);
double swellRelease(double motion);
double energy(double level, double swell);
}  // namespace RunnerMotion

class RunnerClock {
public:
    double easing;

    RunnerClock(double speed, double at, double phase, double easing);

    double targetSpeed() const { return targetSpeed_; }
    double speed(double at) const;
    double phase(double at) const;
    // Phase and speed stay continuous: only the approach to the new target restarts.
    void setSpeed(double speed, double at);

    bool operator==(const RunnerClock&) const = default;

private:
    double targetSpeed_;
    double anchorTime_;
    double anchorPhase_;
    double anchorSpeed_;
};

class RunnerSwell {
public:
    struct Beat {
        double time;
        double strength;
        bool operator==(const Beat&) const = default;
    };
    static constexpr int maximumBeats = 32;

    double attack = 0.04;
    double release;

    explicit RunnerSwell(double release);

    const std::vector<Beat>& beats() const { return beats_; }
    void beat(double at, double strength);
    double value(double at) const;
    // One beat's shape: 0 before it, peaking at exactly 1.
    static double bump(double dt, double attack, double release);

private:
    std::vector<Beat> beats_;
};

class RunnerLevel {
public:
    double rise = 0.08;
    double fall = 0.6;

    double value() const { return value_; }
    void step(double to, double at);

    bool operator==(const RunnerLevel&) const = default;

private:
    double value_ = 0;
    std::optional<double> lastTime_;
};

namespace RunnerPath {
double perimeter(double width, double height);
double corner(double a, double b, double r);
double param(double x, double y, double width, double height, double inset);
std::pair<double, double> point(double at, double width, double height);
double behind(double s, double head, double perimeter);
}  // namespace RunnerPath

namespace GlowCadence {
int evenRate(int displayHz, int wanted);
double contentTime(double target, double now, double period);
}  // namespace GlowCadence

}  // namespace tolvin
