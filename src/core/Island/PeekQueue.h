#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/App/InitialValues.h"

namespace tolvin {

// What a peek tells about; each kind has a fixed duration and priority.
enum class PeekKind { track, output, like, shelf, focus, charging, airpods };

inline constexpr std::array<PeekKind, 7> allPeekKinds = {PeekKind::track, PeekKind::output,   PeekKind::like,
                                                         PeekKind::shelf, PeekKind::focus,    PeekKind::charging,
                                                         PeekKind::airpods};

std::string_view rawValue(PeekKind kind);
std::optional<PeekKind> peekKindFromRawValue(std::string_view raw);
// Seconds the peek stays.
double duration(PeekKind kind);
// Higher wins.
int priority(PeekKind kind);
// Raised by the system peeks, whose views draw their own icon and accessory.
bool isSystem(PeekKind kind);

// A short notice of the closed island.
struct Peek {
    std::int64_t id = 0;  // the queue assigns it on enqueue; never reused
    PeekKind kind = PeekKind::track;
    std::string title;
    std::string subtitle;
    std::string symbol;
    std::optional<double> level;  // 0 … 1 for a bar or battery ring

    Peek() = default;
    // A present level is held within 0 … 1; a level that is not a number counts as 0.
    Peek(std::int64_t id, PeekKind kind, std::string title, std::string subtitle, std::string symbol,
         std::optional<double> level = std::nullopt);

    friend bool operator==(const Peek&, const Peek&) = default;
};

struct PeekContext {
    bool islandOpen = false;
    bool sourceAppFrontmost = false;
    bool showWhenSourceFrontmost = false;
    friend bool operator==(const PeekContext&, const PeekContext&) = default;
};

// Decides for each new peek whether it shows now, replaces what shows, waits or
// is dropped, and which waiting peek comes next. Times are seconds of one
// monotonic clock supplied by the caller.
class PeekQueue {
public:
    struct Decision {
        enum class Kind { skipped, shown, replaced, queued };
        Kind kind = Kind::shown;
        std::string reason;  // for `skipped` only

        static Decision skipped(std::string reason) { return {Kind::skipped, std::move(reason)}; }
        static Decision shown() { return {Kind::shown, {}}; }
        static Decision replaced() { return {Kind::replaced, {}}; }
        static Decision queued() { return {Kind::queued, {}}; }
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    explicit PeekQueue(int capacity);

    Decision enqueue(Peek peek, const PeekContext& context, double now);
    // Expires what is due and returns the peek that shows now.
    const std::optional<Peek>& tick(double now);
    // When the current peek ends; none while nothing shows.
    std::optional<double> nextDeadline() const;
    // Drops the current and the waiting peeks; the skip note and identities stay.
    void clear();
    // Gives the peek `id`, showing or waiting, a newer title and subtitle (a song's tags arriving
    // after its file name); its time and place stay. Whether a peek changed.
    bool retitle(std::int64_t id, const std::string& title, const std::string& subtitle);

    int capacity() const { return capacity_; }
    const std::optional<Peek>& current() const { return current_; }
    double currentUntil() const { return currentUntil_; }
    const std::vector<Peek>& pending() const { return pending_; }
    const std::optional<std::string>& lastSkip() const { return lastSkip_; }
    std::int64_t nextID() const { return nextID_; }

private:
    void expire(double now);

    int capacity_;
    std::optional<Peek> current_;
    double currentUntil_ = InitialValues::PeekQueue::currentUntil;
    std::vector<Peek> pending_;  // in arrival order
    std::optional<std::string> lastSkip_;
    std::int64_t nextID_ = InitialValues::PeekQueue::nextID;
};

}  // namespace tolvin
