#pragma once
// The application bundle this program runs from: Vantor.app/Contents/MacOS/Vantor, with the
// bundle's Info.plist in Contents/. Its info dictionary holds the bundle identifier and versions.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/InfoPlist.h"
#include "platform/foundation/PropertyList.h"

namespace platform::MainBundle {

// Contents/ of the running program's bundle; absent when the program does not run from one.
std::optional<std::filesystem::path> contentsDirectory();
// The info dictionary (string, integer and Boolean entries of the top-level dictionary); empty
// when there is no bundle or its Info.plist does not read.
const platform::PlistDictionary& info();
std::optional<std::string> bundleIdentifier();
using platform::parseInfo;

}  // namespace platform::MainBundle
