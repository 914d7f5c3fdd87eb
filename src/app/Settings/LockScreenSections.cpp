/*
 * Builds the parts of the Lock Screen settings page, plus a card for the headphones peek. The
 * hero's switch and the dimming of the sections under it both go by the lock screen feature
 * switch, so turning it off disables and fades those sections. Controls hold no state of their
 * own: their bindings read and write the settings objects directly.
 */
#include "app/Settings/LockScreenSections.h"

#include "app/App/Preferences.h"
#include "app/Island/IslandAppearance.h"
#include "app/Lock/LockSounds.h"
#include "app/LockStage/LockSettings.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/LockFlowSettingsSection.h"
#include "app/Settings/SettingsView.h"
#include "core/Features/FeatureCatalog.h"

namespace tolvin {

using namespace platform::ui;

View LockScreenHero() {
    return SettingsHero("Lock Screen", "The song stays on screen when you lock.", "lock.fill",
                        SettingsView::switchBinding(FeatureCatalog::lockScreen))
        .accessibilityIdentifier("settings.hero.lock-screen");
}

// Gives 0.45 only when the switch is off and the surroundings are enabled. With both off it gives
// 1.0, so this fade is not added inside an area that is already disabled.
double lockScreenDimOpacity(bool on, bool surroundingEnabled) { return on || !surroundingEnabled ? 1.0 : 0.45; }

// The switch and the environment are read inside the component's body, not when this function is
// called. Without a build environment the surroundings count as enabled.
View LockScreenDim(const View& content) {
    return Component([content] {
        const Environment* env = platform::ui::detail::buildEnvironment();
        const bool on = SettingsView::switchOn(FeatureCatalog::lockScreen);
        return content.disabled(!on).opacity(lockScreenDimOpacity(on, !env || env->isEnabled));
    });
}

View LockScreenSections() {
    return LockScreenDim(VStack(HorizontalAlignment::leading, 18,
                                {LockFlowSettingsSection{LockSettings::shared()}.body(), LockSoundsSection(LockSettings::shared())}));
}

View LockSoundsSection(LockSettings& lock) {
    // One player for the settings window, apart from the lock screen's own.
    return LockSoundsSection(lock, LockSounds::shared());
}

View LockSoundsSection(LockSettings& lock, LockSounds& sounds) {
    // The closures below run after this function returns, so they capture pointers; both objects
    // must outlive the view.
    LockSettings* settings = &lock;
    LockSounds* player = &sounds;
    auto play = [](const char* title, const char* label, const std::string& id, std::function<void()> action) {
        return SettingsButton(HStack(4, {Symbol("play.fill", 10), Text(title)}), std::move(action))
            .accessibilityLabel(label)
            .accessibilityIdentifier(id);
    };
    return settingsAnchor(
        Component([settings, player, play] {
            Binding<bool> on([settings] { return settings->sounds(); }, [settings](bool v) { settings->setSounds(v); });
            return SettingsSection(
                std::string("Sounds"), std::string("They play only when the lock screen really changes."),
                {SettingsRow("Lock and unlock sounds", std::string("A soft tick as your computer locks, a light pop as it opens"),
                             std::nullopt, PillSwitch("Lock and unlock sounds", on).accessibilityIdentifier("settings.lock.sounds")),
                 SettingsRow("Hear them", std::string("Plays here, even with the switch off"), std::nullopt,
                             HStack(6, {play("Lock", "Play the lock sound", "settings.lock.playLock", [player] { player->playLock(); }),
                                        play("Unlock", "Play the unlock sound", "settings.lock.playUnlock",
                                             [player] { player->playUnlock(); })}))});
        }),
        "lock.sounds");
}

Binding<bool> headphonesPeekBinding(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance) {
    // Weak references keep the binding from extending the life of either object.
    std::weak_ptr<Preferences> p = preferences;
    std::weak_ptr<IslandAppearance> a = appearance;
    return Binding<bool>(
        [p, a] {
            auto prefs = p.lock();
            auto look = a.lock();
            // Reads on only if both settings are on: with the headphones peek on but peeks off in
            // general, the switch shows off. It also reads off once either object is gone.
            return prefs && look && look->showAirPodsPeek() && prefs->showPeeks();
        },
        [p, a](bool on) {
            auto prefs = p.lock();
            auto look = a.lock();
            if (!look) return;
            look->setShowAirPodsPeek(on);
            // Turning this on also turns on peeks in general, or the switch would read off again
            // at once. Turning it off leaves the general setting alone.
            if (on && prefs && !prefs->showPeeks()) prefs->setShowPeeks(true);
        });
}

View HeadphonesSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance) {
    return settingsAnchor(SettingsHero("Headphones connecting", "The island shows them with their battery.", "airpods",
                                       headphonesPeekBinding(std::move(preferences), std::move(appearance)))
                              .accessibilityIdentifier("settings.headphones.peek"),
                          "headphones.airpods");
}

}  // namespace tolvin
