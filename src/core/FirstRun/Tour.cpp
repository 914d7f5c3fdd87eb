/*
 * Keeps each tour stop's texts, scene points and aliases in one table, which the lookups by step,
 * raw value and lenient name all read. Aiming scales two unit-square points to the scene's real
 * size and derives both the arm's angle and the eyes' direction from the same radians. The last
 * lookup joins setup and tour into one naming scheme, trying the two sets of names in an order
 * that settles the words and numbers they share.
 */
#include "core/FirstRun/Tour.h"

#include <cmath>
#include <numbers>

#include "core/FirstRun/NameParsing.h"

namespace tolvin {

namespace {

struct Stop {
    TourStep step;
    std::string_view raw, title, message;
    Point target, spot;
    std::array<std::string_view, 4> aliases;  // empty entries unused
};

// Rows must follow `allTourSteps`, since `row` indexes by position in that list; a new stop needs
// an entry in both, and `progressTotal` raised.
constexpr std::array<Stop, 5> stops{{
    {TourStep::notch, "notch", "This is home", "Vantor lives in the notch at the top of your screen.",
     {0.5, 0.1}, {0.64, 0.52}, {"camera", "top"}},
    {TourStep::island, "island", "Hover, and it opens", "Move the pointer to the notch to see what's playing.",
     {0.75, 0.3}, {0.88, 0.66}, {"open", "player", "now-playing"}},
    {TourStep::lockScreen, "lock-screen", "Lyrics when you lock",
     "Lock your computer while music plays and the words fill the screen.", {0.32, 0.62}, {0.12, 0.8},
     {"lock", "lockscreen", "lock screen"}},
    {TourStep::lyrics, "lyrics", "Every line, on time",
     "The words follow the song, and the Lyrics page sets their look.", {0.6, 0.57}, {0.86, 0.78},
     {"words", "karaoke"}},
    {TourStep::settings, "settings", "Settings are up here",
     "Click Vantor's icon in the tray to come back to Settings.", {0.875, 0.045}, {0.62, 0.56},
     {"menu", "menu-bar", "prefs", "preferences"}},
}};

const Stop& row(TourStep step) { return stops[static_cast<std::size_t>(index(step))]; }

// The total shown in the progress text is fixed, whatever the number of cases.
constexpr int progressTotal = 5;

}  // namespace

std::string_view rawValue(TourStep step) { return row(step).raw; }

std::optional<TourStep> tourStepFromRawValue(std::string_view raw) {
    for (const auto& s : stops)
        if (s.raw == raw) return s.step;
    return std::nullopt;
}

std::optional<TourStep> tourStepNamed(std::string_view name) {
    const std::string text = first_run::cleanedName(name);
    if (const auto n = first_run::decimalInteger(text)) {
        if (*n >= 1 && *n <= static_cast<std::int64_t>(allTourSteps.size()))
            return allTourSteps[static_cast<std::size_t>(*n - 1)];
    }
    if (const auto exact = tourStepFromRawValue(text)) return exact;
    // Stops with fewer than four aliases leave the remaining entries empty, and empty text would
    // equal those. Without this return, blank input would name the first stop.
    if (text.empty()) return std::nullopt;
    for (const auto& s : stops)
        for (std::string_view alias : s.aliases)
            if (alias == text) return s.step;
    return std::nullopt;
}

int index(TourStep step) { return first_run::indexIn(allTourSteps, step); }
std::optional<TourStep> next(TourStep step) { return first_run::stepped(allTourSteps, step, 1); }
std::optional<TourStep> previous(TourStep step) { return first_run::stepped(allTourSteps, step, -1); }

bool isLast(TourStep step) { return !next(step); }

std::string progress(TourStep step) {
    return std::to_string(index(step) + 1) + " of " + std::to_string(progressTotal);
}

std::string_view title(TourStep step, bool lockScreenPlayer) {
    if (step == TourStep::lockScreen && !lockScreenPlayer) return "Lyrics, full screen";
    return row(step).title;
}

std::string_view message(TourStep step, bool lockScreenPlayer) {
    if (step == TourStep::lockScreen && !lockScreenPlayer)
        return "Press Ctrl+Alt+Super+L while music plays and the words fill the screen.";
    return row(step).message;
}
Point target(TourStep step) { return row(step).target; }
Point spot(TourStep step) { return row(step).spot; }

namespace {

// Radians from `from` to `to`, or none for equal points (or a scale that is not a number).
std::optional<double> radians(Point from, Point to, Size size) {
    // Scaling comes before the arctangent so the angle is the one seen on screen: from (0, 0) to
    // (0.5, 0.5) in a 200 by 100 scene gives 100 and 50, about 26.6 degrees instead of 45.
    const double dx = (to.x - from.x) * size.width;
    const double dy = (to.y - from.y) * size.height;
    // A size of zero also ends here, as both differences become 0. Callers turn the absent result
    // into angle 0, pointing right.
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return std::nullopt;
    return std::atan2(dy, dx);
}

}  // namespace

double TourPointing::angle(Point from, Point to, Size size) {
    const auto r = radians(from, to, size);
    return r ? *r * 180.0 / std::numbers::pi : 0.0;
}

Vector TourPointing::gaze(Point from, Point to, Size size) {
    const double r = radians(from, to, size).value_or(0.0);
    return {std::cos(r), std::sin(r)};
}

std::string_view TourOffer::message(bool tourSeen) {
    return tourSeen ? "Want to see the tour again? It's five quick stops."
                    : "Want me to show you around? It's five quick stops.";
}

std::string_view TourOffer::button(bool tourSeen) { return tourSeen ? "Show Me Again" : "Show Me Around"; }

std::optional<SetupStop> setupStopNamed(std::string_view name) {
    const std::string text = first_run::cleanedName(name);
    // Tour numbers follow the four setup steps, so "7" becomes "3", the lock-screen stop. "10"
    // becomes "6", which names no stop, and the later lookups refuse it too. Numbers 1 to 4 skip
    // this and are taken by the setup lookup before the tour could claim them.
    if (const auto n = first_run::decimalInteger(text); n && *n >= 5) {
        if (const auto stop = tourStepNamed(std::to_string(*n - 4))) return SetupStop::tour(*stop);
    }
    // The setup's look step also answers to "lyrics", so that word has to bypass the setup lookup
    // to reach the tour.
    if (text != "lyrics") {
        // The welcome step becomes the separate welcome value, because a stop holding
        // `OnboardingStep::welcome` would compare unequal to it.
        if (const auto step = onboardingStepNamed(text))
            return *step == OnboardingStep::welcome ? SetupStop::welcome() : SetupStop::setup(*step);
    }
    if (const auto stop = tourStepNamed(text)) return SetupStop::tour(*stop);
    return std::nullopt;
}

}  // namespace tolvin
