#pragma once
// Why no place could be found for the forecast, as the sentence the weather settings show.
#include <stdexcept>
#include <string>
#include <variant>

#include "core/Weather/ForecastSchedule.h"

namespace tolvin {

struct PlaceProblem : std::runtime_error {
    explicit PlaceProblem(std::string text) : std::runtime_error(text), message(std::move(text)) {}
    std::string message;

    static PlaceProblem accessOff() { return PlaceProblem("Location access is off for Vantor. Type a city instead."); }
    static PlaceProblem unreadable() { return PlaceProblem("Your location could not be read. Type a city instead."); }
    // The typed text stands between curly quotes as it was typed.
    static PlaceProblem notFound(const std::string& typed) {
        return PlaceProblem("No place called \u201C" + typed + "\u201D was found.");
    }

    friend bool operator==(const PlaceProblem& a, const PlaceProblem& b) { return a.message == b.message; }
};

using PlaceResult = std::variant<WeatherPlace, PlaceProblem>;

}  // namespace tolvin
