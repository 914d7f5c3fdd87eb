#pragma once
// The desktop's settings portal as a user's session has it: xdg-desktop-portal with its GTK back
// end on a given bus and display, reading GNOME's settings from a key file the test rewrites
// (GSETTINGS_BACKEND=keyfile), so a change reaches clients as the portal's SettingChanged; its
// file chooser offers GTK's save dialog.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class SettingsPortal {
public:
    // Whether both programs are installed.
    static bool available();

    // Starts the back end, waits for its name, then the portal, and waits for the portal's name.
    // `folder` holds the key file and the programs' logs. Check ok().
    SettingsPortal(const std::string& busAddress, const std::string& display, const std::filesystem::path& folder,
                   const std::string& colorScheme = "default");
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    bool ok() const { return ok_; }
    // GNOME's org.gnome.desktop.interface color-scheme: "prefer-dark", "prefer-light", "default".
    void setColorScheme(const std::string& scheme);
    // The programs' home and working folder, where their save dialog starts.
    std::filesystem::path home() const { return folder_ / "home"; }
    // Both programs' logs, for a failure's message.
    std::string logs() const;

private:
    std::filesystem::path folder_;
    pid_t backend_ = -1, portal_ = -1;
    bool ok_ = false;
};

}  // namespace testsupport
