/*
 * Puts a status item on the desktop's tray over D-Bus, answering for an icon object and a menu
 * object. Start-up runs as a chain: export both objects, claim a bus name, follow the tray
 * watcher, register with it, then ask whether a host is present; the last answer decides who draws
 * the item. Menu rows pass through the MenuExport snapshot, which signals and method replies both
 * read. Host requests are answered first, and clicks or openings run afterwards from the main
 * loop, through weak references, because they may destroy the object.
 */
#include "platform/tray/StatusNotifierItem.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/foundation/Logger.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/text/Unicode.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace platform::tray {

namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* menuInterface = "com.canonical.dbusmenu";
// One list drives the pixmaps, the icon files and the theme index, so a new size reaches all
// three. The 48 entry also supplies the unthemed file in writeIconFiles, which is written only
// when the loop meets that size.
constexpr int iconSizes[] = {16, 22, 24, 32, 48};

// A function-local static is built on first use, so logging does not depend on the initialization
// order of other globals.
const Logger& log() {
    static const Logger logger("platform", "tray");
    return logger;
}

// Writes one variant: each branch opens the variant with the signature of its type and appends the
// value, and the shared tail closes it. A type added to MenuPropertyValue needs its own branch
// here, or the tail would close a container that this call never opened.
int appendValue(sd_bus_message* m, const MenuPropertyValue& value) {
    int r = 0;
    if (auto* s = std::get_if<std::string>(&value)) {
        if ((r = sd_bus_message_open_container(m, 'v', "s")) < 0) return r;
        r = sd_bus_message_append_basic(m, 's', s->c_str());
    } else if (auto* i = std::get_if<std::int32_t>(&value)) {
        if ((r = sd_bus_message_open_container(m, 'v', "i")) < 0) return r;
        r = sd_bus_message_append_basic(m, 'i', i);
    } else if (auto* b = std::get_if<bool>(&value)) {
        if ((r = sd_bus_message_open_container(m, 'v', "b")) < 0) return r;
        // sd-bus reads a 'b' through a pointer to int, so the one-byte C++ bool is widened first;
        // passing its own address would read past it.
        const int v = *b ? 1 : 0;
        r = sd_bus_message_append_basic(m, 'b', &v);
    } else if (auto* keys = std::get_if<std::vector<std::vector<std::string>>>(&value)) {
        if ((r = sd_bus_message_open_container(m, 'v', "aas")) < 0) return r;
        // Two containers are open from here, the variant and the outer array. The close after the
        // loop ends the array, and the one at the end of the function ends the variant.
        if ((r = sd_bus_message_open_container(m, 'a', "as")) < 0) return r;
        for (const auto& combination : *keys) {
            if ((r = sd_bus_message_open_container(m, 'a', "s")) < 0) return r;
            for (const auto& key : combination)
                if ((r = sd_bus_message_append_basic(m, 's', key.c_str())) < 0) return r;
            if ((r = sd_bus_message_close_container(m)) < 0) return r;
        }
        r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

// An empty list of names means no filter, so a host that names nothing gets every property.
bool wanted(const std::vector<std::string>& names, const std::string& key) {
    if (names.empty()) return true;
    for (const auto& n : names)
        if (n == key) return true;
    return false;
}

// Writes the whole a{sv} dictionary, including its container, so callers only place it where the
// signature expects one. With no match the dictionary is still written, empty, which keeps the
// enclosing structure valid.
int appendProperties(sd_bus_message* m, const MenuProperties& properties, const std::vector<std::string>& names = {}) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    for (const auto& [key, value] : properties) {
        if (!wanted(names, key)) continue;
        if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0) return r;
        if ((r = sd_bus_message_append_basic(m, 's', key.c_str())) < 0) return r;
        if ((r = appendValue(m, value)) < 0) return r;
        if ((r = sd_bus_message_close_container(m)) < 0) return r;
    }
    return sd_bus_message_close_container(m);
}

int appendPixmaps(sd_bus_message* m, const std::vector<IconPixmap>& pixmaps) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    if (r < 0) return r;
    for (const auto& p : pixmaps) {
        if ((r = sd_bus_message_open_container(m, 'r', "iiay")) < 0) return r;
        if ((r = sd_bus_message_append(m, "ii", p.width, p.height)) < 0) return r;
        // The array length is in bytes, and argb holds four per pixel: a 16 by 16 icon appends
        // 1024.
        if ((r = sd_bus_message_append_array(m, 'y', p.argb.data(), p.argb.size())) < 0) return r;
        if ((r = sd_bus_message_close_container(m)) < 0) return r;
    }
    return sd_bus_message_close_container(m);
}

// Appends to out and moves the message's read position past the array, so calls must follow the
// order of the method's signature. The read returns above zero for each string, zero at the end of
// the array and a negative value on failure; only the zero case leaves the container.
int readStrings(sd_bus_message* m, std::vector<std::string>& out) {
    int r = sd_bus_message_enter_container(m, 'a', "s");
    if (r < 0) return r;
    const char* s = nullptr;
    while ((r = sd_bus_message_read_basic(m, 's', &s)) > 0) out.emplace_back(s ? s : "");
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Works as readStrings does, for an array of int32: the ids are added to out in the order sent,
// duplicates included.
int readIds(sd_bus_message* m, std::vector<std::int32_t>& out) {
    int r = sd_bus_message_enter_container(m, 'a', "i");
    if (r < 0) return r;
    std::int32_t id = 0;
    while ((r = sd_bus_message_read_basic(m, 'i', &id)) > 0) out.push_back(id);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// An image (RGBA, premultiplied) as the protocol's ARGB32 in network byte order, unpremultiplied.
IconPixmap toPixmap(const Image& image) {
    IconPixmap p{image.width(), image.height(), {}};
    p.argb.resize(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    const std::uint8_t* src = image.pixels();
    for (std::size_t i = 0; i < p.argb.size(); i += 4) {
        const unsigned a = src[i + 3];
        // Divides the alpha back out, rounding to nearest by adding half of it first. With alpha
        // 128 and a stored 64: (64 * 255 + 64) / 128 = 128. A fully transparent pixel yields 0
        // rather than dividing by zero, and a channel larger than its alpha is capped at 255 so
        // that the narrowing to a byte cannot wrap.
        auto un = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255u + a / 2) / a); };
        // Alpha moves from the last byte to the first: source R, G, B, A becomes A, R, G, B.
        // Writing single bytes gives network order whatever the machine's own byte order.
        p.argb[i] = std::uint8_t(a);
        p.argb[i + 1] = std::uint8_t(un(src[i]));
        p.argb[i + 2] = std::uint8_t(un(src[i + 1]));
        p.argb[i + 3] = std::uint8_t(un(src[i + 2]));
    }
    return p;
}

// Counts items over the whole process, so that two made by one process get different bus names;
// atomic, so this also holds when they are made on different threads.
std::atomic<int> itemsMade{0};

}  // namespace

// The table is static because sd-bus keeps using it for as long as the object is registered. Its
// methods share itemMethod and its properties share itemProperty, which tell them apart by name. A
// new property whose type is not a string needs its own branch there, since the fallback writes an
// empty string.
const sd_bus_vtable* StatusNotifierItem::itemTable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ContextMenu", "ii", "", itemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Activate", "ii", "", itemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", itemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", itemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("Category", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("Status", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("WindowId", "i", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("IconName", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", itemProperty, 0, 0),
        SD_BUS_PROPERTY("OverlayIconName", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", itemProperty, 0, 0),
        SD_BUS_PROPERTY("AttentionIconName", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", itemProperty, 0, 0),
        SD_BUS_PROPERTY("AttentionMovieName", "s", itemProperty, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", itemProperty, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
        SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Static for the same reason as itemTable. The signatures here fix the order in which menuMethod
// reads arguments and writes replies, so a change to one must be made in both; a method added
// without a branch is answered as unknown.
const sd_bus_vtable* StatusNotifierItem::menuTable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetProperty", "is", "v", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Event", "isvu", "", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShow", "i", "b", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Returns null when the bus is missing or not connected, when there is no item, or when attaching
// fails. A null server is accepted: openMenuAt then clicks without a position. Attaching is a
// separate step after make_shared because it relies on weak_from_this, which gives nothing while
// the constructor runs.
std::shared_ptr<StatusNotifierItem> StatusNotifierItem::start(std::shared_ptr<dbus::BusConnection> bus,
                                                              std::shared_ptr<WindowServer> server,
                                                              std::shared_ptr<StatusItem> item, Options options) {
    if (!bus || !bus->isConnected() || !item) return nullptr;
    auto self = std::make_shared<StatusNotifierItem>(Private{}, std::move(bus), std::move(server), std::move(item),
                                                     std::move(options));
    // On failure self goes out of scope here, so the destructor also has to cope with an object
    // that was only partly attached.
    if (!self->attach()) return nullptr;
    return self;
}

StatusNotifierItem::StatusNotifierItem(Private, std::shared_ptr<dbus::BusConnection> bus,
                                       std::shared_ptr<WindowServer> server, std::shared_ptr<StatusItem> item,
                                       Options options)
    : bus_(std::move(bus)), server_(std::move(server)), item_(std::move(item)), options_(std::move(options)) {
    // The process id separates programs and the counter separates items within one: process 4242
    // names its first item org.kde.StatusNotifierItem-4242-1.
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++itemsMade);
}

StatusNotifierItem::~StatusNotifierItem() {
    // The slots' handlers name this object: they go first.
    watcher_.reset();
    hostSignal_.reset();
    hostQuery_.reset();
    registration_.reset();
    nameRequest_.reset();
    itemSlot_.reset();
    menuSlot_.reset();
    if (item_) {
        // The item is shared and may outlive this object, so the handler is removed and the item
        // is told that nobody outside shows it any more.
        item_->menuChangeHandler = nullptr;
        item_->setHostedOutside(false);
    }
    if (bus_ && bus_->bus()) {
        // Without waiting: the bus owns the request (a floating slot) and sends it with what is queued.
        sd_bus_release_name_async(bus_->bus(), nullptr, busName_.c_str(), nullptr, nullptr);
        bus_->pump();
    }
}

// Exports the objects and fills in their content, then starts the asynchronous chain. True means
// only that the name request went out: whether a tray takes the item is known later, through
// setHosted. False covers a failed export or a request that could not be made.
bool StatusNotifierItem::attach() {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus_->bus(), &slot, itemPath, itemInterface, itemTable(), this) < 0) return false;
    itemSlot_.reset(slot);
    if (sd_bus_add_object_vtable(bus_->bus(), &slot, menuPath, menuInterface, menuTable(), this) < 0) return false;
    menuSlot_.reset(slot);

    // Icon and menu are made ready before the name is requested and the watcher hears of the item,
    // so a host's first reads find real content.
    pixmaps_ = pixmaps(*item_);
    writeIconFiles();
    refreshMenu(false);
    item_->menuChangeHandler = weakAction(weak_from_this(), [](StatusNotifierItem& self) { self.refreshMenu(false); });

    std::weak_ptr<StatusNotifierItem> weak = weak_from_this();
    // The name first: a watcher may check that the name it is given has an owner.
    nameRequest_ = bus_->call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        [this](sd_bus_message* m) { return sd_bus_message_append(m, "su", busName_.c_str(), 0u); },
        weakAction(weak, [](StatusNotifierItem& self, sd_bus_message* reply) {
            // The request is finished, so its slot is dropped; the later steps keep their slots in
            // members of their own.
            self.nameRequest_.reset();
            std::uint32_t result = 0;
            // RequestName answers 1 when the name is now ours and 4 when it already was. Any other
            // result, an error reply or an unreadable one ends the chain here, so no watcher is
            // followed and the item stays unhosted.
            if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &result) < 0 ||
                (result != 1 && result != 4)) {
                log().error("the tray item's bus name was refused");
                return;
            }
            const std::string rule = std::string("type='signal',sender='") + watcherName + "',interface='" + watcherName +
                                     "',path='" + watcherPath + "'";
            self.hostSignal_ = self.bus_->match(rule, weakAction(self.weak_from_this(), [](StatusNotifierItem& me, sd_bus_message* m) {
                // The match is set up before watcher_ exists, so signals are ignored until it
                // does, and after that when they do not come from the watcher's current owner.
                if (!me.watcher_ || !me.watcher_->isFromOwner(m)) return;
                const char* member = sd_bus_message_get_member(m);
                if (!member) return;
                // A new host counts only once a watcher has accepted the item at least once;
                // before that there is nothing for the host to show.
                if (std::string(member) == "StatusNotifierHostRegistered" && me.registrations_ > 0) me.setHosted(true);
                // One host leaving does not mean that none is left, so the watcher is asked again
                // instead of assuming so.
                if (std::string(member) == "StatusNotifierHostUnregistered") me.readHostPresence();
            }));
            self.watcher_ = std::make_unique<dbus::ServiceOwner>(
                self.bus_, watcherName,
                weakAction(self.weak_from_this(), [](StatusNotifierItem& me, const std::string& owner) { me.watcherChanged(owner); }));
        }));
    // Tested before pumping: the reply handler resets nameRequest_, so a quick answer would
    // otherwise look like a request that failed.
    if (!nameRequest_) return false;
    bus_->pump();  // the answer may come at once and drop the request's slot
    return true;
}

// Runs when the watcher's bus name changes hands; an empty owner means that no watcher is running.
// Calls still waiting for the previous watcher are dropped first, so a late reply cannot change
// the state that belongs to the new one.
void StatusNotifierItem::watcherChanged(const std::string& owner) {
    registration_.reset();
    hostQuery_.reset();
    if (owner.empty()) {
        setHosted(false);  // the window server shows the item its own way again
        return;
    }
    registerWithWatcher();  // at start, and with each watcher that comes later
}

// Announces the item by its bus name. Acceptance alone does not mark it as hosted: it leads on to
// readHostPresence, while a refusal puts the item back to showing its own way.
void StatusNotifierItem::registerWithWatcher() {
    registration_ = bus_->call(
        watcherName, watcherPath, watcherName, "RegisterStatusNotifierItem",
        [this](sd_bus_message* m) { return sd_bus_message_append(m, "s", busName_.c_str()); },
        weakAction(weak_from_this(), [](StatusNotifierItem& self, sd_bus_message* reply) {
            self.registration_.reset();
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                const sd_bus_error* e = sd_bus_message_get_error(reply);
                log().error("the tray's watcher refused the item: ", e && e->name ? e->name : "?");
                self.setHosted(false);
                return;
            }
            ++self.registrations_;
            self.readHostPresence();
        }));
    bus_->pump();
}

// A watcher may run without a host that shows its items (a panel not yet started): only a host
// makes the item hosted outside.
void StatusNotifierItem::readHostPresence() {
    hostQuery_ = bus_->call(
        watcherName, watcherPath, "org.freedesktop.DBus.Properties", "Get",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", watcherName, "IsStatusNotifierHostRegistered"); },
        weakAction(weak_from_this(), [](StatusNotifierItem& self, sd_bus_message* reply) {
            self.hostQuery_.reset();
            // An int and not a bool, because sd-bus stores a 'b' through an int pointer.
            int present = 0;
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                present = 1;  // a watcher without the property hosts what it takes
            } else if (sd_bus_message_enter_container(reply, 'v', "b") < 0 || sd_bus_message_read_basic(reply, 'b', &present) < 0) {
                present = 1;
            }
            self.setHosted(present != 0);
        }));
    bus_->pump();
}

// The one place where hosted_ changes. Repeated reports of the same state stop at the first line,
// so the item is told, the log written and the menu hook run only on a real change.
void StatusNotifierItem::setHosted(bool hosted) {
    if (hosted_ == hosted) return;
    // Stored before calling out: the menu refresh below pumps the bus, and a nested call must
    // already see the new state.
    hosted_ = hosted;
    log().info(hosted ? "the desktop's tray shows the status item" : "no tray host: the status item shows its own way");
    item_->setHostedOutside(hosted);
    // The owner keeps the rows live only while a host shows them: bring them up to date now.
    if (hosted) refreshMenu(true);
}

// To be called after the item's icon has changed. Pixmaps and files are renewed before the signals
// go out, because a host answers a signal by reading the properties again.
void StatusNotifierItem::iconDidChange() {
    pixmaps_ = pixmaps(*item_);
    writeIconFiles();
    sd_bus_emit_signal(bus_->bus(), itemPath, itemInterface, "NewIcon", "");
    sd_bus_emit_signal(bus_->bus(), itemPath, itemInterface, "NewToolTip", "");
    bus_->pump();
}

// Renders the icon once per size, with the view always 24 by 24 units and only the scale changing:
// 48 pixels is scale 2, 16 pixels is 16 / 24. The result is in ascending size order, and a size
// that fails to render is left out.
std::vector<IconPixmap> StatusNotifierItem::pixmaps(const StatusItem& item) {
    std::vector<IconPixmap> out;
    for (int size : iconSizes) {
        const double scale = size / 24.0;
        ui::ViewHost host(statusItemIcon(item, 24), Size{24, 24}, scale);
        auto image = host.render();
        // 22 / 24 and 16 / 24 are not exact in binary, so the rendered size is checked rather than
        // assumed; an image a pixel off is dropped.
        if (image && image->width() == size && image->height() == size) out.push_back(toPixmap(*image));
    }
    return out;
}

void StatusNotifierItem::writeIconFiles() {
    // Cleared first, so that each early return leaves it false. itemProperty then reports an empty
    // icon name and theme path, and hosts have the pixmaps to use instead.
    iconFilesWritten_ = false;
    if (options_.iconFolder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(options_.iconFolder, ec);
    if (ec) return;
    // Unthemed (a file in the folder itself, which GTK hosts look up) and in hicolor's size folders
    // (which Qt hosts look up), each written whole before it replaces the last.
    auto write = [](const Image& image, const std::filesystem::path& path) {
        std::error_code e;
        std::filesystem::create_directories(path.parent_path(), e);
        // The temporary file lies in the target's own folder, so the rename stays on one file
        // system and replaces the old icon in a single step; a host reading meanwhile sees either
        // the old file or the new one.
        const auto temporary = path.string() + ".part";
        if (!writePNG(image, temporary)) return false;
        std::filesystem::rename(temporary, path, e);
        return !e;
    };
    bool ok = true;
    std::string sizesList;
    for (int size : iconSizes) {
        ui::ViewHost host(statusItemIcon(*item_, 24), Size{24, 24}, size / 24.0);
        auto image = host.render();
        if (!image) return;
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        // Once one write has failed, ok short-circuits the remaining ones; the loop goes on, but
        // the files are no longer reported as written.
        ok = ok && write(*image, options_.iconFolder / "hicolor" / dir / "apps" / (iconName() + ".png"));
        if (size == 48) ok = ok && write(*image, options_.iconFolder / (iconName() + ".png"));
        // Builds the index's comma-separated list, with no leading comma: 16x16/apps,22x22/apps
        // and so on. The entries must match the folders used above and the section names written
        // below.
        sizesList += (sizesList.empty() ? "" : ",") + dir + "/apps";
    }
    {
        // The inner block closes the stream, which flushes it, before the file is renamed into
        // place.
        std::ofstream index(options_.iconFolder / "hicolor" / "index.theme.part");
        index << "[Icon Theme]\nName=Hicolor\nDirectories=" << sizesList << "\n";
        for (int size : iconSizes)
            index << "\n[" << size << "x" << size << "/apps]\nSize=" << size << "\nType=Fixed\n";
        ok = ok && bool(index);
    }
    std::filesystem::rename(options_.iconFolder / "hicolor" / "index.theme.part", options_.iconFolder / "hicolor" / "index.theme", ec);
    iconFilesWritten_ = ok && !ec;
}

// Compares the item's rows with the last snapshot and tells hosts what differs. With runHook the
// owner's menuNeedsUpdate first gets to change the rows; without it they are taken as they stand.
// The bus is pumped at the end, so other handlers may run before this returns.
void StatusNotifierItem::refreshMenu(bool runHook) {
    // The copy holds on to the menu even if the hook puts another one in the item.
    auto menu = item_->menu;
    if (runHook && menu && menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    const auto change = export_.refresh(menu.get());
    if (!bus_->bus()) return;
    // A new layout makes the host read everything again, properties included, so the finer signal
    // is sent only when the shape stayed the same. The 0 names the root as the parent whose layout
    // changed.
    if (change.layout) {
        sd_bus_emit_signal(bus_->bus(), menuPath, menuInterface, "LayoutUpdated", "ui", export_.revision(), std::int32_t(0));
    } else if (change.any()) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_signal(bus_->bus(), &raw, menuPath, menuInterface, "ItemsPropertiesUpdated") < 0) return;
        dbus::MessagePtr m(raw);
        // From here each step runs only while r is not negative. After the first failure the rest
        // falls through, and the half-built message is freed by m instead of being sent.
        int r = sd_bus_message_open_container(raw, 'a', "(ia{sv})");
        for (const auto& [id, props] : change.updated) {
            if (r >= 0) r = sd_bus_message_open_container(raw, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append_basic(raw, 'i', &id);
            if (r >= 0) r = appendProperties(raw, props);
            if (r >= 0) r = sd_bus_message_close_container(raw);
        }
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "(ias)");
        for (const auto& [id, names] : change.removed) {
            if (r >= 0) r = sd_bus_message_open_container(raw, 'r', "ias");
            if (r >= 0) r = sd_bus_message_append_basic(raw, 'i', &id);
            if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "s");
            for (const auto& n : names)
                if (r >= 0) r = sd_bus_message_append_basic(raw, 's', n.c_str());
            if (r >= 0) r = sd_bus_message_close_container(raw);
            if (r >= 0) r = sd_bus_message_close_container(raw);
        }
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r >= 0) sd_bus_send(bus_->bus(), raw, nullptr);
    }
    bus_->pump();
}

// Writes an item and, recursively, its children, each child wrapped in a variant as the signature
// demands. A negative depth means no limit and is passed on as -1; 0 writes the item with an empty
// child list. Depth 2 from the root gives its rows depth 1 and the rows of their submenus depth 0.
// An unknown id writes nothing and returns -ENOENT.
int StatusNotifierItem::appendLayout(sd_bus_message* reply, std::int32_t id, int depth,
                                     const std::vector<std::string>& names) const {
    const ExportedMenuItem* item = export_.find(id);
    if (!item) return -ENOENT;
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append_basic(reply, 'i', &item->id);
    if (r >= 0) r = appendProperties(reply, item->properties, names);
    // Opened even when depth is 0 or there are no children, since the structure always has its
    // third field.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    if (depth != 0)
        for (std::int32_t child : item->children) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (r >= 0) r = appendLayout(reply, child, depth < 0 ? -1 : depth - 1, names);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

// The host sends desktop coordinates, which the window server converts to its own before the click
// is performed. An item without a menu ignores the request.
void StatusNotifierItem::openMenuAt(int x, int y) {
    if (!item_->menu) return;
    if (server_) item_->performClick(server_->pointFromDesktop(x, y));
    else item_->performClick();
}

// Looks the number up again, because this runs from the main loop and the layout may have changed
// since the event was read. The root carries no MenuItem, so a click on 0 does nothing.
void StatusNotifierItem::clicked(std::int32_t id) {
    const ExportedMenuItem* e = export_.find(id);
    if (!e || !e->item) return;  // a row of a layout that is gone
    // A copy of the shared pointer: the action may refresh the menu, which can discard the
    // exported entry that e points to, and the row must survive until perform returns.
    auto item = e->item;
    Menu::perform(*item);
}

// Activate and ContextMenu both open the menu at the given point. SecondaryActivate and Scroll are
// acknowledged and have no further effect.
int StatusNotifierItem::itemMethod(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    std::int32_t x = 0, y = 0;
    if (member == "Activate" || member == "ContextMenu" || member == "SecondaryActivate") {
        if (int r = sd_bus_message_read(m, "ii", &x, &y); r < 0) return r;
    }
    const int r = sd_bus_reply_method_return(m, "");
    // Acted on after the reply, from the main loop: what the menu does may end this object.
    if (member == "Activate" || member == "ContextMenu") {
        RunLoop::main().post(weakAction(self->weak_from_this(), [x, y](StatusNotifierItem& me) { me.openMenuAt(x, y); }));
    }
    return r;
}

int StatusNotifierItem::itemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                     void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const std::string p = property;
    // D-Bus strings must be valid UTF-8, so the text is repaired before it is sent. An item
    // without an accessibility description goes by the id from its options.
    const std::string title = unicode::repairUTF8(self->item_->accessibilityDescription.empty() ? self->options_.id
                                                                                                 : self->item_->accessibilityDescription);
    const std::string folder = self->iconFilesWritten_ ? self->options_.iconFolder.string() : std::string();
    if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (p == "Id") return sd_bus_message_append(reply, "s", unicode::repairUTF8(self->options_.id).c_str());
    if (p == "Title") return sd_bus_message_append(reply, "s", title.c_str());
    if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
    if (p == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (p == "IconThemePath") return sd_bus_message_append(reply, "s", unicode::repairUTF8(folder).c_str());
    // The temporary string from iconName() lives until the end of the full expression, so its
    // pointer is still valid while the append copies the text.
    if (p == "IconName") return sd_bus_message_append(reply, "s", self->iconFilesWritten_ ? iconName().c_str() : "");
    if (p == "IconPixmap") return appendPixmaps(reply, self->pixmaps_);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return appendPixmaps(reply, {});
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 1);
    if (p == "Menu") return sd_bus_message_append(reply, "o", menuPath);
    if (p == "ToolTip") {
        // The four fields are icon name, pixmaps, title and text; only the title is filled in.
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = appendPixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", title.c_str(), "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    return sd_bus_message_append(reply, "s", "");  // the overlay, attention and movie names
}

int StatusNotifierItem::menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                     void*, sd_bus_error*) {
    const std::string p = property;
    if (p == "Version") return sd_bus_message_append(reply, "u", 3u);
    if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
    if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append(reply, "as", 0);  // IconThemePath
}

// Serves the whole menu interface by member name. A negative return makes sd-bus answer with an
// error, so arguments are read and ids checked before a reply is begun. Replies go out through
// sd_bus_send with a null bus, which takes the bus from the message itself.
int StatusNotifierItem::menuMethod(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    int r = 0;
    if (member == "GetLayout") {
        ++self->menuReads_;
        std::int32_t parent = 0, depth = -1;
        std::vector<std::string> names;
        if ((r = sd_bus_message_read(m, "ii", &parent, &depth)) < 0 || (r = readStrings(m, names)) < 0) return r;
        if (!self->export_.find(parent)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
        // Owns the reply from here on, so each early return below frees it.
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_append(raw, "u", self->export_.revision())) < 0) return r;
        if ((r = self->appendLayout(raw, parent, depth < 0 ? -1 : depth, names)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    if (member == "GetGroupProperties") {
        std::vector<std::int32_t> ids;
        std::vector<std::string> names;
        if ((r = readIds(m, ids)) < 0 || (r = readStrings(m, names)) < 0) return r;
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(raw, 'a', "(ia{sv})")) < 0) return r;
        auto add = [&](const ExportedMenuItem& item) {
            int e = sd_bus_message_open_container(raw, 'r', "ia{sv}");
            if (e >= 0) e = sd_bus_message_append_basic(raw, 'i', &item.id);
            if (e >= 0) e = appendProperties(raw, item.properties, names);
            if (e >= 0) e = sd_bus_message_close_container(raw);
            return e;
        };
        if (ids.empty()) {
            // Every item, root first, as a host that names none expects.
            std::vector<std::int32_t> pending{0};
            while (!pending.empty() && r >= 0) {
                const ExportedMenuItem* item = self->export_.find(pending.back());
                pending.pop_back();
                if (!item) continue;
                r = add(*item);
                pending.insert(pending.end(), item->children.rbegin(), item->children.rend());
            }
        } else {
            // Numbers that the current layout lacks are left out without an error; the others keep
            // the order of the request.
            for (std::int32_t id : ids)
                if (const ExportedMenuItem* item = self->export_.find(id); item && r >= 0) r = add(*item);
        }
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    if (member == "GetProperty") {
        std::int32_t id = 0;
        const char* name = nullptr;
        if ((r = sd_bus_message_read(m, "is", &id, &name)) < 0) return r;
        const ExportedMenuItem* item = self->export_.find(id);
        // The default-constructed iterator is only a placeholder: the test below checks item and
        // name first, so it is never compared or dereferenced.
        auto it = item && name ? item->properties.find(name) : MenuProperties::const_iterator();
        if (!item || !name || it == item->properties.end())
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such property");
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = appendValue(raw, it->second)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    if (member == "Event" || member == "EventGroup") {
        std::vector<std::int32_t> clickedIds, unknown;
        // Reads one event and sorts its id. The whole event is consumed even when the id is
        // unknown or the data is of no interest, because in a group the next event starts right
        // behind it. Kinds other than clicked are accepted without effect.
        auto readEvent = [&]() {
            std::int32_t id = 0;
            const char* event = nullptr;
            std::uint32_t timestamp = 0;
            int e = sd_bus_message_read(m, "is", &id, &event);
            if (e >= 0) e = sd_bus_message_skip(m, "v");
            if (e >= 0) e = sd_bus_message_read(m, "u", &timestamp);
            if (e < 0) return e;
            if (!self->export_.find(id)) unknown.push_back(id);
            else if (event && std::string(event) == "clicked") clickedIds.push_back(id);
            return 0;
        };
        if (member == "Event") {
            if ((r = readEvent()) < 0) return r;
            r = sd_bus_reply_method_return(m, "");
        } else {
            if ((r = sd_bus_message_enter_container(m, 'a', "(isvu)")) < 0) return r;
            // Entering returns zero when the array has no more events, which ends the loop, and a
            // negative value on a malformed message, which is checked after it.
            while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
                if ((r = readEvent()) < 0) return r;
                if ((r = sd_bus_message_exit_container(m)) < 0) return r;
            }
            if (r < 0) return r;
            sd_bus_message* raw = nullptr;
            if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
            dbus::MessagePtr reply(raw);
            // Tells the host which ids were not found. The length is in bytes: two unknown ids
            // make 8.
            if ((r = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t))) < 0) return r;
            r = sd_bus_send(nullptr, raw, nullptr);
        }
        // Run from the main loop after the reply: an action may close the menu or end this object.
        for (std::int32_t id : clickedIds)
            RunLoop::main().post(weakAction(self->weak_from_this(), [id](StatusNotifierItem& me) { me.clicked(id); }));
        return r;
    }
    if (member == "AboutToShow") {
        ++self->menuReads_;
        std::int32_t id = 0;
        if ((r = sd_bus_message_read(m, "i", &id)) < 0) return r;
        if (!self->export_.find(id)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
        // The revision moves only with a new shape, so comparing it around the refresh tells
        // whether the host must read the layout again. Changes to properties alone answer false,
        // since refreshMenu has already signalled them.
        const std::uint32_t before = self->export_.revision();
        // The root opening: the owner brings its rows up to date first.
        if (id == 0) self->refreshMenu(true);
        // The comparison is promoted to int as a variadic argument, which is the type sd-bus takes
        // for 'b'.
        return sd_bus_reply_method_return(m, "b", self->export_.revision() != before);
    }
    if (member == "AboutToShowGroup") {
        ++self->menuReads_;
        std::vector<std::int32_t> ids, updates, unknown;
        if ((r = readIds(m, ids)) < 0) return r;
        const std::uint32_t before = self->export_.revision();
        // The root is only noted during the loop and refreshed after it. Refreshing inside could
        // renumber the rows, and later ids from the host's request would then wrongly count as
        // unknown. It also keeps the owner's hook to one run if 0 is listed twice.
        bool root = false;
        for (std::int32_t id : ids) {
            if (!self->export_.find(id)) unknown.push_back(id);
            else if (id == 0) root = true;
        }
        if (root) {
            self->refreshMenu(true);
            // A new shape is reported for the root alone, which covers the submenus below it.
            if (self->export_.revision() != before) updates.push_back(0);
        }
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_append_array(raw, 'i', updates.data(), updates.size() * sizeof(std::int32_t))) < 0) return r;
        if ((r = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t))) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_METHOD, "unknown method");
}

}  // namespace platform::tray
