#pragma once
// The application's end of the browser bridge: a server on the per-user socket that browser host
// programs connect to. It accepts only processes that pass the host program's code requirement,
// keeps at most eight, reads their frames, decodes them into browser messages and hands
// connections, messages, closings and refusals to its owner on the main thread; the other way it
// frames and writes the owner's commands to one peer. Every socket call and peer check runs on
// the server's own serial queue, so neither a slow peer nor a signature check blocks the main
// thread.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Browser/BrowserMessage.h"
#include "core/Browser/NativeMessageFramer.h"
#include "platform/foundation/Data.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/QueueSource.h"

namespace tolvin {

class BrowserBridge : public std::enable_shared_from_this<BrowserBridge> {
public:
    static constexpr int backlog = 4;
    static constexpr std::size_t maxPeers = 8;
    static constexpr std::size_t readSize = 16384;
    static constexpr const char* queueLabel = "dev.tolvin.browser.bridge";

    struct Event {
        enum class Kind { connected, message, closed, refused };
        Kind kind = Kind::closed;
        long id = 0;
        std::optional<pid_t> browserPID;        // connected: the host program's parent
        std::optional<BrowserMessage> message;  // message
        std::string reason;                     // refused

        static Event connected(long id, std::optional<pid_t> pid) { return {Kind::connected, id, pid, {}, {}}; }
        static Event received(long id, BrowserMessage m) { return {Kind::message, id, {}, std::move(m), {}}; }
        static Event closed(long id) { return {Kind::closed, id, {}, {}, {}}; }
        static Event refused(std::string why) { return {Kind::refused, 0, {}, {}, std::move(why)}; }
    };
    using EventHandler = std::function<void(const Event&)>;

    // Opens nothing. An absent requirement refuses every peer.
    static std::shared_ptr<BrowserBridge> make(std::string path, std::optional<std::string> requirement,
                                               EventHandler onEvent);
    ~BrowserBridge();

    // Listens; throws platform::SocketFailure and then leaves nothing open. Main thread.
    void start();
    // Synchronous: the socket file is gone and no further event is produced once it returns (events
    // already on their way to the main thread still arrive); descriptors close on the queue. No
    // `closed` event for the peers it ends.
    void stop();
    // Queues one encoded message for one peer; returns at once. An unknown id does nothing.
    void send(platform::Data data, long id);

    const std::string& path() const { return path_; }

    struct Private {};
    BrowserBridge(Private, std::string path, std::optional<std::string> requirement, EventHandler onEvent);

private:
    struct Peer {
        int fd = -1;
        std::shared_ptr<platform::QueueSource> source;
        NativeMessageFramer framer{NativeMessageFramer::browserToAppLimit};
    };

    void acceptPending();
    void readPeer(long id);
    void drop(long id, bool notify);
    void deliver(Event event);

    const std::string path_;
    const std::optional<std::string> requirement_;
    platform::SerialQueue queue_{queueLabel};
    const EventHandler onEvent_;
    // On queue_ only.
    int listenFD_ = -1;
    std::shared_ptr<platform::QueueSource> acceptSource_;
    std::map<long, Peer> peers_;
    long nextID_ = 1;
};

}  // namespace tolvin
