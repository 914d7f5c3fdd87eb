#pragma once
#include <optional>
#include <string_view>

namespace tolvin {

// Where the island shows: the notched display, the main display, every display,
// or the display the user picked.
enum class DisplayChoice { notched, main, every, picked };

inline constexpr DisplayChoice allDisplayChoices[] = {DisplayChoice::notched, DisplayChoice::main,
                                                      DisplayChoice::every, DisplayChoice::picked};

inline std::string_view rawValue(DisplayChoice choice) {
    switch (choice) {
        case DisplayChoice::notched: return "notched";
        case DisplayChoice::main: return "main";
        case DisplayChoice::every: return "every";
        case DisplayChoice::picked: return "picked";
    }
    return "notched";
}

// Exact, case-sensitive match of a raw value.
inline std::optional<DisplayChoice> displayChoiceFromRawValue(std::string_view raw) {
    for (auto choice : allDisplayChoices)
        if (rawValue(choice) == raw) return choice;
    return std::nullopt;
}

}  // namespace tolvin
