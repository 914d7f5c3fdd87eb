/*
 * Builds two blocks of tiles: shortcuts that show a feature's current state and open its page, and
 * tiles that start something at once. State flows from the controllers and shared settings through
 * the grid's value methods into the `ShortcutValues` functions, which turn plain arguments into
 * text and read nothing themselves. Both bodies capture a copy of their struct and read the state
 * inside the component, so the values are those of the moment it builds. A try tile without an
 * action keeps its place, dimmed and disabled.
 */
#include "app/Settings/ShortcutGrid.h"

#include "app/Desktop/DesktopSceneController.h"
#include "app/Diary/DiaryController.h"
#include "app/Glow/GlowController.h"
#include "app/Island/IslandAppearance.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "app/Settings/StatusSection.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/ui/Kit.h"

namespace tolvin {

using namespace platform::ui;

namespace ShortcutValues {

// The tests run from the strongest reason down: a missing feature hides the switch, and a switch
// that is off hides the words. With lyrics and lock both present and the switch off, the result is
// "Off" whatever `wordsWhenLocked` says.
std::string lock(bool showsLyrics, bool lockAvailable, bool lockSwitchOn, bool wordsWhenLocked) {
    if (!showsLyrics || !lockAvailable) return "Not in this copy";
    if (!lockSwitchOn) return "Off";
    return wordsWhenLocked ? "Words when locked" : "On";
}

// No value means the feature is missing, which reads differently from one that is present but
// switched off. The mode shows only while it is enabled.
std::string glow(const std::optional<Glow>& g) {
    if (!g) return "Not in this copy";
    if (!g->isEnabled) return "Off";
    return g->mode == GlowMode::beat ? "On the beat" : "Calm";
}

// Without an appearance to name a look, the tile falls back to a plain "On".
std::string island(const std::optional<IslandLook>& look) { return look ? std::string(title(*look)) : "On"; }

// Joins whatever is active in a fixed order: lyrics, the scene's title, then scenes. Lyrics on the
// desktop with no scene but `scenes` set gives "Lyrics, Scenes"; nothing active gives "Off".
std::string desktop(bool showsLyrics, bool lyricsOnDesktop, const std::optional<Desktop>& d) {
    std::string out;
    // The separator goes in front of a part only when something is already there, so no comma
    // leads or trails.
    auto add = [&out](std::string_view part) { out += (out.empty() ? "" : ", ") + std::string(part); };
    if (showsLyrics && lyricsOnDesktop) add("Lyrics");
    if (d && d->scene) add(DesktopSceneStyles::title(*d->scene));
    if (d && d->scenes) add("Scenes");
    return out.empty() ? "Off" : out;
}

}  // namespace ShortcutValues

namespace {

View tilePair(View first, View second) {
    return HStack(VerticalAlignment::center, 8, {std::move(first), std::move(second)});
}

// The unlimited width lets the two tiles of a pair share the row, and the content shape makes the
// whole card respond to a press, empty space included.
View tileCard(const View& content) {
    return content.frame(Frame{.maxWidth = platform::kInfinity, .alignment = Alignment::leading()})
        .background(SettingsCardShape::shape().fill(CardFill{}))
        .contentShape(SettingsCardShape::shape());
}

}  // namespace

View ShortcutTile(const std::string& title, const std::string& value, const std::string& symbol, std::function<void()> action) {
    using platform::Color;
    View disc = ZStack({Circle().fill(ShapeStyle::scheme(Color(0, 0, 0, 0.82), Color(1, 1, 1, 0.92))),
                        Symbol(symbol)
                            .font(platform::Font::system(13, platform::FontWeight::semibold))
                            .foregroundStyle(ShapeStyle::scheme(Color::white(), Color::black()))})
                    .frame(30, 30);
    View words = VStack(HorizontalAlignment::leading, 0,
                        {Text(title).font(platform::Font::system(13, platform::FontWeight::semibold)).foregroundStyle(SettingsInk::primary).lineLimit(1),
                         Text(value).font(platform::Font::system(11)).foregroundStyle(SettingsInk::secondary).lineLimit(1)});
    View label = HStack(VerticalAlignment::center, 10, {disc, words, Spacer(0)})
                     .padding(Padding{.horizontal = 7})
                     .frame(Frame{.maxWidth = platform::kInfinity, .minHeight = 44, .alignment = Alignment::leading()});
    // The title and value are read out as one label, such as "Lock Screen, Off", and the child
    // views are ignored so that neither is announced twice.
    return PressScaleButton(tileCard(label), std::move(action))
        .accessibility({.label = title + ", " + value,
                        .hint = "Opens its page",
                        .traits = AccessibilityTrait::button,
                        .children = AccessibilityChildren::ignore});
}

View TryTile(const std::string& title, const std::string& detail, const std::string& symbol, std::function<void()> action) {
    // Noted before the button below moves `action` away; testing the function after the move would
    // not be reliable.
    const bool enabled = static_cast<bool>(action);
    View label = HStack(VerticalAlignment::center, 10, {RowTile(symbol, 26), RowText(title, detail).lineLimit(1).layoutPriority(1), Spacer(0)})
                     .padding(10);
    // An empty function becomes one that does nothing, so the button holds something callable even
    // while disabled.
    return PressScaleButton(tileCard(label), action ? std::move(action) : [] {})
        .disabled(!enabled)
        .opacity(enabled ? 1 : 0.5);
}

std::string ShortcutGrid::lockValue() const {
    // When either part is missing the text is already settled, so the switch and the shared lock
    // settings are not read.
    if (!showsLyrics || !lockAvailable) return ShortcutValues::lock(showsLyrics, lockAvailable, false, false);
    return ShortcutValues::lock(true, true, SettingsView::switchOn(FeatureCatalog::lockScreen),
                                LockSettings::shared().flowStart() == LockFlowStep::lyrics);
}

std::string ShortcutGrid::glowValue() const {
    if (!glow) return ShortcutValues::glow(std::nullopt);
    return ShortcutValues::glow(ShortcutValues::Glow{glow->isEnabled(), glow->settings().mode});
}

std::string ShortcutGrid::islandValue() const {
    return ShortcutValues::island(appearance ? std::optional<IslandLook>(appearance->look()) : std::nullopt);
}

std::string ShortcutGrid::desktopValue() const {
    // Stays empty when there is no desktop controller; lyrics on the desktop can still fill the
    // text in that case.
    std::optional<ShortcutValues::Desktop> d;
    if (auto desktop = DesktopSceneController::current()) {
        d.emplace();
        // The style is passed on only while the scene feature is active, so a style that is merely
        // selected does not show as running.
        if (featureActive(desktop->features(), FeatureCatalog::desktopScene)) d->scene = desktop->style.get();
        d->scenes = featureActive(desktop->wallpapers() ? desktop->wallpapers()->features : nullptr, FeatureCatalog::wallpapers);
    }
    // `LyricsPlacement` is consulted only when this copy shows lyrics.
    return ShortcutValues::desktop(showsLyrics, showsLyrics && LyricsPlacement::shared().desktop(), d);
}

View ShortcutGrid::body() const {
    ShortcutGrid copy = *this;
    return settingsAnchor(Component([copy] {
                              const Environment* env = platform::ui::detail::buildEnvironment();
                              // Taken from the environment while the component builds, since a
                              // click comes later, outside any build. The tiles hold it weakly, so
                              // a click after the navigator has gone does nothing.
                              std::weak_ptr<SettingsNavigator> nav = env ? env->get(settingsNavigatorKey) : nullptr;
                              auto opens = [nav](SettingsPage page) {
                                  return [nav, page] {
                                      if (auto n = nav.lock()) n->go(page);
                                  };
                              };
                              auto tile = [&](const char* title, std::string value, const char* symbol, SettingsPage page) {
                                  return ShortcutTile(title, value, symbol, opens(page))
                                      .accessibilityIdentifier("now.shortcuts." + std::string(rawValue(page)));
                              };
                              return VStack(HorizontalAlignment::center, 8,
                                            {tilePair(tile("Lock Screen", copy.lockValue(), "lock.fill", SettingsPage::lockScreen),
                                                  tile("Diduv", copy.glowValue(), "waveform", SettingsPage::glow)),
                                             tilePair(tile("Island", copy.islandValue(), "capsule.fill", SettingsPage::island),
                                                  tile("Desktop", copy.desktopValue(), "menubar.dock.rectangle", SettingsPage::desktop))});
                          }),
                          "now.shortcuts");
}

// Needs all three: a controller, the user's switch, and a controller that reports itself active.
// The switch alone would offer a log that cannot open yet.
bool TrySection::diaryActive() const { return diary && SettingsView::switchOn(FeatureCatalog::diary) && diary->isActive(); }

View TrySection::body() const {
    TrySection copy = *this;
    return settingsAnchor(
        Component([copy] {
            const auto& a = copy.actions;
            // Worked out once per build, so the diary tile's detail and its action agree: either
            // the hot key with a working action, or the hint with none.
            const bool diaryOn = copy.diaryActive();
            auto tile = [](const char* id, const char* title, std::string detail, const char* symbol, std::function<void()> action) {
                return TryTile(title, detail, symbol, std::move(action)).accessibilityIdentifier(std::string("now.try.") + id);
            };
            // A feature that is not offered passes a null action, which `TryTile` shows as
            // disabled. An action left empty in `actions` ends the same way, even when its flag is
            // true.
            View grid = VStack(
                HorizontalAlignment::center, 8,
                {tilePair(tile("island", "Open the island", "Or hover the notch", "capsule.fill", a.openIsland),
                      tile("lock", "Preview the lock screen", "10 seconds, no locking", "lock.rectangle",
                           copy.showsLock ? a.previewLockScreen : nullptr)),
                 tilePair(tile("stage", "Open the lyrics stage", lyricsStageHotKey, "music.mic",
                           copy.showsLyricsStage ? a.toggleLyricsStage : nullptr),
                      tile("diary", "Open the Listening Log", diaryOn ? diaryHotKey : "Turn it on under Tools", "book.closed",
                           diaryOn ? a.openDiary : nullptr))});
            return VStack(HorizontalAlignment::leading, 7,
                          {SettingsSectionHeader("Try it"), grid,
                           SettingsFootnote("Each one shows a feature right away and changes no setting.")});
        }),
        "now.try");
}

}  // namespace tolvin
