/*
 * Serves pictures by key from a map and paints missing ones on a queue. A request for a missing
 * key enters it in the drawing map, which marks the painting as under way and collects the
 * callbacks waiting for it. The queue's task only runs the painter; its result is posted to the
 * main loop, where the maps change and the callbacks run. The maps have no lock, so they must be
 * touched on the main thread alone.
 */
#include "app/Lyrics/LyricsStillCache.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {

// Clamping happens while the value is still a double, so a huge size cannot overflow the int. For
// example, 100.25 points at scale 2 gives 200.5, which rounds to 201, and a zero size gives 1.
int pixels(double points, double scale) {
    const double v = std::round(points * scale);
    if (!std::isfinite(v)) return 1;
    return int(std::clamp(v, 1.0, double(LyricsStillPainter::maxSide)));
}

}  // namespace

LyricsStillCache::Key::Key(Kind k, platform::Size size, double scale)
    : kind(k), width(pixels(size.width, scale)), height(pixels(size.height, scale)) {}

struct LyricsStillCache::State {
    Painter painter;
    platform::DispatchQueue* queue = nullptr;
    std::map<Key, platform::ImageRef> images;
    std::map<Key, std::vector<Done>> drawing;  // the askers waiting on each painting
    std::vector<std::function<void()>> idle;   // waiting for the last painting to end
};

LyricsStillCache& LyricsStillCache::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    // The gallery's stills are painted one after another on one thread: the text layer finds
    // each font once per thread, and that finding costs more than painting a still, so pool
    // threads each painting a few stills repeated most of the work.
    static platform::SerialQueue painting("dev.tolvin.lyrics.stills");
    // Declared after the queue it points to, so it is destroyed before it.
    static LyricsStillCache cache(paint, &painting);
    return cache;
}

LyricsStillCache::LyricsStillCache(Painter painter, platform::DispatchQueue* queue)
    : state_(std::make_shared<State>()) {
    state_->painter = std::move(painter);
    state_->queue = queue ? queue : &platform::WorkerPool::shared();
}

LyricsStillCache::~LyricsStillCache() = default;

platform::ImageRef LyricsStillCache::cached(const Key& key) const {
    VANTOR_CHECK_MAIN_THREAD();
    auto it = state_->images.find(key);
    return it == state_->images.end() ? nullptr : it->second;
}

std::size_t LyricsStillCache::storedCount() const { return state_->images.size(); }
std::size_t LyricsStillCache::drawingCount() const { return state_->drawing.size(); }

void LyricsStillCache::whenIdle(std::function<void()> then) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!then) return;
    if (state_->drawing.empty()) {
        platform::RunLoop::main().post(std::move(then));
        return;
    }
    state_->idle.push_back(std::move(then));
}

void LyricsStillCache::still(const Key& key, Done done) {
    VANTOR_CHECK_MAIN_THREAD();
    auto& main = platform::RunLoop::main();
    if (auto image = cached(key)) {
        main.post([done = std::move(done), image] {
            if (done) done(image);
        });
        return;
    }
    // A key's presence means a painting is under way, even if its list is empty because prepare()
    // added it.
    auto [it, fresh] = state_->drawing.try_emplace(key);
    it->second.push_back(std::move(done));
    if (fresh) startPainting(key);  // else joins the painting already under way
}

void LyricsStillCache::prepare(const Key& key) {
    VANTOR_CHECK_MAIN_THREAD();
    if (cached(key) || !state_->drawing.try_emplace(key).second) return;
    startPainting(key);
}

void LyricsStillCache::startPainting(const Key& key) {
    // Held weakly, so a queued painting does not keep the state alive. The painter is copied so
    // that the task never reads the state off the main thread.
    std::weak_ptr<State> weak = state_;
    Painter painter = state_->painter;
    state_->queue->async([weak, painter, key] {
        LyricsStill still{painter ? painter(key) : nullptr};
        platform::RunLoop::main().post(platform::weakAction(weak, [key, still](State& state) {
            std::vector<Done> waiting;
            // The entry goes before the callbacks run, so one that asks again after a failure
            // starts a new painting instead of joining a finished one.
            if (auto it = state.drawing.find(key); it != state.drawing.end()) {
                waiting = std::move(it->second);
                state.drawing.erase(it);
            }
            // The first picture stored under a key stays.
            if (still.image) state.images.try_emplace(key, still.image);
            auto it = state.images.find(key);
            const platform::ImageRef result = it == state.images.end() ? nullptr : it->second;
            for (auto& d : waiting)
                if (d) d(result);
            // Checked after the callbacks, since one may have started another painting. The list
            // is moved out first so that an idle callback can safely add to it.
            if (state.drawing.empty()) {
                auto idle = std::move(state.idle);
                state.idle.clear();
                for (auto& then : idle) then();
            }
        }));
    });
}

platform::ImageRef LyricsStillCache::paint(const Key& key) {
    if (key.kind.style) return LyricsStillPainter::style(*key.kind.style, key.kind.backdrop, key.width, key.height);
    return LyricsStillPainter::backdrop(key.kind.backdrop, key.width, key.height);
}

}  // namespace tolvin
