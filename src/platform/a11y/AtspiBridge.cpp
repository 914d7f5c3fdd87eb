/*
 * Publishes the application's windows and view nodes on the accessibility bus, so that assistive
 * tools can read and operate them. start finds the bus address; connect serves the interface
 * tables and announces the root to the registry. An incoming call brings Handlers a path, which
 * resolve turns into a Target backed by a cached Snapshot with facts from factsFor. Events go the
 * other way: while a tool listens, layouts and window changes schedule refresh, which compares new
 * snapshots with the reported ones and emits the differences. Callbacks hold the bridge weakly, so
 * it must be owned by a shared_ptr.
 */
#include "platform/a11y/AtspiBridge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/foundation/TestEvents.h"

namespace platform::a11y {

namespace {

// Object paths are this prefix plus "/root", "/w<window>" or "/w<window>_<node>", with both
// numbers in hex. windowRef and nodeRef write them and resolve reads them, so the three must
// change together.
constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
// Stands for "no object" in replies that must still carry a reference, such as a child index out
// of range or a point that hits nothing.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kText = "org.a11y.atspi.Text";
// The layer numbers getLayer replies with: elements are widgets, windows are windows.
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;

// A function-local static is built on first use, so logging does not depend on the order in which
// globals are initialised.
const Logger& log() {
    static const Logger logger("com.vantor.platform", "accessibility");
    return logger;
}

// Sixteen digits hold any 64-bit value, and to_chars writes no terminator, hence the length taken
// from r.ptr. Digits are lower case without leading zeros: 31 gives "1f". Hex digits are allowed
// in a D-Bus path element and cannot be mistaken for the "_" separator.
std::string hex(std::uint64_t v) {
    char buf[17];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

// The whole text must be one number. Empty text, a sign, a "0x" prefix, trailing characters or
// more than 64 bits all give none, so a malformed path does not resolve to some other object.
std::optional<std::uint64_t> parseHex(std::string_view s) {
    std::uint64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Text on the bus must be UTF-8; window titles may come from outside.
std::string clean(const std::string& s) { return isValidUTF8(s) ? s : repairUTF8(s); }

// The detail text of StateChanged events. A state without a name here gives an empty string, and
// refresh then sends no event for it; a state newly added to factsFor needs its line here to be
// announced.
const char* stateName(std::uint32_t state) {
    switch (state) {
        case AtspiState::active: return "active";
        case AtspiState::checked: return "checked";
        case AtspiState::editable: return "editable";
        case AtspiState::enabled: return "enabled";
        case AtspiState::focusable: return "focusable";
        case AtspiState::focused: return "focused";
        case AtspiState::hasTooltip: return "has-tooltip";
        case AtspiState::selectable: return "selectable";
        case AtspiState::selected: return "selected";
        case AtspiState::sensitive: return "sensitive";
        case AtspiState::showing: return "showing";
        case AtspiState::singleLine: return "single-line";
        case AtspiState::visible: return "visible";
        case AtspiState::checkable: return "checkable";
        case AtspiState::hasPopup: return "has-popup";
        default: return "";
    }
}

// Offsets of the Text interface count characters; the view layer's text is valid UTF-8.
std::size_t characterCount(const std::string& s) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters:
    // "é" is C3 A9 and adds one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
// Turns a character offset into a byte offset by counting lead bytes. In "aéb" (61 C3 A9 62)
// offset 2 gives byte 3. Zero or less gives 0, and an offset at or past the end gives the size, so
// the result can be used in substr.
std::size_t byteOffset(const std::string& s, std::int64_t chars) {
    if (chars <= 0) return 0;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars) return i;
            ++n;
        }
    return s.size();
}
// Takes characters start to end, end excluded: for "aéb", 1 to 2 becomes bytes 1 to 3, which is
// "é". Both ends are brought into range first, and an empty or reversed range gives an empty
// string.
std::string characters(const std::string& s, std::int64_t start, std::int64_t end) {
    const auto count = static_cast<std::int64_t>(characterCount(s));
    // A negative end, such as -1, means up to the end of the text.
    if (end < 0 || end > count) end = count;
    start = std::clamp<std::int64_t>(start, 0, count);
    if (end <= start) return {};
    const std::size_t a = byteOffset(s, start), b = byteOffset(s, end);
    return s.substr(a, b - a);
}

// The view layer passes a toggle's value as text; any other spelling counts as off.
bool isOn(const std::string& v) { return v == "1" || v == "true" || v == "on"; }

// Reads the leading number and ignores what follows it, so "40%" gives 40. Text without a number,
// or one that is infinite or not a number, gives 0 with ok false.
double parseNumber(const std::string& s, bool& ok) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    ok = end != s.c_str() && std::isfinite(v);
    return ok ? v : 0;
}

// to_chars without a precision writes the shortest text that reads back as the same double, with a
// point whatever the locale: 0.1 gives "0.1". Such text has at most 24 characters, so the buffer
// is large enough.
std::string formatNumber(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An object reference on the bus is the pair of bus name and path. sd-bus checks the path's syntax
// while appending, so a malformed one gives a negative result.
int appendRef(sd_bus_message* m, const ObjectRef& r) {
    return sd_bus_message_append(m, "(so)", r.name.c_str(), r.path.c_str());
}

// The state set travels as a 64-bit mask in two 32-bit words, low word first. State 35 sets bit 3
// of the second word (35 / 32 = 1, 35 % 32 = 3). States of 64 and above have no bit and are left
// out.
int appendStates(sd_bus_message* m, const std::set<std::uint32_t>& states) {
    std::uint32_t words[2] = {0, 0};
    for (auto s : states)
        if (s < 64) words[s / 32] |= 1u << (s % 32);
    return sd_bus_message_append(m, "au", 2, words[0], words[1]);
}

}  // namespace

// Translates one view node into what the bus reports about it. It depends on the node alone, so a
// snapshot can compute it once per node, and refresh can find changes by comparing two results.
AccessibleFacts factsFor(const ui::AccessibilityNode& node) {
    using ui::AccessibilityRole;
    using ui::AccessibilityTrait;
    const auto& i = node.info;
    AccessibleFacts f;
    f.name = clean(i.label);
    // The hint says more than the tooltip, so the tooltip is used only when no hint is set.
    f.description = clean(!i.hint.empty() ? i.hint : i.tooltip);
    // Text fields are told apart by their kind. This also drives the focusable, editable and text
    // facts below, whichever role the node gets.
    const bool field = i.kind == "TextField";
    auto trait = [&](AccessibilityTrait t) { return hasTrait(i.traits, t); };
    switch (i.role) {
        case AccessibilityRole::button: f.role = AtspiRole::pushButton; break;
        case AccessibilityRole::toggle: f.role = AtspiRole::toggleButton; break;
        case AccessibilityRole::slider: f.role = AtspiRole::slider; break;
        case AccessibilityRole::segmentedControl: f.role = AtspiRole::pageTabList; break;
        case AccessibilityRole::popUpButton: f.role = AtspiRole::comboBox; break;
        case AccessibilityRole::menuButton:
            f.role = AtspiRole::pushButton;
            f.states.insert(AtspiState::hasPopup);
            break;
        case AccessibilityRole::group: f.role = AtspiRole::panel; break;
        case AccessibilityRole::image: f.role = AtspiRole::image; break;
        case AccessibilityRole::link: f.role = AtspiRole::link; break;
        // Without a role of its own the node is judged by its traits, and the first match wins. A
        // pressable heading stays a heading because the header test precedes canPress, while a
        // pressable image becomes a button because the image test follows it. A node without
        // children ends as a label, one with children as a panel.
        case AccessibilityRole::none:
            if (field) f.role = AtspiRole::entry;
            else if (trait(AccessibilityTrait::adjustable)) f.role = AtspiRole::slider;
            else if (trait(AccessibilityTrait::button)) f.role = AtspiRole::pushButton;
            else if (trait(AccessibilityTrait::link)) f.role = AtspiRole::link;
            else if (trait(AccessibilityTrait::header)) f.role = AtspiRole::heading;
            else if (node.canPress) f.role = AtspiRole::pushButton;
            else if (trait(AccessibilityTrait::image)) f.role = AtspiRole::image;
            else if (i.kind == "Text" || trait(AccessibilityTrait::staticText) || node.children.empty()) f.role = AtspiRole::label;
            else f.role = AtspiRole::panel;
            break;
    }
    // Derived from the bus role, not from the view's role, so the name agrees with the number for
    // inferred roles too.
    switch (f.role) {
        case AtspiRole::pushButton: f.roleName = "push button"; break;
        case AtspiRole::toggleButton: f.roleName = "toggle button"; break;
        case AtspiRole::slider: f.roleName = "slider"; break;
        case AtspiRole::pageTabList: f.roleName = "page tab list"; break;
        case AtspiRole::comboBox: f.roleName = "combo box"; break;
        case AtspiRole::panel: f.roleName = "panel"; break;
        case AtspiRole::image: f.roleName = "image"; break;
        case AtspiRole::link: f.roleName = "link"; break;
        case AtspiRole::entry: f.roleName = "entry"; break;
        case AtspiRole::heading: f.roleName = "heading"; break;
        default: f.roleName = "label"; break;
    }

    // Visible is set unconditionally, while showing needs a frame with an area. An element
    // collapsed to zero width or height is therefore visible but not showing.
    f.states.insert(AtspiState::visible);
    if (i.frame.width() > 0 && i.frame.height() > 0) f.states.insert(AtspiState::showing);
    // Enabled and sensitive always go together here, so a change of isEnabled makes refresh send
    // two state events.
    if (i.isEnabled) {
        f.states.insert(AtspiState::enabled);
        f.states.insert(AtspiState::sensitive);
    }
    if (node.isFocusable || field) f.states.insert(AtspiState::focusable);
    if (node.isFocused) f.states.insert(AtspiState::focused);
    if (!i.tooltip.empty()) f.states.insert(AtspiState::hasTooltip);
    // Selectable is reported only together with selected, because the trait is the sole source for
    // both.
    if (trait(AccessibilityTrait::selected)) {
        f.states.insert(AtspiState::selectable);
        f.states.insert(AtspiState::selected);
    }
    // Checkable marks the toggle itself and stays whether it is on or off; checked follows the
    // value text.
    if (i.role == AccessibilityRole::toggle) {
        f.states.insert(AtspiState::checkable);
        if (isOn(i.value)) f.states.insert(AtspiState::checked);
    }
    if (field) {
        f.states.insert(AtspiState::editable);
        f.states.insert(AtspiState::singleLine);
    }

    // The position in this list is the action index that tools use in GetName and DoAction.
    // Standard actions come first and only where the node supports them: a node that can only
    // increment has "increment" at index 0.
    if (node.canPress) f.actions.push_back("press");
    if (node.canIncrement) f.actions.push_back("increment");
    if (node.canDecrement) f.actions.push_back("decrement");
    for (const auto& n : i.actionNames) f.actions.push_back(clean(n));

    // Sliders have a value even without limits; other nodes get the Value interface as soon as
    // either limit is known.
    if (f.role == AtspiRole::slider || i.minValue || i.maxValue) {
        f.hasValue = true;
        bool ok = false;
        // The numeric value is preferred. Otherwise the display text is read, which gives 0 when
        // it holds no number.
        f.value = i.currentValue && std::isfinite(*i.currentValue) ? *i.currentValue : parseNumber(i.value, ok);
        f.minimum = i.minValue.value_or(0);
        // Without a maximum the range is stretched just far enough to hold the value: minimum 0
        // and value 40 give a maximum of 40.
        f.maximum = i.maxValue.value_or(std::max(f.minimum, f.value));
        if (!std::isfinite(f.minimum)) f.minimum = 0;
        // Keeps minimum <= maximum; an unusable or reversed maximum collapses the range onto the
        // minimum.
        if (!std::isfinite(f.maximum) || f.maximum < f.minimum) f.maximum = f.minimum;
        // A missing, zero, negative or non-finite step leaves increment at its default.
        if (i.step && std::isfinite(*i.step) && *i.step > 0) f.increment = *i.step;
    }
    if (field) {
        // A field's text is what it contains; its label stays in the name.
        f.hasText = true;
        f.text = clean(i.value);
    } else if (f.role == AtspiRole::label || f.role == AtspiRole::heading) {
        // Static text reads as its own text, or as its label when it has none, so a heading known
        // only by its label can still be read through the Text interface.
        f.hasText = true;
        f.text = clean(!i.text.empty() ? i.text : i.label);
    }
    return f;
}

// --- The bridge ----------------------------------------------------------------------------------

AtspiBridge::AtspiBridge(std::shared_ptr<WindowServer> server, Options options)
    : server_(std::move(server)), options_(std::move(options)) {}

// The layout observer is set on the ViewHost class and would outlive the bridge, so it is taken
// back. The tables carry this object as their userdata and are released before the members go.
AtspiBridge::~AtspiBridge() {
    if (listening_) ui::ViewHost::setLayoutObserver(nullptr);
    vtables_.clear();
}

// Always returns a bridge; whether it works shows in its status. The address comes from the
// options, then the environment, then the session bus, and that last answer arrives later through
// the main loop. A failure inside start happens before the caller can have set a status handler,
// so the status should also be read once after start.
std::shared_ptr<AtspiBridge> AtspiBridge::start(std::shared_ptr<WindowServer> server, Options options) {
    // The shared_ptr must exist before connect runs, because connect calls weak_from_this.
    std::shared_ptr<AtspiBridge> b(new AtspiBridge(std::move(server), std::move(options)));
    std::optional<std::string> address = b->options_.accessibilityBusAddress;
    if (!address)
        if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) address = env;
    if (address) {
        b->connect(*address);
        return b;
    }
    // The session bus is needed only to ask for the address of the accessibility bus; the
    // connection is dropped once the answer is in.
    b->session_ = dbus::BusConnection::open(dbus::BusConnection::Kind::session, b->options_.sessionBusAddress);
    if (!b->session_) {
        b->status_ = Status::unavailable;
        return b;
    }
    // The answer may come after the bridge is gone. A weak reference lets the handler notice that
    // without keeping the bridge alive.
    std::weak_ptr<AtspiBridge> weak = b;
    b->addressCall_ = b->session_->call(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        [weak](sd_bus_message* m) {
            auto self = weak.lock();
            if (!self) return;
            const char* where = nullptr;
            // An error reply, an unreadable one and an empty address all mean that there is no
            // accessibility bus.
            if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &where) < 0 || !where || !*where) {
                log().info("no accessibility bus: assistive tools will not see the application");
                self->setStatus(Status::unavailable);
                return;
            }
            // The text read from a message belongs to that message, so it is copied for the posted
            // block.
            const std::string address = where;
            // Leave the reply's handler before its slot goes.
            RunLoop::main().post([weak, address] {
                if (auto s = weak.lock()) {
                    s->addressCall_.reset();
                    s->session_.reset();
                    s->connect(address);
                }
            });
        });
    // No pending call means the request was not sent, so no answer will come to set the status.
    if (!b->addressCall_) b->status_ = Status::unavailable;
    return b;
}

// The handler runs on a real change only, and after the new status is stored, so it can read the
// status itself.
void AtspiBridge::setStatus(Status s) {
    if (status_ == s) return;
    status_ = s;
    if (onStatus_) onStatus_(s);
}

// The bus calls back through these, with the bridge as userdata.
struct Handlers {
    // User is the pointer connect gave to sd-bus with the tables, and find passes the same one on.
    static AtspiBridge& self(void* user) { return *static_cast<AtspiBridge*>(user); }
    // Each call resolves its path afresh. No Target is kept between calls, because windows and
    // nodes can vanish in the meantime.
    static std::optional<AtspiBridge::Target> target(void* user, const char* path) { return self(user).resolve(path ? path : ""); }
    static std::optional<AtspiBridge::Target> target(sd_bus_message* m, void* user) {
        return target(user, sd_bus_message_get_path(m));
    }
    // Reported for a path that no longer leads to a window or node, for example one a tool
    // remembered from an earlier tree.
    static int gone(sd_bus_error* error) {
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "The object is gone");
    }

    // Whether the object at `path` has `interface`.
    static int find(sd_bus*, const char* path, const char* interface, void* user, void** found, sd_bus_error*) {
        // sd-bus asks here before it uses a table for a path, so no object is registered one by
        // one: whatever resolve accepts exists. Resolving may rebuild the window's tree.
        auto t = target(user, path);
        if (!t) return 0;
        using Kind = AtspiBridge::Target::Kind;
        const std::string_view itf = interface ? interface : "";
        bool has = itf == kAccessible;
        // Application belongs to the root alone and Component to everything but the root. The
        // remaining interfaces depend on the facts of an element, so windows do not have them.
        // getInterfaces lists by the same rules and must be kept in step.
        if (itf == kApplication) has = t->kind == Kind::root;
        else if (itf == kComponent) has = t->kind != Kind::root;
        else if (t->kind == Kind::element) {
            const auto& f = t->snapshot->facts[t->index];
            if (itf == kAction) has = !f.actions.empty();
            else if (itf == kValue) has = f.hasValue;
            else if (itf == kText) has = f.hasText;
        }
        // Zero tells sd-bus that the object lacks the interface; 1 together with found makes it go
        // on to the handler.
        if (!has) return 0;
        *found = user;
        return 1;
    }

    // Accessible.
    static int name(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user, sd_bus_error* e) {
        // Property getters such as this one append to a reply that sd-bus has prepared and will
        // send. The method handlers further down build and send their own reply.
        auto t = target(user, path);
        if (!t) return gone(e);
        return sd_bus_message_append(reply, "s", self(user).factsOf(*t).name.c_str());
    }
    static int description(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user,
                           sd_bus_error* e) {
        auto t = target(user, path);
        if (!t) return gone(e);
        return sd_bus_message_append(reply, "s", self(user).factsOf(*t).description.c_str());
    }
    // The root's parent is the desktop object that the registry returned when the application was
    // embedded, so this reference can name another process.
    static int parent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user, sd_bus_error* e) {
        auto t = target(user, path);
        if (!t) return gone(e);
        return appendRef(reply, self(user).parentOf(*t));
    }
    static int childCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user,
                          sd_bus_error* e) {
        auto t = target(user, path);
        if (!t) return gone(e);
        return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(self(user).childrenOf(*t).size()));
    }
    // Answers a property that has nothing to tell, without resolving the path.
    static int emptyString(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "");
    }
    // The identifier is set by the view and exists on elements only; the root and windows answer
    // with an empty string.
    static int accessibleId(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user,
                            sd_bus_error* e) {
        auto t = target(user, path);
        if (!t) return gone(e);
        std::string id;
        if (t->kind == AtspiBridge::Target::Kind::element) id = clean(t->snapshot->nodes[t->index].info.identifier);
        return sd_bus_message_append(reply, "s", id.c_str());
    }
    // Builds the array by hand because its length varies. The references come from childrenOf in
    // the order that GetChildAtIndex and GetIndexInParent also use.
    static int getChildren(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        // Takes ownership at once, so every early return below releases the half-built reply. A
        // negative return makes sd-bus answer the caller with an error.
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(raw, 'a', "(so)")) < 0) return r;
        for (const auto& c : self(user).childrenOf(*t))
            if ((r = appendRef(raw, c)) < 0) return r;
        if ((r = sd_bus_message_close_container(raw)) < 0) return r;
        // With a null bus, sd-bus sends on the connection the message belongs to.
        return sd_bus_send(nullptr, raw, nullptr);
    }
    static int getChildAtIndex(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t index = 0;
        int r = sd_bus_message_read(m, "i", &index);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        auto children = self(user).childrenOf(*t);
        // A negative or too large index is answered with the null object, not with an error.
        ObjectRef c{self(user).uniqueName_, kNullPath};
        if (index >= 0 && static_cast<std::size_t>(index) < children.size()) c = children[static_cast<std::size_t>(index)];
        return sd_bus_reply_method_return(m, "(so)", c.name.c_str(), c.path.c_str());
    }
    static int getIndexInParent(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        auto& b = self(user);
        // Stays -1 for the root, whose position among the desktop's children is not known here.
        std::int32_t index = -1;
        if (t->kind == AtspiBridge::Target::Kind::window) {
            // The same sorted list that childrenOf walks, so index and child agree.
            auto ws = b.windows();
            for (std::size_t i = 0; i < ws.size(); ++i)
                if (ws[i] == t->window) index = static_cast<std::int32_t>(i);
        } else if (t->kind == AtspiBridge::Target::Kind::element) {
            // Siblings are found through the parent's child list. Top-level elements have node 0,
            // the window, as their parent, so this works for them too.
            const auto& node = t->snapshot->nodes[t->index];
            const auto& siblings = t->snapshot->nodes[node.parent].children;
            for (std::size_t i = 0; i < siblings.size(); ++i)
                if (siblings[i] == t->index) index = static_cast<std::int32_t>(i);
        }
        return sd_bus_reply_method_return(m, "i", index);
    }
    // No relations are offered: the array is sent with a count of 0.
    static int getRelationSet(sd_bus_message* m, void*, sd_bus_error*) {
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_append(raw, "a(ua(so))", 0)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    static int getRole(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        return sd_bus_reply_method_return(m, "u", self(user).factsOf(*t).role);
    }
    static int getRoleName(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        return sd_bus_reply_method_return(m, "s", self(user).factsOf(*t).roleName.c_str());
    }
    // The states go out as the two-word mask from appendStates; the same set, compared over time,
    // produces the StateChanged events.
    static int getState(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = appendStates(raw, self(user).factsOf(*t).states)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    // Each object names its toolkit; an element adds its identifier as "id" when it has one, so
    // the reply holds one or two pairs.
    static int getAttributes(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(raw, 'a', "{ss}")) < 0) return r;
        if ((r = sd_bus_message_append(raw, "{ss}", "toolkit", ProcessIdentity::current().name.c_str())) < 0) return r;
        if (t->kind == AtspiBridge::Target::Kind::element) {
            const auto& id = t->snapshot->nodes[t->index].info.identifier;
            if (!id.empty() && (r = sd_bus_message_append(raw, "{ss}", "id", clean(id).c_str())) < 0) return r;
        }
        if ((r = sd_bus_message_close_container(raw)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    // The application object is the root whatever object is asked, so the path is not resolved.
    static int getApplication(sd_bus_message* m, void* user, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "(so)", self(user).uniqueName_.c_str(), AtspiBridge::rootPath);
    }
    static int getInterfaces(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        // Mirrors the rules in find: an interface listed here but refused there would make a
        // tool's next call fail.
        std::vector<const char*> itfs{kAccessible};
        if (t->kind == AtspiBridge::Target::Kind::root) itfs.push_back(kApplication);
        else itfs.push_back(kComponent);
        if (t->kind == AtspiBridge::Target::Kind::element) {
            const auto& f = t->snapshot->facts[t->index];
            if (!f.actions.empty()) itfs.push_back(kAction);
            if (f.hasValue) itfs.push_back(kValue);
            if (f.hasText) itfs.push_back(kText);
        }
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(raw, 'a', "s")) < 0) return r;
        for (auto i : itfs)
            if ((r = sd_bus_message_append(raw, "s", i)) < 0) return r;
        if ((r = sd_bus_message_close_container(raw)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }

    // Application.
    static int toolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", ProcessIdentity::current().name.c_str());
    }
    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "1.0");
    }
    // A fixed protocol version, independent of the application's own version.
    static int atspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "2.1");
    }
    static int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* user, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", self(user).applicationId_);
    }
    // Stores whatever number the bus side writes; getId returns it unchanged.
    static int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* user, sd_bus_error*) {
        return sd_bus_message_read(value, "i", &self(user).applicationId_);
    }
    static int getLocale(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

    // Component.
    static Rect extents(AtspiBridge& b, const AtspiBridge::Target& t, std::uint32_t coordType) {
        // Type 0 asks for screen pixels, 2 for a position relative to the parent, and other values
        // are treated as relative to the window.
        if (coordType == 0) return b.screenExtents(t);
        Rect r = b.windowExtents(t);
        if (coordType == 2 && t.kind == AtspiBridge::Target::Kind::element) {
            const auto& node = t.snapshot->nodes[t.index];
            // Frames are kept in window coordinates, so the parent's corner is subtracted: an
            // element at x 50 in a parent at x 30 is at 20. Under node 0 the parent is the window,
            // and the window coordinates already fit.
            if (node.parent != 0) {
                const Rect p = t.snapshot->nodes[node.parent].info.frame;
                r = Rect{r.minX() - p.minX(), r.minY() - p.minY(), r.width(), r.height()};
            }
        }
        return r;
    }
    // Bus coordinates are 32-bit integers. Non-finite values become 0, and the limit of one
    // million either way fits the type.
    static std::int32_t px(double v) {
        if (!std::isfinite(v)) return 0;
        return static_cast<std::int32_t>(std::clamp(std::lround(v), -1000000L, 1000000L));
    }
    static int getExtents(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::uint32_t coordType = 0;
        int r = sd_bus_message_read(m, "u", &coordType);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        const Rect x = extents(self(user), *t, coordType);
        return sd_bus_reply_method_return(m, "(iiii)", px(x.minX()), px(x.minY()), px(x.width()), px(x.height()));
    }
    static int getPosition(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::uint32_t coordType = 0;
        int r = sd_bus_message_read(m, "u", &coordType);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        const Rect x = extents(self(user), *t, coordType);
        return sd_bus_reply_method_return(m, "ii", px(x.minX()), px(x.minY()));
    }
    // The size does not depend on the origin, so the window extents serve here and no coordinate
    // type is read.
    static int getSize(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        const Rect x = self(user).windowExtents(*t);
        return sd_bus_reply_method_return(m, "ii", px(x.width()), px(x.height()));
    }
    // The right and bottom edges are excluded, so of two elements that meet at x = 30 only the
    // right one claims that point. An empty rectangle contains nothing.
    static bool within(const Rect& r, double x, double y) {
        return x >= r.minX() && x < r.maxX() && y >= r.minY() && y < r.maxY();
    }
    static int contains(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t x = 0, y = 0;
        std::uint32_t coordType = 0;
        int r = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        return sd_bus_reply_method_return(m, "b", within(extents(self(user), *t, coordType), x, y));
    }
    static int getAccessibleAtPoint(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t x = 0, y = 0;
        std::uint32_t coordType = 0;
        int r = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        auto& b = self(user);
        ObjectRef found{b.uniqueName_, kNullPath};
        // The root has no snapshot to search and is answered with the null object.
        if (t->kind != AtspiBridge::Target::Kind::root && t->snapshot) {
            // The last node in drawing order under the point, within this one's subtree.
            std::vector<std::size_t> todo(t->snapshot->nodes[t->index].children.begin(),
                                          t->snapshot->nodes[t->index].children.end());
            std::optional<std::size_t> best;
            while (!todo.empty()) {
                const std::size_t i = todo.back();
                todo.pop_back();
                // The copy keeps the window and snapshot and changes only kind and index, so
                // extents can be asked for each candidate.
                AtspiBridge::Target c = *t;
                c.kind = AtspiBridge::Target::Kind::element;
                c.index = i;
                // Parent-relative boxes would give each candidate its own origin, so type 2 is
                // tested in window coordinates. The highest index wins whatever the order of the
                // visit. Children are visited even when the parent misses the point, which finds
                // those that reach outside it.
                if (within(extents(b, c, coordType == 2 ? 1 : coordType), x, y) && (!best || i > *best)) best = i;
                for (auto k : t->snapshot->nodes[i].children) todo.push_back(k);
            }
            // The window itself is not a candidate; when no descendant contains the point, found
            // keeps the null path.
            if (best) found = b.nodeRef(t->window->windowNumber(), *t->snapshot, *best);
        }
        return sd_bus_reply_method_return(m, "(so)", found.name.c_str(), found.path.c_str());
    }
    static int getLayer(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        return sd_bus_reply_method_return(m, "u", t->kind == AtspiBridge::Target::Kind::window ? kLayerWindow : kLayerWidget);
    }
    static int getMDIZOrder(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "n", static_cast<std::int16_t>(0));
    }
    // Replies whether the focus moved. Windows always give false, as focus is handed to the host
    // by element identifier.
    static int grabFocus(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        bool ok = false;
        if (t->kind == AtspiBridge::Target::Kind::element) {
            // The host looks elements up by identifier, so one without an identifier cannot be
            // focused through the bus.
            const auto& id = t->snapshot->nodes[t->index].info.identifier;
            if (auto host = t->window->contentHost(); host && !id.empty()) ok = host->focus(id);
        }
        return sd_bus_reply_method_return(m, "b", ok);
    }
    static int getAlpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

    // Action.
    static int nActions(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user,
                        sd_bus_error* e) {
        auto t = target(user, path);
        if (!t) return gone(e);
        return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(self(user).factsOf(*t).actions.size()));
    }
    // The one place where an action index is checked. GetName, GetDescription and DoAction all go
    // through it, so an index means the same action in each of them; a negative or too large one
    // gives none.
    static std::optional<std::string> actionAt(const AtspiBridge& b, const AtspiBridge::Target& t, std::int32_t i) {
        const auto actions = b.factsOf(t).actions;
        if (i < 0 || static_cast<std::size_t>(i) >= actions.size()) return std::nullopt;
        return actions[static_cast<std::size_t>(i)];
    }
    static int getName(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t i = 0;
        int r = sd_bus_message_read(m, "i", &i);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        return sd_bus_reply_method_return(m, "s", actionAt(self(user), *t, i).value_or("").c_str());
    }
    static int getActionDescription(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t i = 0;
        int r = sd_bus_message_read(m, "i", &i);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        const auto name = actionAt(self(user), *t, i);
        // The description tells what pressing does, so it goes with "press" alone; other actions
        // and bad indices get an empty string.
        const std::string d = name == std::optional<std::string>("press") ? self(user).factsOf(*t).description : "";
        return sd_bus_reply_method_return(m, "s", d.c_str());
    }
    // The index is still read, so a call without it fails, but no action has a key binding to
    // report.
    static int getKeyBinding(sd_bus_message* m, void*, sd_bus_error*) {
        std::int32_t i = 0;
        int r = sd_bus_message_read(m, "i", &i);
        if (r < 0) return r;
        return sd_bus_reply_method_return(m, "s", "");
    }
    static int getActions(sd_bus_message* m, void* user, sd_bus_error* e) {
        auto t = target(m, user);
        if (!t) return gone(e);
        const auto f = self(user).factsOf(*t);
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(raw, 'a', "(sss)")) < 0) return r;
        // Each entry is name, description and key binding, by the same rules as the single
        // queries: the description goes with "press", and the binding is empty.
        for (const auto& a : f.actions)
            if ((r = sd_bus_message_append(raw, "(sss)", a.c_str(), a == "press" ? f.description.c_str() : "", "")) < 0) return r;
        if ((r = sd_bus_message_close_container(raw)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
    // Runs the action in the window's view host and replies whether it was carried out. Action is
    // served on elements only (see find), so the target has a window and a snapshot.
    static int doAction(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t i = 0;
        int r = sd_bus_message_read(m, "i", &i);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t) return gone(e);
        auto& b = self(user);
        const auto name = actionAt(b, *t, i);
        auto host = t->window->contentHost();
        bool done = false;
        if (name && host && t->kind == AtspiBridge::Target::Kind::element) {
            // Copied before the action runs, because the action may change the views and the
            // snapshot can then be rebuilt in place.
            const std::uint64_t id = t->snapshot->nodes[t->index].id;
            // Named actions come after the standard ones; a named "press" is still the standard one.
            if (*name == "press") done = host->performAccessibilityAction(id, ui::AccessibilityAction::press, "");
            else if (*name == "increment") done = host->performAccessibilityAction(id, ui::AccessibilityAction::increment, "");
            else if (*name == "decrement") done = host->performAccessibilityAction(id, ui::AccessibilityAction::decrement, "");
            else done = host->performNamedAccessibilityAction(id, *name);
            // An action can change a value or state without a layout that the observer would see,
            // so the host is marked here. refresh is posted rather than called, so this handler
            // can reply first.
            if (done && b.listening_) {
                b.pending_.insert(host.get());
                b.scheduleRefresh();
            }
        }
        return sd_bus_reply_method_return(m, "b", done);
    }

    // Value.
    static int valueProperty(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void* user,
                             sd_bus_error* e) {
        // One getter serves all the properties of the Value table and tells them apart by name.
        auto t = target(user, path);
        if (!t) return gone(e);
        const auto f = self(user).factsOf(*t);
        const std::string_view p = property;
        // Text is the value as the view words it, such as "40%", while the other properties give
        // numbers.
        if (p == "Text") return sd_bus_message_append(reply, "s", t->snapshot ? clean(t->snapshot->nodes[t->index].info.value).c_str() : "");
        // CurrentValue is the case left over when none of the names below matches.
        double v = f.value;
        if (p == "MinimumValue") v = f.minimum;
        else if (p == "MaximumValue") v = f.maximum;
        else if (p == "MinimumIncrement") v = f.increment;
        return sd_bus_message_append(reply, "d", v);
    }
    static int setCurrentValue(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value, void* user,
                               sd_bus_error* e) {
        // The setter reads the new value from the message. Zero or more means success to sd-bus,
        // while a negative result or a set error goes back to the caller.
        double v = 0;
        int r = sd_bus_message_read(value, "d", &v);
        if (r < 0) return r;
        // NaN and infinity are refused before they reach the view, which gets the number as text.
        if (!std::isfinite(v)) return sd_bus_error_set(e, "org.freedesktop.DBus.Error.InvalidArgs", "Not a number");
        auto t = target(user, path);
        if (!t) return gone(e);
        auto& b = self(user);
        auto host = t->window->contentHost();
        const auto& node = t->snapshot->nodes[t->index];
        // The host decides whether the node takes the value, so a read-only slider answers with an
        // error instead of being silently ignored.
        if (!host || !host->performAccessibilityAction(node.id, ui::AccessibilityAction::setValue, formatNumber(v)))
            return sd_bus_error_set(e, "org.freedesktop.DBus.Error.AccessDenied", "The value cannot be set");
        // As after an action: the new value is announced by the next refresh even if no layout
        // follows.
        if (b.listening_) {
            b.pending_.insert(host.get());
            b.scheduleRefresh();
        }
        return 1;
    }

    // Text.
    static const std::string& textOf(const AtspiBridge::Target& t) { return t.snapshot->facts[t.index].text; }
    static int characterCountProperty(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* user,
                                      sd_bus_error* e) {
        auto t = target(user, path);
        // Only targets with a snapshot have facts to take text from; the root has none.
        if (!t || !t->snapshot) return gone(e);
        return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(characterCount(textOf(*t))));
    }
    // The view tree carries no caret position, so every text reports 0.
    static int caretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(0));
    }
    // Offsets count characters, as in every Text call here; characters() limits them, so start 0
    // and end -1 return the whole text.
    static int getText(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t start = 0, end = 0;
        int r = sd_bus_message_read(m, "ii", &start, &end);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t || !t->snapshot) return gone(e);
        return sd_bus_reply_method_return(m, "s", characters(textOf(*t), start, end).c_str());
    }
    static int getCharacterAtOffset(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t offset = 0;
        int r = sd_bus_message_read(m, "i", &offset);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t || !t->snapshot) return gone(e);
        // Widened to 64 bits before adding 1, since the largest 32-bit offset would overflow.
        const std::string c = characters(textOf(*t), offset, std::int64_t(offset) + 1);
        // Code 0 is the answer for an offset outside the text.
        std::int32_t code = 0;
        if (!c.empty()) {
            // Decode the one character.
            const auto b0 = static_cast<unsigned char>(c[0]);
            // The lead byte tells how many bytes follow: from F0 three, from E0 two, from C0 one,
            // below that none.
            const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
            // The mask keeps the payload bits of the lead byte, and each following byte adds six.
            // For "é", C3 with mask 1F gives 3, and 3 * 64 + 29 (hex, 41) = 233, which is U+00E9.
            code = extra ? b0 & (0x3F >> extra) : b0;
            for (int k = 1; k <= extra && k < static_cast<int>(c.size()); ++k) code = (code << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
        }
        return sd_bus_reply_method_return(m, "i", code);
    }
    // A character for the character boundary; the whole text (one line) for every other.
    static int getTextAtOffset(sd_bus_message* m, void* user, sd_bus_error* e) {
        std::int32_t offset = 0;
        std::uint32_t kind = 0;
        int r = sd_bus_message_read(m, "iu", &offset, &kind);
        if (r < 0) return r;
        auto t = target(m, user);
        if (!t || !t->snapshot) return gone(e);
        // A reference into the snapshot, so nothing that could rebuild the tree may run before the
        // reply is made.
        const std::string& s = textOf(*t);
        const auto count = static_cast<std::int32_t>(characterCount(s));
        if (kind == 0) {
            // For "aéb", offset 1 gives "é" with bounds 1 and 2. An offset past the end is limited
            // to 3 and gives an empty string with bounds 3 and 3.
            const std::int32_t a = std::clamp(offset, 0, count), b = std::min(count, a + 1);
            return sd_bus_reply_method_return(m, "sii", characters(s, a, b).c_str(), a, b);
        }
        return sd_bus_reply_method_return(m, "sii", s.c_str(), 0, count);
    }
    // No selection is tracked, so the count is fixed at 0.
    static int getNSelections(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "i", static_cast<std::int32_t>(0));
    }
    // The attribute dictionary is sent with a count of 0.
    static int getDefaultAttributes(sd_bus_message* m, void*, sd_bus_error*) {
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(m, &raw);
        if (r < 0) return r;
        dbus::MessagePtr reply(raw);
        if ((r = sd_bus_message_append(raw, "a{ss}", 0)) < 0) return r;
        return sd_bus_send(nullptr, raw, nullptr);
    }
};

namespace {

// sd-bus keeps a pointer to a table rather than a copy, so the tables must outlive the connection;
// hence constants at namespace scope. The signature strings must match what the handlers read and
// append. Without the UNPRIVILEGED flag sd-bus would check the caller's privileges before a method
// call.
const sd_bus_vtable accessibleVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", Handlers::name, 0, 0),
    SD_BUS_PROPERTY("Description", "s", Handlers::description, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", Handlers::parent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", Handlers::childCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", Handlers::emptyString, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", Handlers::accessibleId, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", Handlers::getChildAtIndex, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", Handlers::getChildren, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", Handlers::getIndexInParent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", Handlers::getRelationSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", Handlers::getRole, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", Handlers::getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", Handlers::getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", Handlers::getState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", Handlers::getAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", Handlers::getApplication, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", Handlers::getInterfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Served on the root only, as find decides. Id is the one property here that others may write.
const sd_bus_vtable applicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", Handlers::toolkitName, 0, 0),
    SD_BUS_PROPERTY("Version", "s", Handlers::version, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", Handlers::atspiVersion, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", Handlers::getId, Handlers::setId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", Handlers::getLocale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Served on windows and elements. The "u" in the arguments is the coordinate type that extents
// interprets.
const sd_bus_vtable componentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", Handlers::contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", Handlers::getAccessibleAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", Handlers::getExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", Handlers::getPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", Handlers::getSize, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", Handlers::getLayer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", Handlers::getMDIZOrder, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", Handlers::grabFocus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", Handlers::getAlpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Served on elements with at least one action. GetName and GetLocalizedName share a handler, as
// the names are not translated here.
const sd_bus_vtable actionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", Handlers::nActions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", Handlers::getActionDescription, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", Handlers::getName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", Handlers::getName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", Handlers::getKeyBinding, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", Handlers::getActions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", Handlers::doAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Served on elements whose facts have a value. All getters are the same function, so a property
// added here needs its own case in valueProperty; otherwise it returns the current value.
const sd_bus_vtable valueVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", Handlers::valueProperty, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", Handlers::valueProperty, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", Handlers::valueProperty, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", Handlers::valueProperty, Handlers::setCurrentValue, 0, 0),
    SD_BUS_PROPERTY("Text", "s", Handlers::valueProperty, 0, 0),
    SD_BUS_VTABLE_END};

// Served on elements that have text. GetTextAtOffset and GetStringAtOffset share a handler, since
// their arguments and replies have the same shape and kind 0 means a character in both.
const sd_bus_vtable textVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", Handlers::characterCountProperty, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", Handlers::caretOffset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", Handlers::getText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", Handlers::getCharacterAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", Handlers::getTextAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", Handlers::getTextAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", Handlers::getNSelections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", Handlers::getDefaultAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

// Order matters here: the unique name comes first because every reference contains it, then the
// tables, then the listener signals, and Embed last, so the objects can already be served when the
// registry learns of the application.
void AtspiBridge::connect(const std::string& address) {
    bus_ = dbus::BusConnection::open(dbus::BusConnection::Kind::session, address);
    const char* unique = nullptr;
    // Without a unique name no reference could be built, so a bus lacking one counts as
    // unreachable.
    if (!bus_ || sd_bus_get_unique_name(bus_->bus(), &unique) < 0 || !unique) {
        log().info("the accessibility bus cannot be reached");
        bus_.reset();
        setStatus(Status::unavailable);
        return;
    }
    // Copied, as the text belongs to the connection.
    uniqueName_ = unique;
    const std::pair<const char*, const sd_bus_vtable*> tables[] = {{kAccessible, accessibleVtable},
                                                                   {kApplication, applicationVtable},
                                                                   {kComponent, componentVtable},
                                                                   {kAction, actionVtable},
                                                                   {kValue, valueVtable},
                                                                   {kText, textVtable}};
    // A fallback table covers all paths below the prefix, and find decides which of them exist. If
    // one table fails, the others are still served.
    for (const auto& [itf, table] : tables) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_fallback_vtable(bus_->bus(), &slot, kPrefix, itf, table, Handlers::find, this) < 0) {
            log().error("cannot serve ", itf);
            continue;
        }
        // Keeps the slot; releasing it would remove the table from the bus.
        vtables_.emplace_back(slot);
    }

    std::weak_ptr<AtspiBridge> weak = weak_from_this();
    auto listenerRule = [](const char* member) {
        return std::string("type='signal',path='/org/a11y/atspi/registry',interface='") + kRegistry + "',member='" + member + "'";
    };
    // sd-bus cannot match a well-known sender by itself: the handlers check the registry's owner.
    registryOwner_ = std::make_unique<dbus::ServiceOwner>(bus_, kRegistry, [](const std::string&) {});
    // The signals are subscribed before the current list is fetched below, so a tool that
    // registers in between is not missed. Signals that do not come from the registry's owner are
    // dropped.
    registeredMatch_ = bus_->match(listenerRule("EventListenerRegistered"), [weak](sd_bus_message* m) {
        auto self = weak.lock();
        const char *who = nullptr, *event = nullptr;
        if (!self || !self->registryOwner_->isFromOwner(m) || sd_bus_message_read(m, "ss", &who, &event) < 0) return;
        self->listeners_.emplace(who ? who : "", event ? event : "");
        self->listenersChanged();
    });
    deregisteredMatch_ = bus_->match(listenerRule("EventListenerDeregistered"), [weak](sd_bus_message* m) {
        auto self = weak.lock();
        const char *who = nullptr, *event = nullptr;
        if (!self || !self->registryOwner_->isFromOwner(m) || sd_bus_message_read(m, "ss", &who, &event) < 0) return;
        const std::string tool = who ? who : "";
        if (!event || !*event) {
            // A tool that left: all of its listeners go.
            std::erase_if(self->listeners_, [&](const auto& l) { return l.first == tool; });
        } else if (auto it = self->listeners_.find({tool, event}); it != self->listeners_.end()) {
            self->listeners_.erase(it);
        }
        self->listenersChanged();
    });
    fetchRegisteredEvents();

    // Hands the registry a reference to the root object. The answer is the desktop object, which
    // becomes the root's parent.
    embedCall_ = bus_->call(
        kRegistry, rootPath, "org.a11y.atspi.Socket", "Embed",
        [this](sd_bus_message* m) { return sd_bus_message_append(m, "(so)", uniqueName_.c_str(), rootPath); },
        [weak](sd_bus_message* m) {
            auto self = weak.lock();
            if (!self) return;
            const char *name = nullptr, *path = nullptr;
            // A refusal leaves desktop_ as it was and marks the bridge unavailable.
            if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "(so)", &name, &path) < 0) {
                log().info("the accessibility registry did not take the application");
                self->setStatus(Status::unavailable);
                return;
            }
            self->desktop_ = ObjectRef{name ? name : "", path ? path : kNullPath};
            log().info("registered with the accessibility registry");
            testEvents::emit("a11y.registered");
            self->setStatus(Status::registered);
        });
    // The request could not be sent, so the reply handler above will not run.
    if (!embedCall_) setStatus(Status::unavailable);
}

// Picks up the tools that were listening before the application started; later ones arrive through
// the registration signal. If the call fails, the listeners learned from signals still count.
void AtspiBridge::fetchRegisteredEvents() {
    std::weak_ptr<AtspiBridge> weak = weak_from_this();
    eventsCall_ = bus_->call(kRegistry, "/org/a11y/atspi/registry", kRegistry, "GetRegisteredEvents", nullptr,
                             [weak](sd_bus_message* m) {
                                 auto self = weak.lock();
                                 if (!self || sd_bus_message_is_method_error(m, nullptr)) return;
                                 if (sd_bus_message_enter_container(m, 'a', "(ss)") < 0) return;
                                 const char *who = nullptr, *event = nullptr;
                                 // A read returns 0 at the end of the array and a negative number
                                 // on error; both end the loop with the entries read so far kept.
                                 while (sd_bus_message_read(m, "(ss)", &who, &event) > 0)
                                     self->listeners_.emplace(who ? who : "", event ? event : "");
                                 self->listenersChanged();
                             });
}

// Turns event sending on with the first listener that matters and off with the last, so that
// without a listening tool no trees are built for comparison.
void AtspiBridge::listenersChanged() {
    bool any = false;
    // The registry spells event classes either way ("object:state-changed", "Object:StateChanged").
    auto startsWith = [](const std::string& s, std::string_view prefix) {
        return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) {
                   return std::tolower(static_cast<unsigned char>(c)) == p;
               });
    };
    // An empty event name counts as listening to everything. The prefixes are written in lower
    // case because only the listener's text is lowered: "Object:StateChanged" matches "object".
    for (const auto& l : listeners_)
        if (l.second.empty() || startsWith(l.second, "object") || startsWith(l.second, "window") || startsWith(l.second, "focus"))
            any = true;
    // Only the switch between listening and not matters; one more tool changes nothing.
    if (any == listening_) return;
    listening_ = any;
    log().info(listening_ ? "an assistive tool listens: changes are sent as events" : "no assistive tool listens any more");
    testEvents::emit("a11y.listening", {{"listening", listening_}});
    // Drops the recorded trees as well, since they would be out of date by the time a tool listens
    // again.
    if (!listening_) {
        ui::ViewHost::setLayoutObserver(nullptr);
        windowsObserver_.cancel();
        pending_.clear();
        reported_.clear();
        return;
    }
    // From now on every change is compared with what tools have seen: take the tree as it is.
    std::weak_ptr<AtspiBridge> weak = weak_from_this();
    // The observer is set on the class and receives whichever host was laid out; hostLaidOut sorts
    // them by address.
    ui::ViewHost::setLayoutObserver([weak](ui::ViewHost& host) {
        if (auto self = weak.lock()) self->hostLaidOut(host);
    });
    // A window can be shown or hidden without any layout, so this notification triggers a
    // comparison of the window list too.
    windowsObserver_ = NotificationCenter::defaultCenter().addObserver(windowDidChangeOcclusionStateNotification, {},
                                                                        [weak](const Notification&) {
                                                                            if (auto self = weak.lock()) self->scheduleRefresh();
                                                                        });
    // Records the starting point without sending events: the first refresh then reports only what
    // changed after listening began.
    shownWindows_.clear();
    for (const auto& w : windows()) {
        shownWindows_.push_back(w->windowNumber());
        if (auto* s = snapshot(w)) reported_[w->windowNumber()] = *s;
    }
}

// --- Objects -------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Window>> AtspiBridge::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    if (!server_) return out;
    // Windows without a view host have no tree to offer, and closed ones may still be in the
    // server's list.
    for (auto& w : server_->orderedWindows())
        if (w && w->contentHost() && !w->isClosed()) out.push_back(w);
    // Sorting by number gives a child order that does not change when windows are raised or
    // lowered; otherwise each restacking would shift the indices tools hold.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->windowNumber() < b->windowNumber(); });
    return out;
}

// Returns the window's cached tree, or rebuilds it if it may be stale. The pointer refers to the
// cache entry, which a later call overwrites in place, so whoever compares two trees must copy
// them.
AtspiBridge::Snapshot* AtspiBridge::snapshot(const std::shared_ptr<Window>& window) {
    auto host = window->contentHost();
    if (!host) return nullptr;
    auto& s = snapshots_[window->windowNumber()];
    // The address alone is not enough, since a new host can be allocated where an old one was; the
    // expired weak reference reveals that. A pending layout or a changed layout count means the
    // views have moved on since the tree was taken.
    if (s.hostAddress == host.get() && !s.host.expired() && !host->needsLayout() && s.layouts == host->layoutCount()) return &s;
    s.nodes = host->accessibilityTree();
    s.host = host;
    s.hostAddress = host.get();
    // Read after the tree was taken, so a layout run while building it is already included and
    // does not make the new entry stale.
    s.layouts = host->layoutCount();
    s.facts.clear();
    s.byId.clear();
    // Keeps facts parallel to nodes, so one index serves both; byId leads from the id in a path
    // back to that index.
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        s.facts.push_back(factsFor(s.nodes[i]));
        s.byId[s.nodes[i].id] = i;
    }
    // Counts real rebuilds; answers from the cache leave it alone.
    ++treesBuilt_;
    return &s;
}

// Reads a path back into a Target. "w1f_2a" is node 42 of window 31, and "w1f" is that window
// itself. A wrong prefix, a malformed number, a closed window or an unknown node all give none,
// which callers report as a missing object.
std::optional<AtspiBridge::Target> AtspiBridge::resolve(const std::string& path) {
    const std::string prefix = std::string(kPrefix) + "/";
    if (path.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    Target t;
    // A Target as constructed already stands for the root, so it is returned unchanged.
    if (rest == "root") return t;
    if (rest.empty() || rest[0] != 'w') return std::nullopt;
    const auto underscore = rest.find('_');
    // The number lies between the "w" and the "_": in "w1f_2a" the "_" is at 3, so two characters
    // are taken.
    const auto number = parseHex(rest.substr(1, underscore == std::string_view::npos ? std::string_view::npos : underscore - 1));
    if (!number) return std::nullopt;
    // Searches the windows currently offered instead of trusting the number, so a path to a closed
    // window fails.
    for (auto& w : windows())
        if (static_cast<std::uint64_t>(w->windowNumber()) == *number) t.window = w;
    if (!t.window) return std::nullopt;
    // Taken for window paths too, since their children come from the tree.
    t.snapshot = snapshot(t.window);
    if (!t.snapshot) return std::nullopt;
    t.kind = Target::Kind::window;
    if (underscore == std::string_view::npos) return t;
    const auto id = parseHex(rest.substr(underscore + 1));
    // Id 0 is refused here; the window itself is addressed by the path without a node part.
    if (!id || *id == 0) return std::nullopt;
    auto it = t.snapshot->byId.find(*id);
    if (it == t.snapshot->byId.end()) return std::nullopt;
    t.kind = Target::Kind::element;
    t.index = it->second;
    return t;
}

// Needs just the number, so refresh can still name a window that has already gone.
ObjectRef AtspiBridge::windowRef(std::int64_t number) const {
    return {uniqueName_, std::string(kPrefix) + "/w" + hex(static_cast<std::uint64_t>(number))};
}

// Node 0 is the window, so it gets the window's path and not one of its own. For the others the
// path holds the id, not the index, because indices shift when the tree changes.
ObjectRef AtspiBridge::nodeRef(std::int64_t window, const Snapshot& s, std::size_t index) const {
    if (index == 0) return windowRef(window);
    return {uniqueName_, std::string(kPrefix) + "/w" + hex(static_cast<std::uint64_t>(window)) + "_" + hex(s.nodes[index].id)};
}

ObjectRef AtspiBridge::ref(const Target& t) const {
    switch (t.kind) {
        case Target::Kind::root: return {uniqueName_, rootPath};
        case Target::Kind::window: return windowRef(t.window->windowNumber());
        case Target::Kind::element: return nodeRef(t.window->windowNumber(), *t.snapshot, t.index);
    }
    return {uniqueName_, kNullPath};
}

ObjectRef AtspiBridge::parentOf(const Target& t) const {
    switch (t.kind) {
        case Target::Kind::root: return desktop_;
        case Target::Kind::window: return {uniqueName_, rootPath};
        // For a top-level element the parent is node 0, and nodeRef turns that into the window's
        // reference.
        case Target::Kind::element: return nodeRef(t.window->windowNumber(), *t.snapshot, t.snapshot->nodes[t.index].parent);
    }
    return desktop_;
}

std::vector<ObjectRef> AtspiBridge::childrenOf(const Target& t) {
    std::vector<ObjectRef> out;
    if (t.kind == Target::Kind::root) {
        for (const auto& w : windows()) out.push_back(windowRef(w->windowNumber()));
        return out;
    }
    // A window target has index 0, the top node of its tree, so windows and elements share this
    // line.
    for (auto i : t.snapshot->nodes[t.index].children) out.push_back(nodeRef(t.window->windowNumber(), *t.snapshot, i));
    return out;
}

// Elements use the facts stored with the snapshot; the root and windows have no entry there and
// are described on the spot.
AccessibleFacts AtspiBridge::factsOf(const Target& t) const {
    if (t.kind == Target::Kind::element) return t.snapshot->facts[t.index];
    AccessibleFacts f;
    if (t.kind == Target::Kind::root) {
        f.role = AtspiRole::application;
        f.roleName = "application";
        f.name = clean(options_.applicationName);
        return f;
    }
    const auto& w = *t.window;
    // A managed window is reported as a frame, any other as a plain window.
    f.role = w.isManaged() ? AtspiRole::frame : AtspiRole::window;
    f.roleName = w.isManaged() ? "frame" : "window";
    f.name = clean(w.title());
    f.states = {AtspiState::enabled, AtspiState::sensitive, AtspiState::visible};
    // Showing follows real visibility on screen, and active marks the window that gets the
    // keyboard.
    if (w.occlusionVisible()) f.states.insert(AtspiState::showing);
    if (w.isKeyWindow()) f.states.insert(AtspiState::active);
    return f;
}

// Global points have y up from the first screen's bottom edge; the screen's pixels start at the
// top-left corner of all screens together (X11 windows here are one pixel a point).
Rect AtspiBridge::screenExtents(const Target& t) const {
    if (t.kind == Target::Kind::root) return {};
    double left = 0, top = 0;
    bool first = true;
    // Finds the left and top edges of all screens together. The first screen sets the start
    // values, because 0 would be wrong when all screens lie on one side of it.
    for (const auto& s : server_->screens()) {
        left = first ? s.frame.minX() : std::min(left, s.frame.minX());
        top = first ? s.frame.maxY() : std::max(top, s.frame.maxY());
        first = false;
    }
    const Rect f = t.window->frame();
    const Rect local = windowExtents(t);
    // Flips the window's y axis: with the top at 1080 and a window whose upper edge is at 1000, an
    // element 20 below that edge lies at 1080 - 1000 + 20 = 100. Element frames already count
    // downwards and are added as they are.
    return Rect{f.minX() - left + local.minX(), top - f.maxY() + local.minY(), local.width(), local.height()};
}

Rect AtspiBridge::windowExtents(const Target& t) const {
    if (t.kind == Target::Kind::root) return {};
    // The window is the origin of its own coordinates, so just its size matters.
    if (t.kind == Target::Kind::window) return Rect{0, 0, t.window->frame().width(), t.window->frame().height()};
    return t.snapshot->nodes[t.index].info.frame;
}

// --- Events --------------------------------------------------------------------------------------

void AtspiBridge::hostLaidOut(ui::ViewHost& host) {
    // The address serves as a key only: refresh looks it up but does not follow it, so a host that
    // has gone since does no harm here.
    pending_.insert(&host);
    scheduleRefresh();
}

// Joins any number of changes in one turn of the loop into a single comparison, and delays it
// until the code that made the changes has finished.
void AtspiBridge::scheduleRefresh() {
    if (refreshPosted_ || !listening_) return;
    refreshPosted_ = true;
    std::weak_ptr<AtspiBridge> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

// Sends one event signal. The body is a detail text, two integers, one variant and an empty
// property dictionary; appendValue must append exactly that one variant, or the signature will not
// fit. An event that cannot be built or sent is dropped without a message.
void AtspiBridge::emit(const std::string& path, const char* member, const std::string& detail, std::int32_t d1,
                       std::int32_t d2, const std::function<int(sd_bus_message*)>& appendValue, const char* interface) {
    if (!bus_) return;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus_->bus(), &raw, path.c_str(), interface, member) < 0) return;
    dbus::MessagePtr m(raw);
    if (sd_bus_message_append(raw, "sii", detail.c_str(), d1, d2) < 0) return;
    if (appendValue(raw) < 0) return;
    if (sd_bus_message_append(raw, "a{sv}", 0) < 0) return;
    if (sd_bus_send(bus_->bus(), raw, nullptr) < 0) return;
    // Counts only events that sd-bus accepted.
    ++eventsSent_;
}

// Compares the present windows and trees with what tools were last told and sends the differences.
// Windows come first, then for each window its nodes' states and properties, then its children.
void AtspiBridge::refresh() {
    // Cleared first, so a change that happens during the comparison can post the next refresh.
    refreshPosted_ = false;
    // Taking the set away lets layouts triggered below collect in a fresh one. A moved-from
    // container has unspecified contents, hence the clear.
    auto pending = std::move(pending_);
    pending_.clear();
    if (!listening_ || !bus_) return;
    const auto shown = windows();
    std::vector<std::int64_t> numbers;
    for (const auto& w : shown) numbers.push_back(w->windowNumber());

    // Windows that left, then those that came.
    for (std::size_t i = shownWindows_.size(); i-- > 0;) {
        // Runs from the back so that each index fits the list as the tool has it at that moment.
        // If windows 1 and 2 leave the list 1, 2, 3, the removals carry index 1 and then 0.
        const auto n = shownWindows_[i];
        if (std::find(numbers.begin(), numbers.end(), n) != numbers.end()) continue;
        const ObjectRef gone = windowRef(n);
        emit(rootPath, "ChildrenChanged", "remove", static_cast<std::int32_t>(i), 0,
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(so)", gone.name.c_str(), gone.path.c_str()); });
        // Frees the trees of a window that has gone, which would otherwise stay in both maps.
        snapshots_.erase(n);
        reported_.erase(n);
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Additions run forwards and use positions in the new list: from 3 to 3, 5, 7 the indices
        // are 1 and then 2.
        if (std::find(shownWindows_.begin(), shownWindows_.end(), numbers[i]) != shownWindows_.end()) continue;
        const ObjectRef added = windowRef(numbers[i]);
        emit(rootPath, "ChildrenChanged", "add", static_cast<std::int32_t>(i), 0,
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(so)", added.name.c_str(), added.path.c_str()); });
    }
    shownWindows_ = numbers;

    for (const auto& w : shown) {
        auto host = w->contentHost();
        const auto number = w->windowNumber();
        auto it = reported_.find(number);
        if (it == reported_.end() || it->second.hostAddress != host.get()) {
            // A window tools were just told of (or whose content was replaced): its tree is new.
            if (auto* s = snapshot(w)) reported_[number] = *s;
            continue;
        }
        // Windows whose host was neither laid out nor marked by an action are skipped, which
        // spares the work of building and comparing their trees.
        if (!pending.count(host.get()) && !host->needsLayout()) continue;
        // Compared with what tools were last told, not with a tree a call built since.
        const Snapshot old = it->second;
        Snapshot* built = snapshot(w);
        if (!built) continue;
        // Copied, because the cache entry can be overwritten while events are being made; the copy
        // also becomes the new reported state below.
        const Snapshot now = *built;
        // Starts at 1 since node 0 is the window, whose facts come from factsOf and not from the
        // snapshot.
        for (std::size_t i = 1; i < now.nodes.size(); ++i) {
            auto o = old.byId.find(now.nodes[i].id);
            // A node that is new here has nothing to compare with; it is announced as an added
            // child further down.
            if (o == old.byId.end()) continue;
            const auto& was = old.facts[o->second];
            const auto& is = now.facts[i];
            const std::string path = nodeRef(number, now, i).path;
            // States gained are sent with 1 and, further down, states lost with 0. States without
            // a bus name are passed over.
            for (auto s : is.states)
                if (!was.states.count(s) && *stateName(s))
                    emit(path, "StateChanged", stateName(s), 1, 0, [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); });
            // Older tools follow the focus by its own event.
            if (is.states.count(AtspiState::focused) && !was.states.count(AtspiState::focused))
                emit(path, "Focus", "", 0, 0, [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); },
                     "org.a11y.atspi.Event.Focus");
            for (auto s : was.states)
                if (!is.states.count(s) && *stateName(s))
                    emit(path, "StateChanged", stateName(s), 0, 0, [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); });
            // The new text travels in the event, so a tool need not ask for it again.
            if (is.name != was.name)
                emit(path, "PropertyChange", "accessible-name", 0, 0,
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", is.name.c_str()); });
            if (is.description != was.description)
                emit(path, "PropertyChange", "accessible-description", 0, 0,
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", is.description.c_str()); });
            // Compares the number only; a change of wording in the value text sends nothing.
            if (is.hasValue && is.value != was.value)
                emit(path, "PropertyChange", "accessible-value", 0, 0,
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "d", is.value); });
        }
        // Children that left and came, under every node both trees have (the window is node 0).
        for (std::size_t i = 0; i < now.nodes.size(); ++i) {
            auto o = old.byId.find(now.nodes[i].id);
            if (o == old.byId.end()) continue;
            // Children are compared by id, since one node inserted at the front shifts the indices
            // of all later ones while their ids stay the same.
            std::vector<std::uint64_t> was, is;
            for (auto c : old.nodes[o->second].children) was.push_back(old.nodes[c].id);
            for (auto c : now.nodes[i].children) is.push_back(now.nodes[c].id);
            if (was == is) continue;
            const std::string path = nodeRef(number, now, i).path;
            // Backwards for removals and forwards for additions, for the same reason as with the
            // windows above.
            for (std::size_t k = was.size(); k-- > 0;) {
                if (std::find(is.begin(), is.end(), was[k]) != is.end()) continue;
                // The removed child exists in the old tree only, so its path is built from there.
                // The lookup always succeeds, because the id was just read from that tree.
                const ObjectRef child = nodeRef(number, old, old.byId.at(was[k]));
                emit(path, "ChildrenChanged", "remove", static_cast<std::int32_t>(k), 0,
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(so)", child.name.c_str(), child.path.c_str()); });
            }
            for (std::size_t k = 0; k < is.size(); ++k) {
                if (std::find(was.begin(), was.end(), is[k]) != was.end()) continue;
                const ObjectRef child = nodeRef(number, now, now.byId.at(is[k]));
                emit(path, "ChildrenChanged", "add", static_cast<std::int32_t>(k), 0,
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(so)", child.name.c_str(), child.path.c_str()); });
            }
        }
        // From here on this tree is what tools know, and the next refresh starts from it.
        reported_[number] = now;
    }
    // Sends what was queued (and only then takes calls, which may build trees again).
    bus_->pump();
}

}  // namespace platform::a11y
