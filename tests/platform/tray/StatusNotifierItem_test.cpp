// The status item served to a tray over D-Bus, against a watcher and host on a private session
// bus that speak the protocol as panels do: registration (also with a watcher that comes late or
// has no host yet), the icon, the menu's layout, clicks, live rows and the fallback when the
// watcher leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "platform/runtime/RunLoop.h"
#include "platform/tray/StatusNotifierItem.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace status_notifier_item_test {

using namespace platform;
using platform::dbus::BusConnection;
using platform::dbus::MessagePtr;
using platform::dbus::SlotPtr;
using platform::tray::StatusNotifierItem;

namespace {

// Turns the main loop until the condition holds or the limit of 10 is reached, and returns whether
// it held. The item, the host and the watcher are all served from this one loop, so a test that
// slept instead would keep the reply it waits for from being made.
bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 10); }

// The desktop's side: a StatusNotifierWatcher that may or may not have a host.
class Watcher {
public:
    // The object is exported before the name is requested, so an item that reacts to the name's
    // arrival finds the method and property already there. Each failed step returns early or
    // leaves ok_ false, which is why the tests check ok() before relying on a watcher.
    Watcher(const std::string& address, bool hostPresent) : hostPresent_(hostPresent) {
        bus_ = BusConnection::open(BusConnection::Kind::session, address);
        if (!bus_) return;
        // sd-bus keeps a pointer to the table instead of copying it, so the table has to outlive
        // the slot; being static takes care of that.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, 0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", onHostProperty, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_slot* slot = nullptr;
        // The last argument comes back to the callbacks as their self pointer. The property's
        // offset in the table is 0, so onHostProperty also receives the Watcher itself and not the
        // address of a field.
        if (sd_bus_add_object_vtable(bus_->bus(), &slot, StatusNotifierItem::watcherPath, StatusNotifierItem::watcherName, table, this) < 0) return;
        slot_.reset(slot);
        // With flags 0 the request does not queue behind a present owner: it fails if another
        // connection holds the name. ok() therefore means that this watcher really owns it.
        ok_ = sd_bus_request_name(bus_->bus(), StatusNotifierItem::watcherName, 0) >= 0;
        bus_->pump();
    }
    // The slot is registered on the connection, so it goes first. Dropping the last reference to
    // the connection is what releases the watcher's name. A copy of the pointer from bus() that
    // someone still held would keep the name taken.
    ~Watcher() {
        slot_.reset();
        bus_.reset();
    }
    bool ok() const { return ok_; }
    const std::vector<std::string>& registered() const { return registered_; }
    // The flag changes before the signal goes out, so an item that answers the signal by reading
    // the property already sees true.
    void hostArrives() {
        hostPresent_ = true;
        sd_bus_emit_signal(bus_->bus(), StatusNotifierItem::watcherPath, StatusNotifierItem::watcherName, "StatusNotifierHostRegistered", "");
        bus_->pump();
    }
    const std::shared_ptr<BusConnection>& bus() const { return bus_; }

private:
    // Keeps every registration in the order it came, repeats included, so comparing registered()
    // with a list of one name also shows that the item did not register twice. A negative return
    // makes sd-bus answer the caller with an error.
    static int onRegister(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* service = nullptr;
        if (int r = sd_bus_message_read(m, "s", &service); r < 0) return r;
        static_cast<Watcher*>(self)->registered_.emplace_back(service ? service : "");
        return sd_bus_reply_method_return(m, "");
    }
    static int onHostProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<Watcher*>(self)->hostPresent_ ? 1 : 0);
    }
    std::shared_ptr<BusConnection> bus_;
    SlotPtr slot_;
    bool ok_ = false, hostPresent_ = false;
    std::vector<std::string> registered_;
};

// A menu node as a host reads it from GetLayout; properties written as text.
struct Node {
    std::int32_t id = 0;
    std::map<std::string, std::string> properties;
    std::vector<Node> children;
    // Covers the direct children only. A row with a "type" property counts as a separator and
    // becomes "-"; any other row must have a label, since at() throws without one.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& c : children) out.push_back(c.properties.count("type") ? "-" : c.properties.at("label"));
        return out;
    }
};

// Turns one variant into text so that tests can compare properties as plain strings. The contents'
// signature has to be peeked first, because entering the variant requires naming it. No contents
// means that the cursor is not at a container, or that the message has ended, and gives -EBADMSG.
int readVariantText(sd_bus_message* m, std::string& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0 || !contents) return r < 0 ? r : -EBADMSG;
    const std::string sig = contents;
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if (sig == "s") {
        const char* s = nullptr;
        r = sd_bus_message_read(m, "s", &s);
        out = s ? s : "";
    } else if (sig == "i") {
        std::int32_t i = 0;
        r = sd_bus_message_read(m, "i", &i);
        out = std::to_string(i);
    } else if (sig == "b") {
        int b = 0;
        r = sd_bus_message_read(m, "b", &b);
        out = b ? "true" : "false";
    } else if (sig == "aas") {
        // A shortcut is a list of chords, each a list of keys, so [["Control", "q"]] becomes
        // "Control+q". The enter and read calls return 0 at an array's end and a negative number
        // on failure, so both loops stop on either and the result is checked afterwards.
        if ((r = sd_bus_message_enter_container(m, 'a', "as")) < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'a', "s")) > 0) {
            const char* s = nullptr;
            while ((r = sd_bus_message_read(m, "s", &s)) > 0) out += (out.empty() ? "" : "+") + std::string(s);
            if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    } else {
        // A type without a branch above is stepped over and out keeps what it held, so the
        // property still appears under its key, with empty text if the key is new.
        r = sd_bus_message_skip(m, contents);
    }
    if (r < 0) return r;
    // sd-bus refuses to leave a variant whose contents were not read, so every branch above has to
    // consume the value completely.
    return sd_bus_message_exit_container(m);
}

// Adds to the map without clearing it first. On success the cursor stands just behind the array,
// which readNode needs in order to go on to the children.
int readProperties(sd_bus_message* m, std::map<std::string, std::string>& out) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if ((r = readVariantText(m, out[key])) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads id, properties and children in their order on the wire, and calls itself for each child.
// On a failure the node keeps whatever was read up to then, so callers must look at the result.
int readNode(sd_bus_message* m, Node& node) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r < 0) return r;
    if ((r = sd_bus_message_read(m, "i", &node.id)) < 0 || (r = readProperties(m, node.properties)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
    // D-Bus signatures cannot describe a recursive type, so each child travels in a variant of its
    // own with the same struct inside. The reference to the new child stays valid during the
    // recursion, because that call grows only the child's own vector.
    while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        node.children.emplace_back();
        if ((r = readNode(m, node.children.back())) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Holds both ends of the conversation: the item on a connection of its own, and a host connection
// that calls it as a panel would. SetUp leaves the item unserved; each test calls start() when it
// wants it on the bus.
class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sessionBus.ok());
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1280, 800}, 1, "Display", 60));
        item = server->makeStatusItem();
        item->symbolName = "music.note";
        item->accessibilityDescription = "Vantor";
        item->menu = std::make_shared<Menu>();
        item->menu->menuNeedsUpdate = [this](Menu& m) {
            ++updates;
            fill(m);
        };
        // Called directly and not through menuNeedsUpdate, so updates stays 0 and later counts
        // only the updates that the item or the server asks for.
        fill(*item->menu);
        host = BusConnection::open(BusConnection::Kind::session, sessionBus.address());
        ASSERT_TRUE(host);
    }
    // This also runs when an assertion in SetUp failed, so item may still be null. The menu's
    // callbacks capture this fixture and are let go while it is alive.
    void TearDown() override {
        tray.reset();
        if (item) item->menu.reset();
    }
    // Rebuilds the menu from the fixture's fields with new row objects each time. The rows are
    // title, separator, Shuffle, Quit at 0 to 3; with extraRow the lyrics row takes 3 and Quit
    // moves to 4. Changing a field does nothing to the menu until this runs again.
    void fill(Menu& m) {
        m.removeAllItems();
        auto title = MenuItem::make(nowPlaying);
        title->isEnabled = false;
        m.addItem(title);
        m.addItem(MenuItem::separator());
        auto shuffle = MenuItem::make("Shuffle", [this] { ++shuffles; });
        shuffle->isChecked = shuffled;
        m.addItem(shuffle);
        if (extraRow) m.addItem(MenuItem::make("Show Lyrics Stage", [] {}));
        m.addItem(MenuItem::make("Quit Vantor", [this] { ++quits; }, "q"));
    }
    // Returns once the bus knows the item's name. Each question about the name turns the main
    // loop, which also lets the item's own name request move forward, so the loop below needs no
    // sleep.
    void start() {
        tray = StatusNotifierItem::start(BusConnection::open(BusConnection::Kind::session, sessionBus.address()), server,
                                         item, {.id = "vantor", .iconFolder = icons.path() / "icons"});
        ASSERT_TRUE(tray);
        // The item asks for its name on its own connection: the host's calls are routed by that
        // name only once the bus has given it (on a busy machine, after the first call was sent).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!nameHasOwner(tray->busName())) ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the item's name";
    }
    bool nameHasOwner(const std::string& name) {
        bool answered = false, owned = false;
        // The question goes to the bus itself, not to the item. The callbacks write to locals, so
        // the slot is declared after them: it is destroyed first and takes an unanswered call with
        // it, and a late reply cannot reach variables that are gone.
        auto slot = host->call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); },
            [&](sd_bus_message* m) {
                int has = 0;
                owned = !sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "b", &has) >= 0 && has;
                answered = true;
            });
        return slot && waitFor([&] { return answered; }) && owned;
    }
    // A call from the host's connection, answered by the item on this same main loop.
    MessagePtr call(const std::string& path, const std::string& interface, const std::string& member,
                    const std::function<int(sd_bus_message*)>& append) {
        // The result stays null if no answer came in time. The checks here do not end the test, so
        // the caller carries on with whatever is returned.
        MessagePtr reply;
        bool answered = false;
        auto slot = host->call(tray->busName(), path, interface, member, append, [&](sd_bus_message* m) {
            // sd-bus lends the message only for the duration of the callback; the extra reference
            // keeps it readable after that.
            reply.reset(sd_bus_message_ref(m));
            answered = true;
        });
        EXPECT_TRUE(slot);
        EXPECT_TRUE(waitFor([&] { return answered; }));
        // An error reply fails the test here, so a call whose result is ignored, such as those
        // made by event(), still proves that the item accepted it.
        if (reply && sd_bus_message_is_method_error(reply.get(), nullptr)) {
            ADD_FAILURE() << member << ": " << sd_bus_message_get_error(reply.get())->message;
        }
        return reply;
    }
    // The reply holds a single variant, so readers start by entering it. Note that the interface
    // comes before the path here, the other way round from call().
    MessagePtr property(const std::string& interface, const std::string& path, const std::string& name) {
        return call(path, "org.freedesktop.DBus.Properties", "Get",
                    [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface.c_str(), name.c_str()); });
    }
    // Asks for the root (0), at any depth (-1), with an empty name list, which means all
    // properties. The revision stands before the tree in the reply and has to be read first, as a
    // message is read strictly in order.
    Node layout(std::uint32_t* revision = nullptr) {
        auto reply = call(StatusNotifierItem::menuPath, "com.canonical.dbusmenu", "GetLayout",
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "iias", 0, -1, 0); });
        Node root;
        std::uint32_t rev = 0;
        EXPECT_GE(sd_bus_message_read(reply.get(), "u", &rev), 0);
        EXPECT_GE(readNode(reply.get(), root), 0);
        if (revision) *revision = rev;
        return root;
    }
    // The variant takes its own signature and value from the arguments, here "i" and 0, and the
    // last 0 is the timestamp. This returns when the item has replied, which can be before the
    // row's action has run, so tests wait for the action's effect.
    void event(std::int32_t id, const char* what) {
        call(StatusNotifierItem::menuPath, "com.canonical.dbusmenu", "Event", [&](sd_bus_message* m) {
            return sd_bus_message_append(m, "isvu", id, what, "i", 0, 0u);
        });
    }

    // Members are destroyed in reverse order, so the bus and the icon folder outlast the
    // connections and the item that use them.
    testsupport::PrivateSessionBus sessionBus;
    testsupport::TempDir icons;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<StatusItem> item;
    std::shared_ptr<BusConnection> host;
    std::shared_ptr<StatusNotifierItem> tray;
    std::string nowPlaying = "Nothing playing";
    bool shuffled = false, extraRow = false;
    int updates = 0, shuffles = 0, quits = 0;
};

}  // namespace

TEST_F(Tray, RegistersWithEachWatcherThatComesAndIsShownOnlyWhileAHostIs) {
    start();
    // No watcher yet: the server shows the item its own way.
    ASSERT_TRUE(waitFor([&] { return !tray->busName().empty(); }));
    EXPECT_FALSE(item->isHostedOutside());

    {
        // A watcher without a host takes the item but shows nothing: the item keeps its own window.
        Watcher watcher(sessionBus.address(), false);
        // The watcher lives only to the end of this block; its destruction there is the panel
        // quitting.
        ASSERT_TRUE(watcher.ok());
        ASSERT_TRUE(waitFor([&] { return tray->registrations() == 1; }));
        EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray->busName()});
        EXPECT_FALSE(tray->isHosted());
        EXPECT_FALSE(item->isHostedOutside());
        watcher.hostArrives();
        ASSERT_TRUE(waitFor([&] { return tray->isHosted(); }));
        EXPECT_TRUE(item->isHostedOutside());
    }
    // The panel quits: its watcher's name goes, and the item is the server's again.
    ASSERT_TRUE(waitFor([&] { return !tray->isHosted(); }));
    EXPECT_FALSE(item->isHostedOutside());

    // A panel that starts later is found without asking again and again: its name's arrival is
    // enough.
    Watcher later(sessionBus.address(), true);
    ASSERT_TRUE(later.ok());
    ASSERT_TRUE(waitFor([&] { return tray->isHosted(); }));
    // The count runs over the item's whole life: one for the first watcher and one for this one.
    // The host's arrival in between added none.
    EXPECT_EQ(tray->registrations(), 2);
    EXPECT_EQ(later.registered(), std::vector<std::string>{tray->busName()});

    // Ending the item gives the item back to the server and lets its name go, so the panel drops it.
    std::string owner = "unknown";
    // The starting text "unknown" tells "not reported yet" apart from an empty owner, which means
    // that nobody holds the name.
    platform::dbus::ServiceOwner name(host, tray->busName(), [&](const std::string& now) { owner = now; });
    ASSERT_TRUE(waitFor([&] { return owner != "unknown" && !owner.empty(); }));
    tray.reset();
    // Checked without turning the loop: the item is handed back within reset() itself, while the
    // loss of the name has to travel over the bus and is waited for.
    EXPECT_FALSE(item->isHostedOutside());
    EXPECT_TRUE(waitFor([&] { return owner.empty(); }));
}

TEST_F(Tray, TheIconGoesByNameAndAsPixmapsAndTheItemIsAMenu) {
    start();
    auto text = [&](const char* name) {
        auto reply = property("org.kde.StatusNotifierItem", StatusNotifierItem::itemPath, name);
        std::string out;
        EXPECT_GE(readVariantText(reply.get(), out), 0) << name;
        return out;
    };
    EXPECT_EQ(text("Category"), "ApplicationStatus");
    EXPECT_EQ(text("Id"), "vantor");
    EXPECT_EQ(text("Status"), "Active");
    EXPECT_EQ(text("ItemIsMenu"), "true");
    EXPECT_EQ(text("IconName"), StatusNotifierItem::iconName());
    const std::filesystem::path folder = text("IconThemePath");
    EXPECT_EQ(folder, icons.path() / "icons");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "vantor-status.png"));
    // A lookup by icon theme rules needs index.theme and the size folders, while a host that just
    // joins folder and name finds the flat file checked above.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "hicolor" / "22x22" / "apps" / "vantor-status.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "hicolor" / "index.theme"));

    auto menuPath = property("org.kde.StatusNotifierItem", StatusNotifierItem::itemPath, "Menu");
    const char* path = nullptr;
    // The path points into the message, so menuPath has to live as long as path is used.
    ASSERT_GE(sd_bus_message_read(menuPath.get(), "v", "o", &path), 0);
    EXPECT_STREQ(path, "/MenuBar");

    // Pixmaps: ARGB in network order, each the size it says, the tile's dark glass at its edge and
    // the light symbol somewhere inside.
    auto pixmaps = property("org.kde.StatusNotifierItem", StatusNotifierItem::itemPath, "IconPixmap");
    ASSERT_GE(sd_bus_message_enter_container(pixmaps.get(), 'v', "a(iiay)"), 0);
    ASSERT_GE(sd_bus_message_enter_container(pixmaps.get(), 'a', "(iiay)"), 0);
    std::set<int> sizes;
    while (sd_bus_message_enter_container(pixmaps.get(), 'r', "iiay") > 0) {
        std::int32_t w = 0, h = 0;
        const void* data = nullptr;
        std::size_t size = 0;
        ASSERT_GE(sd_bus_message_read(pixmaps.get(), "ii", &w, &h), 0);
        ASSERT_GE(sd_bus_message_read_array(pixmaps.get(), 'y', &data, &size), 0);
        // Four bytes a pixel and no padding between rows; the offsets below depend on it.
        ASSERT_EQ(size, std::size_t(w) * std::size_t(h) * 4);
        const auto* argb = static_cast<const std::uint8_t*>(data);
        // This is the pixel at x = 1. For a 22 by 22 icon it is (11 * 22 + 1) * 4 = 972, with
        // alpha at 972 and red at 973.
        const std::size_t edge = (std::size_t(h / 2) * std::size_t(w) + 1) * 4;  // left edge, middle row
        EXPECT_NEAR(argb[edge], 217, 3) << w;                                   // alpha 0.85
        EXPECT_LT(argb[edge + 1], 60) << w;                                    // dark red
        bool light = false;
        // The glass passes the alpha test with about 217, but its red is below 60, so only a
        // bright pixel counts as the symbol.
        for (std::size_t i = 0; i < size; i += 4) light = light || (argb[i] > 200 && argb[i + 1] > 200 && argb[i + 2] > 200);
        EXPECT_TRUE(light) << w;
        sizes.insert(w);
        ASSERT_GE(sd_bus_message_exit_container(pixmaps.get()), 0);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48}));
}

TEST_F(Tray, TheHostReadsTheMenuAndItsClicksRunTheRowsActions) {
    start();
    std::uint32_t revision = 0;
    Node root = layout(&revision);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.labels(), (std::vector<std::string>{"Nothing playing", "-", "Shuffle", "Quit Vantor"}));
    EXPECT_EQ(root.children[0].properties["enabled"], "false");
    EXPECT_EQ(root.children[3].properties["shortcut"], "Control+q");
    EXPECT_EQ(root.children[2].properties.count("toggle-type"), 0u);

    // A click, as the host sends it; the action runs once, after the reply.
    event(root.children[3].id, "clicked");
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    event(root.children[3].id, "hovered");
    event(root.children[0].id, "clicked");  // disabled: nothing
    event(9999, "clicked");                  // no such row: nothing, and no error
    // Gives an action that was wrongly queued the chance to run, so that the count below is not
    // simply read too early.
    RunLoop::main().runUntil([] { return false; }, 0);
    EXPECT_EQ(quits, 1);

    // Opening runs the owner's update first; a new shape gets a new revision and new numbers.
    extraRow = true;
    auto shown = call(StatusNotifierItem::menuPath, "com.canonical.dbusmenu", "AboutToShow",
                      [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); });
    int needUpdate = 0;
    ASSERT_GE(sd_bus_message_read(shown.get(), "b", &needUpdate), 0);
    EXPECT_TRUE(needUpdate);
    // Exactly one: the earlier layout read and the clicks did not run the owner's update, only
    // AboutToShow did.
    EXPECT_EQ(updates, 1);
    std::uint32_t after = 0;
    Node again = layout(&after);
    EXPECT_GT(after, revision);
    EXPECT_EQ(again.labels(), (std::vector<std::string>{"Nothing playing", "-", "Shuffle", "Show Lyrics Stage", "Quit Vantor"}));
    // A click on the old layout's Quit row reaches nothing now.
    event(root.children[3].id, "clicked");
    event(again.children[4].id, "clicked");
    ASSERT_TRUE(waitFor([&] { return quits == 2; }));

    // Only some properties, as the host asks for them.
    auto group = call(StatusNotifierItem::menuPath, "com.canonical.dbusmenu", "GetGroupProperties", [&](sd_bus_message* m) {
        const std::int32_t ids[] = {again.children[0].id, 424242};
        // The size is in bytes, 8 for these two ids, whereas the 1 in the next append is a number
        // of elements.
        int r = sd_bus_message_append_array(m, 'i', ids, sizeof ids);
        if (r >= 0) r = sd_bus_message_append(m, "as", 1, "label");
        return r;
    });
    ASSERT_GE(sd_bus_message_enter_container(group.get(), 'a', "(ia{sv})"), 0);
    ASSERT_GT(sd_bus_message_enter_container(group.get(), 'r', "ia{sv}"), 0);
    std::int32_t id = 0;
    std::map<std::string, std::string> props;
    ASSERT_GE(sd_bus_message_read(group.get(), "i", &id), 0);
    ASSERT_GE(readProperties(group.get(), props), 0);
    EXPECT_EQ(id, again.children[0].id);
    EXPECT_EQ(props, (std::map<std::string, std::string>{{"label", "Nothing playing"}}));
    ASSERT_GE(sd_bus_message_exit_container(group.get()), 0);
    // 0 means the end of the array, where a further entry would give a positive number. The first
    // entry had to be left before this could be asked.
    EXPECT_EQ(sd_bus_message_enter_container(group.get(), 'r', "ia{sv}"), 0);  // the unknown id is left out
}

TEST_F(Tray, LiveRowsReachTheHostAsPropertyChangesAndNewShapesAsNewLayouts) {
    start();
    Node root = layout();
    // These lists gather everything that arrives during the test and are never cleared, so the
    // sizes waited for below are totals.
    std::vector<std::pair<std::int32_t, std::map<std::string, std::string>>> updated;
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> removed;
    std::vector<std::uint32_t> layouts;
    auto rule = "type='signal',sender='" + tray->busName() + "',path='/MenuBar',interface='com.canonical.dbusmenu'";
    auto slot = host->match(rule, [&](sd_bus_message* m) {
        const std::string member = sd_bus_message_get_member(m);
        if (member == "LayoutUpdated") {
            std::uint32_t rev = 0;
            std::int32_t parent = -1;
            sd_bus_message_read(m, "ui", &rev, &parent);
            layouts.push_back(rev);
            return;
        }
        if (member != "ItemsPropertiesUpdated") return;
        // The signal carries two arrays, changed properties and then removed names. The first must
        // be read to its end and left before the second can be entered.
        sd_bus_message_enter_container(m, 'a', "(ia{sv})");
        while (sd_bus_message_enter_container(m, 'r', "ia{sv}") > 0) {
            updated.emplace_back();
            sd_bus_message_read(m, "i", &updated.back().first);
            readProperties(m, updated.back().second);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_enter_container(m, 'a', "(ias)");
        while (sd_bus_message_enter_container(m, 'r', "ias") > 0) {
            removed.emplace_back();
            sd_bus_message_read(m, "i", &removed.back().first);
            const char* s = nullptr;
            sd_bus_message_enter_container(m, 'a', "s");
            while (sd_bus_message_read(m, "s", &s) > 0) removed.back().second.emplace_back(s);
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        }
    });
    ASSERT_TRUE(slot);
    // The match is in place once the bus has answered a call made after it.
    layout();

    // A song starts and shuffle goes on while the menu is shown: only those rows' properties.
    nowPlaying = "Playing: Song_1 — Band";
    shuffled = true;
    fill(*item->menu);
    item->menuDidChange();
    ASSERT_TRUE(waitFor([&] { return updated.size() == 2; }));
    // fill() made new row objects, yet the ids from the first layout still hold, because the
    // menu's shape did not change.
    EXPECT_EQ(updated[0].first, root.children[0].id);
    // A single underscore in a dbusmenu label marks the access key, so a literal one is sent
    // doubled.
    EXPECT_EQ(updated[0].second, (std::map<std::string, std::string>{{"label", "Playing: Song__1 — Band"}}));
    EXPECT_EQ(updated[1].first, root.children[2].id);
    EXPECT_EQ(updated[1].second, (std::map<std::string, std::string>{{"toggle-state", "1"}, {"toggle-type", "checkmark"}}));
    EXPECT_TRUE(layouts.empty());

    // Shuffle off again: its check properties are removed.
    shuffled = false;
    fill(*item->menu);
    item->menuDidChange();
    ASSERT_TRUE(waitFor([&] { return removed.size() == 1; }));
    EXPECT_EQ(removed[0].first, root.children[2].id);
    EXPECT_EQ(removed[0].second, (std::vector<std::string>{"toggle-state", "toggle-type"}));

    // A row more: a new layout.
    extraRow = true;
    fill(*item->menu);
    item->menuDidChange();
    ASSERT_TRUE(waitFor([&] { return layouts.size() == 1; }));
    std::uint32_t revision = 0;
    EXPECT_EQ(layout(&revision).labels().size(), 5u);
    // The announced revision is the one GetLayout then returns, so a host can tell that it has
    // read the layout it was told about.
    EXPECT_EQ(revision, layouts[0]);
}

TEST_F(Tray, AHostThatCannotShowTheMenuGetsOursWhereItWasClicked) {
    start();
    call(StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "Activate",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 1000, 30); });
    ASSERT_TRUE(waitFor([&] { return server->openMenu() != nullptr; }));
    EXPECT_EQ(updates, 1);
    // The menu's body sits at the point given, which X counts from the top-left corner.
    const Rect frame = server->openMenuWindow()->frame();
    EXPECT_LT(std::abs(frame.minX() - 1000), 40) << frame.minX();
    // Window frames count y from the bottom, so 30 below the top of an 800 high screen is 770, and
    // the menu's top edge must lie within 40 of that.
    EXPECT_LT(std::abs(frame.maxY() - (800 - 30)), 40) << frame.maxY();
    // Without this the menu opened by Activate would still be there at the final check that none
    // is open.
    server->closeMenu();

    // Middle clicks and wheels are answered and do nothing.
    call(StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "SecondaryActivate",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 10, 10); });
    call(StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "Scroll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "is", 120, "vertical"); });
    RunLoop::main().runUntil([] { return false; }, 0);
    EXPECT_EQ(server->openMenu(), nullptr);
}

}  // namespace status_notifier_item_test
