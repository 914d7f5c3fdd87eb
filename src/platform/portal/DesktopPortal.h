#pragma once
// The desktop portal (org.freedesktop.portal.Desktop on the session bus): choosing files to open
// and a place to save, opening web addresses and local files with the user's programs, and the
// desktop's settings. Without a session bus or a portal every call answers `unavailable`; nothing
// falls back to doing it some other way.
//
// Each request's answer comes as a Response signal on its request object, taken only from the
// portal that owns the name. Chosen files come back as file addresses and pass the same strict
// reader as dropped ones: only local, absolute, well-formed paths reach the caller.
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/foundation/URL.h"

namespace platform::portal {

using dbus::BusValue;

enum class PortalStatus { done, cancelled, unavailable, failed };

struct FileFilter {
    std::string name;                   // "Images"
    std::vector<std::string> patterns;  // "*.png"
    std::vector<std::string> mimeTypes; // "image/png"
};

struct OpenFileOptions {
    std::string title;
    std::string acceptLabel;  // "" for the dialog's own
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
    std::optional<std::filesystem::path> currentFolder;
    // The window the dialog belongs to, as the portal names it ("x11:<hex id>"); "" for none.
    std::string parentWindow;
};

struct SaveFileOptions {
    std::string title;
    std::string acceptLabel;
    std::vector<FileFilter> filters;
    std::string currentName;  // the name the dialog proposes
    std::optional<std::filesystem::path> currentFolder;
    // The window the dialog belongs to, as the portal names it ("x11:<hex id>"); "" for none.
    std::string parentWindow;
};

struct FileChoice {
    PortalStatus status = PortalStatus::unavailable;
    std::vector<std::filesystem::path> files;  // while done
    std::string error;                         // the bus's error name, or why an answer was refused
};

class DesktopPortal : public std::enable_shared_from_this<DesktopPortal> {
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* objectPath = "/org/freedesktop/portal/desktop";

    // On the session bus at `address`, else the environment's session bus.
    static std::shared_ptr<DesktopPortal> make(std::optional<std::string> address = std::nullopt);
    ~DesktopPortal();

    // Every answer runs on the main loop, once.
    void openFile(const OpenFileOptions& options, std::function<void(const FileChoice&)> done);
    void saveFile(const SaveFileOptions& options, std::function<void(const FileChoice&)> done);
    // A web address (http, https, mailto) with the user's program for it; anything else fails.
    void openURI(const URL& url, std::function<void(PortalStatus)> done);
    // A local file, handed over as an open file; `ask` lets the user choose the program
    // ("Open With…").
    void openLocalFile(const std::filesystem::path& path, bool ask, std::function<void(PortalStatus)> done);

    // One of the desktop's settings ("org.freedesktop.appearance" "color-scheme", ...), its
    // variants unwrapped; a value of kind none where the portal has no such key.
    void readSetting(const std::string& nameSpace, const std::string& key,
                     std::function<void(PortalStatus, const BusValue&)> done);
    // Follows a setting's changes; the follow ends with the returned slot.
    dbus::SlotPtr followSetting(const std::string& nameSpace, const std::string& key, std::function<void(const BusValue&)> changed);
    // Runs with the portal's owner whenever it changes ("" when there is none).
    std::function<void(const std::string&)> onOwnerChange;

private:
    explicit DesktopPortal(std::optional<std::string> address);
    bool connect();
    struct Request;
    // Calls `member` of `interface`, whose last argument is an options dictionary that
    // `appendOptions` fills after the handle token; `answer` gets the Response (or an error).
    void request(const std::string& interface, const std::string& member, const std::function<int(sd_bus_message*)>& appendArguments,
                 const std::function<int(sd_bus_message*)>& appendOptions,
                 std::function<void(PortalStatus, const dbus::BusDictionary&, const std::string&)> answer);
    void finish(Request* request, PortalStatus status, const dbus::BusDictionary& results, const std::string& error);
    void chooseFiles(const std::string& member, const std::string& title, const std::function<int(sd_bus_message*)>& appendOptions,
                     std::function<void(const FileChoice&)> done, const std::string& parentWindow = {});

    std::optional<std::string> address_;
    std::shared_ptr<dbus::BusConnection> bus_;
    std::unique_ptr<dbus::ServiceOwner> owner_;
    std::list<std::unique_ptr<Request>> requests_;
    std::list<std::shared_ptr<dbus::SlotPtr>> reads_;
    unsigned tokens_ = 0;
};

// The request object a portal makes for `token` on the connection with `uniqueName`.
std::string requestPath(std::string_view uniqueName, std::string_view token);
// The local paths of a Response's "uris", or why they were refused.
FileChoice filesFromURIs(const std::vector<std::string>& uris);

}  // namespace platform::portal
