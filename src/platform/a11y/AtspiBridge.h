#pragma once
// The application's windows and their view trees, served to assistive tools over AT-SPI2 on the
// accessibility bus (docs/accessibility.md).
//
// The bridge finds the accessibility bus (AT_SPI_BUS_ADDRESS, else org.a11y.Bus.GetAddress on the
// session bus), registers the application with the registry (Socket.Embed) and answers for
// objects under /org/a11y/atspi/accessible: the application ("root"), one node per visible window
// with a view host ("w<window>") and one per accessible element ("w<window>_<id>"). Nothing is
// built until a tool asks: a node's tree is read from its host on a call, and kept until the host
// lays out again. Events (StateChanged, PropertyChange, ChildrenChanged) are worked out and sent
// only while a tool has registered a listener for object events with the registry.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewHost.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {
class WindowServer;
class Window;
}  // namespace platform

namespace platform::a11y {

// An object on the bus: a bus name and a path.
struct ObjectRef {
    std::string name, path;
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// AT-SPI role numbers of the roles we use.
namespace AtspiRole {
constexpr std::uint32_t checkBox = 7, comboBox = 11, frame = 23, image = 27, label = 29, pageTabList = 38, panel = 39,
                        pushButton = 43, slider = 51, toggleButton = 62, window = 69, application = 75, entry = 79,
                        heading = 83, link = 88;
}
// AT-SPI state numbers (bits of GetState's answer).
namespace AtspiState {
constexpr std::uint32_t active = 1, checked = 4, editable = 7, enabled = 8, focusable = 11, focused = 12,
                        hasTooltip = 13, selectable = 22, selected = 23, sensitive = 24, showing = 25, singleLine = 26,
                        visible = 30, checkable = 41, hasPopup = 42;
}

// The role, states, texts and actions a node shows, worked out from the view layer's node alone
// (no bus): what the bridge answers and what its events compare.
struct AccessibleFacts {
    std::uint32_t role = 0;
    std::string roleName;
    std::string name, description;
    std::set<std::uint32_t> states;
    std::vector<std::string> actions;  // "press", "increment", "decrement", then the named ones
    bool hasValue = false, hasText = false;
    double value = 0, minimum = 0, maximum = 0, increment = 0;
    std::string text;  // what the Text interface reads
};
AccessibleFacts factsFor(const ui::AccessibilityNode& node);

class AtspiBridge : public std::enable_shared_from_this<AtspiBridge> {
public:
    enum class Status { connecting, registered, unavailable };
    struct Options {
        std::string applicationName = ProcessIdentity::current().name;
        // The accessibility bus; else AT_SPI_BUS_ADDRESS, else asked of the session bus.
        std::optional<std::string> accessibilityBusAddress;
        // The session bus to ask (the environment's when absent).
        std::optional<std::string> sessionBusAddress;
    };

    // Starts finding the bus and registering; `status()` follows. The server's visible windows
    // with view hosts are the application's children.
    static std::shared_ptr<AtspiBridge> start(std::shared_ptr<WindowServer> server, Options options);
    ~AtspiBridge();

    Status status() const { return status_; }
    // Runs on the main loop when the status changes.
    void setStatusHandler(std::function<void(Status)> handler) { onStatus_ = std::move(handler); }
    // A tool listens for object events (the registry told us so).
    bool isListenedTo() const { return listening_; }
    // The work done for tools: view trees read from hosts and events sent. Both stay 0 while no
    // tool asks or listens, however the views change.
    std::uint64_t treesBuilt() const { return treesBuilt_; }
    std::uint64_t eventsSent() const { return eventsSent_; }

    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

private:
    AtspiBridge(std::shared_ptr<WindowServer> server, Options options);
    void connect(const std::string& address);
    void setStatus(Status s);
    void listenersChanged();
    void fetchRegisteredEvents();

    struct Snapshot {
        std::weak_ptr<ui::ViewHost> host;
        const ui::ViewHost* hostAddress = nullptr;
        std::uint64_t layouts = 0;
        std::vector<ui::AccessibilityNode> nodes;
        std::vector<AccessibleFacts> facts;
        std::map<std::uint64_t, std::size_t> byId;
    };
    // What a path names: the application, a window, or a node of a window's tree.
    struct Target {
        enum class Kind { root, window, element } kind = Kind::root;
        std::shared_ptr<Window> window;
        Snapshot* snapshot = nullptr;
        std::size_t index = 0;  // in snapshot->nodes (0: the window itself)
    };
    std::optional<Target> resolve(const std::string& path);
    std::vector<std::shared_ptr<Window>> windows() const;
    Snapshot* snapshot(const std::shared_ptr<Window>& window);
    ObjectRef ref(const Target& t) const;
    ObjectRef windowRef(std::int64_t number) const;
    ObjectRef nodeRef(std::int64_t window, const Snapshot& s, std::size_t index) const;
    ObjectRef parentOf(const Target& t) const;
    std::vector<ObjectRef> childrenOf(const Target& t);
    AccessibleFacts factsOf(const Target& t) const;
    Rect screenExtents(const Target& t) const;
    Rect windowExtents(const Target& t) const;

    // Events.
    void hostLaidOut(ui::ViewHost& host);
    void scheduleRefresh();
    void refresh();
    void emit(const std::string& path, const char* member, const std::string& detail, std::int32_t d1, std::int32_t d2,
              const std::function<int(sd_bus_message*)>& appendValue, const char* interface = "org.a11y.atspi.Event.Object");

    // The D-Bus handlers (AtspiBridge.cpp).
    friend struct Handlers;

    std::shared_ptr<WindowServer> server_;
    Options options_;
    Status status_ = Status::connecting;
    std::function<void(Status)> onStatus_;
    std::shared_ptr<dbus::BusConnection> session_, bus_;
    dbus::SlotPtr addressCall_, embedCall_, eventsCall_, registeredMatch_, deregisteredMatch_;
    std::unique_ptr<dbus::ServiceOwner> registryOwner_;
    std::vector<dbus::SlotPtr> vtables_;
    std::string uniqueName_;
    ObjectRef desktop_{"", "/org/a11y/atspi/null"};
    std::int32_t applicationId_ = 0;
    std::multiset<std::pair<std::string, std::string>> listeners_;  // (tool's bus name, event)
    bool listening_ = false;
    std::map<std::int64_t, Snapshot> snapshots_;  // what calls read, kept until the host lays out again
    std::map<std::int64_t, Snapshot> reported_;   // what tools were last told of, while they listen
    std::vector<std::int64_t> shownWindows_;  // the application's children as last reported
    std::set<const ui::ViewHost*> pending_;
    bool refreshPosted_ = false;
    ObserverToken windowsObserver_;
    std::uint64_t treesBuilt_ = 0, eventsSent_ = 0;
};

}  // namespace platform::a11y
