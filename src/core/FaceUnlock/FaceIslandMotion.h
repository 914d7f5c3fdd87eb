#pragma once
// The face island's motion: its states, sizes and corner radii, the two springs between sizes,
// when each state comes to rest, and the time curves of its drawing. Every function is closed
// form, constant-time and allocation-free, so any display frame can be computed from the state,
// the seconds since it began and the size it started from.
#include <optional>

#include "platform/foundation/Geometry.h"

namespace tolvin {

struct FaceIslandState {
    enum class Kind { hidden, arming, ready, scanning, success, failure };
    Kind kind = Kind::hidden;
    bool alert = false;  // failure only: a scan that failed (red, shaken), not a blocked one

    static constexpr FaceIslandState hidden() { return {Kind::hidden, false}; }
    static constexpr FaceIslandState arming() { return {Kind::arming, false}; }
    static constexpr FaceIslandState ready() { return {Kind::ready, false}; }
    static constexpr FaceIslandState scanning() { return {Kind::scanning, false}; }
    static constexpr FaceIslandState success() { return {Kind::success, false}; }
    static constexpr FaceIslandState failure(bool alert) { return {Kind::failure, alert}; }
    friend constexpr bool operator==(const FaceIslandState&, const FaceIslandState&) = default;
};

struct FaceIslandRadii {
    double top = 0, bottom = 0;
    friend constexpr bool operator==(const FaceIslandRadii&, const FaceIslandRadii&) = default;
};

namespace FaceIslandMotion {

using platform::Size;

inline constexpr double openResponse = 0.42;
inline constexpr double openDamping = 0.78;
inline constexpr double closeResponse = 0.34;
inline constexpr double contentDelay = 0.16;
inline constexpr double contentFade = 0.2;
inline constexpr double reducedLength = 0.2;
inline constexpr double armingLength = 0.6;
inline constexpr double sweepPeriod = 1.1;
inline constexpr double diduvPeriod = 1.6;
inline constexpr double blinkHintPeriod = 2.4;
inline constexpr double blinkHintLength = 0.16;
inline constexpr double shakeLength = 0.5;
inline constexpr double shakeAmplitude = 7;
inline constexpr double checkStart = 0.08;
inline constexpr double checkEnd = 0.36;
inline constexpr double successHold = 0.75;
inline constexpr double failureHold = 2.4;
inline constexpr double ear = 34;
inline constexpr double expandedWidth = 300;
inline constexpr double failureWidth = 360;
inline constexpr double expandedDrop = 50;
inline constexpr double armingFade = 0.9;
inline constexpr double armingFadeLength = 0.4;

Size compactSize(Size notch);
Size expandedSize(FaceIslandState state, Size notch);
Size largestSize(Size notch);
bool isExpanded(FaceIslandState state, double elapsed);
std::optional<double> settleTime(FaceIslandState state);
Size targetSize(FaceIslandState state, double elapsed, Size notch);
Size size(FaceIslandState state, double elapsed, Size from, Size notch, bool reduceMotion);
double progress(double t, bool closing, bool reduceMotion);
FaceIslandRadii radii(double height, Size notch);

double clamp(double x);
double easeOut(double x);
double close(double t, double response);
double spring(double t, double response, double damping);

double contentOpacity(double t, bool reduceMotion);
double sweep(double t, bool reduceMotion);
double arcLength(double t, bool reduceMotion);
double diduv(double t, bool reduceMotion);
double eyesOpen(double t, bool reduceMotion);
double checkTrim(double t, bool reduceMotion);
double faceOpacity(double afterPass, bool reduceMotion);
double armingTrim(double t, bool reduceMotion);
double armingRingOpacity(double t);
double shake(double t, bool reduceMotion);  // points

}  // namespace FaceIslandMotion

}  // namespace tolvin
