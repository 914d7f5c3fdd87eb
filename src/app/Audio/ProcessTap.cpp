/*
 * Records playback from the sound server, mixes each delivery to mono and writes it into the ring.
 * ProcessTap::start hands the capture a listener whose callbacks do that work: the whole output
 * goes straight through mixDown, while the streams of chosen processes pass through StreamSum,
 * which lines them up and adds them. What the callbacks work on lives in a Scratch made anew at
 * each start. AudioProcess::list supplies the client indexes that start takes, and caches between
 * calls which player or program each client is.
 */
#include "app/Audio/ProcessTap.h"

#include <pulse/error.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/foundation/Logger.h"
#include "platform/mpris/PlayerProcesses.h"

namespace tolvin {

namespace {

const platform::Logger& tapLog() {
    static const platform::Logger log("glow");
    return log;
}

// The constructor runs this in its base initializer, before `what` is moved into the member, so
// the text is still there to read. The status shows for `failed` alone: step "start device" with
// status 5 reads "start device failed (5)".
std::string describe(ProcessTapError::Kind kind, const std::string& what, std::int32_t status) {
    switch (kind) {
    case ProcessTapError::Kind::failed: return what + " failed (" + std::to_string(status) + ")";
    case ProcessTapError::Kind::noProcesses: return "no player is running";
    case ProcessTapError::Kind::noOutputDevice: return "no output device";
    }
    return {};
}

// The parent of a process from /proc/<pid>/stat ("pid (name) state ppid …"; the name may hold
// spaces and parentheses, so the fields are read after its last ')').
std::optional<int> procParent(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // With "42 (a) b) S 7" the last ')' leaves " S 7", so state reads S and parent 7; the first
    // ')' would leave " b) S 7" and fail on the number.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int parent = 0;
    if (!(rest >> state >> parent) || parent <= 0) return std::nullopt;
    return parent;
}

// Frames of one delivery, mixed to mono in `scratch`; returns how many.
std::size_t mixDownFrames(std::span<const AudioBufferView> buffers, std::span<float> scratch) {
    // The first buffer decides for the delivery: without data there, nothing is mixed even if
    // later buffers hold samples.
    if (buffers.empty() || !buffers[0].data) return 0;
    const std::size_t channels = std::size_t(std::max(buffers[0].channels, 1));
    // Bytes to whole frames: 9,600 bytes of stereo floats are 9,600 / (2 × 4) = 1,200 frames, and
    // a trailing partial frame is dropped.
    std::size_t frames = buffers[0].byteSize / (channels * sizeof(float));
    if (frames == 0) return 0;
    frames = std::min(frames, scratch.size());
    if (buffers.size() == 1) {
        const auto* in = static_cast<const float*>(buffers[0].data);
        const float scale = 1.0f / float(channels);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
            scratch[i] = sum * scale;
        }
        return frames;
    }
    // Buffers add onto what is there, so samples left from the previous delivery must be cleared
    // first. The single-buffer path assigns and needs no clearing.
    std::fill_n(scratch.begin(), frames, 0.0f);
    const float weight = 1.0f / float(buffers.size());
    for (const auto& buffer : buffers) {
        if (!buffer.data) continue;
        const auto* in = static_cast<const float*>(buffer.data);
        // A buffer shorter than the first adds just the samples it has; a longer one is cut at
        // `frames`.
        const std::size_t n = std::min<std::size_t>(frames, buffer.byteSize / sizeof(float));
        for (std::size_t i = 0; i < n; ++i) scratch[i] += weight * in[i];
    }
    return frames;
}

}  // namespace

// MARK: - Errors

ProcessTapError::ProcessTapError(Kind kind, std::string what, std::int32_t status)
    : std::runtime_error(describe(kind, what, status)), kind_(kind), what_(std::move(what)), status_(status) {}

ProcessTapError ProcessTapError::failed(std::string what, std::int32_t status) {
    return ProcessTapError(Kind::failed, std::move(what), status);
}

// MARK: - Mix-down

std::int64_t mixDown(std::span<const AudioBufferView> buffers, std::span<float> scratch, RingBuffer& ring) {
    const std::size_t frames = mixDownFrames(buffers, scratch);
    if (frames == 0) return 0;
    return ring.write(scratch.first(frames));
}

// The trailing () zeroes the array, which add relies on because it accumulates with +=.
StreamSum::StreamSum() : sum_(new float[capacity]()) {}

// Finds the stream's lane or claims the first free one, after looking through all lanes, since a
// free lane may come before the stream's own. A new lane starts at committed_, the oldest frame
// not yet passed on, so its first samples mix with what still waits. With every lane taken the
// result is null and add drops the delivery.
StreamSum::Lane* StreamSum::lane(std::uint32_t stream) {
    Lane* free = nullptr;
    for (auto& l : lanes_) {
        if (l.used && l.stream == stream) return &l;
        if (!l.used && !free) free = &l;
    }
    if (!free) return nullptr;
    *free = Lane{stream, committed_, true};
    return free;
}

void StreamSum::add(std::uint32_t stream, std::span<const float> mono, RingBuffer& ring) {
    Lane* l = lane(stream);
    if (!l || mono.empty()) return;
    // commit leaves a lane at most `lag` frames ahead of committed_, so a delivery of up to 32,768
    // - 1,024 = 31,744 frames fits without reaching round onto slots that still wait.
    const auto n = std::min<std::int64_t>(std::int64_t(mono.size()), capacity - lag);
    // A lane that fell behind what was already passed on starts again at the front.
    l->position = std::max(l->position, committed_);
    // Room for these frames: what lies more than the sum's size ahead is passed on first.
    if (l->position + n - committed_ > capacity) {
        const std::int64_t target = l->position + n - capacity;
        for (auto& other : lanes_)
            if (other.used) other.position = std::max(other.position, target);
        commit(ring);
    }
    // Positions only count up and are masked to a slot on access, so lanes compare directly across
    // wraps. The mask works because the capacity is a power of two: position 32,770 lands in slot
    // 2.
    for (std::int64_t i = 0; i < n; ++i) sum_[std::size_t((l->position + i) & (capacity - 1))] += mono[std::size_t(i)];
    l->position += n;
    commit(ring);
}

// Freeing the lane takes its position out of the minimum in commit, so a stream that is gone no
// longer holds the others back.
void StreamSum::end(std::uint32_t stream, RingBuffer& ring) {
    for (auto& l : lanes_)
        if (l.used && l.stream == stream) l = Lane{};
    commit(ring);
}

void StreamSum::reset() {
    std::fill_n(sum_.get(), capacity, 0.0f);
    lanes_ = {};
    committed_ = 0;
}

// Passes on the frames every live lane has reached, but waits at most `lag` for the slowest. With
// lanes at 2,000 and 500 and committed_ at 500, the minimum is 500 but 2,000 - 1,024 = 976, so 476
// frames go out, and the next add moves the slow lane up to 976.
void StreamSum::commit(RingBuffer& ring) {
    std::int64_t furthest = committed_, reached = INT64_MAX;
    for (const auto& l : lanes_) {
        if (!l.used) continue;
        furthest = std::max(furthest, l.position);
        reached = std::min(reached, l.position);
    }
    if (reached == INT64_MAX) return;  // nothing sums now; what waits goes with the next lane
    // A lane far behind counts as silent for what it missed.
    reached = std::max(reached, furthest - lag);
    // A run ends at the array's edge, so a wrap takes two writes: from 32,700 to 33,000 the first
    // passes 68 frames from slot 32,700 and the second 232 from slot 0. Slots are zeroed after the
    // write because the next lap adds onto them.
    while (committed_ < reached) {
        const std::int64_t slot = committed_ & (capacity - 1);
        const std::int64_t run = std::min(reached - committed_, capacity - slot);
        ring.write(std::span<const float>(sum_.get() + slot, std::size_t(run)));
        std::fill_n(sum_.get() + slot, run, 0.0f);
        committed_ += run;
    }
}

// MARK: - Processes

const std::array<const char*, 2>& AudioProcess::playerBundlePrefixes() {
    static const std::array<const char*, 2> prefixes{"com.spotify.client", "com.apple.Music"};
    return prefixes;
}

// Climbs from the client's process through its parents until one is a known owner, testing the
// process itself first: with owner 200 and client process 300 whose parent is 200, the second step
// finds the player. An empty owner map skips the climb.
std::string AudioProcess::identity(const platform::AudioClient& client, const PlayerOwners& owners,
                                   const std::function<std::optional<int>(int)>& parentOf) {
    if (auto pid = client.processID(); pid && !owners.empty()) {
        int p = *pid;
        // Players that play through a helper process (a sandboxed renderer) are found through
        // the helper's ancestors; a bounded walk, since a process table can change under us.
        for (int depth = 0; depth < 64 && p > 1; ++depth) {
            if (auto it = owners.find(p); it != owners.end()) return it->second;
            const auto parent = parentOf ? parentOf(p) : procParent(p);
            // A failed lookup ends the climb, not the search: the properties below still decide.
            if (!parent || *parent == p) break;
            p = *parent;
        }
    }
    for (const char* key : {"application.id", "application.process.binary"}) {
        auto it = client.properties.find(key);
        if (it != client.properties.end() && !it->second.empty()) return it->second;
    }
    return {};
}

namespace {

// Identities of the clients last listed, per client index; a client is the same while its
// process id is.
struct CachedIdentity {
    std::string processID;
    std::string bundleID;
};
// Held just to copy the map out or in, not while owners are asked or /proc is read, so concurrent
// lists don't wait for each other's lookups. They may look up the same client twice; the last to
// finish sets the cache.
std::mutex gCacheMutex;
std::map<std::uint32_t, CachedIdentity> gBundleIDs;

}  // namespace

std::vector<AudioProcess> AudioProcess::list(bool playersOnly, platform::AudioCapture& capture,
                                             const std::function<PlayerOwners()>& owners) {
    platform::AudioServerState state = capture.state();
    // If no fresh state comes either, the list works on an empty one: it returns nothing and
    // leaves the cache empty.
    if (!state.connected) state = capture.freshState(2).value_or(platform::AudioServerState{});
    std::map<std::uint32_t, CachedIdentity> cached;
    {
        std::lock_guard lock(gCacheMutex);
        cached = gBundleIDs;
    }
    std::map<std::uint32_t, CachedIdentity> fresh;
    std::optional<PlayerOwners> ownerMap;  // asked once, and only for a client not seen before
    for (const auto& client : state.clients) {
        const auto pidIt = client.properties.find("application.process.id");
        const std::string pid = pidIt == client.properties.end() ? std::string() : pidIt->second;
        if (auto it = cached.find(client.index); it != cached.end() && it->second.processID == pid) {
            fresh[client.index] = it->second;
            continue;
        }
        if (!ownerMap) {
            if (owners)
                ownerMap = owners();
            else
                ownerMap = platform::mpris::playerProcesses();
        }
        fresh[client.index] = {pid, identity(client, *ownerMap)};
    }
    {
        std::lock_guard lock(gCacheMutex);
        // Replacing the whole map rather than merging is what forgets clients that are gone.
        gBundleIDs = fresh;
    }
    std::vector<AudioProcess> out;
    for (const auto& client : state.clients) {
        const std::string& bundleID = fresh[client.index].bundleID;
        if (playersOnly) {
            const auto& prefixes = playerBundlePrefixes();
            const bool player = std::any_of(prefixes.begin(), prefixes.end(),
                                            [&](const char* p) { return bundleID.rfind(p, 0) == 0; });
            if (!player) continue;
        }
        const bool playing = std::any_of(state.sinkInputs.begin(), state.sinkInputs.end(), [&](const auto& input) {
            return input.client == client.index && !input.corked;
        });
        out.push_back(AudioProcess{client.index, bundleID, playing});
    }
    return out;
}

std::vector<AudioProcess> AudioProcess::list(bool playersOnly) {
    return list(playersOnly, *ProcessTap::sharedCapture());
}

// MARK: - Tap

struct ProcessTap::Scratch {
    // Set before the recording is asked for and not changed afterwards, so the callbacks can read
    // it without a lock.
    bool wholeOutput = false;
    std::unique_ptr<float[]> mono{new float[scratchFrames]()};
    StreamSum sum;
};

ProcessTap::ProcessTap(std::shared_ptr<RingBuffer> ring, std::shared_ptr<platform::AudioCapture> capture)
    : ring_(std::move(ring)), capture_(capture ? std::move(capture) : sharedCapture()) {}

ProcessTap::~ProcessTap() { stop(); }

std::shared_ptr<platform::AudioCapture> ProcessTap::sharedCapture() {
    static std::mutex mutex;
    static std::shared_ptr<platform::AudioCapture> capture;
    std::lock_guard lock(mutex);
    // The first caller connects and the static keeps that connection for the life of the process;
    // the mutex stops two first callers from each making one.
    if (!capture) capture = platform::AudioCapture::pulse();
    return capture;
}

std::string ProcessTap::outputUID(platform::AudioCapture& capture) {
    auto state = capture.freshState(2);
    if (!state || !state->defaultSink()) throw ProcessTapError::noOutputDevice();
    return *state->defaultSinkName;
}

// Stops first, so a start that throws leaves the tap stopped and not on its old recording. The
// members are assigned after the last check, which keeps isRunning() false through every failure.
void ProcessTap::start(const std::vector<std::uint32_t>& processes, bool wholeMac) {
    stop();
    if (!wholeMac && processes.empty()) throw ProcessTapError::noProcesses();
    auto scratch = std::make_shared<Scratch>();
    scratch->wholeOutput = wholeMac;
    platform::AudioCapture::Listener listener;
    // The sound layer's thread: the ring's one producer.
    listener.onFrames = [scratch, ring = ring_](std::uint32_t stream, const float* samples, std::size_t frames,
                                                int channels) {
        // The view holds a 32-bit size, and the clamp keeps an oversized delivery from wrapping to
        // a small one. 576 stereo frames are 4,608 bytes.
        const std::size_t bytes = std::min<std::size_t>(frames * std::size_t(channels) * sizeof(float), UINT32_MAX);
        const AudioBufferView view{channels, samples, static_cast<std::uint32_t>(bytes)};
        const std::span<float> mono(scratch->mono.get(), scratchFrames);
        // The whole output arrives as one mix, so there is nothing to line up and it skips the sum
        // and its waiting.
        if (scratch->wholeOutput) {
            mixDown(std::span<const AudioBufferView>(&view, 1), mono, *ring);
            return;
        }
        const std::size_t n = mixDownFrames(std::span<const AudioBufferView>(&view, 1), mono);
        scratch->sum.add(stream, mono.first(n), *ring);
    };
    listener.onStreamEnded = [scratch, ring = ring_](std::uint32_t stream) {
        if (!scratch->wholeOutput) scratch->sum.end(stream, *ring);
    };
    platform::AudioCapture::Target target{wholeMac, processes};
    platform::AudioCaptureFailure failure;
    auto recording = capture_->record(target, std::move(listener), failure);
    if (!recording) {
        if (failure.step == "no output") throw ProcessTapError::noOutputDevice();
        // The steps keep the names their counterparts have elsewhere: the server's connection
        // stands for the tap, a stream for the input/output procedure, its start for the device's.
        const std::string step = failure.step == "connect"         ? "create tap"
                                 : failure.step == "create stream" ? "create IO proc"
                                                                   : "start device";
        tapLog().info("the tap could not start: ", step, " (", pa_strerror(failure.code), ")");
        throw ProcessTapError::failed(step, failure.code);
    }
    const auto state = capture_->state();
    // The recording already runs here but is not in recording_ yet, where stop() would find it, so
    // it has to be stopped by hand before the throw.
    if (!wholeMac && !state.defaultSink()) {
        recording->stop();
        throw ProcessTapError::noOutputDevice();
    }
    recording_ = std::move(recording);
    scratch_ = std::move(scratch);
    // Players not playing yet will play on the default output, at its rate.
    auto rate = recording_->rate();
    if (rate == 0 && state.defaultSink()) rate = state.defaultSink()->rate;
    // With no rate known, sampleRate_ keeps its earlier value: 48,000 or the rate of a previous
    // start.
    if (rate > 0) sampleRate_ = double(rate);
}

void ProcessTap::stop() {
    // Stopped before the scratch is let go. With nothing recording the whole method does nothing,
    // so start and the destructor call it without a check.
    if (recording_) recording_->stop();
    recording_.reset();
    scratch_.reset();
}

}  // namespace tolvin
