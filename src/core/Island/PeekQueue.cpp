/*
 * Runs one showing peek and a bounded list of waiting ones against times the caller passes in.
 * Enqueueing and ticking both expire what is due first, so a finished peek gives its place to the
 * best waiting one before a newcomer is judged. Nothing here sets a timer: a peek past its
 * deadline stays current until one of those calls comes. Durations and priorities come from one
 * table of kinds.
 */
#include "core/Island/PeekQueue.h"

#include <algorithm>

namespace tolvin {

namespace {

struct KindRow {
    PeekKind kind;
    std::string_view raw;
    double duration;
    int priority;
    bool system;
};

// The first row also answers for a value that matches no row.
constexpr KindRow rows[] = {
    {PeekKind::track, "track", 2.6, 1, false},     {PeekKind::output, "output", 2.2, 3, false},
    {PeekKind::like, "like", 1.6, 2, false},       {PeekKind::shelf, "shelf", 1.8, 0, false},
    {PeekKind::focus, "focus", 2.0, 4, true},      {PeekKind::charging, "charging", 2.6, 2, true},
    {PeekKind::airpods, "airpods", 3.0, 3, true},
};

const KindRow& rowOf(PeekKind kind) {
    for (const auto& r : rows)
        if (r.kind == kind) return r;
    return rows[0];
}

}  // namespace

std::string_view rawValue(PeekKind kind) { return rowOf(kind).raw; }
double duration(PeekKind kind) { return rowOf(kind).duration; }
int priority(PeekKind kind) { return rowOf(kind).priority; }
bool isSystem(PeekKind kind) { return rowOf(kind).system; }

std::optional<PeekKind> peekKindFromRawValue(std::string_view raw) {
    for (const auto& r : rows)
        if (r.raw == raw) return r.kind;
    return std::nullopt;
}

Peek::Peek(std::int64_t id, PeekKind kind, std::string title, std::string subtitle, std::string symbol,
           std::optional<double> level)
    : id(id), kind(kind), title(std::move(title)), subtitle(std::move(subtitle)), symbol(std::move(symbol)) {
    // The negated test sends NaN to 0, because NaN > 0 is false; std::min alone would hand NaN
    // back.
    if (level) this->level = !(*level > 0) ? 0.0 : std::min(*level, 1.0);
}

PeekQueue::PeekQueue(int capacity) : capacity_(std::max(capacity, 0)) {}

void PeekQueue::expire(double now) {
    // A promoted peek ends later than `now`, so the next pass returns and one call promotes at
    // most one peek.
    while (current_) {
        // A peek is over at its deadline itself, not only after it.
        if (now < currentUntil_) return;
        current_.reset();
        if (pending_.empty()) return;
        // Highest priority first; among equals, the earliest arrival.
        auto best = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (priority(it->kind) > priority(best->kind)) best = it;
        current_ = std::move(*best);
        pending_.erase(best);
        // The promoted peek gets its full time however late the wake-up came.
        currentUntil_ = now + duration(current_->kind);
    }
}

PeekQueue::Decision PeekQueue::enqueue(Peek peek, const PeekContext& context, double now) {
    expire(now);

    std::optional<std::string> reason;
    if (context.islandOpen) reason = "the island is open";
    else if (peek.kind == PeekKind::track && context.sourceAppFrontmost && !context.showWhenSourceFrontmost)
        reason = "the player is open";
    if (reason) {
        // The note stays until the next skip; an accepted peek does not clear it.
        lastSkip_ = "moment skipped: " + *reason;
        return Decision::skipped(*reason);
    }

    // Replaces whatever id the caller set. Skipped peeks return earlier and use up no id.
    peek.id = nextID_++;
    if (!current_) {
        currentUntil_ = now + duration(peek.kind);
        current_ = std::move(peek);
        return Decision::shown();
    }
    // The same kind takes over at once with a fresh full duration, and the waiting list is left
    // alone.
    if (current_->kind == peek.kind) {
        currentUntil_ = now + duration(peek.kind);
        current_ = std::move(peek);
        return Decision::replaced();
    }
    // Strictly greater, so equal priorities do not interrupt: airpods arriving during output, both
    // 3, has to wait, while focus at 4 takes over.
    if (priority(peek.kind) > priority(current_->kind)) {
        // The pre-empted peek is gone for good.
        currentUntil_ = now + duration(peek.kind);
        current_ = std::move(peek);
        return Decision::shown();
    }
    // A newer peek of a waiting kind takes the old one's place in the arrival order, so that kind
    // waits only once.
    for (auto& waiting : pending_) {
        if (waiting.kind == peek.kind) {
            waiting = std::move(peek);
            return Decision::replaced();
        }
    }
    pending_.push_back(std::move(peek));
    // The newcomer is added before trimming so it competes too. With capacity 2 and output and
    // like waiting behind focus, an arriving shelf has the lowest priority, 0, and is the one
    // removed.
    if (static_cast<int>(pending_.size()) > capacity_) {
        // Lowest priority goes; among equals the earliest arrival (maybe the newcomer).
        auto worst = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (priority(it->kind) < priority(worst->kind)) worst = it;
        pending_.erase(worst);
    }
    return Decision::queued();
}

const std::optional<Peek>& PeekQueue::tick(double now) {
    expire(now);
    return current_;
}

std::optional<double> PeekQueue::nextDeadline() const {
    // `currentUntil_` keeps its old value after a peek ends, so it means something only while one
    // shows.
    if (!current_) return std::nullopt;
    return currentUntil_;
}

void PeekQueue::clear() {
    current_.reset();
    pending_.clear();
}

bool PeekQueue::retitle(std::int64_t id, const std::string& title, const std::string& subtitle) {
    auto update = [&](Peek& peek) {
        // Equal texts count as no change, so the caller gets true only when something differs.
        if (peek.title == title && peek.subtitle == subtitle) return false;
        peek.title = title;
        peek.subtitle = subtitle;
        return true;
    };
    if (current_ && current_->id == id) return update(*current_);
    for (auto& waiting : pending_)
        if (waiting.id == id) return update(waiting);
    return false;
}

}  // namespace tolvin
