#pragma once
#include <string>
#include <vector>

#include "core/Features/FeatureDescriptor.h"

namespace tolvin::FeatureCatalog {

// One constant per feature; the raw value is the constant's own name.
inline const FeatureID island{"island"};
inline const FeatureID nowPlaying{"nowPlaying"};
inline const FeatureID volumeHUD{"volumeHUD"};
inline const FeatureID brightnessHUD{"brightnessHUD"};
inline const FeatureID shelf{"shelf"};
inline const FeatureID lyrics{"lyrics"};
inline const FeatureID lockScreen{"lockScreen"};
inline const FeatureID lockLyrics{"lockLyrics"};
inline const FeatureID beatGlow{"beatGlow"};
inline const FeatureID islandPages{"islandPages"};
inline const FeatureID bigIsland{"bigIsland"};
inline const FeatureID playerExtras{"playerExtras"};
inline const FeatureID outputSwitcher{"outputSwitcher"};
inline const FeatureID sideVolume{"sideVolume"};
inline const FeatureID coverClicks{"coverClicks"};
inline const FeatureID peeks{"peeks"};
inline const FeatureID menuBarExtras{"menuBarExtras"};
inline const FeatureID lyricsEverywhere{"lyricsEverywhere"};
inline const FeatureID desktopLyrics{"desktopLyrics"};
inline const FeatureID lyricsStage{"lyricsStage"};
inline const FeatureID islandLooks{"islandLooks"};
inline const FeatureID notchlessShapes{"notchlessShapes"};
inline const FeatureID idleWings{"idleWings"};
inline const FeatureID focusPeek{"focusPeek"};
inline const FeatureID chargingPeek{"chargingPeek"};
inline const FeatureID airpods{"airpods"};
inline const FeatureID cameraMirror{"cameraMirror"};
inline const FeatureID calendar{"calendar"};
inline const FeatureID weather{"weather"};
inline const FeatureID timer{"timer"};
inline const FeatureID notes{"notes"};
inline const FeatureID diary{"diary"};
inline const FeatureID settingsWindow{"settingsWindow"};
inline const FeatureID browserVideo{"browserVideo"};
inline const FeatureID equalizer{"equalizer"};
inline const FeatureID appIntents{"appIntents"};
inline const FeatureID everyDisplay{"everyDisplay"};
inline const FeatureID lyricTranslation{"lyricTranslation"};
inline const FeatureID lyricCard{"lyricCard"};
inline const FeatureID islandSize{"islandSize"};
inline const FeatureID playerRecord{"playerRecord"};
inline const FeatureID headphoneModel{"headphoneModel"};
inline const FeatureID stageBackdrops{"stageBackdrops"};
inline const FeatureID faceUnlock{"faceUnlock"};
// Owned by the wallpaper engine and the desktop scene; kept here so the
// catalogue rows can name them without a dependency on those areas.
inline const FeatureID wallpapers{"wallpapers"};
inline const FeatureID desktopScene{"desktopScene"};

// The private function the brightness overlay needs.
inline const std::string brightnessSymbol = "DisplayServicesGetBrightness";

// The private window-server functions of the lock-screen space, in order.
const std::vector<std::string>& lockSpaceSymbols();

// Every feature the application knows, in catalogue order; built once.
const std::vector<FeatureDescriptor>& all();

// The face-unlock row, shipped or held back.
FeatureDescriptor faceUnlockDescriptor(bool shipping);

}  // namespace tolvin::FeatureCatalog
