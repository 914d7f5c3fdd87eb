#pragma once
// Moving the running copy into ~/Applications, the folder where it can update itself in place,
// and starting it again from there.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class FileManager;
}

namespace tolvin {

namespace AppMover {

// ~/Applications (whether or not it exists yet).
std::filesystem::path destinationFolder();
std::filesystem::path destinationFolder(const std::filesystem::path& home);

// The script that waits for process $1 to end, then starts the copy at $2.
extern const char* const relaunchScript;

struct Move {
    std::filesystem::path source;  // the running application folder (Vantor.app)
    std::filesystem::path home;
    std::shared_ptr<const platform::FileManager> files;
    pid_t pid = 0;  // the process the relaunch waits for
    // Starts the copy at the target once `pid` has ended; false when that could not start.
    std::function<bool(const std::filesystem::path& target, pid_t pid)> relaunch;
    // Where login items live (absent: the desktop's own folder).
    std::optional<std::filesystem::path> autostartDirectory{};
};

struct Outcome {
    std::optional<std::string> message;  // for the user, when the copy did not move
    std::optional<std::filesystem::path> target;
    bool relaunched = false;
};

// Puts the folder in ~/Applications (an older copy there goes to the Trash first; across file
// systems the copy is made in a hidden folder beside the target and renamed into place, so the
// target is never half-written), moves a login item along, then starts the relaunch.
Outcome move(const Move& move);

// Starts the relaunch script in its own session with its streams on /dev/null.
bool relaunch(const std::filesystem::path& target, pid_t pid);

// The running copy: moved, then the application quits so the new place can open. None when it
// moved; else the message for the user.
std::optional<std::string> moveAndRelaunch();

}  // namespace AppMover

}  // namespace tolvin
