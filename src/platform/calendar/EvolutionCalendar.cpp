// The calendar store over Evolution Data Server: the source registry lists the calendars, one
// ECalClient per enabled calendar expands the day's occurrences (recurrences, exceptions and
// zones are the server's work), and client views plus the registry's signals tell of changes.
#include <libecal/libecal.h>
#include <pthread.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/calendar/CalendarStore.h"
#include "platform/calendar/ICalEvent.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/HandlerList.h"
#include "platform/runtime/RunLoop.h"
#include "platform/text/Calendar.h"

namespace platform::calendar {

namespace {

// Both questions in registryReachable look for exactly this name, number included.
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";
// A day holds far fewer; a store that answers more is cut here.
constexpr std::size_t maxOccurrences = 5000;
// How long opening a calendar waits for its back end to report itself online. Without a network
// monitor (a bare session) that report never comes and the client opens after the full wait
// anyway, reading what the back end holds; 0 would wait for ever.
constexpr guint32 connectTimeoutSeconds = 1;

const Logger& edsLog() {
    static const Logger logger("calendar", "evolution");
    return logger;
}

// Whether the registry is on the session bus now or can be started there. Plain sd-bus, so
// the question starts no thread.
bool registryReachable() {
    sd_bus* bus = nullptr;
    int r = 0;
    // An address that is set but empty counts as unset and leaves the choice to sd-bus.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address);
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    } else {
        r = sd_bus_open_user(&bus);
    }
    if (r < 0 || !bus) {
        if (bus) sd_bus_unref(bus);
        return false;
    }
    // In microseconds, so 3 seconds per call. The caller's thread waits for the replies, and with
    // both questions unanswered that can come to about 6 seconds.
    sd_bus_set_method_call_timeout(bus, 3'000'000);
    bool found = false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           &error, &reply, "s", registryName) >= 0) {
        int owned = 0;
        if (sd_bus_message_read(reply, "b", &owned) >= 0) found = owned != 0;
    }
    // The second question reuses both variables. reply is cleared because the unref at the end
    // also runs when that question is not asked, and would otherwise release the first reply
    // twice.
    sd_bus_message_unref(reply);
    reply = nullptr;
    sd_bus_error_free(&error);
    // Asked only when nobody owns the name: a registry that is not running but can be started by
    // the bus counts as reachable.
    if (!found && sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "ListActivatableNames", &error, &reply, "") >= 0) {
        if (sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(reply, "s", &name) > 0)
                if (name && std::string_view(name) == registryName) found = true;
            sd_bus_message_exit_container(reply);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return found;
}

// Copies share one pending flag. The handler list is held weakly, so a notice that runs after the
// store has gone finds nothing to fire.
struct Announcer {
    std::weak_ptr<HandlerList> changes;
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);

    // Any thread: one notice on the main loop however many changes come before it runs.
    void announce() const {
        // exchange returns the old value: of three changes before the main loop runs, the first
        // finds false and posts, and the other two find true and return.
        if (pending->exchange(true)) return;
        RunLoop::main().post([changes = changes, pending = pending] {
            // Cleared before the handlers fire, so a change that arrives while they run posts a
            // notice of its own.
            pending->store(false);
            if (auto list = changes.lock()) list->fire();
        });
    }
};

// Everything here lives on the store's thread.
class Worker {
public:
    explicit Worker(Announcer announcer, GCancellable* cancellable)
        : announcer_(std::move(announcer)), cancellable_(cancellable) {
        GError* error = nullptr;
        // On failure registry_ stays null and the worker remains usable: fetch then returns an
        // empty snapshot, and no signals are connected.
        registry_ = e_source_registry_new_sync(cancellable_, &error);
        if (!registry_) {
            edsLog().error("no calendar source registry: ", error ? error->message : "unknown error");
            g_clear_error(&error);
            return;
        }
        for (const char* name : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
            registrySignals_.push_back(g_signal_connect(registry_, name, G_CALLBACK(onSource), this));
        syncClients();
    }

    ~Worker() {
        // The views' handlers point at entries of clients_ and back at this worker, so they are
        // disconnected before either goes away.
        for (auto& [uid, client] : clients_) drop(client);
        if (registry_) {
            for (gulong id : registrySignals_) g_signal_handler_disconnect(registry_, id);
            g_object_unref(registry_);
        }
    }

    CalendarSnapshot fetch(Date start, Date end) {
        CalendarSnapshot snapshot;
        if (!registry_) return snapshot;
        // A registry signal may still be waiting in this context behind the fetch, so the clients
        // are brought up to date here as well.
        syncClients();
        const auto calendar = text::Calendar::current();
        ICalTimezone* zone = icalZone(calendar);
        GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
        // One expansion serves the whole loop, so the limit counts the occurrences of the
        // calendars together.
        Expansion expansion{&snapshot.events, {}, &calendar, zone, false};
        for (GList* at = sources; at; at = at->next) {
            auto* source = E_SOURCE(at->data);
            const std::string uid = e_source_get_uid(source);
            gchar* title = e_source_dup_display_name(source);
            auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
            gchar* color = e_source_selectable_dup_color(selectable);
            snapshot.calendars.push_back({uid, cleanText(title ? title : ""), color ? std::optional<std::string>(color) : std::nullopt});
            g_free(title);
            g_free(color);
            auto client = clients_.find(uid);
            // The calendar is already in the snapshot at this point: one that did not open, or
            // that comes after the cut, is listed without its events.
            if (client == clients_.end() || !client->second.client || expansion.cut) continue;
            // Resolves all-day dates and times without a zone in the user's own zone.
            e_cal_client_set_default_timezone(client->second.client, zone);
            expansion.sourceUID = uid;
            // Synchronous, so `expansion` on the stack outlives the calls to onInstance.
            e_cal_client_generate_instances_sync(client->second.client, static_cast<time_t>(start.secondsSince1970),
                                                 static_cast<time_t>(end.secondsSince1970), cancellable_, onInstance,
                                                 &expansion);
        }
        g_list_free_full(sources, g_object_unref);
        if (expansion.cut) edsLog().notice("the day's events were cut at ", maxOccurrences);
        return snapshot;
    }

private:
    // What is held for one calendar. A null `client` marks one that did not open; `complete` turns
    // true once the view has reported its existing contents.
    struct Client {
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
        Worker* owner = nullptr;
        bool complete = false;
        std::vector<gulong> signals;
    };

    // Carries fetch's state through libecal's plain data pointer into onInstance. The pointers are
    // borrowed from fetch's locals.
    struct Expansion {
        std::vector<CalendarEvent>* out;
        std::string sourceUID;
        const text::Calendar* calendar;
        ICalTimezone* zone;
        bool cut;
    };

    static void onSource(ESourceRegistry*, ESource* source, gpointer self) {
        auto* worker = static_cast<Worker*>(self);
        // The registry also lists mail accounts, address books and the like; their changes are of
        // no interest here.
        if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) return;
        // The clients are matched first, so that a new calendar is open, with its view, by the
        // time observers are told to fetch.
        worker->syncClients();
        worker->announcer_.announce();
    }

    static void onObjects(ECalClientView*, gpointer, gpointer data) {
        auto* client = static_cast<Client*>(data);
        // Until the view is complete, these signals merely report objects that were there already.
        if (client->complete) client->owner->announcer_.announce();
    }

    // A change made while the view was still filling came as part of the fill and was not
    // announced: announce once when it completes, so it is read.
    static void onComplete(ECalClientView*, const GError*, gpointer data) {
        auto* client = static_cast<Client*>(data);
        client->complete = true;
        client->owner->announcer_.announce();
    }

    static gboolean onInstance(ICalComponent* component, ICalTime* instanceStart, ICalTime* instanceEnd, gpointer data,
                               GCancellable*, GError**) {
        auto& e = *static_cast<Expansion*>(data);
        // The limit is noticed on the occurrence after the last that fits: exactly 5000 are not a
        // cut, while number 5001 sets the flag. FALSE ends this calendar's expansion, and fetch
        // then skips the remaining ones.
        if (e.out->size() >= maxOccurrences) {
            e.cut = true;
            return FALSE;
        }
        // A component that yields no event is left out and the expansion goes on.
        if (auto event = eventFromComponent(component, instanceStart, instanceEnd, e.sourceUID, *e.calendar, e.zone))
            e.out->push_back(std::move(*event));
        return TRUE;
    }

    // One client, with a view, per enabled calendar; calendars that went are dropped.
    void syncClients() {
        // Needs a registry: the constructor returns before this call without one, fetch checks for
        // it, and onSource runs only from a registry's signal.
        GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
        std::map<std::string, bool> present;
        for (GList* at = sources; at; at = at->next) {
            auto* source = E_SOURCE(at->data);
            const std::string uid = e_source_get_uid(source);
            present[uid] = true;
            if (clients_.count(uid)) continue;
            // The entry is made before the connection is tried and stays if that fails, so a
            // calendar that does not open is not tried again until it has left the enabled list
            // and come back.
            Client& entry = clients_[uid];
            entry.owner = this;
            GError* error = nullptr;
            EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectTimeoutSeconds,
                                                        cancellable_, &error);
            if (!client) {
                edsLog().error("calendar ", priv(uid), " did not open: ", error ? error->message : "unknown error");
                g_clear_error(&error);
                continue;
            }
            entry.client = E_CAL_CLIENT(client);
            // The query "#t" matches every object, so the view reports changes anywhere in the
            // calendar and not just in the span last fetched.
            if (e_cal_client_get_view_sync(entry.client, "#t", &entry.view, cancellable_, &error) && entry.view) {
                // Connected before the view starts. If "complete" were missed, the flag would stay
                // false and onObjects would keep silent.
                for (const char* name : {"objects-added", "objects-modified", "objects-removed"})
                    entry.signals.push_back(g_signal_connect(entry.view, name, G_CALLBACK(onObjects), &entry));
                entry.signals.push_back(g_signal_connect(entry.view, "complete", G_CALLBACK(onComplete), &entry));
                e_cal_client_view_start(entry.view, &error);
            }
            // Covers both getting and starting the view. The client stays in place, so the
            // calendar's events can still be read.
            if (error) {
                edsLog().error("no change view on calendar ", priv(uid), ": ", error->message);
                g_clear_error(&error);
            }
        }
        g_list_free_full(sources, g_object_unref);
        // Drops calendars that are no longer enabled. erase returns the next position, so the loop
        // steps forward itself only for entries it keeps.
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            drop(it->second);
            it = clients_.erase(it);
        }
    }

    static void drop(Client& client) {
        if (client.view) {
            // Disconnected first, because the handlers hold the address of this Client and
            // something else may keep the view alive past the unref.
            for (gulong id : client.signals) g_signal_handler_disconnect(client.view, id);
            e_cal_client_view_stop(client.view, nullptr);
            g_object_unref(client.view);
        }
        if (client.client) g_object_unref(client.client);
        // Back to the empty state, so dropping the same entry again does nothing.
        client = Client{};
    }

    Announcer announcer_;
    GCancellable* cancellable_;
    ESourceRegistry* registry_ = nullptr;
    std::vector<gulong> registrySignals_;
    // std::map keeps each Client where it is: the views' signals point at them.
    std::map<std::string, Client> clients_;
};

// The caller's side of the store. It owns the context, loop and cancellable and reaches the worker
// by queueing jobs on the context; results go back through the main loop.
class EvolutionStore final : public CalendarStore {
public:
    ~EvolutionStore() override {
        // Without a context no thread was started and there is nothing to end.
        if (!context_) return;
        // Cancelled first, so a blocking library call on the thread returns early and the join
        // does not have to wait it out.
        g_cancellable_cancel(cancellable_);
        // Queued as a job, not called from here: fetches queued earlier run first, and a quit made
        // before the loop had started running would have no effect.
        invoke([this] { g_main_loop_quit(loop_); });
        // The thread uses the loop, the context and the cancellable to its end, so they are
        // released only after it.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }

    void requestFullAccess(std::function<void(bool granted)> answer) override {
        // The store asks nothing: what the bus offers is the answer.
        const bool granted = registryReachable();
        // Posted, so that the answer comes from the main loop and not from inside this call.
        RunLoop::main().post([answer = std::move(answer), granted] { answer(granted); });
    }

    void fetch(Date start, Date end, std::function<void(CalendarSnapshot)> done) override {
        ensureThread();
        invoke([this, start, end, done = std::move(done)]() mutable {
            CalendarSnapshot snapshot = worker_ ? worker_->fetch(start, end) : CalendarSnapshot{};
            // The posted job holds just the callback and the snapshot, not the store, so the
            // answer still arrives if the store is released in between.
            RunLoop::main().post([done = std::move(done), snapshot = std::move(snapshot)]() mutable {
                done(std::move(snapshot));
            });
        });
    }

    ObserverToken observeChanges(std::function<void()> handler) override {
        // The views that notice changes live on the thread, so an observer needs it running even
        // if nothing is ever fetched.
        ensureThread();
        return changes_->add(std::move(handler));
    }

private:
    void ensureThread() {
        // context_ doubles as the sign that the thread was started. Nothing guards it, so fetch
        // and observeChanges have to be called from one thread.
        if (context_) return;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        cancellable_ = g_cancellable_new();
        Announcer announcer{changes_};
        thread_ = std::thread([this, announcer] {
            pthread_setname_np(pthread_self(), "calendar");
            // Must come before the worker is made: GLib delivers signals to the context that was
            // the thread's default when they were subscribed, and this thread runs no other.
            g_main_context_push_thread_default(context_);
            worker_ = std::make_unique<Worker>(announcer, cancellable_);
            g_main_loop_run(loop_);
            // Released on its own thread while its context is still the default, and before the
            // last iterations below, so work queued by its teardown is run too.
            worker_.reset();
            // Let the client library finish what it queued on this context.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_pop_thread_default(context_);
        });
    }

    // Runs the job once on the store's thread, in the order queued. GLib takes a plain function
    // and a pointer, so the job moves to the heap; the destroy callback deletes it, also when the
    // source is discarded without having run.
    void invoke(std::function<void()> job) {
        auto* heap = new std::function<void()>(std::move(job));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Shared so that announcers can hold it weakly; the store is its only lasting owner here.
    std::shared_ptr<HandlerList> changes_ = std::make_shared<HandlerList>();
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::thread thread_;
    std::unique_ptr<Worker> worker_;  // made and dropped on the thread
};

}  // namespace

// Each status request asks the bus anew and waits for the reply, so a registry installed later is
// noticed. Making the store is cheap, as its thread starts with the first fetch or observer.
CalendarBackend evolution() {
    return {[] { return registryReachable() ? AuthorizationStatus::fullAccess : AuthorizationStatus::restricted; },
            []() -> std::shared_ptr<CalendarStore> { return std::make_shared<EvolutionStore>(); }};
}

}  // namespace platform::calendar
