/*
 * Collects JSON events that child programs write to a socket pair and lets a test wait for them. A
 * reader thread appends to a list under the mutex and wakes the waiters, which search that list,
 * so an event that came before the wait is found too. This object keeps the children's end open,
 * so a child's exit does not end the reading.
 */
#include "support/AppEvents.h"

#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

AppEvents::AppEvents() {
    // One record per event: instances writing at once never mix their lines.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
    ours_ = fds[0];
    childEnd_ = fds[1];
    reader_ = std::thread([this] { read(); });
}

AppEvents::~AppEvents() {
    // The order matters: the shutdown ends the blocked recv, the join waits for the thread, and
    // only then is the descriptor closed, so the reader never uses a closed or reused number.
    if (ours_ >= 0) ::shutdown(ours_, SHUT_RDWR);  // wakes the reader
    if (reader_.joinable()) reader_.join();
    if (ours_ >= 0) ::close(ours_);
    if (childEnd_ >= 0) ::close(childEnd_);
}

void AppEvents::read() {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(ours_, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // shut down
        Json event = Json::parse(buffer.data(), buffer.data() + n, nullptr, false);
        // Text that is not a JSON object is kept as an event, so it still counts and shows up in
        // dump().
        if (event.is_discarded() || !event.is_object()) event = Json{{"event", "unreadable"}, {"text", std::string(buffer.data(), std::size_t(n))}};
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
}

std::size_t AppEvents::count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::optional<AppEvents::Json> AppEvents::waitFor(const std::string& name, std::chrono::milliseconds timeout, std::size_t from,
                                                  const std::function<bool(const Json&)>& match) const {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    changed_.wait_for(lock, timeout, [&] {
        // `from` moves on across wake-ups, so an event is tested once. `match` runs with the mutex
        // held and must not call back into this object.
        for (; from < events_.size(); ++from)
            if (events_[from].value("event", "") == name && (!match || match(events_[from]))) {
                found = events_[from];
                return true;
            }
        return false;
    });
    return found;
}

std::string AppEvents::dump() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& e : events_) out += e.dump() + "\n";
    return out;
}

}  // namespace testsupport
