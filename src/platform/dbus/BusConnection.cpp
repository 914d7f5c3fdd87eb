/*
 * Drives an sd-bus connection from the main run loop and follows the owner of one bus name on it.
 * open makes the connection and attaches its socket to the loop; from then on readiness or a
 * deadline leads to pump, which lets sd-bus run handlers, and updateWaits then re-arms the socket
 * events and the timer for what sd-bus wants next. call and match queue work and re-arm the same
 * way, handing back a slot that keeps the callback alive. ServiceOwner builds on both to track the
 * unique name behind a well-known one.
 */
#include "platform/dbus/BusConnection.h"

#include <poll.h>
#include <time.h>

#include <cstdlib>

namespace platform::dbus {

namespace {

// sd_bus_get_timeout reports an absolute CLOCK_MONOTONIC time in microseconds, so this must read
// the same clock in the same unit to be compared with it.
std::uint64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// The callbacks of slots made here: the std::function lives as the slot's userdata and is freed
// with the slot (sd_bus_slot_set_destroy_callback).
using Handler = std::function<void(sd_bus_message*)>;

int dispatch(sd_bus_message* m, void* user, sd_bus_error*) {
    // A copy: the handler may drop its own slot (and with it the stored function).
    Handler handler = *static_cast<Handler*>(user);
    handler(m);
    return 0;
}

void destroy(void* user) { delete static_cast<Handler*>(user); }

// Takes charge of the handler in both outcomes: with no slot nothing else will free it, so it is
// deleted here; otherwise the slot's destroy callback frees it.
SlotPtr own(sd_bus_slot* slot, Handler* handler) {
    if (!slot) {
        delete handler;
        return nullptr;
    }
    sd_bus_slot_set_destroy_callback(slot, destroy);
    return SlotPtr(slot);
}

}  // namespace

std::shared_ptr<BusConnection> BusConnection::open(Kind kind, const std::optional<std::string>& address) {
    std::optional<std::string> where = address;
    if (!where && kind == Kind::system) {
        const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        where = env && *env ? std::string(env) : std::string("unix:path=/run/dbus/system_bus_socket");
    }
    auto bus = mpris::openBus(where);
    if (!bus) return nullptr;
    std::shared_ptr<BusConnection> c(new BusConnection());
    c->bus_ = std::move(bus);
    // Done after construction because attach uses weak_from_this, which is empty until a
    // shared_ptr owns the object. It reports failure by clearing bus_, which the return below
    // tests.
    c->attach();
    return c->bus_ ? c : nullptr;
}

BusConnection::~BusConnection() {
    if (source_) source_->invalidate();
    if (timer_) timer_->invalidate();
}

void BusConnection::attach() {
    std::weak_ptr<BusConnection> weak = weak_from_this();
    try {
        source_ = RunLoop::main().addSource(sd_bus_get_fd(bus_.get()), FdEvents::readable, [weak](std::uint32_t) {
            if (auto self = weak.lock()) self->pump();
        });
    } catch (const std::exception&) {
        bus_.reset();
        return;
    }
    pump();
}

void BusConnection::pump() {
    // A handler that calls pump arrives here with processing_ set; sd_bus_process cannot be
    // nested, and the outer loop carries on with what was queued.
    if (!bus_ || processing_) return;
    // A handler may drop the last outside reference to this connection, and the members are still
    // used after the loop.
    auto keep = shared_from_this();
    processing_ = true;
    // At most 256 steps per turn, so a steady stream of messages cannot starve the main loop.
    for (int i = 0; i < 256; ++i) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r <= 0) break;
    }
    processing_ = false;
    // sd-bus closes its socket once the peer hangs up. The number is soon another socket's, and
    // taking it out of the loop later would silence that one: leave the loop now.
    if (sd_bus_get_fd(bus_.get()) < 0) {
        if (source_) source_->invalidate();
        source_.reset();
        if (timer_) timer_->invalidate();
        timer_.reset();
        return;
    }
    updateWaits();
}

void BusConnection::updateWaits() {
    if (!bus_) return;
    const int events = sd_bus_get_events(bus_.get());
    if (events < 0) return;
    std::uint32_t wanted = 0;
    if (events & POLLIN) wanted |= FdEvents::readable;
    if (events & POLLOUT) wanted |= FdEvents::writable;
    if (source_) source_->setEvents(wanted);
    if (timer_) timer_->invalidate();
    timer_.reset();
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus_.get(), &until) > 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonicMicroseconds();
        // With until at 5,250,000 and now at 5,000,000 the timer runs in 0.25 s. A deadline
        // already past gives 0, since the unsigned subtraction would wrap.
        const double delay = until > now ? static_cast<double>(until - now) / 1e6 : 0;
        std::weak_ptr<BusConnection> weak = weak_from_this();
        timer_ = RunLoop::main().addTimer(delay, false, [weak] {
            if (auto self = weak.lock()) self->pump();
        });
    }
}

SlotPtr BusConnection::call(const std::string& destination, const std::string& path, const std::string& interface,
                            const std::string& member, const std::function<int(sd_bus_message*)>& append,
                            std::function<void(sd_bus_message*)> reply, double timeout) {
    if (!bus_) return nullptr;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, destination.c_str(), path.c_str(), interface.c_str(),
                                       member.c_str()) < 0)
        return nullptr;
    MessagePtr m(raw);
    if (append && append(m.get()) < 0) return nullptr;
    auto* handler = new Handler(std::move(reply));
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(bus_.get(), &slot, m.get(), dispatch, handler, mpris::timeoutMicroseconds(timeout)) < 0)
        slot = nullptr;
    auto owned = own(slot, handler);
    // Queuing may leave bytes to write or bring a nearer reply deadline, so the events and the
    // timer are worked out again.
    updateWaits();
    return owned;
}

SlotPtr BusConnection::match(const std::string& rule, std::function<void(sd_bus_message*)> handler) {
    if (!bus_) return nullptr;
    auto* h = new Handler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus_.get(), &slot, rule.c_str(), dispatch, nullptr, h) < 0) slot = nullptr;
    auto owned = own(slot, h);
    updateWaits();
    return owned;
}

ServiceOwner::ServiceOwner(std::shared_ptr<BusConnection> connection, std::string name,
                           std::function<void(const std::string&)> changed)
    : connection_(std::move(connection)), name_(std::move(name)), changed_(std::move(changed)) {
    if (!connection_) return;
    // Subscribed before asking: a change of owner after the query is then seen as a signal rather
    // than lost.
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                             "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name_ + "'";
    // The slots' handlers capture `this`: they are dropped with this object.
    match_ = connection_->match(rule, [this](sd_bus_message* m) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return;
        // A signal is at least as fresh as the pending reply, so the query is dropped and
        // answered_ stops a late reply from overwriting the owner.
        answered_ = true;
        query_.reset();
        set(after ? after : "");
    });
    query_ = connection_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                               [this](sd_bus_message* m) { return sd_bus_message_append(m, "s", name_.c_str()); },
                               [this](sd_bus_message* m) {
                                   if (answered_) return;
                                   answered_ = true;
                                   const char* owner = nullptr;
                                   if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0)
                                       owner = "";
                                   set(owner ? owner : "");
                               });
}

void ServiceOwner::set(const std::string& owner) {
    owner_ = owner;
    if (changed_) changed_(owner_);
}

bool ServiceOwner::isFromOwner(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    // Until an owner is known nothing matches, so signals are refused while the name has none.
    return sender && !owner_.empty() && owner_ == sender;
}

}  // namespace platform::dbus
