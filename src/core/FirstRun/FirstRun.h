#pragma once
// What the settings window needs of the first-run flow: its setup steps, the release whose
// What's New notes are current, and where the running copy lives.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/FirstRun/OnboardingStep.h"

namespace tolvin {

struct WhatsNew {
    struct Note {
        std::string_view symbol, title, detail;
        bool operator==(const Note&) const = default;
    };

    static constexpr std::string_view release = "2026.11";
    static constexpr std::array<Note, 3> notes{{
        {"sidebar.left", "Settings, rebuilt",
         "Pages in a sidebar, one card per feature, and a feature's options appear only while it is on."},
        {"magnifyingglass", "Search any setting", "Type in the sidebar to jump straight to a setting."},
        {"arrow.counterclockwise", "Setup you can run again",
         "General has Run Setup Again: permissions and the lyrics look in four short steps."},
    }};

    // A new user sees nothing until the setup is finished; after that, each release not yet seen.
    static bool shouldShow(const std::optional<std::string>& lastSeen, bool hasFinishedSetup,
                           std::string_view release = WhatsNew::release) {
        return hasFinishedSetup && (!lastSeen || *lastSeen != release);
    }
};

// Where the running application folder lives, judged from its path alone.
enum class AppLocation { installed, elsewhere, translocated, development };

namespace AppLocations {
// `bundlePath` is standardized lexically ("~" expanded, "." and ".." and doubled separators
// resolved); no link is followed and the disk is not asked. ~/Applications and /Applications
// count as installed.
AppLocation classify(std::string_view bundlePath, std::string_view home);
constexpr bool offersMove(AppLocation l) { return l == AppLocation::elsewhere || l == AppLocation::translocated; }
// The lexical standardizing `classify` uses (exposed for its tests).
std::string standardizedPath(std::string_view path, std::string_view home);
}  // namespace AppLocations

}  // namespace tolvin
