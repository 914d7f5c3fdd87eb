#pragma once
// "What's on": one row per area saying "On" or "Off", each opening that area's settings at its
// place. The rows come from plain facts (read observably from the services by the section), so the
// list's rules stand apart from the services that feed it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsKit/SettingsKit.h"
#include "core/App/DisplayChoice.h"
#include "core/Settings/SettingsPage.h"

namespace tolvin {

class CalendarService;
class DiaryController;
class GlowController;
class LoginItem;
class Preferences;
class WeatherService;

// What the rows show. An absent value leaves its row out (the service is missing from this copy).
struct StatusFacts {
    bool showsLyrics = false;
    // This computer's lock screen can show the player; without it the lock row is left out.
    bool lockAvailable = false;
    bool wordsWhenLocked = false;  // the lock flow starts on the words
    bool lyricsOnDesktop = false;
    bool translation = true;
    bool everyDisplay = false;
    std::optional<bool> glow;
    // Present while a desktop scene controller exists.
    std::optional<bool> desktopScenes, scenes;
    std::optional<bool> equalizer, calendar, weather, diary, browser;
    bool openAtLogin = false;
};

struct StatusEntry {
    std::string title, symbol;
    bool on = false;
    SettingsPage page = SettingsPage::nowPlaying;
    std::optional<std::string> anchor;
    bool operator==(const StatusEntry&) const = default;
    // "Diduv, off"
    std::string spoken() const { return title + ", " + (on ? "on" : "off"); }
};

std::vector<StatusEntry> statusRows(const StatusFacts& facts);
class FeatureRegistry;
struct FeatureID;
// The user's switch (an observed read, so a change re-renders) and then the registry's answer,
// which adds what this copy lacks; false without a registry.
bool featureActive(const std::shared_ptr<FeatureRegistry>& registry, const FeatureID& feature);
// The island shows on more than one display: the every-display switch is on and the choice needs it.
bool everyDisplayOn(bool everyDisplaySwitch, DisplayChoice choice);

struct StatusSection {
    std::shared_ptr<GlowController> glow;
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<LoginItem> loginItem;
    bool showsLyrics = false;
    std::shared_ptr<DiaryController> diary;
    std::shared_ptr<Preferences> preferences;
    bool lockAvailable = false;

    // Observed reads of the services and shared settings.
    StatusFacts facts() const;
    bool everyDisplayOn() const;
    // The "What's on" section (anchor "now.status"); the navigator comes from the environment.
    View body() const;
};

// The same section over facts read at each build (tests, previews).
View StatusList(std::function<StatusFacts()> facts);

}  // namespace tolvin
