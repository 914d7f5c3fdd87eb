#pragma once
// The player the island follows, and one player's automation row: whether this program may drive
// the player, with the one action that fits the answer. The row asks once each time it comes on
// screen and again from its button; each answer replaces the one before, in the order they come.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Media/AutomationPermission.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/App/PlayerPreference.h"
#include "core/Media/PlaybackModel.h"

namespace platform {
class ScriptEngine;
}

namespace tolvin {

class Preferences;

// "Player": the "Follow" picker over the stored player preference (anchor "now.player").
View MusicPlayerSection(std::shared_ptr<Preferences> preferences);
const OptionList<PlayerPreference>& playerPreferenceOptions();

struct AutomationRow {
    PlayerApp app = PlayerApp::spotify;
    std::optional<std::string> purpose;
    // Who answers (the default engine when null).
    std::shared_ptr<platform::ScriptEngine> engine;

    // The players a permission list shows: the scriptable ones. The browser is not among them:
    // its tabs come over the bridge, so no automation answer would ever come for it.
    static const std::vector<PlayerApp>& listed();

    // What stands before the button: the check mark for granted, else a text and its ink.
    struct Mark {
        bool check = false;
        std::string text;
        bool red = false;
        bool operator==(const Mark&) const = default;
    };
    enum class Action { check, allow, openSettings };
    struct Button {
        std::string title;
        Action action;
        bool operator==(const Button&) const = default;
    };
    static Mark mark(const std::optional<AutomationStatus>& status);
    static std::optional<Button> button(const std::optional<AutomationStatus>& status);

    View body() const;
};

}  // namespace tolvin
