#pragma once
// The first-run character's model: its poses, where its laces go, where it swings from, how its
// eyes look, and the one-shot script each pose plays (a wave, a settling swing, a blink). The view
// draws from these and runs the script; nothing here holds state or time.
#include <optional>
#include <vector>

#include "core/FirstRun/Tour.h"  // Vector
#include "core/Geometry/Geometry.h"

namespace tolvin {

struct MascotPose {
    enum class Kind { point, hang, wave };
    Kind kind = Kind::wave;
    double value = 0;  // degrees for point (clockwise from right), points of thread for hang

    static MascotPose point(double degrees) { return {Kind::point, degrees}; }
    static MascotPose hang(double length) { return {Kind::hang, length}; }
    static MascotPose wave() { return {Kind::wave, 0}; }

    // A new angle or length is a new pose (and restarts the script).
    friend bool operator==(const MascotPose&, const MascotPose&) = default;
};

struct MascotRGB {
    double red, green, blue;
};

// A lace leaving the mascot's centre: its angle in degrees (clockwise from right), its length in
// points, and whether it ends in an aglet.
struct MascotLace {
    double angle = 0, length = 0;
    bool aglet = true;
    friend bool operator==(const MascotLace&, const MascotLace&) = default;
};

// What a script step does.
struct MascotScriptStep {
    enum class Kind {
        wait,          // `milliseconds`; cancellation ends the script
        animateWave,   // `to` degrees with a spring (`response` s, `damping`)
        animateSwing,  // the same for the swing
        blink,         // shut (0.07 s ease-out), 110 ms, open (0.12 s ease-out; at once if cancelled)
    };
    Kind kind = Kind::wait;
    int milliseconds = 0;
    double to = 0, response = 0, damping = 0;
    friend bool operator==(const MascotScriptStep&, const MascotScriptStep&) = default;
};

namespace MascotModel {

inline constexpr MascotRGB lace{0.95, 0.42, 0.36};
inline constexpr MascotRGB dark{0.08, 0.08, 0.1};

// Blink timings.
inline constexpr double blinkShutSeconds = 0.07;
inline constexpr int blinkHoldMilliseconds = 110;
inline constexpr double blinkOpenSeconds = 0.12;
// How far a blink squashes the eyes vertically.
inline constexpr double blinkScaleY = 0.12;

// The view state a mascot starts with.
double initialWaveAngle(bool reduceMotion);
double initialSwing(const MascotPose& pose, bool reduceMotion);

// The lace hanging behind, down on the side away from the arm.
MascotLace backLace(const MascotPose& pose, double size);
MascotLace arm(const MascotPose& pose, double size, double waveAngle);
// How far above the centre the mascot swings from (the top of the thread when hanging).
double pivotAbove(const MascotPose& pose, double size);
// Where a pupil sits relative to its eye's centre.
Point pupilOffset(Vector gaze, double size);

// The happy eye in `r` (y down): from the bottom-left corner by a quadratic curve to the
// bottom-right, with this control point, so the arch's top touches r's top edge.
Point happyEyeControl(const Rect& r);

// The script a pose plays once; empty under reduced motion.
std::vector<MascotScriptStep> script(const MascotPose& pose, bool reduceMotion);

}  // namespace MascotModel

}  // namespace tolvin
