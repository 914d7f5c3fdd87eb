#pragma once
// Opening the application at login. Here that is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<bundle id>.desktop, which the desktop session reads at login.
//
//   auto service = platform::AppService::mainApp("app.vantor.mac", "Vantor");
//   service->registerService();                  // writes the entry (atomically, 0600)
//   service->status() == AppServiceStatus::enabled
//
// An entry counts as enabled only while it starts this executable and the session has not
// switched it off (Hidden=true, X-GNOME-Autostart-enabled=false). Failures throw AppServiceError
// with a text fit to show the user.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

enum class AppServiceStatus { notRegistered, enabled, requiresApproval, notFound };

class AppServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string localizedDescription() const { return what(); }
};

class AppService {
public:
    virtual ~AppService() = default;
    virtual AppServiceStatus status() const = 0;
    virtual void registerService() = 0;    // throws AppServiceError
    virtual void unregisterService() = 0;  // throws AppServiceError

    // The running application: its executable (from /proc/self/exe) under the given identity.
    static std::shared_ptr<AppService> mainApp(const std::string& bundleID, const std::string& name);
};

class AutostartEntry final : public AppService {
public:
    // `autostartDirectory` absent: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), looked
    // up on each call. `executable` absent: the running program could not be located.
    AutostartEntry(std::string bundleID, std::string name, std::optional<std::filesystem::path> executable,
                   std::optional<std::filesystem::path> autostartDirectory = std::nullopt);

    AppServiceStatus status() const override;
    void registerService() override;
    void unregisterService() override;

    // Where the entry lives; absent when there is no config folder.
    std::optional<std::filesystem::path> entryPath() const;
    // The whole entry as it is written.
    std::string entryText() const;

    // The Exec value for a program path (quoted and escaped as desktop entries require);
    // absent for a path that cannot be written there (control characters, not UTF-8).
    static std::optional<std::string> execValue(const std::filesystem::path& program);
    // The program of an Exec value, or absent when it does not parse.
    static std::optional<std::string> programOfExec(const std::string& value);

private:
    std::string bundleID_;
    std::string name_;
    std::optional<std::filesystem::path> executable_;
    std::optional<std::filesystem::path> directory_;
};

}  // namespace platform
