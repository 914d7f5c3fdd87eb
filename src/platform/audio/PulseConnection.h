#pragma once
// Internal to the sound layer: the one connection this process keeps to a sound server, shared
// by the outputs, capture, routing and sounds. One libpulse thread ("pulse") runs one context;
// every client hears of the context's life and the server's events through a listener, and every
// pa_* call runs on that thread (callbacks) or under the connection's lock, taken in a scope.
//
// A connection is made on first use and tried again when it ended: by whoever needs it then
// (capture, routing and sounds ask as they are called), and, once the outputs ask to be kept
// connected, by one state machine on the main loop that follows the server's socket and tries
// again after a loss.
#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

class Timer;
class SoundServerWatch;

namespace pulse {

// Told, on the connection's thread or under its lock, how its context fares. Added and removed
// under the lock; once removed, it hears nothing more.
class ConnectionListener {
public:
    // A new context is on its way: what was learnt from the last one is stale.
    virtual void connectionStarting() {}
    virtual void connectionReady(pa_context*) {}
    // The context failed or was refused (libpulse's error number).
    virtual void connectionLost(int) {}
    // What the server announced (sinks, sink inputs, clients, its defaults).
    virtual void serverEvent(pa_subscription_event_type_t, std::uint32_t) {}

protected:
    ~ConnectionListener() = default;
};

// Operations whose callbacks point at their owner: cancelled when it goes or its context does.
// Under the lock.
class Operations {
public:
    Operations() = default;
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;
    ~Operations() { cancelAll(); }
    // Keeps `op` until it is done; false when the library refused it (null).
    bool add(pa_operation* op);
    void cancelAll();

private:
    std::vector<pa_operation*> ops_;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The connection to `server` ("unix:/path"), else the one the environment names: one per
    // server in this process while anyone holds it.
    static std::shared_ptr<Connection> forServer(const std::optional<std::string>& server);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection's lock for a scope; nothing on its own thread, which holds it already. False
    // when the thread never started.
    class Lock {
    public:
        explicit Lock(const Connection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        explicit operator bool() const { return running_; }

    private:
        pa_threaded_mainloop* loop_;
        bool running_;
    };

    bool running() const { return loop_ != nullptr; }
    // Whether the caller is the connection's own thread.
    bool inThread() const;
    // The thread's id once a context was ready on it, else 0.
    pid_t threadID() const { return threadID_.load(); }

    // Under the lock.
    void add(ConnectionListener* listener) { listeners_.insert(listener); }
    void remove(ConnectionListener* listener) { listeners_.erase(listener); }
    // The context while it is ready, else null.
    pa_context* ready() const;
    // Starts a try unless one is under way or ready; false when refused on the spot, with
    // libpulse's error number in `code`.
    bool connect(int& code);
    // Any thread but its own, without the lock: ready now, or a try started or under way to wait
    // for, or refused (libpulse's error number in `code`).
    enum class Begun { ready, waiting, refused };
    Begun begin(int& code);
    // The error that ended the last context (0 before any).
    int lastError() const { return lastError_.load(); }

    // Main thread: from now on the connection is tried again whenever it ends: a few times
    // quickly after a loss or the server's socket appearing, then only when the socket is made
    // again (or, for a server whose socket cannot be watched, ever less often). Says once that
    // the server is missing, and when it is found.
    void keepConnected();

private:
    explicit Connection(std::optional<std::string> server);
    // Under the lock: a fresh context; the try's number, or 0 when refused on the spot.
    std::uint64_t start(std::string& error, int& code);
    void dropContext();
    void lost(std::uint64_t number, int code);
    static void onState(pa_context* c, void* user);
    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* user);

    // Main thread: the state machine that keeps the connection.
    void attempt();
    void serverAppeared();
    void failed(std::uint64_t number, const std::string& error);
    void up(std::uint64_t number);

    const std::optional<std::string> server_;
    pa_threaded_mainloop* loop_ = nullptr;
    std::atomic<pid_t> threadID_{0};
    std::atomic<int> lastError_{0};
    std::atomic<bool> kept_{false};
    // Under the lock.
    pa_context* context_ = nullptr;
    std::uint64_t attempt_ = 0;
    std::set<ConnectionListener*> listeners_;
    // Main thread.
    static constexpr double firstRetryDelay = 2, maxRetryDelay = 60;
    // 0.25, 0.5 and 1 s: within 2 s of a server that came up or went.
    static constexpr double quickTryDelay = 0.25;
    static constexpr int quickTryCount = 3;
    std::shared_ptr<Timer> retry_;
    double retryDelay_ = firstRetryDelay;
    std::shared_ptr<SoundServerWatch> watch_;
    ObserverToken watchToken_;
    int quickTries_ = 0;
    std::uint64_t lastFailure_ = 0;
    bool connected_ = false, saidMissing_ = false;
};

}  // namespace pulse
}  // namespace platform
