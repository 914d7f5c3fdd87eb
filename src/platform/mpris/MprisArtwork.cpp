/*
 * Gets cover bytes from a file or through a caller's fetch, and offers the asynchronous fetch in a
 * blocking form. mprisArtworkFetch picks the way by the address: file URLs are read on the worker
 * pool, others go to the remote fetch. blockingArtworkFetch posts a fetch to the main loop and
 * waits on a condition variable, with the answer in a block that both threads share. Failures come
 * back as an absent value.
 */
#include "platform/mpris/MprisArtwork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

std::optional<Data> readLocalArtwork(const URL& url, std::size_t maxBytes) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.filePath();
    if (!path || !path->is_absolute()) return std::nullopt;
    // No following of a link at the last step, and no waiting on a pipe or device.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    Data bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A signal cut the read short before any byte came; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank while it was read is taken as it is now; one that grew keeps its
    // first st_size bytes, which is still within the limit.
    bytes.resize(got);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

namespace {

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended.
Task<std::optional<Data>> fetchCover(ArtworkFetch remote, URL url) {
    if (url.isFileURL()) {
        auto work = [url] { return readLocalArtwork(url); };
        co_return co_await onQueue(WorkerPool::shared(), std::move(work));
    }
    if (!remote) co_return std::nullopt;
    auto fetched = remote(std::move(url));
    co_return co_await std::move(fetched);
}

}  // namespace

ArtworkFetch mprisArtworkFetch(ArtworkFetch remote) {
    return [remote = std::move(remote)](URL url) { return fetchCover(remote, std::move(url)); };
}

std::function<std::optional<Data>(const URL&, double)> blockingArtworkFetch(ArtworkFetch fetch) {
    return [fetch = std::move(fetch)](const URL& url, double timeout) -> std::optional<Data> {
        if (!fetch) return std::nullopt;
        struct Answer {
            std::mutex mutex;
            std::condition_variable ready;
            bool done = false;
            std::optional<Data> bytes;
        };
        // Shared ownership, because the caller may time out and return while the coroutine has yet
        // to write its answer.
        auto answer = std::make_shared<Answer>();
        RunLoop::main().post([fetch, url, answer] {
            spawn([fetch, url, answer]() -> Task<> {
                std::optional<Data> bytes;
                // A cancelled fetch leaves `bytes` absent but still reaches the code that sets
                // `done`, so the waiting thread wakes at once instead of sitting out its limit.
                try {
                    auto fetched = fetch(url);
                    bytes = co_await std::move(fetched);
                } catch (const CancellationError&) {
                }
                std::lock_guard lock(answer->mutex);
                answer->bytes = std::move(bytes);
                answer->done = true;
                answer->ready.notify_all();
            });
        });
        std::unique_lock lock(answer->mutex);
        // Zero, negative and NaN time-outs all become 0, which accepts only an answer that is
        // already there.
        const auto limit = std::chrono::duration<double>(timeout > 0 ? timeout : 0);
        if (!answer->ready.wait_for(lock, limit, [&] { return answer->done; })) return std::nullopt;
        return std::move(answer->bytes);
    };
}

}  // namespace platform
