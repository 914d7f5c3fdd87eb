/*
 * Runs the desktop portal and its GTK back end on a given bus, with settings, data and home in one
 * folder. The constructor writes the colour scheme, starts the back end, waits for its bus name,
 * and only then starts the portal and waits for that. The scheme is a keyfile, which
 * setColorScheme() can replace while both run.
 */
#include "support/SettingsPortal.h"

#include <fstream>
#include <iterator>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {
constexpr const char* backendProgram = "/usr/libexec/xdg-desktop-portal-gtk";
constexpr const char* portalProgram = "/usr/libexec/xdg-desktop-portal";

bool awaitName(const std::string& busAddress, const std::string& name) {
    // gdbus gives up after 30 s by itself; the 35 s limit is there for a gdbus that hangs.
    return runChild({"gdbus", "wait", "--address", busAddress, "--timeout", "30", name}, {"PATH=/usr/bin:/bin"}, {},
                    std::chrono::seconds(35)) == 0;
}
}  // namespace

bool SettingsPortal::available() {
    return onPath(backendProgram) && onPath(portalProgram) && onPath("gdbus") && onPath("env");
}

SettingsPortal::SettingsPortal(const std::string& busAddress, const std::string& display, const std::filesystem::path& folder,
                               const std::string& colorScheme)
    : folder_(folder) {
    // Written first, so the back end finds the scheme when it starts.
    setColorScheme(colorScheme);
    auto env = environmentWithDisplay(display);
    for (std::string e : {"XDG_CURRENT_DESKTOP=GNOME", "GTK_A11Y=none", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=keyfile"}) env.push_back(e);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    env.push_back("XDG_CONFIG_HOME=" + (folder_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (folder_ / "data").string());
    // A home of their own, also their working folder: where a save dialog starts and saves.
    std::filesystem::create_directories(home());
    // Any inherited HOME is taken out first, leaving a single entry in the list.
    std::erase_if(env, [](const std::string& e) { return e.starts_with("HOME="); });
    env.push_back("HOME=" + home().string());
    // env -C changes to the home folder before it runs the program.
    auto inHome = [&](const char* program) { return std::vector<std::string>{"env", "-C", home().string(), program, "--replace"}; };
    // The portal finds its back end by name when it starts: the back end comes first.
    backend_ = spawnChild(inHome(backendProgram), env, {(folder_ / "portal-gtk.log").string(), false, true});
    if (backend_ <= 0 || !awaitName(busAddress, "org.freedesktop.impl.portal.desktop.gtk")) return;
    portal_ = spawnChild(inHome(portalProgram), env, {(folder_ / "portal.log").string(), false, true});
    ok_ = portal_ > 0 && awaitName(busAddress, "org.freedesktop.portal.Desktop");
}

SettingsPortal::~SettingsPortal() {
    // The portal uses the back end, so it ends first.
    if (portal_ > 0) endChild(portal_);
    if (backend_ > 0) endChild(backend_);
}

void SettingsPortal::setColorScheme(const std::string& scheme) {
    const auto settings = folder_ / "config" / "glib-2.0" / "settings";
    std::filesystem::create_directories(settings);
    // Renamed into place: the back end never reads half a file.
    const auto temporary = settings / "keyfile.new";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // rename.
    std::ofstream(temporary) << "[org/gnome/desktop/interface]\ncolor-scheme='" << scheme << "'\n";
    std::filesystem::rename(temporary, settings / "keyfile");
}

std::string SettingsPortal::logs() const {
    std::string text;
    for (const char* name : {"portal-gtk.log", "portal.log"}) {
        std::ifstream in(folder_ / name);
        // A log that was not written shows as its heading alone.
        text += std::string("--- ") + name + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

}  // namespace testsupport
