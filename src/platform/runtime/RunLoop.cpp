/*
 * Runs an epoll-based event loop that drives timers, posted blocks, file-descriptor sources and
 * observers on one thread. The run calls share runInternal, which calls observers, checks its end
 * conditions, works out how long to wait and hands over to handleTurn. A turn waits in epoll_wait,
 * then handles due timers, posted work and ready descriptors, in that order. Other threads reach
 * the loop through the post queue and an eventfd, and a timerfd wakes it for timers. With a
 * virtual clock installed, time moves forward by jumps from runInternal instead of by waiting.
 */
#include "platform/runtime/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/SequenceChecker.h"

namespace platform {

namespace {

// Taken while this file's statics are initialised, so whichever thread does that counts as the
// main thread.
const std::thread::id gMainThread = std::this_thread::get_id();

const Logger& runtimeLog() {
    static const Logger log("runtime");
    return log;
}

// Handlers run through here so that an exception ends only the handler. If it unwound further, the
// rest of the turn would be lost and the action moved out of its timer, observer or source would
// not be put back.
template <class F>
void callout(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        runtimeLog().error(what, " ended by an exception: ", e.what());
    } catch (...) {
        runtimeLog().error(what, " ended by an exception");
    }
}

// Epoll events carry ids, not descriptors. The two internal descriptors have ids below
// kFirstSourceId, so handleTurn can tell them from sources by value alone.
constexpr std::uint64_t kEventFdId = 1;
constexpr std::uint64_t kTimerFdId = 2;
constexpr std::uint64_t kFirstSourceId = 16;
// Floor for repeating intervals. handleTurn divides by the interval when it skips missed dates, so
// a repeating timer must not have an interval of zero.
constexpr std::int64_t kMinRepeatNs = 100'000;  // 0.1 ms

// The indices must agree with the loops over `buckets` further down, which turn 0, 1 and 2 back
// into these modes.
int bucketOf(RunLoopMode mode) {
    switch (mode) {
        case RunLoopMode::defaultMode: return 0;
        case RunLoopMode::eventTracking: return 1;
        case RunLoopMode::common: return 2;
    }
    return 2;
}

// `common` matches from either side: a common item is served in whichever mode runs, and a run in
// common mode serves items of every mode.
bool modeMatches(RunLoopMode item, RunLoopMode running) {
    return item == RunLoopMode::common || running == RunLoopMode::common || item == running;
}

// EPOLLRDHUP has to be asked for, while epoll reports EPOLLERR and EPOLLHUP unasked. A peer's
// half-close is therefore requested only together with `readable`.
std::uint32_t toEpoll(std::uint32_t events) {
    std::uint32_t e = 0;
    if (events & FdEvents::readable) e |= EPOLLIN | EPOLLRDHUP;
    if (events & FdEvents::writable) e |= EPOLLOUT;
    return e;
}

// One event can set several flags: EPOLLIN with EPOLLRDHUP gives readable and hangup together, so
// a handler can still read the last data before it treats the peer as gone.
std::uint32_t fromEpoll(std::uint32_t e) {
    std::uint32_t events = 0;
    if (e & (EPOLLIN | EPOLLPRI)) events |= FdEvents::readable;
    if (e & EPOLLOUT) events |= FdEvents::writable;
    if (e & EPOLLERR) events |= FdEvents::error;
    if (e & (EPOLLHUP | EPOLLRDHUP)) events |= FdEvents::hangup;
    return events;
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThread; }

// State of one active run. It lives on the stack of the run call, and Impl::runs keeps a pointer
// to it only while runInternal is active. `deadlineNs` is compared with the loop's clock, which
// may be virtual, and `realDeadline` with the steady clock.
struct RunLoop::RunControl {
    RunLoopMode mode = RunLoopMode::defaultMode;
    bool stop = false;
    std::optional<std::int64_t> deadlineNs;  // loop time
    std::optional<std::chrono::steady_clock::time_point> realDeadline;
    const std::function<bool()>* predicate = nullptr;
    bool advanceVirtual = false;  // may move a virtual clock forward to the next wake
};

// A loop's timers belong to its thread: the main loop's to the main thread, another loop's to the
// sequence that first used them.
#if VANTOR_SEQUENCE_CHECKS
#define VANTOR_CHECK_LOOP(loop)                                                                        \
    do {                                                                                               \
        if ((loop) == &RunLoop::main() ? !isMainThread() : !(loop)->impl_->sequence.calledOnValidSequence()) \
            detail::wrongSequence(__PRETTY_FUNCTION__, "its run loop's thread");                      \
    } while (false)
#else
#define VANTOR_CHECK_LOOP(loop) ((void)0)
#endif

namespace {
// A snapshot of a due index entry. It keeps the timer alive through the turn, and its `seq` shows
// whether the timer has been scheduled afresh since the snapshot was taken.
struct DueTimer {
    std::int64_t t;
    std::uint64_t seq;
    std::shared_ptr<Timer> timer;
};

// A turn's scratch list, taken from where the loop keeps its room and given back emptied, so a
// steady turn allocates nothing. A nested turn (a callout that runs the loop) finds the room taken
// and makes its own; the larger of the two is kept.
template <class T>
struct KeptList {
    std::vector<T>& home;
    std::vector<T> list;
    explicit KeptList(std::vector<T>& h) : home(h), list(std::move(h)) { list.clear(); }
    ~KeptList() {
        list.clear();
        // The home list gave up its room when this one was built, so its capacity is zero here
        // unless a nested turn has already given its own back.
        if (list.capacity() > home.capacity()) home = std::move(list);
    }
    KeptList(const KeptList&) = delete;
    KeptList& operator=(const KeptList&) = delete;
};
}  // namespace

// `posted` and `wakePending` are guarded by postMutex, and stopPending is atomic. The timer,
// observer and source containers are used without a lock and so belong to the loop's thread.
struct RunLoop::Impl {
    SequenceChecker sequence;
    struct Key {
        std::int64_t t;
        std::uint64_t seq;
        Timer* timer;
        // The pointer takes no part in the order: `t` and `seq` alone identify an entry. A lookup
        // must rebuild exactly the values that were inserted, so a timer's fire date, sequence,
        // tolerance and mode must not change while it is indexed, except through code that moves
        // its entries too.
        bool operator<(const Key& o) const { return t != o.t ? t < o.t : seq < o.seq; }
    };
    // Each scheduled timer has one entry in both sets under the same `seq`: at its fire date in
    // byFire, and at fire date plus tolerance in byDeadline.
    struct Bucket {
        std::set<Key> byFire;
        std::set<Key> byDeadline;
    };

    int epfd = -1;
    int eventFd = -1;
    int timerFd = -1;
    // The absolute time the timerfd is set to, or -1 when it is disarmed or has expired. It saves
    // a system call on turns where the next wake has not changed.
    std::int64_t armedNs = -1;

    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    // Room kept from turn to turn: the drained posts (swapped with `posted`, so the two lists take
    // turns), the due timers, the ready sources, the observers of a pass.
    std::vector<std::function<void()>> drained;
    std::vector<DueTimer> due;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> ready;
    std::vector<std::shared_ptr<RunLoopObserver>> observing;
    // Set once a wake-up has been signalled for the queued posts and cleared when they are
    // drained, so a burst of posts from other threads writes to the eventfd once.
    bool wakePending = false;
    std::atomic<bool> stopPending{false};

    Bucket buckets[3];
    std::unordered_map<Timer*, std::shared_ptr<Timer>> timers;
    std::uint64_t nextSeq = 1;

    std::vector<std::shared_ptr<RunLoopObserver>> observers;
    std::uint64_t nextObserverSeq = 1;

    std::unordered_map<std::uint64_t, std::shared_ptr<RunLoopSource>> sources;
    // Ids count up and are not handed out again, unlike descriptor numbers, which the kernel
    // reuses. An event collected for a source that has since been removed finds nothing instead of
    // reaching a newer source.
    std::uint64_t nextSourceId = kFirstSourceId;
    // The mode that epoll registrations currently reflect; empty until the first turn, and until
    // then sources of every mode are registered.
    std::optional<RunLoopMode> syncedMode;

    std::vector<RunControl*> runs;
    std::shared_ptr<VirtualClock> virtualClock;
};

// MARK: - Timer, observer, source

void Timer::invalidate() {
    if (!valid_) return;
    if (loop_) VANTOR_CHECK_LOOP(loop_);
    valid_ = false;
    // The action is moved to a local so that its captures are destroyed at the end of this call,
    // when the timer is already invalid and out of the index. During the timer's own callout
    // action_ is empty, because handleTurn holds the running closure.
    auto action = std::move(action_);
    action_ = nullptr;
    if (loop_ && indexed_) loop_->unindex(*this);  // may release this timer: touch nothing after
}

void Timer::setTolerance(double seconds) {
    if (loop_) VANTOR_CHECK_LOOP(loop_);
    std::int64_t ns = detail::secondsToNanoseconds(seconds);
    if (ns == toleranceNs_) return;
    if (loop_ && indexed_ && valid_) {
        // The tolerance is part of the byDeadline key, so the entry has to leave under the old
        // value and return under the new one. `keep` holds the timer meanwhile, as unindex drops
        // the loop's reference. Scheduling gives a new sequence number, so a turn that had already
        // collected this timer passes over it and a later turn fires it.
        auto keep = loop_->impl_->timers[this];
        loop_->unindex(*this);
        toleranceNs_ = ns;
        loop_->schedule(keep);
    } else {
        toleranceNs_ = ns;
    }
}

void RunLoopObserver::invalidate() {
    if (!valid_) return;
    valid_ = false;
    auto action = std::move(action_);
    action_ = nullptr;
    if (loop_) loop_->removeObserver(*this);
}

void RunLoopSource::invalidate() {
    if (!valid_) return;
    valid_ = false;
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (loop_) loop_->removeSource(*this);
}

void RunLoopSource::setEvents(std::uint32_t events) {
    // Remembered even while the source is out of epoll for its mode; syncSource uses the stored
    // value when it registers the source again.
    events_ = events;
    if (valid_ && loop_) loop_->updateSource(*this);
}

// MARK: - RunLoop

RunLoop& RunLoop::main() {
    // Allocated and not deleted, so the loop still exists while other static objects are being
    // destroyed at exit.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() : clock_(systemClock()), impl_(std::make_unique<Impl>()) {
    impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
    impl_->eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // CLOCK_BOOTTIME also counts time spent suspended. Non-blocking reads keep a spurious wake
    // from hanging the turn.
    impl_->timerFd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (impl_->epfd < 0 || impl_->eventFd < 0 || impl_->timerFd < 0)
        throw std::system_error(errno, std::generic_category(), "run loop set-up");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kEventFdId;
    epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->eventFd, &ev);
    ev.data.u64 = kTimerFdId;
    epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->timerFd, &ev);
}

RunLoop::~RunLoop() {
    // Must come before the closes: resetAll still uses the epoll and timer descriptors.
    resetAll();
    close(impl_->epfd);
    close(impl_->eventFd);
    close(impl_->timerFd);
}

namespace {
// The loop whose turn this thread is in: it looks for posted work before it next waits, so a
// post from inside it needs no wake-up.
thread_local const RunLoop* tTurning = nullptr;
}  // namespace

void RunLoop::post(std::function<void()> work) {
    if (!work) return;
    bool signal = false;
    {
        std::lock_guard lock(impl_->postMutex);
        impl_->posted.push_back(std::move(work));
        // No signal is needed inside this loop's own turn, because handleTurn checks the queue
        // before it waits again. The write happens after the lock is released, so the woken thread
        // does not run straight into a held mutex.
        if (tTurning != this && !impl_->wakePending) {
            impl_->wakePending = true;
            signal = true;
        }
    }
    if (signal) wakeUp();
}

void RunLoop::wakeUp() {
    std::uint64_t one = 1;
    ssize_t r = ::write(impl_->eventFd, &one, sizeof one);
    (void)r;  // EAGAIN: the counter is already non-zero, the loop wakes anyway
}

bool RunLoop::hasPostedWork() const {
    std::lock_guard lock(impl_->postMutex);
    return !impl_->posted.empty();
}

std::int64_t RunLoop::nowNanoseconds() const { return clock_->continuousNanoseconds(); }
double RunLoop::now() const { return clock_->continuous(); }
bool RunLoop::isVirtual() const { return static_cast<bool>(impl_->virtualClock); }

RunLoopMode RunLoop::currentMode() const {
    return impl_->runs.empty() ? RunLoopMode::defaultMode : impl_->runs.back()->mode;
}

std::size_t RunLoop::timerCount() const { return impl_->timers.size(); }
std::size_t RunLoop::observerCount() const { return impl_->observers.size(); }
std::size_t RunLoop::sourceCount() const { return impl_->sources.size(); }

// MARK: Timers

std::shared_ptr<Timer> RunLoop::addTimer(double interval, bool repeats, std::function<void(Timer&)> action,
                                         TimerOptions options) {
    VANTOR_CHECK_LOOP(this);
    auto timer = std::shared_ptr<Timer>(new Timer());
    timer->loop_ = this;
    timer->action_ = std::move(action);
    timer->repeats_ = repeats;
    timer->intervalNs_ = detail::secondsToNanoseconds(interval);
    // Only repeating timers get the floor. A one-shot with interval 0 is due at once and fires in
    // the next turn that matches its mode.
    if (repeats && timer->intervalNs_ < kMinRepeatNs) timer->intervalNs_ = kMinRepeatNs;
    timer->toleranceNs_ = detail::secondsToNanoseconds(options.tolerance);
    timer->mode_ = options.mode;
    std::int64_t delay = repeats ? timer->intervalNs_ : detail::secondsToNanoseconds(interval);
    // A delay at or beyond neverNanoseconds is cut to that value before the current time is added,
    // which keeps the sum bounded. handleTurn does not arm the timerfd for dates that far out.
    timer->fireNs_ = delay >= detail::neverNanoseconds ? detail::neverNanoseconds + nowNanoseconds()
                                                      : nowNanoseconds() + delay;
    schedule(timer);
    return timer;
}

std::shared_ptr<Timer> RunLoop::addTimer(double interval, bool repeats, std::function<void()> action,
                                         TimerOptions options) {
    return addTimer(
        interval, repeats, [action = std::move(action)](Timer&) { if (action) action(); }, options);
}

// Enters the timer under a fresh sequence number, which also breaks ties between equal fire dates.
// Nothing is woken here: timers are added on the loop's own thread, and the next blocking turn
// arms the timerfd from the index.
void RunLoop::schedule(const std::shared_ptr<Timer>& timer) {
    Timer* t = timer.get();
    t->seq_ = impl_->nextSeq++;
    t->indexed_ = true;
    impl_->timers[t] = timer;
    auto& b = impl_->buckets[bucketOf(t->mode_)];
    b.byFire.insert({t->fireNs_, t->seq_, t});
    std::int64_t deadline = t->fireNs_ + std::min(t->toleranceNs_, detail::neverNanoseconds);
    b.byDeadline.insert({deadline, t->seq_, t});
}

// A repeating timer's next date: its index entries are moved, not made anew.
void RunLoop::reschedule(Timer& t, std::int64_t fireNs) {
    auto& b = impl_->buckets[bucketOf(t.mode_)];
    const std::int64_t slack = std::min(t.toleranceNs_, detail::neverNanoseconds);
    // The old entries must be taken out before fireNs_ and seq_ change, since the keys are built
    // from them. Reusing the extracted nodes saves an allocation at each repeat.
    auto byFire = b.byFire.extract({t.fireNs_, t.seq_, &t});
    auto byDeadline = b.byDeadline.extract({t.fireNs_ + slack, t.seq_, &t});
    t.fireNs_ = fireNs;
    t.seq_ = impl_->nextSeq++;
    t.indexed_ = true;
    const Impl::Key fire{t.fireNs_, t.seq_, &t}, deadline{t.fireNs_ + slack, t.seq_, &t};
    if (byFire) {
        byFire.value() = fire;
        b.byFire.insert(std::move(byFire));
    } else {
        b.byFire.insert(fire);
    }
    if (byDeadline) {
        byDeadline.value() = deadline;
        b.byDeadline.insert(std::move(byDeadline));
    } else {
        b.byDeadline.insert(deadline);
    }
}

// Drops the loop's own reference, which may destroy the timer on return. A caller that goes on
// using it needs a reference of its own, as handleTurn has through its due list.
void RunLoop::unindex(Timer& t) {
    auto& b = impl_->buckets[bucketOf(t.mode_)];
    b.byFire.erase({t.fireNs_, t.seq_, &t});
    b.byDeadline.erase({t.fireNs_ + std::min(t.toleranceNs_, detail::neverNanoseconds), t.seq_, &t});
    t.indexed_ = false;
    auto it = impl_->timers.find(&t);
    if (it != impl_->timers.end()) {
        auto keep = std::move(it->second);
        impl_->timers.erase(it);
        // `keep` may be the last reference; it goes when this returns.
    }
}

// Picks the latest fire date that still meets the earliest deadline, so that one wake serves
// several timers. With A at 100 (tolerance 50), B at 120 (tolerance 10) and C at 140, the earliest
// deadline is B's 130 and the latest fire date up to it is 120: the loop wakes at 120 and fires A
// and B, and C waits. Returns nothing when no timer matches the mode.
std::optional<std::int64_t> RunLoop::nextTimerWakeNanoseconds(RunLoopMode mode) const {
    std::optional<std::int64_t> earliestDeadline;
    for (int i = 0; i < 3; ++i) {
        RunLoopMode m = i == 0 ? RunLoopMode::defaultMode : i == 1 ? RunLoopMode::eventTracking : RunLoopMode::common;
        if (!modeMatches(m, mode)) continue;
        const auto& b = impl_->buckets[i];
        if (b.byDeadline.empty()) continue;
        std::int64_t d = b.byDeadline.begin()->t;
        if (!earliestDeadline || d < *earliestDeadline) earliestDeadline = d;
    }
    if (!earliestDeadline) return std::nullopt;
    std::optional<std::int64_t> wake;
    for (int i = 0; i < 3; ++i) {
        RunLoopMode m = i == 0 ? RunLoopMode::defaultMode : i == 1 ? RunLoopMode::eventTracking : RunLoopMode::common;
        if (!modeMatches(m, mode)) continue;
        const auto& b = impl_->buckets[i];
        // The largest sequence number puts the search key after every entry dated exactly at the
        // deadline, so the step back lands on the last one at or before it.
        auto it = b.byFire.upper_bound({*earliestDeadline, UINT64_MAX, nullptr});
        if (it == b.byFire.begin()) continue;
        --it;
        if (!wake || it->t > *wake) wake = it->t;
    }
    return wake;
}

// Looks only at posted work and at timers past their fire date, tolerance ignored. Ready
// descriptors do not count; only a turn finds those.
bool RunLoop::dueWorkPending(RunLoopMode mode) const {
    if (hasPostedWork()) return true;
    std::int64_t now = nowNanoseconds();
    for (int i = 0; i < 3; ++i) {
        RunLoopMode m = i == 0 ? RunLoopMode::defaultMode : i == 1 ? RunLoopMode::eventTracking : RunLoopMode::common;
        if (!modeMatches(m, mode)) continue;
        const auto& b = impl_->buckets[i];
        if (!b.byFire.empty() && b.byFire.begin()->t <= now) return true;
    }
    return false;
}

// MARK: Observers

std::shared_ptr<RunLoopObserver> RunLoop::addObserver(std::int64_t order, std::function<void(RunLoopObserver&)> action,
                                                      ObserverOptions options) {
    auto o = std::shared_ptr<RunLoopObserver>(new RunLoopObserver());
    o->loop_ = this;
    o->action_ = std::move(action);
    o->order_ = order;
    o->seq_ = impl_->nextObserverSeq++;
    o->mode_ = options.mode;
    o->repeats_ = options.repeats;
    // Kept by order, oldest first on ties, so a pass needs no sorting.
    auto& v = impl_->observers;
    // upper_bound places a newcomer after its equals: adding order 10 to 0, 10, 20 gives 0, 10, 10
    // (new), 20.
    v.insert(std::upper_bound(v.begin(), v.end(), order, [](std::int64_t k, const auto& p) { return k < p->order_; }),
             o);
    return o;
}

std::shared_ptr<RunLoopObserver> RunLoop::addObserver(std::int64_t order, std::function<void()> action,
                                                      ObserverOptions options) {
    return addObserver(
        order, [action = std::move(action)](RunLoopObserver&) { if (action) action(); }, options);
}

void RunLoop::removeObserver(RunLoopObserver& observer) {
    auto& v = impl_->observers;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == &observer; });
    if (it != v.end()) {
        // Holds the reference until the vector is whole again, since destroying the observer may
        // run code that comes back to this list.
        auto keep = std::move(*it);
        v.erase(it);
    }
}

// MARK: Sources

std::shared_ptr<RunLoopSource> RunLoop::addSource(int fd, std::uint32_t events, std::function<void(std::uint32_t)> handler,
                                                  RunLoopMode mode) {
    auto s = std::shared_ptr<RunLoopSource>(new RunLoopSource());
    s->loop_ = this;
    s->fd_ = fd;
    s->events_ = events;
    s->handler_ = std::move(handler);
    s->mode_ = mode;
    s->id_ = impl_->nextSourceId++;
    // Before the first turn there is no synced mode, so the source is registered whatever its
    // mode; the first turn then takes out those that do not match.
    bool active = !impl_->syncedMode || modeMatches(mode, *impl_->syncedMode);
    if (active) {
        epoll_event ev{};
        ev.events = toEpoll(events);
        ev.data.u64 = s->id_;
        if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0)
            throw std::system_error(errno, std::generic_category(), "run loop source");
        s->registered_ = true;
    } else {
        // Checked now so a bad fd is refused at once, not when its mode comes round.
        epoll_event ev{};
        ev.data.u64 = s->id_;
        // Adding fails for a closed descriptor and for kinds epoll cannot watch, such as regular
        // files. A source that fails either check is not stored in `sources`.
        if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0)
            throw std::system_error(errno, std::generic_category(), "run loop source");
        epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
    }
    impl_->sources[s->id_] = s;
    return s;
}

void RunLoop::removeSource(RunLoopSource& source) {
    if (source.registered_) epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, source.fd_, nullptr);  // EBADF when closed: fine
    source.registered_ = false;
    auto it = impl_->sources.find(source.id_);
    if (it != impl_->sources.end()) {
        auto keep = std::move(it->second);
        impl_->sources.erase(it);
    }
}

void RunLoop::updateSource(RunLoopSource& source) {
    if (!source.registered_) return;
    epoll_event ev{};
    ev.events = toEpoll(source.events_);
    ev.data.u64 = source.id_;
    epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, source.fd_, &ev);
}

// A source outside the running mode leaves epoll altogether: with events masked to nothing, epoll
// would still report a hang-up and the loop would spin.
void RunLoop::syncSource(RunLoopSource& source, std::optional<RunLoopMode> mode) {
    bool active = source.valid_ && (!mode || modeMatches(source.mode_, *mode));
    if (active && !source.registered_) {
        epoll_event ev{};
        ev.events = toEpoll(source.events_);
        ev.data.u64 = source.id_;
        // If the add fails, registered_ stays false, and the next change of mode tries again.
        source.registered_ = epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, source.fd_, &ev) == 0;
    } else if (!active && source.registered_) {
        epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, source.fd_, nullptr);
        source.registered_ = false;
    }
}

// MARK: Turns

bool RunLoop::handleTurn(RunLoopMode mode, int waitMs, bool blockOnTimers) {
    Impl& d = *impl_;
    // Registrations are redone only when the mode changes. After a nested run in another mode, the
    // outer run's next turn notices the difference here and switches them back.
    if (!d.syncedMode || *d.syncedMode != mode) {
        d.syncedMode = mode;
        for (auto& [id, s] : d.sources) syncSource(*s, mode);
    }
    // Arm the timer fd for the next wake (real clock only).
    if (blockOnTimers && !d.virtualClock) {
        auto wake = nextTimerWakeNanoseconds(mode);
        // A zero it_value would disarm the timerfd, so a wake at or before zero is raised to 1,
        // which is in the past and expires at once. With no wake, or one that is never due, -1
        // leaves the spec zeroed and disarms it.
        std::int64_t target = wake && *wake < detail::neverNanoseconds ? std::max<std::int64_t>(*wake, 1) : -1;
        if (target != d.armedNs) {
            itimerspec spec{};
            if (target > 0) {
                spec.it_value.tv_sec = target / 1'000'000'000;
                spec.it_value.tv_nsec = target % 1'000'000'000;
            }
            timerfd_settime(d.timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
            d.armedNs = target;
        }
    }
    if (hasPostedWork()) waitMs = 0;

    // At most 64 events are taken per turn. Registration is level-triggered, so the rest are
    // reported again by the next wait.
    std::array<epoll_event, 64> events{};
    int n = epoll_wait(d.epfd, events.data(), static_cast<int>(events.size()), waitMs);
    if (n < 0) n = 0;  // EINTR: treat as a spurious wake
    struct Turning {
        const RunLoop* outer = tTurning;
        explicit Turning(const RunLoop* loop) { tTurning = loop; }
        ~Turning() { tTurning = outer; }
    } turning(this);
    KeptList readyRoom(d.ready);
    auto& ready = readyRoom.list;
    for (int i = 0; i < n; ++i) {
        std::uint64_t id = events[static_cast<std::size_t>(i)].data.u64;
        if (id == kTimerFdId) {
            std::uint64_t expirations = 0;
            // The descriptor must be read, or it stays readable and the next waits return at once.
            // An expired one-shot setting is no longer armed, hence the -1.
            ssize_t r = ::read(d.timerFd, &expirations, sizeof expirations);
            (void)r;
            d.armedNs = -1;
        } else if (id == kEventFdId) {
            // Read only when signalled: a post from inside a turn writes nothing.
            std::uint64_t counter = 0;
            ssize_t r = ::read(d.eventFd, &counter, sizeof counter);
            (void)r;
        } else {
            ready.emplace_back(id, fromEpoll(events[static_cast<std::size_t>(i)].events));
        }
    }

    bool worked = false;

    // Due timers, in fire-date order, ties by scheduling order.
    std::int64_t now = nowNanoseconds();
    KeptList dueRoom(d.due);
    auto& due = dueRoom.list;
    for (int i = 0; i < 3; ++i) {
        RunLoopMode m = i == 0 ? RunLoopMode::defaultMode : i == 1 ? RunLoopMode::eventTracking : RunLoopMode::common;
        if (!modeMatches(m, mode)) continue;
        // Collected before any handler runs: handlers may change the index, which would upset this
        // iteration.
        for (const auto& k : d.buckets[i].byFire) {
            if (k.t > now) break;
            due.push_back({k.t, k.seq, d.timers[k.timer]});
        }
    }
    std::sort(due.begin(), due.end(), [](const DueTimer& a, const DueTimer& b) {
        return a.t != b.t ? a.t < b.t : a.seq < b.seq;
    });
    for (auto& item : due) {
        Timer& t = *item.timer;
        // An earlier handler in this turn may have invalidated the timer, or a nested turn may
        // have fired or moved it. A changed sequence number means this snapshot is stale.
        if (!t.valid_ || !t.indexed_ || t.seq_ != item.seq) continue;
        worked = true;
        // The closure is held outside the timer while it runs, so a handler that invalidates its
        // own timer does not destroy itself midway. It also means a nested turn finds no action
        // and cannot re-enter the handler.
        auto action = std::move(t.action_);
        t.action_ = nullptr;
        if (t.repeats_) {
            // Next date on the original schedule; fire dates missed while late are skipped.
            std::int64_t next = t.fireNs_ + t.intervalNs_;
            std::int64_t current = nowNanoseconds();
            // For a date of 100, an interval of 10 and a current time of 135, `next` starts at 110
            // and gains (25 / 10 + 1) * 10 = 30, giving 140. At exactly 130 the result is 140 as
            // well, so the new date is always later than now.
            if (next <= current) next += ((current - next) / t.intervalNs_ + 1) * t.intervalNs_;
            // Moved before the handler runs, so a nested loop sees the next date and not the one
            // being served.
            reschedule(t, next);
        } else {
            unindex(t);
            t.valid_ = false;
        }
        callout("a timer", [&] { if (action) action(t); });
        if (t.valid_ && t.repeats_ && !t.action_) t.action_ = std::move(action);
    }

    // Posted work queued before this drain.
    KeptList workRoom(d.drained);
    auto& work = workRoom.list;
    {
        std::lock_guard lock(d.postMutex);
        // The swap leaves an empty list for new posts, so work posted by these blocks waits for
        // the next turn and cannot starve the sources. It also keeps the lock off while blocks
        // run, so they can post freely.
        work.swap(d.posted);
        d.wakePending = false;
    }
    for (auto& item : work) {
        worked = true;
        // Moved to a local so that each block's captures are released before the next block
        // starts.
        auto fn = std::move(item);
        item = nullptr;
        callout("posted work", fn);
    }

    // Ready sources.
    for (auto& [id, revents] : ready) {
        // Looked up by id because a timer, a posted block or an earlier source handler in this
        // turn may have removed the source.
        auto it = d.sources.find(id);
        if (it == d.sources.end()) continue;
        auto source = it->second;
        if (!source->valid_ || !modeMatches(source->mode_, mode)) continue;
        worked = true;
        auto handler = std::move(source->handler_);
        source->handler_ = nullptr;
        std::uint32_t ev = revents;
        callout("a run-loop source", [&] { if (handler) handler(ev); });
        // Put back only if the source is still valid; otherwise the closure is destroyed here,
        // after it has returned.
        if (source->valid_ && !source->handler_) source->handler_ = std::move(handler);
    }
    return worked;
}

namespace {
constexpr int predicateRecheckMs = 5;
}  // namespace

void RunLoop::runInternal(RunLoopMode mode, RunControl& control) {
    Impl& d = *impl_;
    control.mode = mode;
    d.runs.push_back(&control);
    // Removes the control on every way out, including exceptions from a predicate or the
    // virtual-time check below, so `runs` keeps no pointer to a dead stack frame.
    struct Pop {
        Impl& d;
        ~Pop() { d.runs.pop_back(); }
    } pop{d};

    std::int64_t lastTime = nowNanoseconds();
    std::uint64_t idleTurnsAtSameTime = 0;
    bool turned = false;
    for (;;) {
        // exchange consumes the request, so a stop from another thread ends one run, the
        // innermost. One that arrives while nothing runs ends the next run before its first turn.
        if (d.stopPending.exchange(false)) control.stop = true;
        if (control.stop) break;

        // Before waiting: observers, ascending by order, oldest first on ties (the order they are
        // kept in).
        {
            // Observers may add or remove others while they run, so the pass works on a copy that
            // also keeps them alive. Those added during the pass wait for the next one.
            KeptList snapshotRoom(d.observing);
            auto& snapshot = snapshotRoom.list;
            for (auto& o : d.observers)
                if (o->valid_ && !o->firing_ && modeMatches(o->mode_, mode)) snapshot.push_back(o);
            for (auto& o : snapshot) {
                // Checked again because an earlier observer may have invalidated this one.
                // `firing_` keeps an observer that runs the loop from being called inside itself.
                if (!o->valid_ || o->firing_) continue;
                auto action = std::move(o->action_);
                o->action_ = nullptr;
                // A one-shot is taken off before its action runs, so a nested run cannot find it.
                // The action was moved out just above and survives this.
                if (!o->repeats_) o->invalidate();
                o->firing_ = true;
                callout("a run-loop observer", [&] { if (action) action(*o); });
                o->firing_ = false;
                if (o->valid_ && !o->action_) o->action_ = std::move(action);
            }
        }

        if (d.stopPending.exchange(false)) control.stop = true;
        if (control.stop) break;
        if (control.predicate && (*control.predicate)()) break;

        std::int64_t now = nowNanoseconds();
        // At least one turn, so even runFor(0) polls the sources once.
        if (turned && control.deadlineNs && now >= *control.deadlineNs && !dueWorkPending(mode)) break;
        if (control.realDeadline && std::chrono::steady_clock::now() >= *control.realDeadline) break;

        int waitMs = -1;
        bool blockOnTimers = true;
        if (d.virtualClock) {
            // The timerfd follows real time, which says nothing about virtual dates.
            blockOnTimers = false;
            if (dueWorkPending(mode)) {
                waitMs = 0;
            } else if (control.advanceVirtual) {
                auto wake = nextTimerWakeNanoseconds(mode);
                if (wake && *wake - now >= detail::neverNanoseconds / 2) wake.reset();  // "never" is not a wake-up
                std::optional<std::int64_t> target;
                // Jumps to the next wake or the deadline, whichever is earlier. With timers at 30
                // and 60 and a deadline of 100, time goes to 30, 60 and 100, with a turn at each.
                // With neither, the wait has no limit and something from outside must wake the
                // loop.
                if (wake && (!control.deadlineNs || *wake <= *control.deadlineNs)) target = wake;
                else if (control.deadlineNs) target = control.deadlineNs;
                if (target) {
                    if (*target > now) d.virtualClock->advanceNanoseconds(*target - now);
                    waitMs = 0;
                }
            }
        } else if (control.deadlineNs) {
            std::int64_t left = *control.deadlineNs - now;
            // Rounded up, as rounding down would spin through zero-length waits just before the
            // deadline: 1.5 ms left gives 2 ms. The cap keeps the value within an int.
            waitMs = left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 1 << 30));
        }
        if (control.realDeadline && waitMs != 0) {
            // duration_cast cuts towards zero, so one more millisecond keeps the wait from ending
            // short of the deadline: 2.4 ms left becomes 3.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*control.realDeadline -
                                                                              std::chrono::steady_clock::now())
                            .count() + 1;
            int ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
            waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
        }
        // A predicate may read what another thread changes without waking this loop (a count, a
        // flag): looked at again every few milliseconds rather than only at the deadline.
        if (control.predicate && waitMs != 0) waitMs = waitMs < 0 ? predicateRecheckMs : std::min(waitMs, predicateRecheckMs);

        bool worked = handleTurn(mode, waitMs, blockOnTimers);
        turned = true;

        if (d.virtualClock) {
            // Work that keeps re-posting itself would never let virtual time go idle.
            std::int64_t t = nowNanoseconds();
            if (t != lastTime) {
                lastTime = t;
                // The count restarts whenever virtual time moves. Turns without work neither add
                // to it nor reset it.
                idleTurnsAtSameTime = 0;
            } else if (worked && ++idleTurnsAtSameTime > 100'000) {
                throw std::runtime_error("run loop never went idle at one virtual time (work keeps re-posting itself)");
            }
        }
        if (control.predicate && (*control.predicate)()) break;
    }
}

void RunLoop::run(RunLoopMode mode) {
    RunControl control;
    control.advanceVirtual = true;
    runInternal(mode, control);
}

// Ends the innermost run only, and only at its next check, so the rest of the current turn still
// happens. On the main thread with no run active it does nothing; from elsewhere the request stays
// pending and the loop is woken to see it.
void RunLoop::stop() {
    if (isMainThread()) {
        if (!impl_->runs.empty()) impl_->runs.back()->stop = true;
        return;
    }
    impl_->stopPending = true;
    wakeUp();
}

void RunLoop::runFor(double seconds, RunLoopMode mode) {
    RunControl control;
    control.deadlineNs = nowNanoseconds() + detail::secondsToNanoseconds(seconds);
    control.advanceVirtual = true;
    runInternal(mode, control);
}

// Waits in real time even under a virtual clock, which it does not advance, so virtual timers fire
// here only if something else moves that clock. The predicate is called several times per pass and
// again for the result, so it must bear repeated calls.
bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeout, RunLoopMode mode) {
    if (predicate && predicate()) return true;
    RunControl control;
    control.predicate = &predicate;
    // An infinite or NaN timeout becomes one day, and a negative one 0. With 0 the observers and
    // the predicate get one look, but no turn is made.
    double timeout = std::isfinite(realTimeout) ? std::max(0.0, realTimeout) : 3600.0 * 24;
    control.realDeadline = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(timeout));
    runInternal(mode, control);
    return predicate && predicate();
}

// A single poll outside the run machinery: due timers, posts and ready sources are served, but
// observers are not called and a pending stop is left alone.
bool RunLoop::turnNoWait(RunLoopMode mode) { return handleTurn(mode, 0, false); }

// MARK: Virtual time support

void RunLoop::installClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = systemClock();
    std::int64_t oldNow = nowNanoseconds();
    std::int64_t newNow = clock->continuousNanoseconds();
    // Re-base scheduled timers so each keeps its remaining delay.
    std::vector<std::shared_ptr<Timer>> all;
    for (auto& [p, t] : impl_->timers) all.push_back(t);
    // Scheduling hands out new sequence numbers, so going in the old order keeps ties as they
    // were. `all` also holds the timers while they are out of the index.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->seq_ < b->seq_; });
    for (auto& t : all) unindex(*t);
    clock_ = std::move(clock);
    impl_->virtualClock = clock_->isVirtual() ? std::dynamic_pointer_cast<VirtualClock>(clock_) : nullptr;
    for (auto& t : all) {
        t->fireNs_ = newNow + (t->fireNs_ - oldNow);
        schedule(t);
    }
    // Differs from every target handleTurn can compute (-1 or at least 1), so the next blocking
    // turn on a real clock sets the timerfd afresh.
    impl_->armedNs = -2;  // force re-arming
}

// Drops every timer, observer, source and queued post without running them. The containers are
// moved to locals first, so a destructor that calls back into the loop cannot disturb the
// iterations here.
void RunLoop::resetAll() {
    Impl& d = *impl_;
    ++generation_;
    auto timers = std::move(d.timers);
    d.timers.clear();
    for (auto& b : d.buckets) {
        b.byFire.clear();
        b.byDeadline.clear();
    }
    auto observers = std::move(d.observers);
    d.observers.clear();
    auto sources = std::move(d.sources);
    d.sources.clear();
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(d.postMutex);
        // Taken under the lock but destroyed further down without it: a captured object whose
        // destructor posts would otherwise lock the same mutex twice.
        posted.swap(d.posted);
        d.wakePending = false;
    }
    for (auto& [id, s] : sources) {
        if (s->registered_) epoll_ctl(d.epfd, EPOLL_CTL_DEL, s->fd_, nullptr);
        s->registered_ = false;
    }
    // Mark everything dead before any captured object is destroyed, so destructors that call
    // back into the loop find nothing to undo.
    std::vector<std::function<void()>> releases;
    for (auto& [p, t] : timers) {
        t->valid_ = false;
        t->indexed_ = false;
    }
    for (auto& o : observers) o->valid_ = false;
    for (auto& [id, s] : sources) s->valid_ = false;
    // Actions are released only now, with everything marked invalid, so an invalidate() made from
    // a captured object's destructor returns at its first check.
    for (auto& [p, t] : timers) {
        auto a = std::move(t->action_);
        t->action_ = nullptr;
    }
    for (auto& o : observers) {
        auto a = std::move(o->action_);
        o->action_ = nullptr;
    }
    for (auto& [id, s] : sources) {
        auto h = std::move(s->handler_);
        s->handler_ = nullptr;
    }
    posted.clear();
    itimerspec off{};
    timerfd_settime(d.timerFd, 0, &off, nullptr);
    d.armedNs = -1;
    // A stop requested before the reset does not carry over into the next run.
    d.stopPending = false;
}

}  // namespace platform
