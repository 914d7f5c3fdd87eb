#pragma once
// The status item as a StatusNotifierItem (org.kde.StatusNotifierItem) with its menu over
// com.canonical.dbusmenu, for the panels that host only those (Xfce's panel, KDE Plasma, waybar,
// GNOME's AppIndicator extension).
//
// The item takes a name of its own on the session bus and registers with
// org.kde.StatusNotifierWatcher while one runs and says that a host shows its items. It follows
// the watcher's owner (NameOwnerChanged) and registers again with each new one, so a panel that
// starts later or restarts finds it. While a host shows it the item is "hosted outside"
// (StatusItem::setHostedOutside): the window server shows neither an XEmbed icon nor its small
// window for it; when the watcher goes, the server shows its own again.
//
// The icon is served by name (PNG files in an icon folder of our own, named by IconThemePath)
// and as pixmaps at the usual panel sizes. Activate and ContextMenu open the same menu in our own
// menu window at the point given (hosts that read the menu over D-Bus never call them for an item
// that is a menu); SecondaryActivate and Scroll are answered and do nothing, as the item has no
// secondary action. The menu is exported as it is (MenuExport); AboutToShow runs its needs-update
// hook first, and StatusItem::menuDidChange sends a live row's change to the host.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/tray/MenuExport.h"
#include "platform/windows/Menu.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {
class WindowServer;
}

namespace platform::tray {

// An icon as the protocol sends it: width, height and ARGB32 pixels in network byte order,
// not premultiplied.
struct IconPixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> argb;
};

class StatusNotifierItem : public std::enable_shared_from_this<StatusNotifierItem> {
public:
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";
    // The named icon: "<folder name>-status" ("vantor-status").
    static std::string iconName() { return ProcessIdentity::current().folderName() + "-status"; }

    struct Options {
        std::string id = ProcessIdentity::current().folderName();  // the item's Id
        // Where the named icon's files are written (an icon folder the host searches); empty: the
        // icon goes by pixmaps only.
        std::filesystem::path iconFolder;
    };

    // Serves `item` on `bus`; null when the bus is not connected or the objects cannot be added.
    // `server` places the menu where a host that cannot read it was clicked.
    static std::shared_ptr<StatusNotifierItem> start(std::shared_ptr<dbus::BusConnection> bus,
                                                     std::shared_ptr<WindowServer> server,
                                                     std::shared_ptr<StatusItem> item, Options options);
    ~StatusNotifierItem();

    // The well-known name the item took ("org.kde.StatusNotifierItem-<pid>-<n>").
    const std::string& busName() const { return busName_; }
    // Whether a watcher took the item and a host shows it.
    bool isHosted() const { return hosted_; }
    // Registrations the watchers answered (one per watcher that came).
    int registrations() const { return registrations_; }
    // Menu requests hosts made (AboutToShow and GetLayout), for the desktop tests to wait on.
    int menuReads() const { return menuReads_; }
    const MenuExport& menu() const { return export_; }

    // Sends the host the icon again (after the item's image or symbol changed).
    void iconDidChange();

    // The pixmaps for the item's icon at the sizes panels use (16 to 48 pixels).
    static std::vector<IconPixmap> pixmaps(const StatusItem& item);

    struct Private {};
    StatusNotifierItem(Private, std::shared_ptr<dbus::BusConnection> bus, std::shared_ptr<WindowServer> server,
                       std::shared_ptr<StatusItem> item, Options options);

private:
    static int itemMethod(sd_bus_message* m, void* self, sd_bus_error* error);
    static int itemProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                            sd_bus_message* reply, void* self, sd_bus_error* error);
    static int menuMethod(sd_bus_message* m, void* self, sd_bus_error* error);
    static int menuProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                            sd_bus_message* reply, void* self, sd_bus_error* error);
    static const sd_bus_vtable* itemTable();
    static const sd_bus_vtable* menuTable();

    bool attach();
    void watcherChanged(const std::string& owner);
    void registerWithWatcher();
    void readHostPresence();
    void setHosted(bool hosted);
    void refreshMenu(bool runHook);
    void writeIconFiles();
    int appendLayout(sd_bus_message* reply, std::int32_t id, int depth, const std::vector<std::string>& names) const;
    void openMenuAt(int x, int y);
    void clicked(std::int32_t id);

    std::shared_ptr<dbus::BusConnection> bus_;
    std::shared_ptr<WindowServer> server_;
    std::shared_ptr<StatusItem> item_;
    Options options_;
    std::string busName_;
    std::vector<IconPixmap> pixmaps_;
    bool iconFilesWritten_ = false;
    MenuExport export_;
    bool hosted_ = false;
    int registrations_ = 0;
    int menuReads_ = 0;
    dbus::SlotPtr itemSlot_, menuSlot_, nameRequest_, registration_, hostQuery_, hostSignal_;
    std::unique_ptr<dbus::ServiceOwner> watcher_;
};

}  // namespace platform::tray
