#pragma once
// Hears the session bus on the main run loop: which players run (their MPRIS names' owners and
// the owner changes), Spotify's playback-state notification made from the player's
// PropertiesChanged signal, and bringing a player to the front (Raise).
//
// Music is the user's local players (Players.h): it runs while any of them has an owner; it
// launches when the first comes and terminates when the last goes. A change of one of them (its
// status or song, or one of several coming or going) posts Music's change notification.
//
// Only signals whose sender is the current owner of the player's bus name count; the owner is
// learnt from the bus itself (GetNameOwner, then NameOwnerChanged sent by the bus). A signal
// from any other connection is ignored.
//
// Everything here runs on the main thread. The connection's descriptor is a source on the main
// run loop; no call waits for an answer.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mpris/Bus.h"
#include "platform/mpris/Players.h"
#include "platform/runtime/RunLoop.h"
#include "platform/scripting/DistributedNotificationCenter.h"

namespace platform {

class MprisWatcher : public std::enable_shared_from_this<MprisWatcher> {
public:
    struct Options {
        std::optional<std::string> busAddress;  // absent: the session bus of the environment
        double callTimeout = 2;                 // seconds for the reads a signal causes
        // Where the playback notification goes; absent: DistributedNotificationCenter::defaultCenter().
        std::shared_ptr<DistributedNotificationCenter> center;
        // Shared with the engine; absent: the watcher's own.
        std::shared_ptr<mpris::LocalPlayers> localPlayers;
    };
    // (bundle identifier, running now)
    using OwnerChange = std::function<void(const std::string& bundleID, bool running)>;

    // Main thread. Without a session bus the watcher still answers: every player is not running.
    static std::shared_ptr<MprisWatcher> start(Options options);
    static std::shared_ptr<MprisWatcher> start() { return start(Options{}); }
    ~MprisWatcher();

    bool isConnected() const { return bus_ != nullptr; }
    // This watcher's own unique name on the bus (absent without a connection).
    std::optional<std::string> uniqueName() const;
    // Whether the player runs: absent until the bus has answered (and for identifiers that are
    // not players); false for players without a bus name, and for every player without a bus.
    std::optional<bool> isRunning(const std::string& bundleID) const;
    // The unique bus name that owns the player's name now.
    std::optional<std::string> owner(const std::string& bundleID) const;

    // Called on each owner change of a player's name (a replaced owner is a quit, then a launch),
    // and with false for every running player when the bus goes away.
    void setOwnerChangeHandler(OwnerChange handler) { ownerChange_ = std::move(handler); }

    // Asks the running player to come to the front; false when it does not run or cannot be asked.
    bool raise(const std::string& bundleID);

    // Stops hearing the bus (also done when the watcher goes away).
    void stop();

private:
    struct Player {
        MprisWatcher* watcher = nullptr;
        bool local = false;                // one of the local players (Music)
        std::string bundleID;
        std::string busName;
        std::optional<std::string> owner;  // absent: not known yet; empty: no owner
        mpris::SlotPtr ownerMatch;
        mpris::SlotPtr ownerQuery;
        mpris::SlotPtr reading;            // the read a signal caused, while it is under way
        std::string readingFrom;           // the owner that read was sent to
        bool readAgain = false;            // another signal came meanwhile
    };

    explicit MprisWatcher(Options options);
    void connect();
    void pump();
    void updateWaits();
    void lost();
    void teardown();
    void retire(mpris::SlotPtr& slot);
    void setOwner(Player& player, const std::string& owner);
    void readPlayer(Player& player);
    void postReading(Player& player, sd_bus_message* reply);
    Player& localPlayer(const std::string& busName);
    bool anyLocalRunning() const;
    std::vector<std::string> runningLocalNames() const;
    void postMusicChange(const std::string& state);
    void forgetLeftLocals();

    static int onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onAnyOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onNamesReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onOwnerReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onReadingReply(sd_bus_message* m, void* userdata, sd_bus_error* error);

    Options options_;
    mpris::BusPtr bus_;
    std::map<std::string, Player> players_;  // by bus name
    mpris::SlotPtr propertiesMatch_;
    mpris::SlotPtr localOwnerMatch_;
    mpris::SlotPtr namesQuery_;
    bool localsKnown_ = false;  // the bus has said which local players run
    std::shared_ptr<mpris::LocalPlayers> localPlayers_;
    std::vector<mpris::SlotPtr> retired_;  // slots finished inside a callback, released after it
    std::shared_ptr<RunLoopSource> source_;
    std::shared_ptr<Timer> timer_;
    OwnerChange ownerChange_;
    bool processing_ = false;
    bool stopRequested_ = false;
};

}  // namespace platform
