/*
 * Asks the GeoClue2 service on the system bus for one position and reports it, or a failure,
 * through a callback. The bus calls form a chain in which each reply starts the next: read the
 * available accuracy, get a client, set its two properties, start it, wait for an update, read the
 * location. One timer covers the whole chain. Endings with a result go through finish(), which
 * clears the request's state before calling back, while cancel() ends a request silently.
 */
#include <cmath>

#include "platform/dbus/BusConnection.h"
#include "platform/location/Position.h"
#include "platform/runtime/RunLoop.h"

namespace platform::location {

namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* locationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
constexpr std::uint32_t neighbourhoodLevel = 5;

// With a null name, any error reply matches.
bool isError(sd_bus_message* m) { return sd_bus_message_is_method_error(m, nullptr) != 0; }

// Refusals and a missing service mean location access is off; anything else is a failed read.
PositionFailure failureOf(sd_bus_message* m) {
    for (const char* name : {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner"})
        if (sd_bus_message_is_method_error(m, name)) return PositionFailure::accessOff;
    return PositionFailure::unreadable;
}

// Must be owned by a shared_ptr, since the timer and posted tasks hold weak references to it. The
// bus callbacks capture plain `this` instead and depend on their slots, which are members.
class GeocluePositionSource final : public PositionSource, public std::enable_shared_from_this<GeocluePositionSource> {
public:
    explicit GeocluePositionSource(GeoclueOptions options) : options_(std::move(options)) {}
    ~GeocluePositionSource() override { reset(); }

    void request(std::function<void(PositionResult)> done) override {
        // One request at a time: an earlier one still running is dropped and its callback is never
        // called.
        cancel();
        ++generation_;
        done_ = std::move(done);
        if (!connection_) connection_ = dbus::BusConnection::open(dbus::BusConnection::Kind::system, options_.busAddress);
        if (!connection_) {
            // No system bus at all: no location service either.
            post(PositionFailure::accessOff);
            return;
        }
        std::weak_ptr<GeocluePositionSource> weak = weak_from_this();
        // Runs from the first call to the last reply, so a service that accepts Start but never
        // sends an update still ends in a failure.
        timeout_ = RunLoop::main().addTimer(options_.timeout, false, [weak] {
            if (auto self = weak.lock()) self->finish(PositionFailure::unreadable);
        });
        call_ = connection_->call(
            service, managerPath, properties, "Get",
            [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", managerInterface, "AvailableAccuracyLevel"); },
            [this](sd_bus_message* m) { onAvailableLevel(m); });
        // Posted rather than finished here, so `done` never runs inside request() itself.
        if (!call_) post(PositionFailure::unreadable);
        connection_->pump();
    }

    void cancel() override {
        // A new number makes a failure already posted for the old request do nothing when its turn
        // comes.
        ++generation_;
        done_ = nullptr;
        reset();
    }

private:
    void onAvailableLevel(sd_bus_message* m) {
        if (isError(m)) return finish(failureOf(m));
        std::uint32_t level = 0;
        if (sd_bus_message_read(m, "v", "u", &level) < 0) return finish(PositionFailure::unreadable);
        // Level 0 means that no accuracy is available to us, so no client is asked for.
        if (level == 0) return finish(PositionFailure::accessOff);
        call_ = connection_->call(
            service, managerPath, managerInterface, "GetClient", nullptr, [this](sd_bus_message* reply) { onClient(reply); });
        if (!call_) finish(PositionFailure::unreadable);
    }

    void onClient(sd_bus_message* m) {
        if (isError(m)) return finish(failureOf(m));
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) < 0 || !path) return finish(PositionFailure::unreadable);
        // Copied because the text belongs to the message. From here on reset() has a client to
        // stop and delete.
        client_ = path;
        const char* sender = sd_bus_message_get_sender(m);
        // The sender's bus name is kept so that onUpdate() can tell this service's signals from
        // those of other senders.
        owner_ = sender ? sender : "";
        // Listen before starting: the first update may follow Start at once.
        const std::string rule = "type='signal',interface='" + std::string(clientInterface) +
                                 "',member='LocationUpdated',path='" + client_ + "'";
        updates_ = connection_->match(rule, [this](sd_bus_message* signal) { onUpdate(signal); });
        setProperty([this](sd_bus_message* call) {
            return sd_bus_message_append(call, "ssv", clientInterface, "DesktopId", "s", options_.desktopID.c_str());
        }, [this] {
            setProperty([](sd_bus_message* call) {
                return sd_bus_message_append(call, "ssv", clientInterface, "RequestedAccuracyLevel", "u", neighbourhoodLevel);
            }, [this] { start(); });
        });
    }

    // `next` runs only after the service has accepted the value. An error ends the request, so
    // Start is not sent to a client whose setup failed.
    void setProperty(std::function<int(sd_bus_message*)> append, std::function<void()> next) {
        call_ = connection_->call(service, client_, properties, "Set", append, [this, next](sd_bus_message* m) {
            if (isError(m)) return finish(failureOf(m));
            next();
        });
        if (!call_) finish(PositionFailure::unreadable);
    }

    void start() {
        // Success needs no action here: the position comes with the LocationUpdated signal, and
        // until then the request stays open under the timer.
        call_ = connection_->call(service, client_, clientInterface, "Start", nullptr, [this](sd_bus_message* m) {
            if (isError(m)) return finish(failureOf(m));
        });
        if (!call_) finish(PositionFailure::unreadable);
    }

    void onUpdate(sd_bus_message* m) {
        const char* sender = sd_bus_message_get_sender(m);
        // Signals from any other sender are ignored rather than treated as failures, and so is a
        // malformed one below; the wait goes on until a good update or the timeout.
        if (!done_ || !sender || owner_ != sender) return;
        const char* previous = nullptr;
        const char* next = nullptr;
        if (sd_bus_message_read(m, "oo", &previous, &next) < 0 || !next) return;
        const std::string path = next;
        // One update is enough. Without this a second signal could replace the read of the first
        // location.
        updates_.reset();
        call_ = connection_->call(
            service, path, properties, "GetAll", [](sd_bus_message* c) { return sd_bus_message_append(c, "s", locationInterface); },
            [this](sd_bus_message* reply) { onLocation(reply); });
        if (!call_) finish(PositionFailure::unreadable);
    }

    void onLocation(sd_bus_message* m) {
        dbus::BusDictionary d;
        if (isError(m) || mpris::readDictionary(m, d) < 0) return finish(PositionFailure::unreadable);
        const auto* lat = mpris::find(d, "Latitude");
        const auto* lon = mpris::find(d, "Longitude");
        const auto* accuracy = mpris::find(d, "Accuracy");
        const auto latitude = lat ? lat->asNumber() : std::nullopt;
        const auto longitude = lon ? lon->asNumber() : std::nullopt;
        // A position off the globe is no position.
        if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) || std::fabs(*latitude) > 90 ||
            std::fabs(*longitude) > 180)
            return finish(PositionFailure::unreadable);
        // Accuracy is optional: missing, negative or non-finite values become 0 and the position
        // still counts, so -1 is reported as 0.
        const double metres = accuracy ? accuracy->asNumber().value_or(0) : 0;
        finish(Position{*latitude, *longitude, std::isfinite(metres) && metres >= 0 ? metres : 0});
    }

    // Ends the request from inside a bus or timer callback.
    void finish(PositionResult result) {
        // The callback is taken out first and called last, after reset(). It may therefore start a
        // new request at once without having that request's timer and slots wiped here.
        auto done = std::move(done_);
        done_ = nullptr;
        reset();
        if (done) done(std::move(result));
    }

    // Ends the request later, on the main loop, when it fails before any answer.
    void post(PositionResult result) {
        std::weak_ptr<GeocluePositionSource> weak = weak_from_this();
        // The number is captured by value. A first request runs as 2, because cancel() and
        // request() each add one; a cancel() before the task runs makes it 3, and the task does
        // nothing.
        RunLoop::main().post([weak, result, generation = generation_] {
            auto self = weak.lock();
            // Only if no other request or cancel came meanwhile.
            if (self && self->generation_ == generation) self->finish(result);
        });
    }

    // Drops every slot and timer; a client that was started is stopped and released.
    void reset() {
        if (timeout_) timeout_->invalidate();
        timeout_.reset();
        call_.reset();
        updates_.reset();
        // client_ is set only between the GetClient reply and the end of the request, so a
        // repeated reset() sends nothing more.
        if (connection_ && !client_.empty()) {
            const std::string client = client_;
            // These two calls outlive the request, so they have slots of their own that reset()
            // does not clear. Their callbacks capture no `this` and ignore the reply.
            stopCall_ = connection_->call(service, client, clientInterface, "Stop", nullptr, [](sd_bus_message*) {});
            deleteCall_ = connection_->call(
                service, managerPath, managerInterface, "DeleteClient",
                [client](sd_bus_message* m) { return sd_bus_message_append(m, "o", client.c_str()); }, [](sd_bus_message*) {});
            connection_->pump();
        }
        client_.clear();
        owner_.clear();
    }

    GeoclueOptions options_;
    std::shared_ptr<dbus::BusConnection> connection_;
    std::function<void(PositionResult)> done_;
    std::shared_ptr<Timer> timeout_;
    // Declared after connection_, so the slots are destroyed before this object's hold on the
    // connection.
    dbus::SlotPtr call_, updates_, stopCall_, deleteCall_;
    std::string client_, owner_;
    std::uint64_t generation_ = 0;
};

}  // namespace

// make_shared is needed for weak_from_this() to work. The bus is not touched until request().
std::shared_ptr<PositionSource> geoclue(GeoclueOptions options) {
    return std::make_shared<GeocluePositionSource>(std::move(options));
}

}  // namespace platform::location
