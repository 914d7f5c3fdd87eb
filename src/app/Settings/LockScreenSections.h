#pragma once
// The Lock Screen page's hero (the lock-screen switch), its main sections with the sounds, the
// dimming of everything but the hero while the switch is off, and the Headphones page's switch
// of the headphones peek.
#include <memory>

#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

class IslandAppearance;
class LockSettings;
class LockSounds;
class Preferences;

View LockScreenHero();
// The lock flow's rows, then the sounds; dimmed with the switch.
View LockScreenSections();
// Disabled while the lock-screen switch is off: at 0.45 opacity, or as it is when the views
// around it are disabled already (never dimmed twice).
View LockScreenDim(const View& content);
// The opacity the dimming gives: 1 when on, 0.45 when off inside enabled views, 1 inside
// disabled ones.
double lockScreenDimOpacity(bool on, bool surroundingEnabled);

// "Sounds": the switch of the lock and unlock sounds and two buttons that play them here, even
// with the switch off; a second press starts the sound again from the top.
View LockSoundsSection(LockSettings& lock, LockSounds& sounds);
View LockSoundsSection(LockSettings& lock);

// The headphones peek: on only while peeks as a whole are on; turning it on turns peeks on too.
View HeadphonesSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance);
Binding<bool> headphonesPeekBinding(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance);

}  // namespace tolvin
