#pragma once
// The places this computer gives a user's program, worked out one way for everyone: the home
// folder, the XDG base folders (data, config, cache, runtime), the temporary folder, and the
// application bundle the program runs from (Vantor.app/Contents/MacOS/<program>).
//
// Environment values count only when absolute (the XDG base-directory rules); an unset, empty or
// relative value falls back to the folder under the home folder, and the home folder to the
// account's entry in the password database, then "/". Nothing here creates a folder, except
// privateDirectory, which says when it cannot.
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::paths {

// $HOME, else the account's home, else "/".
std::filesystem::path home();
// $XDG_DATA_HOME, else ~/.local/share. Application Support on this system.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();
// $XDG_CACHE_HOME, else ~/.cache. Caches on this system.
std::filesystem::path cacheHome();
// dataHome(), then each absolute folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> dataDirectories();
// $XDG_RUNTIME_DIR; absent when unset or relative (there is no safe stand-in for it).
std::optional<std::filesystem::path> runtimeDirectory();
// The app's own folder in the runtime folder, where its sockets live ($XDG_RUNTIME_DIR/vantor).
std::optional<std::filesystem::path> appRuntimeDirectory();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();
// This user's private folder for short-lived files the app writes or hands to other programs:
// the app's runtime folder ($XDG_RUNTIME_DIR/vantor), else "tmp" in its cache folder
// ($XDG_CACHE_HOME/vantor/tmp), each made 0700 when missing and checked (privateDirectory), so no
// one else can read or swap what lies there; never the shared /tmp. Absent when neither can be
// made so.
std::optional<std::filesystem::path> userTemporaryDirectory();

// Makes `folder` (one level, 0700) when missing and checks that it is a real directory of this
// user that no one else may enter, tightening a looser mode. False when it cannot be made so
// (unwritable parent, a link, another user's folder).
bool privateDirectory(const std::filesystem::path& folder);

// The running program's file.
std::optional<std::filesystem::path> executable();
// Contents/ of the bundle `program` lies in (Contents/MacOS/<program>); absent outside a bundle.
std::optional<std::filesystem::path> bundleContents(const std::filesystem::path& program);
// Contents/ of the running program's bundle.
std::optional<std::filesystem::path> bundleContents();
// Contents/Resources of the running program's bundle.
std::optional<std::filesystem::path> bundleResources();

}  // namespace platform::paths
