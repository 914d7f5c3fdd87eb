/*
 * Moves the application folder into the user's Applications folder and starts it from there once
 * the present process has ended. moveAndRelaunch() gathers the real paths and pid for move(),
 * which clears the target, renames or copies, carries the login item over and then calls the
 * relaunch it was given. Errors up to the rename or copy end the move with a message for the user,
 * while later ones are only logged. The relaunch has to be running before the application quits,
 * since it waits for this pid.
 */
#include "app/Update/AppMover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/App/ProductIdentity.h"
#include "platform/application/Application.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/runtime/Process.h"
#include "platform/system/AppService.h"

namespace fs = std::filesystem;

namespace tolvin::AppMover {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("AppMover");
    return logger;
}

fs::path programIn(const fs::path& bundle) { return bundle / "Contents/MacOS" / ProductInfo::name; }

// Across file systems: a copy in a hidden folder beside the target, renamed into place. A failed
// copy is removed; a source that cannot be removed afterwards is left, logged, and the move counts.
void copyAcross(const Move& m, const fs::path& folder, const fs::path& target) {
    std::string pattern = (folder / ".moving-XXXXXX").string();
    // mkdtemp() writes the chosen name into its argument, so it needs a writable buffer with a
    // closing NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw platform::FileError("create folder", folder, std::error_code(errno, std::generic_category()));
    const fs::path staging(buffer.data());
    try {
        m.files->copyItem(m.source, staging / target.filename());
        m.files->moveItem(staging / target.filename(), target);
    } catch (...) {
        // The error code form keeps a failed clean-up from throwing in place of the original
        // error.
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
    std::error_code ec;
    // Plain remove() deletes a folder only when it is empty, which staging is once the copy has
    // been renamed out of it.
    fs::remove(staging, ec);
    try {
        m.files->removeItem(m.source);
    } catch (const std::exception& e) {
        log().error("moved, but the old copy stays: ", e.what());
    }
}

// A login item that started the old place starts the new one.
void moveLoginItem(const Move& m, const fs::path& target) {
    try {
        platform::AutostartEntry old(ProductInfo::bundleID, ProductInfo::name, programIn(m.source), m.autostartDirectory);
        // Only an enabled entry is carried over; one that is absent or switched off is not created
        // for the new place.
        if (old.status() != platform::AppServiceStatus::enabled) return;
        platform::AutostartEntry(ProductInfo::bundleID, ProductInfo::name, programIn(target), m.autostartDirectory)
            .registerService();
    } catch (const std::exception& e) {
        log().error("login item not moved: ", e.what());
    }
}

}  // namespace

// kill -0 sends no signal and only tells whether the process can be signalled, so the loop looks
// every 0.2 s until the pid is gone. The program name is written out here while programIn() takes
// it from ProductInfo, so a rename has to touch both.
const char* const relaunchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; \"$2/Contents/MacOS/Vantor\"";

fs::path destinationFolder(const fs::path& home) { return home / "Applications"; }
fs::path destinationFolder() { return destinationFolder(platform::paths::home()); }

Outcome move(const Move& m) {
    const fs::path folder = destinationFolder(m.home);
    const fs::path target = folder / m.source.filename();
    try {
        m.files->createDirectory(folder, true, 0755);
        std::error_code same;
        // This has to precede the trashing below: for a copy already in place, source and target
        // are one folder, and the running application would go to the Trash. With no target yet
        // the call gives false and its error code is ignored.
        if (fs::equivalent(m.source, target, same))
            throw platform::FileError("move", target, std::make_error_code(std::errc::file_exists));
        if (m.files->fileExists(target)) m.files->trashItem(target);
        std::error_code ec;
        fs::rename(m.source, target, ec);
        // A rename cannot cross file systems and reports that with this code, which alone leads to
        // the copy; other errors end the move.
        if (ec == std::errc::cross_device_link) copyAcross(m, folder, target);
        else if (ec) throw platform::FileError("move", m.source, ec);
    } catch (const std::exception& e) {
        log().error("move failed: ", e.what());
        return {.message = std::string("Vantor could not move itself (") + e.what() +
                           "). Move it into ~/Applications with your file manager instead."};
    }
    // From here on the folder is in its new place, so a login item or relaunch that fails no
    // longer produces a message.
    moveLoginItem(m, target);
    const bool started = m.relaunch && m.relaunch(target, m.pid);
    return {.target = target, .relaunched = started};
}

bool relaunch(const fs::path& target, pid_t pid) {
    try {
        // After -c and the script, "sh" becomes $0, the pid $1 and the target $2. Passing the path
        // as an argument keeps spaces or quotes in it from being read as shell code.
        platform::Process::Options o{.executable = "/usr/bin/setsid",
                                     .arguments = {"/bin/sh", "-c", relaunchScript, "sh", std::to_string(pid),
                                                   target.string()}};
        o.standardError = platform::Process::Stdio::discard;
        platform::Process::launch(o);
        return true;
    } catch (const std::exception& e) {
        log().error("relaunch failed: ", e.what());
        return false;
    }
}

std::optional<std::string> moveAndRelaunch() {
    const auto contents = platform::paths::bundleContents();
    if (!contents) return "Vantor could not move itself (it does not run from its application folder). "
                          "Move it into ~/Applications with your file manager instead.";
    const auto outcome = move({.source = contents->parent_path(),
                               .home = platform::paths::home(),
                               .files = platform::FileManager::defaultManager(),
                               .pid = ::getpid(),
                               .relaunch = relaunch});
    // Quits only if the waiting script was started; otherwise the application keeps running after
    // its folder has moved.
    if (outcome.relaunched) platform::Application::shared().terminate();
    return outcome.message;
}

}  // namespace tolvin::AppMover
