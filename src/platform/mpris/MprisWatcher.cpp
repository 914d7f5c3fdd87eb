/*
 * Follows music players on the session bus through asynchronous sd-bus calls driven by the main
 * run loop, and turns what it hears into owner-change callbacks and playback notifications.
 * connect() subscribes, then asks who runs now; after that pump() dispatches messages to static
 * handlers, which get a Player entry or the watcher as userdata. A property signal only triggers a
 * fresh GetAll, and that reply is what gets posted. In players_ an unset owner means not known
 * yet, an empty one not running, and any other is the connection's unique bus name. No lock guards
 * this state.
 */
#include "platform/mpris/MprisWatcher.h"

#include <poll.h>
#include <time.h>

#include <cstring>
#include <utility>

#include "platform/foundation/Logger.h"
#include "platform/mpris/Players.h"

namespace platform {

namespace {

constexpr const char* busDaemon = "org.freedesktop.DBus";

Logger& log() {
    static Logger logger("mpris");
    return logger;
}

// Reads the same clock sd-bus uses for its deadlines, so updateWaits() can subtract one from the
// other. A wall clock would not do.
std::uint64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

bool isKnownPlayer(const std::string& bundleID) {
    return bundleID == mpris::spotifyBundleID || bundleID == mpris::musicBundleID;
}

}  // namespace

// Connecting is a separate step because connect() and pump() use weak_from_this() and
// shared_from_this(), which work only once a shared_ptr owns the object.
std::shared_ptr<MprisWatcher> MprisWatcher::start(Options options) {
    std::shared_ptr<MprisWatcher> watcher(new MprisWatcher(std::move(options)));
    watcher->connect();
    return watcher;
}

// The initialiser of localPlayers_ reads options_, not the moved-from parameter, so options_ has
// to be declared before it in the class.
MprisWatcher::MprisWatcher(Options options)
    : options_(std::move(options)),
      localPlayers_(options_.localPlayers ? options_.localPlayers : std::make_shared<mpris::LocalPlayers>()) {}

MprisWatcher::~MprisWatcher() { teardown(); }

void MprisWatcher::connect() {
    int error = 0;
    bus_ = mpris::openBus(options_.busAddress, &error);
    if (!bus_) {
        log().notice("no session bus: the players count as not running");
        return;
    }
    sd_bus* bus = bus_.get();
    for (const auto& bundleID : mpris::playersOnBus()) {
        // Dereferenced unchecked: every bundle ID in playersOnBus() must have a bus name.
        const auto name = *mpris::busName(bundleID);
        // The entry's address becomes the userdata of its slots, so an entry must neither move nor
        // be erased while one of them can still call back.
        Player& p = players_[name];
        p.watcher = this;
        p.bundleID = bundleID;
        p.busName = name;
        // The bus itself sends NameOwnerChanged; the sender is checked again when it arrives.
        const std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                 name + "'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(bus, &slot, rule.c_str(), onNameOwnerChanged, nullptr, &p) >= 0)
            p.ownerMatch.reset(slot);
    }
    {
        // Every MPRIS name's owner changes, for the local players, whose names are not known ahead.
        const char* rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                           "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                           "arg0namespace='org.mpris.MediaPlayer2'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(bus, &slot, rule, onAnyOwnerChanged, nullptr, this) >= 0)
            localOwnerMatch_.reset(slot);
    }
    {
        // Every sender's PropertiesChanged reaches us; only the owner's are taken (see the handler).
        const char* rule = "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                           "path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(bus, &slot, rule, onPropertiesChanged, nullptr, this) >= 0)
            propertiesMatch_.reset(slot);
    }
    // Asked after the matches, so no owner change can fall between the answer and the signals.
    for (auto& [name, p] : players_) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, busDaemon, "/org/freedesktop/DBus", busDaemon, "GetNameOwner") < 0)
            continue;
        mpris::MessagePtr m(raw);
        sd_bus_slot* slot = nullptr;
        if (sd_bus_message_append(m.get(), "s", name.c_str()) >= 0 &&
            sd_bus_call_async(bus, &slot, m.get(), onOwnerReply, &p, mpris::timeoutMicroseconds(options_.callTimeout)) >= 0)
            p.ownerQuery.reset(slot);
    }
    {
        // The local players running now; each one's owner is asked in turn.
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, busDaemon, "/org/freedesktop/DBus", busDaemon, "ListNames") >= 0) {
            mpris::MessagePtr m(raw);
            sd_bus_slot* slot = nullptr;
            if (sd_bus_call_async(bus, &slot, m.get(), onNamesReply, this, mpris::timeoutMicroseconds(options_.callTimeout)) >= 0)
                namesQuery_.reset(slot);
        }
    }
    // The run loop gets a weak reference only. A strong one would keep the watcher alive for as
    // long as its own source exists, and the destructor would never run.
    std::weak_ptr<MprisWatcher> weak = weak_from_this();
    try {
        source_ = RunLoop::main().addSource(sd_bus_get_fd(bus), FdEvents::readable, [weak](std::uint32_t) {
            if (auto self = weak.lock()) self->pump();
        });
    } catch (const std::exception&) {
        log().error("the session bus connection could not be watched");
        teardown();
        return;
    }
    // The first pump starts the traffic for the calls queued above and, through updateWaits(),
    // sets the events and the timer to wait for next.
    pump();
}

// Takes a slot out of its field at once, so the field reads as free, but keeps it alive until the
// pump ends. Handlers use this for the very slot they are being called from.
void MprisWatcher::retire(mpris::SlotPtr& slot) {
    if (slot) retired_.push_back(std::move(slot));
}

// Dispatches what is waiting, then does the work that must not happen inside a handler: releasing
// retired slots, erasing players that left, and tearing down. A nested call returns at once
// because of processing_.
void MprisWatcher::pump() {
    if (!bus_ || processing_) return;
    // A callback run from here may drop the last outside reference to the watcher; this one keeps
    // it alive to the end of the function.
    auto self = shared_from_this();
    processing_ = true;
    bool failed = false;
    // The bound keeps a flood of signals from holding up the main thread. If messages are left
    // after 256 rounds, sd-bus reports a deadline already due and updateWaits() sets a timer with
    // no delay to go on.
    for (int i = 0; i < 256; ++i) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0 || stopRequested_) break;
    }
    processing_ = false;
    retired_.clear();
    forgetLeftLocals();
    if (stopRequested_) {
        teardown();
        return;
    }
    if (failed) {
        lost();
        return;
    }
    updateWaits();
}

// Has to run after anything that may queue output or change a deadline, since sd-bus does no
// waiting of its own: the descriptor events and the timer are all that call pump() again.
void MprisWatcher::updateWaits() {
    if (!bus_) return;
    const int events = sd_bus_get_events(bus_.get());
    if (events < 0) {
        lost();
        return;
    }
    std::uint32_t wanted = 0;
    if (events & POLLIN) wanted |= FdEvents::readable;
    if (events & POLLOUT) wanted |= FdEvents::writable;
    if (source_) source_->setEvents(wanted);

    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    std::uint64_t until = 0;
    // The deadline is an absolute time in microseconds, while the timer wants seconds from now:
    // with until at 5000000 and now at 3500000 the delay is 1.5. A deadline already past gives 0,
    // which also avoids the unsigned subtraction wrapping around.
    if (sd_bus_get_timeout(bus_.get(), &until) > 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonicMicroseconds();
        const double delay = until > now ? static_cast<double>(until - now) / 1e6 : 0;
        std::weak_ptr<MprisWatcher> weak = weak_from_this();
        timer_ = RunLoop::main().addTimer(delay, false, [weak] {
            if (auto self = weak.lock()) self->pump();
        });
    }
}

// Can be repeated, as the destructor may run it after stop() or lost() did. The players_ entries
// keep their owners, which lost() reads afterwards to learn who was running.
void MprisWatcher::teardown() {
    if (source_) source_->invalidate();
    source_.reset();
    if (timer_) timer_->invalidate();
    timer_.reset();
    // Slots hold the connection; release them before it.
    retired_.clear();
    propertiesMatch_.reset();
    localOwnerMatch_.reset();
    namesQuery_.reset();
    for (auto& [name, p] : players_) {
        p.ownerMatch.reset();
        p.ownerQuery.reset();
        p.reading.reset();
        p.readAgain = false;
    }
    bus_.reset();
    stopRequested_ = false;
}

// Called from within a handler, this only sets a flag: releasing the connection while
// sd_bus_process() is working on it would pull it from under the caller. pump() sees the flag
// after the current message and tears down.
void MprisWatcher::stop() {
    if (processing_) {
        stopRequested_ = true;
        return;
    }
    teardown();
}

void MprisWatcher::lost() {
    log().error("the session bus connection ended: the players count as not running");
    teardown();
    std::vector<std::string> quit;
    // Taken before the loop erases the local entries, because several local players together count
    // as one Music and are reported as a single quit.
    const bool musicRan = anyLocalRunning();
    for (auto it = players_.begin(); it != players_.end();) {
        Player& p = it->second;
        if (p.local) {
            localPlayers_->forget(p.busName);
            it = players_.erase(it);  // no slot refers to it after the teardown
            continue;
        }
        if (p.owner && !p.owner->empty()) quit.push_back(p.bundleID);
        // Empty rather than unset: without a connection the player counts as not running, not as
        // unknown.
        p.owner = std::string();
        ++it;
    }
    localsKnown_ = false;
    if (musicRan) quit.push_back(mpris::musicBundleID);
    // The callbacks come last, when the state is already settled, so one that asks isRunning()
    // gets the new answer. The reference keeps the watcher alive should a callback let go of it.
    auto self = shared_from_this();
    for (const auto& id : quit)
        if (ownerChange_) ownerChange_(id, false);
}

std::optional<std::string> MprisWatcher::uniqueName() const {
    const char* name = nullptr;
    if (!bus_ || sd_bus_get_unique_name(bus_.get(), &name) < 0 || !name) return std::nullopt;
    return std::string(name);
}

bool MprisWatcher::anyLocalRunning() const {
    for (const auto& [name, p] : players_)
        if (p.local && p.owner && !p.owner->empty()) return true;
    return false;
}

std::vector<std::string> MprisWatcher::runningLocalNames() const {
    std::vector<std::string> names;
    for (const auto& [name, p] : players_)
        if (p.local && p.owner && !p.owner->empty()) names.push_back(name);
    return names;
}

// Finds or creates the entry of a local player. A new one starts with its owner unset, and the
// caller has to supply or query it.
MprisWatcher::Player& MprisWatcher::localPlayer(const std::string& busName) {
    auto [it, inserted] = players_.try_emplace(busName);
    Player& p = it->second;
    if (inserted) {
        p.watcher = this;
        p.local = true;
        p.bundleID = mpris::musicBundleID;
        p.busName = busName;
    }
    return p;
}

void MprisWatcher::forgetLeftLocals() {
    // After a pump, when no retired slot can call back into an entry any more.
    for (auto it = players_.begin(); it != players_.end();) {
        const Player& p = it->second;
        // An entry goes only when it is known to have no owner and no query or read is pending,
        // since those slots hold its address.
        if (p.local && p.owner && p.owner->empty() && !p.ownerQuery && !p.reading) it = players_.erase(it);
        else ++it;
    }
}

// An empty state posts the notification without a "Player State", which says that something
// changed but not what. A state other than "playing" or "paused" becomes "Stopped".
void MprisWatcher::postMusicChange(const std::string& state) {
    PlistDictionary info;
    if (!state.empty())
        info["Player State"] = state == "playing" ? std::string("Playing")
                               : state == "paused" ? std::string("Paused")
                                                   : std::string("Stopped");
    auto center = options_.center ? options_.center : DistributedNotificationCenter::defaultCenter();
    if (center) center->post(mpris::musicPlaybackNotification, std::move(info));
}

// Absent means no answer can be given: the bundle ID is not one of the two handled here, or the
// bus has not told yet. For Music one running local player is enough for true, but false needs the
// list of names and the owner of each local entry.
std::optional<bool> MprisWatcher::isRunning(const std::string& bundleID) const {
    if (!isKnownPlayer(bundleID)) return std::nullopt;
    if (bundleID == mpris::musicBundleID) {
        if (!bus_) return false;
        if (anyLocalRunning()) return true;
        if (!localsKnown_) return std::nullopt;
        for (const auto& [name, p] : players_)
            if (p.local && !p.owner) return std::nullopt;  // its owner is still being asked
        return false;
    }
    const auto name = mpris::busName(bundleID);
    if (!name) return false;
    auto it = players_.find(*name);
    if (it == players_.end() || !it->second.owner) return bus_ ? std::nullopt : std::optional<bool>(false);
    return !it->second.owner->empty();
}

// Gives the unique connection name, not the well-known one. For Music it is the owner of whichever
// running local player localPlayers_ chooses at this moment, so the answer can change between
// calls.
std::optional<std::string> MprisWatcher::owner(const std::string& bundleID) const {
    const auto name = bundleID == mpris::musicBundleID ? localPlayers_->choose(runningLocalNames()) : mpris::busName(bundleID);
    if (!name) return std::nullopt;
    auto it = players_.find(*name);
    if (it == players_.end() || !it->second.owner || it->second.owner->empty()) return std::nullopt;
    return it->second.owner;
}

bool MprisWatcher::raise(const std::string& bundleID) {
    const auto name = bundleID == mpris::musicBundleID ? localPlayers_->choose(runningLocalNames()) : mpris::busName(bundleID);
    if (!name || !bus_) return false;
    auto it = players_.find(*name);
    if (it == players_.end() || !it->second.owner || it->second.owner->empty()) return false;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, name->c_str(), mpris::objectPath, mpris::rootInterface,
                                       "Raise") < 0)
        return false;
    mpris::MessagePtr m(raw);
    // Keeps the bus from launching the player if it quit after its owner was last noted.
    sd_bus_message_set_auto_start(m.get(), 0);
    // With no reply asked for, true means only that the message was handed to the connection, not
    // that the player came to the front.
    sd_bus_message_set_expect_reply(m.get(), 0);
    if (sd_bus_send(bus_.get(), m.get(), nullptr) < 0) return false;
    // The message may still sit in the output queue, and then the wait has to include writability.
    // During a pump this is left to the pump's own end.
    if (!processing_) updateWaits();
    return true;
}

// Records a new owner and reports what follows from it. Local players are reported together: if a
// second starts while one runs, Music was and stays running, so a stateless change is posted
// instead of the callback. A fixed player whose name passes straight from ":1.5" to ":1.9" is
// reported as quit and then as started.
void MprisWatcher::setOwner(Player& p, const std::string& owner) {
    const auto old = p.owner;
    // Has to be worked out before the new owner is stored, or the comparison below would see the
    // same state twice.
    const bool musicRan = p.local && anyLocalRunning();
    p.owner = owner;
    if (old == owner) return;
    // A read sent to the previous owner no longer speaks for the player.
    retire(p.reading);
    p.readAgain = false;
    if (p.local && owner.empty()) localPlayers_->forget(p.busName);
    if (!old) return;  // the first answer is no change
    if (p.local) {
        // A player that comes is the latest change among them until its status is read.
        if (!owner.empty()) localPlayers_->note(p.busName, "");
        const bool musicRuns = anyLocalRunning();
        if (musicRan != musicRuns) {
            if (ownerChange_) ownerChange_(mpris::musicBundleID, musicRuns);
        } else {
            postMusicChange("");
        }
        return;
    }
    const bool wasRunning = !old->empty();
    const bool running = !owner.empty();
    if (!ownerChange_) return;
    if (wasRunning) ownerChange_(p.bundleID, false);
    if (running) ownerChange_(p.bundleID, true);
}

// Stores the owner directly instead of through setOwner(), because learning the initial state is
// no change and must not reach the callback.
int MprisWatcher::onOwnerReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Player*>(userdata);
    MprisWatcher* w = p->watcher;
    w->retire(p->ownerQuery);
    if (p->owner) return 0;  // an owner change already told us
    if (sd_bus_message_is_method_error(m, nullptr)) {
        // NameHasNoOwner: not running. Any other failure leaves it unknown.
        if (sd_bus_message_is_method_error(m, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) p->owner = std::string();
        return 0;
    }
    const char* owner = nullptr;
    if (sd_bus_message_read(m, "s", &owner) > 0 && owner) p->owner = std::string(owner);
    return 0;
}

namespace {
// A NameOwnerChanged the bus daemon itself sent: (name, new owner, empty when none).
std::optional<std::pair<std::string, std::string>> ownerChangeFromBus(sd_bus_message* m) {
    // The path and sender are compared here because only the daemon's own word on ownership
    // counts.
    const char* sender = sd_bus_message_get_sender(m);
    const char* path = sd_bus_message_get_path(m);
    if (!sender || std::strcmp(sender, busDaemon) != 0 || !path || std::strcmp(path, "/org/freedesktop/DBus") != 0)
        return std::nullopt;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !name || !newOwner) return std::nullopt;
    return std::make_pair(std::string(name), std::string(newOwner));
}
}  // namespace

int MprisWatcher::onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Player*>(userdata);
    const auto change = ownerChangeFromBus(m);
    if (!change || p->busName != change->first) return 0;
    p->watcher->setOwner(*p, change->second);
    // Zero lets sd-bus offer the message to the remaining matches; another value would end the
    // dispatch here.
    return 0;
}

int MprisWatcher::onAnyOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<MprisWatcher*>(userdata);
    const auto change = ownerChangeFromBus(m);
    // The namespace rule also brings names that are not local players, so they are sorted out
    // here.
    if (!change || !mpris::isLocalPlayerName(change->first)) return 0;
    const std::string& name = change->first;
    const std::string& newOwner = change->second;
    if (!w->players_.count(name) && newOwner.empty()) return 0;  // never seen, and gone
    const bool known = w->players_.count(name) > 0;
    Player& p = w->localPlayer(name);
    // Once the bus has said who runs, a name it did not list had no owner before this change.
    if (!known && w->localsKnown_) p.owner = std::string();
    w->setOwner(p, newOwner);
    return 0;
}

int MprisWatcher::onNamesReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<MprisWatcher*>(userdata);
    w->retire(w->namesQuery_);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;  // unknown: the engine asks the players
    const auto locals = mpris::readLocalPlayerNames(m);
    if (!locals) return 0;
    // Set before the owners are known. Until they arrive, isRunning() answers absent because of
    // the entries whose owner is unset.
    w->localsKnown_ = true;
    for (const auto& name : *locals) {
        Player& p = w->localPlayer(name);
        if (p.owner || p.ownerQuery) continue;  // an owner change already told us
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(w->bus_.get(), &raw, busDaemon, "/org/freedesktop/DBus", busDaemon,
                                           "GetNameOwner") < 0)
            continue;
        mpris::MessagePtr q(raw);
        sd_bus_slot* slot = nullptr;
        if (sd_bus_message_append(q.get(), "s", name.c_str()) >= 0 &&
            sd_bus_call_async(w->bus_.get(), &slot, q.get(), onOwnerReply, &p,
                              mpris::timeoutMicroseconds(w->options_.callTimeout)) >= 0)
            p.ownerQuery.reset(slot);
    }
    return 0;
}

// Uses the signal only as a hint that something changed; its values are dropped and the whole
// state is read anew. A signal that touches neither status nor metadata, such as a volume change,
// causes no read.
int MprisWatcher::onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<MprisWatcher*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender) return 0;
    Player* player = nullptr;
    // Signals carry the sender's unique name, so they are matched against the owners, not against
    // the keys of the map.
    for (auto& [name, p] : w->players_)
        if (p.owner && !p.owner->empty() && *p.owner == sender) player = &p;
    if (!player) {
        log().debug("ignored a player signal from a connection that owns no player");
        return 0;
    }
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || !interface ||
        std::strcmp(interface, mpris::playerInterface) != 0)
        return 0;
    mpris::BusDictionary changed;
    if (mpris::readDictionary(m, changed) < 0) return 0;
    bool relevant = changed.count("PlaybackStatus") || changed.count("Metadata");
    char** invalidated = nullptr;
    // Players may name a property as invalidated without sending its value, which counts as a
    // change too. The array and each string in it belong to the caller and are freed here.
    if (sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated) {
        for (char** s = invalidated; *s; ++s) {
            if (std::strcmp(*s, "PlaybackStatus") == 0 || std::strcmp(*s, "Metadata") == 0) relevant = true;
            free(*s);
        }
        free(invalidated);
    }
    if (relevant) w->readPlayer(*player);
    return 0;
}

// Allows one read per player at a time. If three more signals arrive during a read, they only set
// readAgain, and a single further read follows: two calls for four signals, with the last one
// reflecting the newest state.
void MprisWatcher::readPlayer(Player& p) {
    if (p.reading) {
        p.readAgain = true;
        return;
    }
    if (!bus_ || !p.owner || p.owner->empty()) return;
    sd_bus_message* raw = nullptr;
    // Asked of the owner itself, so the answer speaks for the same connection the signal came from.
    if (sd_bus_message_new_method_call(bus_.get(), &raw, p.owner->c_str(), mpris::objectPath,
                                       mpris::propertiesInterface, "GetAll") < 0)
        return;
    mpris::MessagePtr m(raw);
    sd_bus_slot* slot = nullptr;
    if (sd_bus_message_append(m.get(), "s", mpris::playerInterface) < 0 ||
        sd_bus_call_async(bus_.get(), &slot, m.get(), onReadingReply, &p, mpris::timeoutMicroseconds(options_.callTimeout)) < 0)
        return;
    p.reading.reset(slot);
    // Remembered so that onReadingReply() can drop an answer if the name has changed hands since.
    p.readingFrom = *p.owner;
}

int MprisWatcher::onReadingReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Player*>(userdata);
    MprisWatcher* w = p->watcher;
    // Must come before the readPlayer() below, which would otherwise find a read still pending and
    // only set the flag again.
    w->retire(p->reading);
    const bool again = p->readAgain;
    p->readAgain = false;
    if (p->owner && *p->owner == p->readingFrom && !sd_bus_message_is_method_error(m, nullptr))
        w->postReading(*p, m);
    // Runs even when this reply was an error or out of date, so a change signalled in the meantime
    // is not lost.
    if (again) w->readPlayer(*p);
    return 0;
}

// For a local player the status is noted before posting, so a listener that asks which player
// Music stands for finds the choice up to date. Only the state is posted for it; the track details
// go out for Spotify alone.
void MprisWatcher::postReading(Player& p, sd_bus_message* reply) {
    mpris::BusDictionary props;
    if (mpris::readDictionary(reply, props) < 0) return;
    const auto r = mpris::readingFromProperties(props);
    if (p.local) {
        localPlayers_->note(p.busName, r.state);
        postMusicChange(r.state);
        return;
    }
    PlistDictionary info;
    // Spotify's own notification: capitalised state, duration in milliseconds, position in seconds.
    info["Player State"] = r.state == "playing" ? std::string("Playing")
                           : r.state == "paused" ? std::string("Paused")
                                                 : std::string("Stopped");
    // A stopped player has no current track to describe, so the track keys are left out rather
    // than sent with leftover values.
    if (r.state != "stopped") {
        info["Track ID"] = r.trackID;
        info["Name"] = r.title;
        info["Artist"] = r.artist;
        info["Album"] = r.album;
        info["Duration"] = static_cast<std::int64_t>(r.durationMilliseconds);
        info["Playback Position"] = r.positionSeconds;
    }
    auto center = options_.center ? options_.center : DistributedNotificationCenter::defaultCenter();
    if (p.bundleID == mpris::spotifyBundleID && center) center->post(mpris::spotifyPlaybackNotification, std::move(info));
}

}  // namespace platform
