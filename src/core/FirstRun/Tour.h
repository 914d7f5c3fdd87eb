#pragma once
// The guided tour's values: its five stops with their fixed texts and scene points, how the
// mascot aims from its spot at a target, the invitation's words, and one name for any place in
// the first-run flow. Pure.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/FirstRun/OnboardingStep.h"
#include "core/Geometry/Geometry.h"

namespace tolvin {

enum class TourStep { notch, island, lockScreen, lyrics, settings };

inline constexpr std::array<TourStep, 5> allTourSteps{TourStep::notch, TourStep::island, TourStep::lockScreen,
                                                      TourStep::lyrics, TourStep::settings};

std::string_view rawValue(TourStep step);
std::optional<TourStep> tourStepFromRawValue(std::string_view raw);
// Lenient: case and surrounding spaces or tabs ignored; "1" to "5" (optional sign) in tour order,
// then raw values, then a few aliases ("lock screen", "prefs"...).
std::optional<TourStep> tourStepNamed(std::string_view name);

int index(TourStep step);
std::optional<TourStep> next(TourStep step);
std::optional<TourStep> previous(TourStep step);
bool isLast(TourStep step);
// "1 of 5" ... "5 of 5".
std::string progress(TourStep step);
// With `lockScreenPlayer` false (no lock-screen player here), the lock-screen stop speaks of the
// lyrics stage instead; the other stops read the same either way.
std::string_view title(TourStep step, bool lockScreenPlayer);
std::string_view message(TourStep step, bool lockScreenPlayer);
// Unit-square points of the stop's scene, y down: what the arm points at, where the mascot stands.
Point target(TourStep step);
Point spot(TourStep step);

struct TourStepKeys {
    // The Bool that records the tour was seen, in the standard user defaults.
    static constexpr const char* seenKey = "setup.tourSeen";
};

// A direction on screen (y down).
struct Vector {
    double dx = 0, dy = 0;
    friend bool operator==(const Vector&, const Vector&) = default;
};

namespace TourPointing {
// Degrees from `from` to `to` (unit-square points scaled by `size`), -180 to 180, clockwise from
// pointing right; 0 for equal points.
double angle(Point from, Point to, Size size);
// The unit vector along that angle; (1, 0) for equal points.
Vector gaze(Point from, Point to, Size size);
}  // namespace TourPointing

namespace TourOffer {
std::string_view message(bool tourSeen);
std::string_view button(bool tourSeen);
}  // namespace TourOffer

// A step of the setup, a stop of the tour, or the welcome.
struct SetupStop {
    struct Welcome {
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    std::variant<Welcome, OnboardingStep, TourStep> value;

    static SetupStop welcome() { return {Welcome{}}; }
    static SetupStop setup(OnboardingStep step) { return {step}; }
    static SetupStop tour(TourStep step) { return {step}; }

    friend bool operator==(const SetupStop&, const SetupStop&) = default;
};

// Numbers 1 to 4 name the setup's steps (1 the welcome), 5 to 9 the tour's stops; "lyrics" is
// always the tour's lyrics stop; setup words before tour words. Absent when the text names nothing.
std::optional<SetupStop> setupStopNamed(std::string_view name);

}  // namespace tolvin
