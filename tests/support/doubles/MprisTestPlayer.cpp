/*
 * Serves a scripted media player over D-Bus from one dedicated thread. start() registers the
 * handlers and takes the bus name, then serve() alternates between queued jobs, bus messages and
 * sleeping in poll. Tests change the player by handing jobs to that thread, while bus callbacks
 * run on it directly, so the connection is used by one thread at a time. The playback state and
 * the call log are shared with test threads under mutex_, which has to be released before anything
 * is announced, since announcing reads the properties back through getProperty.
 */
#include "support/doubles/MprisTestPlayer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "platform/mpris/Players.h"

namespace platform {

namespace {

// Uses CLOCK_MONOTONIC because sd-bus gives its deadlines on that clock, so the two can be
// subtracted. For example, 2 s and 500,000 ns give 2,000,500.
std::uint64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Writes one key and variant pair of an a{sv} map. The callback must append exactly one value
// matching the signature. The first negative result skips the remaining steps and is returned, so
// the caller can drop the whole reply.
int appendEntry(sd_bus_message* m, const char* key, const char* signature, const std::function<int()>& value) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, signature);
    if (r >= 0) r = value();
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

// The table is static because sd-bus keeps using it for as long as the slot is registered. The
// zero offsets make the handlers receive the registered userdata, the player itself, unchanged.
const sd_bus_vtable* MprisTestPlayer::rootTable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Raise", "", "", onMethod, 0),
        SD_BUS_METHOD("Quit", "", "", onMethod, 0),
        SD_BUS_PROPERTY("CanQuit", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanRaise", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("HasTrackList", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Identity", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SupportedUriSchemes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SupportedMimeTypes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Position carries no change flag, so jumps are told through the Seeked signal, while properties
// flagged as emitting changes can be named in PropertiesChanged.
const sd_bus_vtable* MprisTestPlayer::playerTable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Next", "", "", onMethod, 0),
        SD_BUS_METHOD("Previous", "", "", onMethod, 0),
        SD_BUS_METHOD("Pause", "", "", onMethod, 0),
        SD_BUS_METHOD("PlayPause", "", "", onMethod, 0),
        SD_BUS_METHOD("Stop", "", "", onMethod, 0),
        SD_BUS_METHOD("Play", "", "", onMethod, 0),
        SD_BUS_METHOD("Seek", "x", "", onMethod, 0),
        SD_BUS_METHOD("SetPosition", "ox", "", onMethod, 0),
        SD_BUS_SIGNAL("Seeked", "x", 0),
        SD_BUS_PROPERTY("PlaybackStatus", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", getProperty, setProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Rate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", getProperty, setProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Metadata", "a{sv}", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("Volume", "d", getProperty, setProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Position", "x", getProperty, 0, 0),
        SD_BUS_PROPERTY("MinimumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("MaximumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanGoNext", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanGoPrevious", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanPlay", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanPause", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanSeek", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanControl", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Any failing step returns null, and the destructor then cleans up a half-built player: it copes
// with a missing descriptor, an unstarted thread and empty slots.
std::unique_ptr<MprisTestPlayer> MprisTestPlayer::start(State initial, Options options) {
    std::unique_ptr<MprisTestPlayer> p(new MprisTestPlayer());
    p->state_ = std::move(initial);
    p->bus_ = mpris::openBus(options.busAddress);
    if (!p->bus_) return nullptr;
    sd_bus* bus = p->bus_.get();
    sd_bus_slot* slot = nullptr;
    // The filter sees messages before the object tables do, which lets it swallow a property read.
    if (sd_bus_add_filter(bus, &slot, onFilter, p.get()) < 0) return nullptr;
    p->filterSlot_.reset(slot);
    if (sd_bus_add_object_vtable(bus, &slot, mpris::objectPath, mpris::rootInterface, rootTable(), p.get()) < 0)
        return nullptr;
    p->rootSlot_.reset(slot);
    if (sd_bus_add_object_vtable(bus, &slot, mpris::objectPath, mpris::playerInterface, playerTable(), p.get()) < 0)
        return nullptr;
    p->playerSlot_.reset(slot);
    // The name is requested after the objects are registered, so a client that finds the name also
    // finds the interfaces. With flags 0 the request neither queues nor replaces an owner, so a
    // taken name fails.
    if (sd_bus_request_name(bus, options.busName.c_str(), 0) < 0) return nullptr;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return nullptr;
    p->uniqueName_ = unique;
    p->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (p->wakeFd_ < 0) return nullptr;
    // Started last, because serve() uses the bus and the wake descriptor without further setup,
    // and from here on the connection belongs to that thread.
    p->thread_ = std::thread([raw = p.get()] { raw->serve(); });
    return p;
}

MprisTestPlayer::~MprisTestPlayer() {
    // The flag is set before the wake-up write, so the thread sees it once poll returns. Only
    // after the join may this thread release the slots and the bus, and the descriptor is closed
    // last because the loop polls it.
    stop_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    filterSlot_.reset();
    rootSlot_.reset();
    playerSlot_.reset();
    bus_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void MprisTestPlayer::serve() {
    while (!stop_) {
        std::deque<std::function<void()>> jobs;
        {
            // Jobs are swapped out and run without the lock, since they may take mutex_
            // themselves, as those from update() do.
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
        if (bus_) {
            for (;;) {
                // A positive result means work was done and more may be waiting, zero means idle
                // and a negative value is an error. The inner loop also ends as soon as a read has
                // asked the player to vanish.
                const int r = sd_bus_process(bus_.get(), nullptr);
                if (r <= 0 || vanishNow_) break;
            }
        }
        // The filter only sets the flag, because the connection can't be torn down while
        // sd_bus_process is still running on it. The thread goes on afterwards with just the wake
        // descriptor, so jobs still run.
        if (vanishNow_ && bus_) {
            // Leave without answering what is pending.
            filterSlot_.reset();
            rootSlot_.reset();
            playerSlot_.reset();
            bus_.reset();
            vanishNow_ = false;
        }
        pollfd fds[2]{};
        int n = 0;
        fds[n++] = {wakeFd_, POLLIN, 0};
        // Minus one sleeps until a descriptor is ready; it stays so when sd-bus has no deadline.
        int timeoutMs = -1;
        if (bus_) {
            fds[n++] = {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0};
            std::uint64_t until = 0;
            if (sd_bus_get_timeout(bus_.get(), &until) > 0 && until != UINT64_MAX) {
                const auto now = monotonicMicroseconds();
                // The remaining time is rounded up so that poll doesn't wake just before the
                // deadline: 1,500 µs becomes (1500 + 999) / 1000 = 2 ms. A deadline already past
                // gives 0, and the cap of 60,000 ms keeps the value within int.
                timeoutMs = until > now ? static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60000)) : 0;
            }
        }
        ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
        std::uint64_t drained = 0;
        // One read clears any number of wake-ups, and the non-blocking descriptor returns at once
        // if the bus caused the wake-up. A job queued after the swap has its write still pending
        // or just drained here; either way the next pass picks it up.
        [[maybe_unused]] auto rd = ::read(wakeFd_, &drained, sizeof drained);
    }
}

// Blocks until the job has run on the player thread. Calling it from that thread, or while holding
// mutex_, would wait forever. The promise is shared because std::function needs a copyable
// callable and a promise can only be moved.
void MprisTestPlayer::runOnThread(std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back([job = std::move(job), done] {
            job();
            done->set_value();
        });
    }
    // Written after the job is queued, so the woken thread is sure to find it.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    future.wait();
}

// Runs on the player thread because that thread may be using the connection. State can still be
// updated afterwards; emitChanged() then does nothing.
void MprisTestPlayer::leave() {
    runOnThread([this] {
        filterSlot_.reset();
        rootSlot_.reset();
        playerSlot_.reset();
        bus_.reset();
    });
}

MprisTestPlayer::State MprisTestPlayer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void MprisTestPlayer::update(std::function<void(State&)> change, std::vector<std::string> changed) {
    runOnThread([this, change = std::move(change), changed = std::move(changed)] {
        {
            std::lock_guard lock(mutex_);
            // Time elapsed so far is settled under the old status before the change, so a position
            // set by the callback counts from now.
            bringPositionUpToDate();
            change(state_);
        }
        // Called after the lock is dropped: sd-bus fetches the new values through getProperty,
        // which locks mutex_ on this same thread.
        emitChanged(changed);
    });
}

// Adds the time since anchor_ to the stored position, but only while playing with advances set.
// With 10,000,000 stored and 2.5 s elapsed it gives 12,500,000. A known track length caps the
// result; a length of zero or less sets no cap.
std::int64_t MprisTestPlayer::positionNow() const {
    std::int64_t at = state_.positionMicroseconds;
    if (!state_.advances || state_.playbackStatus != "Playing") return at;
    at += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - anchor_).count();
    if (const Track* t = currentTrack(); t && t->lengthMicroseconds > 0) at = std::min(at, t->lengthMicroseconds);
    return at;
}

// The position must be computed before the anchor moves, or the elapsed time would be lost. Moving
// the anchor while paused also keeps the pause from being counted once playback resumes.
void MprisTestPlayer::bringPositionUpToDate() {
    state_.positionMicroseconds = positionNow();
    anchor_ = std::chrono::steady_clock::now();
}

std::vector<std::string> MprisTestPlayer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// The count is the total since the start, not the number of new calls, so it returns at once if
// enough are already recorded. A timeout yields false.
bool MprisTestPlayer::waitForCalls(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return calls_.size() >= count; });
}

void MprisTestPlayer::record(std::string call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

// Must run on the player thread without mutex_ held. The flush sends the signal now rather than on
// a later pass of the loop.
void MprisTestPlayer::emitChanged(const std::vector<std::string>& names) {
    if (!bus_ || names.empty()) return;
    // sd-bus wants a null-terminated array of char pointers; they point into names, which outlives
    // the call.
    std::vector<char*> list;
    for (const auto& n : names) list.push_back(const_cast<char*>(n.c_str()));
    list.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(bus_.get(), mpris::objectPath, mpris::playerInterface, list.data());
    sd_bus_flush(bus_.get());
}

// Null for an empty list or an index past its end, which callers treat as no track.
const MprisTestPlayer::Track* MprisTestPlayer::currentTrack() const {
    return state_.current < state_.tracks.size() ? &state_.tracks[state_.current] : nullptr;
}

// Returning 0 passes the message on to the object tables, while returning 1 consumes it, so the
// caller gets no reply. Only Get and GetAll are of interest; Set goes through uncounted.
int MprisTestPlayer::onFilter(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<MprisTestPlayer*>(userdata);
    if (!sd_bus_message_is_method_call(m, mpris::propertiesInterface, nullptr)) return 0;
    const char* member = sd_bus_message_get_member(m);
    if (!member || (std::strcmp(member, "Get") != 0 && std::strcmp(member, "GetAll") != 0)) return 0;
    // The exchange disarms the request as it is taken, so it affects a single read. If both
    // requests are armed, vanishing goes first.
    if (self->vanishOnRead_.exchange(false)) {
        self->vanishNow_ = true;
        return 1;  // taken: never answered
    }
    if (self->hangOnRead_.exchange(false)) return 1;
    ++self->reads_;
    return 0;
}

// Handles the methods of both interfaces. The state changes under the lock; recording, signals and
// the reply follow once it is released. A command that changes nothing, such as Raise or Next
// without tracks, is still recorded and answered.
int MprisTestPlayer::onMethod(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<MprisTestPlayer*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    std::vector<std::string> changed;
    std::string call = member;
    bool seeked = false;
    std::int64_t seekedTo = 0;
    {
        std::lock_guard lock(self->mutex_);
        self->bringPositionUpToDate();  // a command acts on where the song is now
        State& s = self->state_;
        const Track* t = self->currentTrack();
        const std::int64_t length = t ? t->lengthMicroseconds : 0;
        if (member == "PlayPause") {
            s.playbackStatus = s.playbackStatus == "Playing" ? "Paused" : "Playing";
            changed = {"PlaybackStatus"};
        } else if (member == "Play" || member == "Pause" || member == "Stop") {
            s.playbackStatus = member == "Play" ? "Playing" : member == "Pause" ? "Paused" : "Stopped";
            changed = {"PlaybackStatus"};
        } else if ((member == "Next" || member == "Previous") && !s.tracks.empty()) {
            const auto n = s.tracks.size();
            // Both directions wrap around. With three tracks, Next from 2 gives 3 % 3 = 0, and
            // Previous from 0 gives (0 + 3 - 1) % 3 = 2; adding n first keeps the unsigned index
            // from going below zero.
            s.current = member == "Next" ? (s.current + 1) % n : (s.current + n - 1) % n;
            s.positionMicroseconds = 0;
            changed = {"Metadata"};
        } else if (member == "Seek") {
            std::int64_t offset = 0;
            sd_bus_message_read(m, "x", &offset);
            call += " " + std::to_string(offset);
            // Seeking stays within the track: 190 s plus 20 s in a 200 s track ends at 200 s. The
            // inner max keeps the upper bound from falling below the lower one, which std::clamp
            // requires; without a track the position becomes 0.
            s.positionMicroseconds = std::clamp<std::int64_t>(s.positionMicroseconds + offset, 0, std::max<std::int64_t>(length, 0));
            seeked = true;
            seekedTo = s.positionMicroseconds;
        } else if (member == "SetPosition") {
            const char* path = nullptr;
            std::int64_t position = 0;
            sd_bus_message_read(m, "ox", &path, &position);
            call += " " + std::string(path ? path : "") + " " + std::to_string(position);
            // As the interface says: a stale track or a position outside the track is ignored.
            if (t && path && t->path == path && position >= 0 && position <= length) {
                s.positionMicroseconds = position;
                seeked = true;
                seekedTo = position;
            }
        }
    }
    // Recorded before the reply is sent, so a client that has its answer will find the command in
    // calls().
    self->record(call);
    if (!changed.empty()) self->emitChanged(changed);
    if (seeked && self->bus_)
        sd_bus_emit_signal(self->bus_.get(), mpris::objectPath, mpris::playerInterface, "Seeked", "x", seekedTo);
    return sd_bus_reply_method_return(m, "");
}

// One getter answers for both tables, choosing by property name. It takes mutex_, so nothing on
// the player thread may trigger it while holding that lock.
int MprisTestPlayer::getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                 void* userdata, sd_bus_error*) {
    auto* self = static_cast<MprisTestPlayer*>(userdata);
    std::lock_guard lock(self->mutex_);
    const State& s = self->state_;
    const std::string p = property;
    if (p == "PlaybackStatus") return sd_bus_message_append(reply, "s", s.playbackStatus.c_str());
    if (p == "LoopStatus") return sd_bus_message_append(reply, "s", s.loopStatus.c_str());
    if (p == "Shuffle") return sd_bus_message_append(reply, "b", s.shuffle ? 1 : 0);
    if (p == "Volume") return sd_bus_message_append(reply, "d", s.volume);
    // Computed at the time of the read without moving the anchor, so reading doesn't alter the
    // state.
    if (p == "Position") return sd_bus_message_append(reply, "x", self->positionNow());
    if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate") return sd_bus_message_append(reply, "d", 1.0);
    if (p == "Identity") return sd_bus_message_append(reply, "s", "Test Player");
    // The zero is the element count of the array, so the reply is an empty list.
    if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return sd_bus_message_append(reply, "as", 0);
    if (p == "CanQuit" || p == "HasTrackList") return sd_bus_message_append(reply, "b", 0);
    if (p == "Metadata") {
        // The array is opened and closed even without a track, giving an empty map rather than a
        // reply with no value.
        int r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
        if (r < 0) return r;
        if (const Track* t = self->currentTrack()) {
            r = appendEntry(reply, "mpris:trackid", "o", [&] { return sd_bus_message_append_basic(reply, 'o', t->path.c_str()); });
            if (r >= 0) r = appendEntry(reply, "xesam:title", "s", [&] { return sd_bus_message_append_basic(reply, 's', t->title.c_str()); });
            if (r >= 0) r = appendEntry(reply, "xesam:album", "s", [&] { return sd_bus_message_append_basic(reply, 's', t->album.c_str()); });
            if (r >= 0)
                r = appendEntry(reply, "xesam:artist", "as", [&] {
                    std::vector<char*> list;
                    for (const auto& a : t->artists) list.push_back(const_cast<char*>(a.c_str()));
                    list.push_back(nullptr);
                    return sd_bus_message_append_strv(reply, list.data());
                });
            // append_basic takes a pointer to the number for fixed-size types, but the character
            // pointer itself for strings.
            if (r >= 0)
                r = appendEntry(reply, "mpris:length", "x", [&] { return sd_bus_message_append_basic(reply, 'x', &t->lengthMicroseconds); });
            // Without art the key is left out rather than sent as an empty string.
            if (r >= 0 && !t->artURL.empty())
                r = appendEntry(reply, "mpris:artUrl", "s", [&] { return sd_bus_message_append_basic(reply, 's', t->artURL.c_str()); });
            if (r < 0) return r;
        }
        return sd_bus_message_close_container(reply);
    }
    // The Can… properties of the player.
    return sd_bus_message_append(reply, "b", 1);
}

// A value that can't be read returns the error before the state or the call log is touched.
int MprisTestPlayer::setProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* value,
                                 void* userdata, sd_bus_error*) {
    auto* self = static_cast<MprisTestPlayer*>(userdata);
    const std::string p = property;
    std::string call = "Set " + p;
    if (p == "Shuffle") {
        int b = 0;
        int r = sd_bus_message_read(value, "b", &b);
        if (r < 0) return r;
        {
            std::lock_guard lock(self->mutex_);
            self->state_.shuffle = b != 0;
        }
        call += b ? " true" : " false";
    } else if (p == "LoopStatus") {
        const char* s = nullptr;
        int r = sd_bus_message_read(value, "s", &s);
        if (r < 0) return r;
        {
            std::lock_guard lock(self->mutex_);
            self->state_.loopStatus = s ? s : "None";
        }
        call += " " + std::string(s ? s : "");
    } else if (p == "Volume") {
        double d = 0;
        int r = sd_bus_message_read(value, "d", &d);
        if (r < 0) return r;
        // This lock ends with the branch, before record() takes the same mutex.
        std::lock_guard lock(self->mutex_);
        self->state_.volume = d;
        // std::to_string writes six decimals, so a volume of 0.5 is logged as "Set Volume
        // 0.500000".
        call += " " + std::to_string(d);
    }
    self->record(call);
    // sd-bus announces the change itself for properties that emit it.
    return 1;
}

}  // namespace platform
