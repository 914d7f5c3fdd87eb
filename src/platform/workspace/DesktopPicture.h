#pragma once
// The desktop picture as GNOME-family desktops keep it: org.gnome.desktop.background
// "picture-uri", or "picture-uri-dark" while org.gnome.desktop.interface "color-scheme" is
// 'prefer-dark'. Read with the gsettings program (no GIO in the process). Other desktops, other
// schemes, an unreadable value and errors give none.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The local file named by a printed gsettings string value such as 'file:///a%20b.jpg'; none for
// anything else (another scheme, a remote host, a query, a bad escape, a NUL, a relative path).
std::optional<std::filesystem::path> parseDesktopPictureValue(std::string_view printed);

// Runs gsettings (a few short calls): call it off the main thread.
std::optional<std::filesystem::path> readDesktopPicture();

}  // namespace platform
