#pragma once
// A file descriptor watched on behalf of a serial queue rather than the main loop: a socket
// server that must never block the main thread reads, accepts and writes on its own queue.
//
//   auto source = queue.addReadSource(fd, [weak] { if (auto s = weak.lock()) s->read(); },
//                                     [fd] { ::close(fd); });
//   source->resume();
//   ...
//   source->cancel();   // no handler starts after this; the cancel handler closes fd on the queue
//
// The handler runs on the queue each time the descriptor is readable (level-triggered) and is not
// called again until it returned, so one read per call is enough: it fires again while data
// remains. The cancel handler runs once, on the queue, after every handler call already queued;
// the source then drops both handlers. One shared thread waits on every source with epoll and
// ends when no source is left; nothing polls. The source never closes the descriptor itself.
// Dropping the last reference cancels.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/runtime/DispatchQueue.h"

namespace platform {

class QueueSource {
public:
    ~QueueSource();
    QueueSource(const QueueSource&) = delete;
    QueueSource& operator=(const QueueSource&) = delete;

    // Starts watching. False when epoll refuses the descriptor (closed, a regular file); the
    // source then counts as cancelled and its cancel handler is queued.
    bool resume();
    // Any thread; idempotent.
    void cancel();
    bool isCancelled() const;

    struct Impl;

private:
    friend class SerialQueue;
    explicit QueueSource(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
