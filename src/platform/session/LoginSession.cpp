/*
 * Asks logind about this process's session over the system bus and passes its signals on.
 * Questions go through call(), which blocks for the reply and returns one string or nothing.
 * path() searches for the session's object once and keeps the answer; readFlag() and unlock() send
 * their calls to that path. A Watch subscribes to two signals, checks that logind's present owner
 * sent them, and runs handlers that carry no session state, so the receiver reads it anew.
 * lastError_ holds the reason of the latest failure and has to be used before another call
 * replaces it.
 */
#include "platform/session/LoginSession.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {

const Logger& log() {
    static const Logger logger("lock");
    return logger;
}

constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* properties = "org.freedesktop.DBus.Properties";

// A variable that is set but empty counts as unset and gives the standard socket path.
std::string environmentAddress() {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env && *env ? std::string(env) : std::string("unix:path=/run/dbus/system_bus_socket");
}

// Reader for call(): copies the path out, since sd-bus keeps the text inside the message, which is
// freed when call() returns. A negative result means failure and leaves `out` as it was.
int readPath(sd_bus_message* m, std::string& out) {
    const char* path = nullptr;
    int r = sd_bus_message_read(m, "o", &path);
    if (r >= 0 && path) out = path;
    return r;
}

}  // namespace

std::shared_ptr<LoginSession> LoginSession::open(const std::optional<std::string>& address) {
    const std::string where = address ? *address : environmentAddress();
    auto bus = dbus::BusConnection::open(dbus::BusConnection::Kind::system, where);
    if (!bus) return nullptr;
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<LoginSession> s(new LoginSession());
    s->bus_ = std::move(bus);
    // Kept so that shared() can tell when the environment has come to name another bus.
    s->address_ = where;
    s->owner_ = std::make_unique<dbus::ServiceOwner>(s->bus_, service, nullptr);
    return s;
}

std::shared_ptr<LoginSession> LoginSession::shared() {
    // Never destroyed: its connection stays registered with the main loop until the process ends.
    static auto* kept = new std::shared_ptr<LoginSession>();
    std::shared_ptr<LoginSession>& current = *kept;
    const std::string where = environmentAddress();
    // Drops only the reference kept here: a caller still holding the old session keeps it, and its
    // watches, alive. sd_bus_is_open gives 0 for a closed bus and a negative number for an error,
    // and both lead to a new connection.
    if (current && (current->address_ != where || !current->bus_->isConnected() ||
                    sd_bus_is_open(current->bus_->bus()) <= 0))
        current.reset();
    // A failed open leaves `current` null, so the next call tries again.
    if (!current) current = open(where);
    return current;
}

LoginSession::~LoginSession() = default;

const std::string& LoginSession::owner() const {
    // The result is a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return owner_ ? owner_->owner() : none;
}

// Sends one method call to logind and waits for the reply. `append` adds the arguments and may be
// null when there are none; `read` turns the reply into a string. A negative number from either
// one makes the result absent.
std::optional<std::string> LoginSession::call(const char* path, const char* interface, const char* member,
                                              const std::function<int(sd_bus_message*)>& append,
                                              const std::function<int(sd_bus_message*, std::string&)>& read) {
    sd_bus* bus = bus_ ? bus_->bus() : nullptr;
    if (!bus) return std::nullopt;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, service, path, interface, member) < 0) return std::nullopt;
    // Owned from here on, so the early return below frees the message too.
    dbus::MessagePtr m(raw);
    if (append && append(m.get()) < 0) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus, m.get(), mpris::timeoutMicroseconds(readTimeout), &error, &reply);
    dbus::MessagePtr owned(reply);
    std::optional<std::string> out;
    if (r < 0) {
        // The error's name only: its message is another program's text, of any length.
        lastError_ = std::string(member) + ": " + (error.name ? error.name : "no reply");
    } else {
        // An empty string is still a success: unlock() passes a reader that stores nothing and
        // returns 0, and looks only at whether a value is present.
        std::string value;
        if (read(reply, value) >= 0) out = value;
        else lastError_ = std::string(member) + ": unexpected reply";
    }
    // Freed only now because lastError_ was built from error.name, which belongs to `error`.
    sd_bus_error_free(&error);
    // Messages that came in during the call wait in the connection's queue: hand them on from the
    // main loop, after this read (a signal handled inside it could read again and be overtaken).
    std::weak_ptr<dbus::BusConnection> weak = bus_;
    // Held weakly so that the queued task does not keep a connection alive after its last user has
    // gone.
    RunLoop::main().post([weak] {
        if (auto b = weak.lock()) b->pump();
    });
    return out;
}

// One line per object: isLocked() may be asked often, and without logind each read would fail
// alike. The flag is not cleared, so only a new LoginSession logs again.
void LoginSession::failed(const std::string& what) {
    if (loggedFailure_) return;
    loggedFailure_ = true;
    log().notice("The login session cannot be read, so it counts as unlocked (", what, ")");
}

// Tries the sources in order and stops at the first that answers. The worst case is four blocking
// calls (GetSessionByPID, GetSession, GetUser, Get), about one second at 0.25 s each.
const std::string& LoginSession::path() {
    if (path_) return *path_;
    // Set before asking, so that a search that finds nothing is remembered too: later calls return
    // "" without going to the bus.
    path_ = std::string();
    auto found = call(managerPath, managerInterface, "GetSessionByPID",
                      [](sd_bus_message* m) { return sd_bus_message_append(m, "u", std::uint32_t(getpid())); }, readPath);
    // The attempts below overwrite lastError_, so the first reason is saved for the log line.
    const std::string firstError = lastError_;
    if (!found) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
            found = call(managerPath, managerInterface, "GetSession",
                         [id](sd_bus_message* m) { return sd_bus_message_append(m, "s", id); }, readPath);
    }
    if (!found) {
        // Two steps: GetUser gives the user's object, and that object's Display property names the
        // session.
        auto user = call(managerPath, managerInterface, "GetUser",
                         [](sd_bus_message* m) { return sd_bus_message_append(m, "u", std::uint32_t(getuid())); }, readPath);
        if (user)
            found = call(user->c_str(), properties, "Get",
                         [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.freedesktop.login1.User", "Display"); },
                         [](sd_bus_message* m, std::string& out) {
                             // The property is a variant holding an (id, path) pair. Both have to
                             // be read to match the signature, but only the path is kept.
                             const char* id = nullptr;
                             const char* p = nullptr;
                             int r = sd_bus_message_read(m, "v", "(so)", &id, &p);
                             if (r >= 0 && p) out = p;
                             return r;
                         });
        // An object path cannot be empty, so "/" stands for no display session and must not be
        // taken for one.
        if (found && *found == "/") found.reset();
    }
    // The first answer that failed says most (logind absent, say).
    if (found) *path_ = *found;
    else failed("no session for this process, " + firstError);
    return *path_;
}

// call() carries strings, so the flag travels as "1" or "0" and is turned back at the end. With an
// empty path nothing more is logged, because path() has already reported it.
std::optional<bool> LoginSession::readFlag(const char* property) {
    const std::string& session = path();
    if (session.empty()) return std::nullopt;
    auto value = call(session.c_str(), properties, "Get",
                      [property](sd_bus_message* m) { return sd_bus_message_append(m, "ss", sessionInterface, property); },
                      [](sd_bus_message* m, std::string& out) {
                          // sd-bus stores a "b" into an int; a bool here would be too small for
                          // what it writes.
                          int flag = 0;
                          int r = sd_bus_message_read(m, "v", "b", &flag);
                          if (r >= 0) out = flag ? "1" : "0";
                          return r;
                      });
    if (!value) {
        failed(lastError_);
        return std::nullopt;
    }
    return *value == "1";
}

bool LoginSession::isLocked() { return readFlag("LockedHint").value_or(false); }

bool LoginSession::isActive() { return readFlag("Active").value_or(false); }

bool LoginSession::unlock() {
    const std::string& session = path();
    if (session.empty()) return false;
    // The reply to Unlock has no content to read, so returning 0 turns any reply without an error
    // into success.
    auto done = call(session.c_str(), sessionInterface, "Unlock", nullptr, [](sd_bus_message*, std::string&) { return 0; });
    if (!done) log().notice("Asking logind to unlock the session failed (", lastError_, ")");
    return done.has_value();
}

// The watch shares ownership of the session, so it works on after the caller lets go of its own
// pointer. shared_from_this needs the object to be held by a shared_ptr already, which open() sees
// to.
std::unique_ptr<LoginSession::Watch> LoginSession::watch(Handlers handlers) {
    return std::make_unique<Watch>(shared_from_this(), std::move(handlers));
}

// path() may block here if the session has not been looked up yet. When it is empty only the sleep
// signal is subscribed to, since that one comes from the manager and needs no session.
LoginSession::Watch::Watch(std::shared_ptr<LoginSession> session, Handlers handlers)
    : session_(std::move(session)), handlers_(std::move(handlers)) {
    const auto& bus = session_->bus_;
    const std::string& path = session_->path();
    // The slots' handlers name this object, not own it: they go with it.
    if (!path.empty())
        properties_ = bus->match("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                 "path='" + path + "',arg0='" + sessionInterface + "'",
                                 [this](sd_bus_message* m) { propertiesChanged(m); });
    sleep_ = bus->match(std::string("type='signal',interface='") + managerInterface + "',member='PrepareForSleep',path='" +
                            managerPath + "'",
                        [this](sd_bus_message* m) { sleep(m); });
}

// The body is read strictly in order: interface name, changed properties with values, then names
// of properties that changed without a value. LockedHint in the first list and Active in the
// second run both handlers, once each. The values are skipped, as the handlers read the state
// afresh.
void LoginSession::Watch::propertiesChanged(sd_bus_message* m) {
    // Anyone on the bus may send this signal; only logind speaks for the session.
    if (!session_->owner_->isFromOwner(m)) return;
    const char* path = sd_bus_message_get_path(m);
    if (!path || session_->path() != path) return;
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || !interface || std::string(interface) != sessionInterface) return;
    bool locked = false, active = false;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
    // Entering gives 0 at the end of the array, which ends the loop. Each entry has to be read to
    // its end and left before the next can be entered.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0 || !name) return;
        locked = locked || std::string(name) == "LockedHint";
        active = active || std::string(name) == "Active";
        if (sd_bus_message_skip(m, "v") < 0 || sd_bus_message_exit_container(m) < 0) return;
    }
    if (sd_bus_message_exit_container(m) < 0) return;
    if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
        const char* name = nullptr;
        while (sd_bus_message_read(m, "s", &name) > 0 && name) {
            locked = locked || std::string(name) == "LockedHint";
            active = active || std::string(name) == "Active";
        }
        sd_bus_message_exit_container(m);
    }
    // Copies: a handler may end this watch.
    auto lockedChanged = locked ? handlers_.lockedHintChanged : nullptr;
    // Both copies are taken before either runs, so nothing of this object is used once the first
    // handler has been called.
    auto activeChanged = active ? handlers_.activeChanged : nullptr;
    if (lockedChanged) lockedChanged();
    if (activeChanged) activeChanged();
}

void LoginSession::Watch::sleep(sd_bus_message* m) {
    if (!session_->owner_->isFromOwner(m)) return;
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return;
    // The handler is copied into the condition, so it stays valid even if it ends this watch.
    if (auto handler = handlers_.prepareForSleep) handler(start != 0);
}

}  // namespace platform
