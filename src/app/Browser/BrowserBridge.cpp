/*
 * Turns connections on a Unix socket into events for the owner. start() puts the listening
 * descriptor behind a read source on queue_; acceptPending() checks each caller and gives every
 * accepted peer an id, a framer and a read source of its own. readPeer() then cuts the incoming
 * bytes into frames and decodes them, while send() carries bytes the other way on the same queue.
 * The peer map is touched on that queue, so it needs no lock, and deliver() is the one step that
 * crosses to the main queue.
 */
#include "app/Browser/BrowserBridge.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "core/Browser/CodeIdentity.h"
#include "platform/socket/UnixSocket.h"

namespace tolvin {

std::shared_ptr<BrowserBridge> BrowserBridge::make(std::string path, std::optional<std::string> requirement,
                                                   EventHandler onEvent) {
    return std::make_shared<BrowserBridge>(Private{}, std::move(path), std::move(requirement), std::move(onEvent));
}

BrowserBridge::BrowserBridge(Private, std::string path, std::optional<std::string> requirement, EventHandler onEvent)
    : path_(std::move(path)), requirement_(std::move(requirement)), onEvent_(std::move(onEvent)) {}

BrowserBridge::~BrowserBridge() {
    // The sources hold the server weakly; what is left of them closes its descriptors on the queue.
    if (acceptSource_) acceptSource_->cancel();
    for (auto& [id, peer] : peers_) peer.source->cancel();
}

void BrowserBridge::start() {
    // Listening happens before any field is set, so a throw leaves the object as it was.
    const int fd = platform::UnixSocket::listen(path_, backlog);  // throws; nothing is kept then
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);  // the accept loop ends when none waits
    std::weak_ptr<BrowserBridge> weak = weak_from_this();
    // The handlers hold the server weakly, since a strong capture would form a cycle through
    // acceptSource_ and keep the server alive.
    queue_.sync([&] {
        listenFD_ = fd;
        acceptSource_ = queue_.addReadSource(
            fd, [weak] { if (auto self = weak.lock()) self->acceptPending(); }, [fd] { ::close(fd); });
        acceptSource_->resume();
    });
}

void BrowserBridge::stop() {
    queue_.sync([&] {
        if (acceptSource_) acceptSource_->cancel();
        acceptSource_.reset();
        // The file is unlinked only while this server listens. A second stop() finds -1 here and
        // so cannot remove a socket file that another server has since made at the same path.
        if (listenFD_ >= 0) ::unlink(path_.c_str());
        listenFD_ = -1;
        for (auto& [id, peer] : peers_) peer.source->cancel();
        peers_.clear();
    });
}

void BrowserBridge::send(platform::Data data, long id) {
    queue_.async([weak = weak_from_this(), data = std::move(data), id] {
        auto self = weak.lock();
        if (!self) return;
        const auto it = self->peers_.find(id);
        if (it == self->peers_.end()) return;
        platform::Data frame;
        try {
            frame = NativeMessageFramer::frame(data, NativeMessageFramer::hostToBrowserLimit);
        } catch (const NativeMessageError&) {
            return;  // lost without a word; the peer stays
        }
        // A failed or timed-out write may have left part of a frame in the stream, so the peer is
        // dropped rather than sent another frame.
        if (!platform::UnixSocket::writeAll(it->second.fd, frame)) self->drop(id, true);
    });
}

void BrowserBridge::acceptPending() {
    for (;;) {
        const int fd = ::accept(listenFD_, nullptr, nullptr);
        if (fd < 0) return;  // EAGAIN when none waits; any other error ends the round too
        platform::UnixSocket::configure(fd);
        const int flags = ::fcntl(fd, F_GETFL);
        // Writes to a peer count on a blocking descriptor: the send timeout below bounds a
        // blocking write, while a non-blocking one would fail as soon as the socket buffer is
        // full.
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        timeval timeout{1, 0};  // a peer that stops reading blocks a write about a second at most
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

        // With eight peers held, the ninth is closed unchecked and reported; the loop goes on so
        // that the rest of the backlog is answered too.
        if (peers_.size() >= maxPeers) {
            ::close(fd);
            deliver(Event::refused("too many connections"));
            continue;
        }
        // With no requirement the token stays empty and the next test refuses the peer. A missing
        // token or any validity result other than 0 refuses it as well.
        const auto token = requirement_ ? platform::UnixSocket::peerAuditToken(fd) : std::nullopt;
        if (!requirement_ || !token || CodeIdentity::peerValidity(*token, *requirement_) != 0) {
            // The process id is asked for before the close, because the lookup needs the open
            // descriptor.
            const auto pid = platform::UnixSocket::peerPID(fd);
            ::close(fd);
            deliver(Event::refused("peer " + (pid ? std::to_string(*pid) : std::string("?")) +
                                   " is not the Vantor browser host"));
            continue;
        }
        const auto pid = platform::UnixSocket::peerPID(fd);
        const auto browserPID = pid ? platform::UnixSocket::parentPID(*pid) : std::nullopt;
        // Ids rise from 1 and are not reused, so a send() meant for a dropped peer cannot reach a
        // later one. Refusals carry id 0.
        const long id = nextID_++;
        std::weak_ptr<BrowserBridge> weak = weak_from_this();
        Peer peer;
        peer.fd = fd;
        peer.source = queue_.addReadSource(
            fd, [weak, id] { if (auto self = weak.lock()) self->readPeer(id); }, [fd] { ::close(fd); });
        // The peer is moved into the map first and its source resumed after, so readPeer() finds
        // its entry; the local copy is needed because peer is empty after the move.
        auto source = peer.source;
        peers_.emplace(id, std::move(peer));
        source->resume();
        deliver(Event::connected(id, browserPID));
    }
}

void BrowserBridge::readPeer(long id) {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return;
    std::uint8_t buffer[readSize];
    const auto n = ::read(it->second.fd, buffer, sizeof buffer);
    if (n == 0) return drop(id, true);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        return drop(id, true);
    }
    std::vector<platform::Data> frames;
    try {
        // Each peer has its own framer, so bytes of different connections never mix. If append()
        // throws, the peer is dropped and no frame from this read is delivered.
        frames = it->second.framer.append(buffer, static_cast<std::size_t>(n));
    } catch (const NativeMessageError&) {
        return drop(id, true);
    }
    for (const auto& frame : frames) {
        try {
            deliver(Event::received(id, BrowserMessage::decode(frame)));
        } catch (const BrowserMessageError&) {
            // Framed but not a message: skipped, the connection stays.
        }
    }
}

void BrowserBridge::drop(long id, bool notify) {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return;
    it->second.source->cancel();  // its cancel handler closes the descriptor on the queue
    // Erasing ends the life of the peer's entry, so callers must not use their iterator after
    // drop(). A second drop() of the same id finds nothing and reports nothing.
    peers_.erase(it);
    if (notify) deliver(Event::closed(id));
}

void BrowserBridge::deliver(Event event) {
    // The handler is copied into the block, so an event under way does not need the server to be
    // alive still.
    platform::mainQueue().async([handler = onEvent_, event = std::move(event)] {
        if (handler) handler(event);
    });
}

}  // namespace tolvin
