#pragma once
// Which turning headphone model fits an audio output, the user's choice between that model and
// a plain symbol, and the timing of the model's turn. Drawing the model is the views' work.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Audio/OutputDevice.h"
#include "core/Headphones/Headphones.h"

namespace tolvin {

enum class HeadphoneModelKind { earbuds, earbudsWithTips, overEar, generic };

struct HeadphoneModelKinds {
    static constexpr std::array<HeadphoneModelKind, 4> allCases{
        HeadphoneModelKind::earbuds, HeadphoneModelKind::earbudsWithTips, HeadphoneModelKind::overEar,
        HeadphoneModelKind::generic};

    static std::string rawValue(HeadphoneModelKind kind);
    static std::optional<HeadphoneModelKind> fromRawValue(std::string_view raw);
    static HeadphoneModelKind from(HeadphoneKind kind);
    // Symbol names for the kind when no model is drawn, most preferred first.
    static std::vector<std::string> symbols(HeadphoneModelKind kind);

    // The model for an audio output, or none when no model is shown (a speaker, or an
    // unrecognised output that is not on Bluetooth). A known kind of the family wins over the name.
    static std::optional<HeadphoneModelKind> detect(std::string_view outputName, OutputTransport transport,
                                                    std::optional<HeadphoneKind> known);
    // The model for a headphones peek: its title is the device name, its symbol the first of the
    // device kind's symbols. Always some model.
    static HeadphoneModelKind forPeek(std::string_view title, std::string_view symbol);

    // What a name alone says, exposed for tests: a model kind, a speaker, or nothing.
    enum class Hint { earbuds, earbudsWithTips, overEar, generic, speaker, none };
    static Hint hint(std::string_view name);
};

enum class HeadphoneLook { model, symbol };

struct HeadphoneLooks {
    static constexpr std::array<HeadphoneLook, 2> allCases{HeadphoneLook::model, HeadphoneLook::symbol};
    static constexpr const char* key = "headphones.look";
    static constexpr HeadphoneLook standard = HeadphoneLook::symbol;

    static std::string rawValue(HeadphoneLook look);
    static std::string title(HeadphoneLook look);
    // "model" exactly gives the model; anything else, or nothing stored, the symbol.
    static HeadphoneLook fromStored(const std::optional<std::string>& stored);
};

// The model's turn: angles in radians, times in seconds since the motion began.
namespace HeadphoneTurn {
inline constexpr double peekTurn = 2.4;
inline constexpr double loopPeriod = 9;
inline constexpr double restAngle = -0.45;
inline constexpr int peekFPS = 30;
inline constexpr int loopFPS = 24;

// One eased full turn from the rest angle back to it; rest before and after.
double peekAngle(double t);
bool peekFinished(double t);
// One turn every loopPeriod at constant speed from the start angle; negative or non-finite
// times give the start angle.
double loopAngle(double t, double start);
}  // namespace HeadphoneTurn

}  // namespace tolvin
