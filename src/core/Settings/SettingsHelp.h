#pragma once
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

// Where on the computer a setting shows its effect; the help card draws a tile for each.
enum class SettingsPlace { island, desktop, lockScreen, screenEdges, lyricsWindow };

inline constexpr std::array<SettingsPlace, 5> allSettingsPlaces = {
    SettingsPlace::island, SettingsPlace::desktop, SettingsPlace::lockScreen, SettingsPlace::screenEdges,
    SettingsPlace::lyricsWindow,
};

std::string_view rawValue(SettingsPlace place);
std::optional<SettingsPlace> settingsPlaceFromRawValue(std::string_view raw);
std::string_view title(SettingsPlace place);

// One help text, the row titles it serves and its places.
struct SettingsHelp {
    std::vector<std::string> titles;
    std::string text;
    std::vector<SettingsPlace> places;

    SettingsHelp(std::vector<std::string> titles, std::string text, std::vector<SettingsPlace> places)
        : titles(std::move(titles)), text(std::move(text)), places(std::move(places)) {}

    friend bool operator==(const SettingsHelp&, const SettingsHelp&) = default;
};

// The built-in help texts, keyed by exact row title.
namespace SettingsHelpCatalog {

const std::vector<SettingsHelp>& all();
// The help filed under exactly this title (case, spaces and punctuation count); none for "".
const SettingsHelp* help(std::string_view title);
// Row titles and anchors whose rows have no help text.
const std::set<std::string, std::less<>>& exempt();
const std::set<std::string, std::less<>>& exemptAnchors();

}  // namespace SettingsHelpCatalog

// Shortens a long text to its first sentence for places with little room.
namespace BriefText {

inline constexpr std::size_t limit = 60;  // characters

struct Brief {
    std::string shown;
    bool hasMore = false;
    friend bool operator==(const Brief&, const Brief&) = default;
};

Brief brief(std::string_view text);

}  // namespace BriefText

}  // namespace tolvin
