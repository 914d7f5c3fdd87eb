/*
 * Posts notifications to the desktop's server over the session bus and relays clicks and closings
 * back. notify connects on first use and, while it is unknown whether the server reads markup,
 * parks posts in waiting_ and asks for its capabilities; the answer sets readsMarkup_ and passes
 * the parked posts to send. The ids that come back are kept in ours_, which close and signal use
 * to ignore other programs' notifications. Reply slots live in calls_ until a posted task releases
 * them, and bus callbacks hold weak pointers, so one that outlives the object does nothing.
 */
#include "platform/dbus/DesktopNotifications.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Logger.h"
#include "platform/text/Unicode.h"

namespace platform::dbus {

namespace {

const Logger& notificationsLog() {
    static const Logger logger("notifications");
    return logger;
}

std::string plainText(std::string_view text) { return unicode::repairUTF8(text); }

// No server answers for the name: the desktop has none running and none to start.
bool isMissingServer(const sd_bus_error* error) {
    return error && error->name &&
           (sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) || sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
            sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"));
}

// The bus lets a reply's slot go only once its handler has returned.
void releaseLater(std::weak_ptr<DesktopNotifications> weak, std::function<void(DesktopNotifications&)> release) {
    RunLoop::main().post([weak, release = std::move(release)] {
        if (auto self = weak.lock()) release(*self);
    });
}

}  // namespace

std::shared_ptr<DesktopNotifications> DesktopNotifications::make(std::optional<std::string> address) {
    return std::shared_ptr<DesktopNotifications>(new DesktopNotifications(std::move(address)));
}

std::string DesktopNotifications::bodyText(std::string_view body, bool serverReadsMarkup) {
    std::string text = plainText(body);
    if (!serverReadsMarkup) return text;
    std::string escaped;
    escaped.reserve(text.size());
    // Bytes can be handled one by one because the three characters are ASCII and never occur
    // inside a multi-byte UTF-8 sequence. AT&T grows from 4 to 8 bytes; text that already looks
    // escaped is escaped again, so it shows as typed.
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool DesktopNotifications::connect() {
    if (bus_ && bus_->isConnected()) return true;
    bus_ = BusConnection::open(BusConnection::Kind::session, address_);
    if (!bus_) return false;
    std::weak_ptr<DesktopNotifications> weak = weak_from_this();
    // A new server may read the body differently.
    owner_ = std::make_unique<ServiceOwner>(bus_, service, [weak](const std::string&) {
        // Forgetting the answer makes the next notify ask for the capabilities again. This also
        // runs for the first owner lookup, not just for a later change.
        if (auto self = weak.lock()) self->readsMarkup_.reset();
    });
    const std::string rule = std::string("type='signal',interface='") + service + "',path='" + objectPath + "',member='";
    actionMatch_ = bus_->match(rule + "ActionInvoked'", [weak](sd_bus_message* m) {
        if (auto self = weak.lock()) self->signal(m, true);
    });
    closedMatch_ = bus_->match(rule + "NotificationClosed'", [weak](sd_bus_message* m) {
        if (auto self = weak.lock()) self->signal(m, false);
    });
    return true;
}

void DesktopNotifications::notify(const DesktopNotification& notification, std::function<void(const NotifyOutcome&)> done) {
    if (!connect()) {
        RunLoop::main().post([done = std::move(done)] {
            if (done) done({NotifyOutcome::Status::unavailable, 0, {}});
        });
        return;
    }
    if (readsMarkup_) {
        send(notification, std::move(done));
        return;
    }
    // Posts made while the query is under way join the queue and share its answer.
    waiting_.emplace_back(notification, std::move(done));
    if (capabilitiesCall_) return;
    std::weak_ptr<DesktopNotifications> weak = weak_from_this();
    capabilitiesCall_ = bus_->call(service, objectPath, service, "GetCapabilities", nullptr, [weak](sd_bus_message* reply) {
        auto self = weak.lock();
        if (!self) return;
        // Taken out first: a done callback may call notify, which would append to the vector being
        // walked.
        auto waiting = std::move(self->waiting_);
        self->waiting_.clear();
        releaseLater(weak, [](DesktopNotifications& s) { s.capabilitiesCall_.reset(); });
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            const sd_bus_error* e = sd_bus_message_get_error(reply);
            const bool missing = isMissingServer(e);
            if (missing) notificationsLog().info("no notification server on the session bus");
            for (auto& [n, d] : waiting)
                if (d) d({missing ? NotifyOutcome::Status::unavailable : NotifyOutcome::Status::failed, 0, e && e->name ? e->name : ""});
            return;
        }
        bool markup = false;
        char** caps = nullptr;
        if (sd_bus_message_read_strv(reply, &caps) >= 0 && caps) {
            // The strings and the array belong to the caller, so the loop runs to the end even
            // after a match, to free each one.
            for (char** c = caps; *c; ++c) {
                markup = markup || std::string_view(*c) == "body-markup";
                free(*c);
            }
            free(caps);
        }
        self->readsMarkup_ = markup;
        for (auto& [n, d] : waiting) self->send(n, std::move(d));
    });
    // The call was not queued, so no reply will come to empty waiting_; the posts are answered
    // from the loop instead.
    if (!capabilitiesCall_) {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        RunLoop::main().post([waiting = std::move(waiting)] {
            for (auto& [n, d] : waiting)
                if (d) d({NotifyOutcome::Status::unavailable, 0, {}});
        });
    }
}

void DesktopNotifications::send(const DesktopNotification& n, std::function<void(const NotifyOutcome&)> done) {
    const std::string appName = plainText(n.appName), icon = plainText(n.icon), summary = plainText(n.summary);
    const std::string body = bodyText(n.body, readsMarkup_.value_or(false));
    std::vector<std::string> actions;
    // Flattened for the bus: the pairs (default, Open) and (later, Snooze) become default, Open,
    // later, Snooze.
    for (const auto& [key, label] : n.actions) {
        actions.push_back(plainText(key));
        actions.push_back(plainText(label));
    }
    std::weak_ptr<DesktopNotifications> weak = weak_from_this();
    // The slot gets a heap cell of its own, so its address stays the same when calls_ grows. The
    // handler keeps only that address, as a key for release; if it owned the cell, the slot would
    // keep itself alive.
    auto holder = std::make_shared<SlotPtr>();
    calls_.push_back(holder);
    // The reply's handler lives in the slot: it names the slot, never owns it.
    const SlotPtr* call = holder.get();
    *holder = bus_->call(
        service, objectPath, service, "Notify",
        [&](sd_bus_message* m) {
            // The appends follow the signature of Notify, susssasa{sv}i, in order, so the hints
            // dictionary is written even though it is empty. The locals can be captured by
            // reference because call runs this before it returns.
            int r = sd_bus_message_append(m, "susss", appName.c_str(), n.replaces, icon.c_str(), summary.c_str(), body.c_str());
            if (r < 0) return r;
            std::vector<const char*> list;
            for (const auto& a : actions) list.push_back(a.c_str());
            list.push_back(nullptr);
            if ((r = sd_bus_message_append_strv(m, const_cast<char**>(list.data()))) < 0) return r;
            if ((r = sd_bus_message_open_container(m, 'a', "{sv}")) < 0) return r;
            if ((r = sd_bus_message_close_container(m)) < 0) return r;
            return sd_bus_message_append(m, "i", static_cast<std::int32_t>(n.timeoutMilliseconds));
        },
        [weak, call, done](sd_bus_message* reply) {
            auto self = weak.lock();
            if (!self) return;
            releaseLater(weak, [call](DesktopNotifications& s) { s.release(call); });
            NotifyOutcome outcome;
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                const sd_bus_error* e = sd_bus_message_get_error(reply);
                outcome.status = isMissingServer(e) ? NotifyOutcome::Status::unavailable : NotifyOutcome::Status::failed;
                outcome.error = e && e->name ? e->name : "";
            } else if (std::uint32_t id = 0; sd_bus_message_read(reply, "u", &id) >= 0) {
                outcome.status = NotifyOutcome::Status::posted;
                outcome.id = id;
                // Recorded before done runs, so that done can already pass the id to close.
                self->ours_.insert(id);
            } else {
                outcome.status = NotifyOutcome::Status::failed;
            }
            if (done) done(outcome);
        });
    if (!*holder) {
        std::erase(calls_, holder);
        RunLoop::main().post([done = std::move(done)] {
            if (done) done({NotifyOutcome::Status::failed, 0, {}});
        });
    }
}

void DesktopNotifications::close(std::uint32_t id) {
    // Ids not posted here are ignored. The id stays in ours_ until the server's closing signal,
    // because signal needs it there to accept that signal and call onClosed.
    if (!ours_.count(id) || !bus_) return;
    std::weak_ptr<DesktopNotifications> weak = weak_from_this();
    auto holder = std::make_shared<SlotPtr>();
    calls_.push_back(holder);
    const SlotPtr* call = holder.get();
    *holder = bus_->call(
        service, objectPath, service, "CloseNotification", [id](sd_bus_message* m) { return sd_bus_message_append(m, "u", id); },
        [weak, call](sd_bus_message*) { releaseLater(weak, [call](DesktopNotifications& s) { s.release(call); }); });
    if (!*holder) std::erase(calls_, holder);
}

void DesktopNotifications::release(const SlotPtr* call) {
    std::erase_if(calls_, [call](const std::shared_ptr<SlotPtr>& h) { return h.get() == call; });
}

void DesktopNotifications::signal(sd_bus_message* m, bool action) {
    // Anyone on the bus may send a signal with this interface; only the server speaks for it.
    if (!owner_ || !owner_->isFromOwner(m)) return;
    std::uint32_t id = 0;
    if (action) {
        const char* key = nullptr;
        // An action leaves the id in ours_, since a closing is reported by a signal of its own.
        if (sd_bus_message_read(m, "us", &id, &key) < 0 || !key || !ours_.count(id)) return;
        if (onAction) onAction(id, plainText(key));
        return;
    }
    std::uint32_t reason = 0;
    // Erasing doubles as the test: a foreign id, or a second closing of the same one, removes
    // nothing and is dropped.
    if (sd_bus_message_read(m, "uu", &id, &reason) < 0 || !ours_.erase(id)) return;
    // Only 1 to 4 have an enumerator; a reason of 7, say, becomes undefined.
    const auto why = reason >= 1 && reason <= 4 ? static_cast<NotificationCloseReason>(reason) : NotificationCloseReason::undefined;
    if (onClosed) onClosed(id, why);
}

}  // namespace platform::dbus
