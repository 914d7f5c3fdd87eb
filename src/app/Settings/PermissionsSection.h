#pragma once
// The General page's "Permissions" card: a header that says whether a feature waits for something
// it may use, and, once opened ("Review"), one row per player and per waiting feature with the
// buttons that turn the feature off or let it ask. Only its open state is its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Media/PlaybackModel.h"
#include "core/Settings/PermissionRows.h"

namespace tolvin {

class CalendarService;
class GlowController;

// One permission: the title, the purpose as shown (red when `problem`), then the turn-off button
// and `fix` at the trailing end.
struct PermissionTurnOff {
    std::string title;
    std::function<void()> action;
};
View PermissionRow(const std::string& title, const std::string& purpose, bool problem, PermissionTurnOff turnOff, View fix);

// What the card's buttons do.
struct PermissionActions {
    std::function<void()> turnOffGlow, allowGlow, turnOffEqualizer, turnOffCalendar, allowCalendar;
};

// One player's row, given its purpose ("To show and control what Spotify plays"). The card lists
// the scriptable players only: the browser is reached through its bridge and never asked.
using PlayerPermissionRow = std::function<View(PlayerApp, const std::string& purpose)>;

// The card over facts read at each build (tests, previews).
View PermissionsCard(std::function<PermissionRows::Facts()> facts, PermissionActions actions, PlayerPermissionRow playerRow);

struct PermissionsSection {
    std::shared_ptr<GlowController> glow;
    std::shared_ptr<CalendarService> calendar;
    // Absent: the player rows are left out.
    PlayerPermissionRow playerRow;

    View body() const;

    // Observed reads of the glow, the current equalizer and the calendar.
    static PermissionRows::Facts facts(const GlowController* glow, const CalendarService* calendar);
    // A feature waits for something: exactly when a feature row would be listed.
    static bool waiting(const GlowController* glow, const CalendarService* calendar);
    // The beat glow waits for sound (its row is listed).
    static bool glowNeedsAudio(const GlowController& glow);
};

}  // namespace tolvin
