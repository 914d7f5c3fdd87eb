#pragma once
// The records of desktop pictures we set, read back from places any program may write (the
// root window's property, the file beside a spanned picture): each screen's state by its id.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Wallpaper/WallpaperHistory.h"

namespace tolvin::DesktopPictureRecords {

// The root property holding the root's record, and how every spanned picture's name begins (its
// record is the same name with ".json").
inline constexpr const char* rootProperty = "_VANTOR_DESKTOP_PICTURES";
inline constexpr std::string_view spannedPrefix = "spanned-";

// "#rrggbb" and back (none for anything else).
std::string colourText(const WallpaperFill& fill);
std::optional<WallpaperFill> colour(std::string_view text);

// The root's record: valid while _XROOTPMAP_ID names `pixmap`. None for a record that does not
// read; a screen that does not read is left out.
std::string rootRecord(std::uint32_t pixmap, const std::map<std::string, WallpaperState>& screens);
std::optional<std::pair<std::uint32_t, std::map<std::string, WallpaperState>>> parseRootRecord(std::string_view text);

// The record beside a spanned picture, naming it: one that names another, or does not read, is
// none.
std::string spannedRecord(const std::string& pictureName, const std::map<std::string, WallpaperState>& screens);
std::optional<std::map<std::string, WallpaperState>> parseSpannedRecord(std::string_view text, std::string_view pictureName);

}  // namespace tolvin::DesktopPictureRecords
