/*
 * Carries a change of desktop picture through on several screens at once, in two steps around the
 * caller's own setting of the picture. First prepare decodes and uploads the pictures on worker
 * threads, puts an overlay over each screen that can be animated and waits for the covers to
 * answer; then begin, told which screens were set, starts or abandons the effect on the overlays.
 * The overlay map, the ids ready to play, the plan and a generation counter are the state shared
 * between the two. While an overlay lives, system events such as sleep or a change of space are
 * watched, and one of them ends all the effects through finishAll.
 */
#include "app/Wallpaper/WallpaperTransitions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/Island/DisplayFleet.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Wallpaper/WallpaperTransitionOverlay.h"
#include "app/Wallpaper/WallpaperTransitionRenderer.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/CallbackAwaiter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/windows/WindowServer.h"
#include "platform/workspace/Workspace.h"
#include "platform/session/WorkspaceEvents.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {

const platform::Logger& transitionsLogger() {
    static const platform::Logger log(WallpaperTransitions::logCategory);
    return log;
}

void logLine(const std::string& line) { transitionsLogger().notice(line); }

// Text beyond 511 characters is cut off, since snprintf keeps the last byte of the buffer for the
// terminator. The arguments go through C varargs, so a std::string has to be passed as its
// c_str().
std::string transitionLine(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// An id of fewer than 8 characters comes back whole.
std::string shortScreenID(const std::string& id) { return id.substr(0, 8); }

std::string screenTags(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {  // a set is sorted already
        if (!out.empty()) out += ' ';
        out += shortScreenID(id);
    }
    return out;
}

// Rounds instead of truncating, so a fractional point size doesn't lose a pixel: 1365.33 points at
// scale 1.5 are 2047.995, which gives 2048 and not 2047.
int pixelsOf(double points, double scale) { return int(std::lround(points * scale)); }

}  // namespace

std::shared_ptr<WallpaperTransitions> WallpaperTransitions::make() { return make(Environment{}); }

std::shared_ptr<WallpaperTransitions> WallpaperTransitions::make(Environment environment) {
    return std::make_shared<WallpaperTransitions>(Private{}, std::move(environment));
}

// An environment without a clock gets the current one here, so now() can use the pointer without a
// check.
WallpaperTransitions::WallpaperTransitions(Private, Environment environment) : env_(std::move(environment)) {
    if (!env_.clock) env_.clock = platform::currentClock();
}

// Each overlay loses its onDone before it is finished, so that no callback reaches back into this
// object, or its map, while the loop walks it.
WallpaperTransitions::~WallpaperTransitions() {
    stopObserving();
    for (auto& [id, overlay] : overlays_) {
        overlay->onDone = nullptr;
        overlay->finish("wallpaper work stopped");
    }
}

double WallpaperTransitions::now() const { return env_.clock->mediaTime(); }

std::optional<WallpaperTransitionPlan> WallpaperTransitions::plan(std::optional<CoverWallpaperKind> kind) {
    return plan(kind, *platform::UserDefaults::standard(), platform::ui::systemReducesMotion(),
                FrameScheduler::sharedSaving());
}

// Takes the settings and both system states as arguments, so the same input can be tried without
// touching the user's defaults; the overload above fills in the live values.
std::optional<WallpaperTransitionPlan> WallpaperTransitions::plan(std::optional<CoverWallpaperKind> kind,
                                                                  const platform::UserDefaults& defaults,
                                                                  bool reduceMotion, bool saving) {
    const auto style = WallpaperTransitionStyles::stored(defaults.string(std::string(WallpaperTransitionStyles::key)));
    return WallpaperTransitionPlan::resolve(style, kind, reduceMotion, saving);
}

// An injected lookup takes precedence and replaces the window server entirely. Otherwise the id
// comes from the fleet's list and the geometry from the server's, paired by index, so both lists
// have to be in the same order. The loop stops at the shorter one. None means that the screen is
// not connected or there is no server.
std::optional<WallpaperTransitions::ScreenPlace> WallpaperTransitions::screen(const std::string& id) const {
    if (env_.screen) return env_.screen(id);
    auto server = env_.server ? env_.server : platform::WindowServer::sharedPointer();
    if (!server) return std::nullopt;
    const auto infos = DisplayFleet::connectedScreens(*server);
    const auto& list = server->screens();
    for (std::size_t i = 0; i < infos.size() && i < list.size(); ++i)
        if (infos[i].id == id)
            return ScreenPlace{list[i], pixelsOf(list[i].frame.size.width, list[i].backingScaleFactor),
                               pixelsOf(list[i].frame.size.height, list[i].backingScaleFactor)};
    return std::nullopt;
}

// ---- preparing ------------------------------------------------------------------------------

namespace {

// An empty `from` means that the old picture isn't needed, because an overlay already on that
// screen shows it.
struct Job {
    std::string screenID;
    std::optional<std::filesystem::path> from;
    std::filesystem::path to;
};

using Decoded = std::map<std::string, WallpaperTransitionTextures>;

// One screen: the new picture first, then the old one when asked for.
std::optional<WallpaperTransitionTextures> decodeOne(const Job& job, const WallpaperTransitionUploader& uploader,
                                                     bool mipmapped) {
    auto newer = WallpaperTransitionPicture::decode(job.to);
    // Without the new picture there is nothing to change to, so the old one isn't decoded either.
    if (!newer) return std::nullopt;
    auto to = uploader.texture(*newer, mipmapped);
    if (!to) return std::nullopt;
    WallpaperTransitionTextures textures{nullptr, to, newer->inkOrigin};
    // Frees the decoded bytes before the old picture is read, so a job doesn't hold both in
    // memory: at 3840 x 2160 and 4 bytes a pixel, each is about 33 MB. The ink origin was already
    // copied out above.
    newer.reset();
    // A failure here still returns the textures with `from` empty; prepare tells that case apart
    // and lets the screen change at once.
    if (job.from)
        if (auto older = WallpaperTransitionPicture::decode(*job.from)) textures.from = uploader.texture(*older, mipmapped);
    return textures;
}

// Every screen at once on the worker pool; the results come back to the main loop together.
platform::Task<Decoded> decodeAll(std::vector<Job> jobs, WallpaperTransitionUploader uploader, bool mipmapped) {
    platform::CallbackAwaiter<Decoded>::Start start = [jobs, uploader,
                                                       mipmapped](platform::CallbackAwaiter<Decoded>::Deliver deliver)
        -> std::function<void()> {
        // Shared by all the jobs and kept alive by their captures. The lock guards both the
        // results and the count, as the jobs end on different threads.
        struct Gather {
            std::mutex lock;
            Decoded results;
            std::size_t left = 0;
        };
        auto gather = std::make_shared<Gather>();
        gather->left = jobs.size();
        // With no jobs nobody would count down to zero, and the waiting coroutine would never
        // resume.
        if (jobs.empty()) {
            deliver(Decoded{}, nullptr);
            return [] {};
        }
        for (const Job& job : jobs)
            platform::WorkerPool::shared().async([job, uploader, mipmapped, gather, deliver] {
                // Runs before the lock is taken, so the screens decode side by side and only the
                // bookkeeping is serialised.
                auto textures = decodeOne(job, uploader, mipmapped);
                std::lock_guard guard(gather->lock);
                if (textures) gather->results[job.screenID] = std::move(*textures);
                // A failed job counts down too, but leaves no entry. With three jobs and one
                // failure, `left` goes 3, 2, 1, 0 and the last to finish delivers a map of two.
                if (--gather->left == 0) deliver(std::move(gather->results), nullptr);
            });
        // Does nothing, so jobs already queued run to their end; prepare checks the generation
        // afterwards to drop results that are no longer wanted.
        return [] {};
    };
    co_return co_await platform::awaitCallback<Decoded>(std::move(start));
}

}  // namespace

platform::Task<void> WallpaperTransitions::prepare(std::vector<Change> changes,
                                                   std::optional<WallpaperTransitionPlan> plan) {
    // While the pictures decode the coroutine holds only this weak reference, so it doesn't keep
    // the object alive for that time.
    std::weak_ptr<WallpaperTransitions> weak = weak_from_this();
    // Cleared before any early return, so a preparation that ends without covers can't leave ids
    // of an earlier one for begin to play.
    prepared_.clear();
    if (plan) plan = plan->settled(int(changes.size()));
    // Stored even when empty: begin then returns at once.
    plan_ = plan;
    if (!plan || changes.empty()) co_return;
    // finishAll raises the counter, and it is compared after each wait. If it was 3 here and a
    // sleep event makes it 4 during decoding, the results are dropped instead of covering a screen
    // after everything was ended.
    const int generation = generation_;

    auto renderer = env_.renderer ? env_.renderer() : WallpaperTransitionRenderer::make();
    if (!renderer) {
        logLine("no GPU renderer: every screen changes at once");
        co_return;
    }
    logLine(transitionLine("change on %d screen(s): %s %.2f s, settle %.2f s", int(changes.size()),
                std::string(name(plan->effect)).c_str(), plan->duration, plan->settle));

    // `withOld` is true for a screen that needs a new overlay, and so its old picture decoded;
    // false where a running overlay is taken over.
    struct Kept {
        Change change;
        bool withOld = false;
    };
    std::vector<Kept> kept;
    for (const Change& change : changes) {
        const auto place = screen(change.screenID);
        if (!place) {
            logLine(shortScreenID(change.screenID) + " at once: no such screen");
            continue;
        }
        const bool asleep = env_.asleep ? env_.asleep(place->screen) : place->screen.asleep;
        if (asleep) {
            logLine(shortScreenID(change.screenID) + " at once: the screen is asleep");
            continue;
        }
        // Tested before `change.from`, so a screen in the middle of an effect is kept even when
        // the change names no old picture.
        if (auto found = overlays_.find(change.screenID); found != overlays_.end() && !found->second->isDone()) {
            kept.push_back({change, false});  // the overlay's current frame is the old picture
            continue;
        }
        if (!change.from) {
            logLine(shortScreenID(change.screenID) + " at once: the desktop shows no picture of Vantor's");
            continue;
        }
        kept.push_back({change, true});
    }
    if (kept.empty()) co_return;

    const double decodeStart = now();
    std::vector<Job> jobs;
    // `from` is dereferenced only with `withOld` set, which the loop above does only after
    // checking that `from` is there.
    for (const Kept& k : kept)
        jobs.push_back({k.change.screenID,
                        k.withOld ? std::optional<std::filesystem::path>(k.change.from->path()) : std::nullopt,
                        k.change.to.path()});
    // Only the full dissolve blurs its pictures, reading them at mip level 2.5 sin(pi p): half-way
    // that is 2.5, between levels 2 and 3. The other effects stay at level 0, and textures of a
    // single level can also be read texel for texel.
    const bool mipmapped = plan->effect == WallpaperTransitionEffect::dissolve && !plan->simple;
    const Decoded decoded = co_await decodeAll(std::move(jobs), renderer->uploader(), mipmapped);

    auto self = platform::lockOrEnd(weak);
    logLine(transitionLine("decoded %d of %d screen(s) in %.0f ms", int(decoded.size()), int(kept.size()),
                (self->now() - decodeStart) * 1000));
    if (self->generation_ != generation) {
        logLine("stopped while decoding: every screen changes at once");
        co_return;
    }

    std::vector<std::shared_ptr<WallpaperTransitionOverlay>> covering;
    for (const Kept& k : kept) {
        const std::string& id = k.change.screenID;
        // Looked up again, because the screen may have gone or changed its size while the pictures
        // were decoding.
        const auto place = self->screen(id);
        const auto textures = decoded.find(id);
        if (!place || textures == decoded.end()) {
            logLine(shortScreenID(id) + " at once: the picture could not be decoded");
            continue;
        }
        if (k.withOld) {
            if (!textures->second.from) {
                logLine(shortScreenID(id) + " at once: the old picture could not be decoded");
                continue;
            }
            auto overlay = WallpaperTransitionOverlay::make(*place, id, renderer, textures->second.from,
                                                            textures->second.to, textures->second.ink, *plan,
                                                            {env_.scheduler, env_.clock, env_.server});
            if (overlay->isDone()) continue;  // it said why
            self->add(overlay);
            covering.push_back(overlay);
            continue;
        }
        auto found = self->overlays_.find(id);
        // The running overlay may have ended during decoding. Its old picture was never asked for,
        // so no new cover can be made from these textures.
        if (found == self->overlays_.end() || found->second->isDone()) {
            logLine(shortScreenID(id) + " at once: the old picture could not be decoded");
            continue;
        }
        auto& overlay = found->second;
        // The running overlay is reused: the new texture and its ink origin are parked in
        // `pending` and the clock is marked as held. It then goes through the same round of
        // covering as the new overlays.
        overlay->pending = WallpaperTransitionOverlay::Pending{textures->second.to, textures->second.ink};
        overlay->clock.held = true;
        overlay->cancelWake();
        overlay->schedule(10.0);
        overlay->note("held: a newer picture is on its way");
        covering.push_back(overlay);
    }

    // Every cover at once; their answers in list order.
    std::map<std::string, WallpaperTransitionOrder::Pair> pairs;
    // Read before any cover is awaited: true where the overlay's clock already had a start, which
    // sets a taken-over effect apart from a fresh cover when the steps are chosen.
    std::vector<bool> begun;
    for (const auto& overlay : covering) begun.push_back(overlay->clock.start().has_value());
    {
        const double timeout = env_.coverTimeout;
        platform::CallbackAwaiter<std::vector<bool>>::Start start =
            [covering, timeout](platform::CallbackAwaiter<std::vector<bool>>::Deliver deliver) -> std::function<void()> {
            struct Gather {
                std::vector<bool> confirmed;
                std::size_t left = 0;
            };
            auto gather = std::make_shared<Gather>();
            // Sized in advance so that each task writes at its own index; the answers match the
            // order of `covering` whichever cover finishes first.
            gather->confirmed.assign(covering.size(), false);
            gather->left = covering.size();
            std::vector<platform::TaskHandle> handles;
            // The loop below starts no task in this case, so the empty answer has to be delivered
            // here or the wait would not end.
            if (covering.empty()) deliver(std::vector<bool>{}, nullptr);
            for (std::size_t i = 0; i < covering.size(); ++i) {
                auto overlay = covering[i];
                handles.push_back(platform::spawn([overlay, timeout, gather, i, deliver]() -> platform::Task<> {
                    bool confirmed = false;
                    // A cancelled cover counts as not confirmed. The exception is swallowed so
                    // that the countdown below still happens and the waiting coroutine gets its
                    // answer.
                    try {
                        confirmed = co_await overlay->cover(timeout);
                    } catch (const platform::CancellationError&) {
                    }
                    gather->confirmed[i] = confirmed;
                    if (--gather->left == 0) deliver(gather->confirmed, nullptr);
                }));
            }
            // Unlike the decoding, this wait can be cut short: the function returned cancels every
            // cover task.
            return [handles]() mutable {
                for (auto& h : handles) h.cancel();
            };
        };
        const auto confirmed = co_await platform::awaitCallback<std::vector<bool>>(std::move(start));
        for (std::size_t i = 0; i < covering.size(); ++i)
            pairs[covering[i]->screenID()] = {confirmed[i], begun[i]};
    }
    self = platform::lockOrEnd(weak);
    if (self->generation_ != generation) {
        logLine("stopped while covering: every screen changes at once");
        co_return;
    }

    // Remembers which overlay was covered under each id, since the map may hold a different one
    // for the same screen by now.
    std::map<std::string, std::shared_ptr<WallpaperTransitionOverlay>> covered;
    for (const auto& overlay : covering) covered[overlay->screenID()] = overlay;
    for (const auto& [id, step] : WallpaperTransitionOrder::steps(pairs)) {
        auto found = self->overlays_.find(id);
        // Only the overlay this preparation covered with: not one that replaced it meanwhile.
        if (found == self->overlays_.end() || found->second->isDone() || found->second != covered[id]) continue;
        switch (step) {
        // Only marks the screen as ready. The overlay stays up over the desktop, and the effect
        // starts in begin, once the picture has been set underneath.
        case WallpaperTransitionOrder::Step::play: self->prepared_.insert(id); break;
        case WallpaperTransitionOrder::Step::plain:
            found->second->finish("cover not on the glass, the screen changes at once");
            break;
        case WallpaperTransitionOrder::Step::release:
            found->second->abandon("cover not on the glass again, the newer picture comes at once");
            break;
        }
    }
}

// The old overlay is held in its own pointer because finishing it may run its onDone, which erases
// the map entry and invalidates `found`. If that empties the map, observing stops as well, which
// is why startObserving comes last, after the new overlay is stored.
void WallpaperTransitions::add(const std::shared_ptr<WallpaperTransitionOverlay>& overlay) {
    const std::string id = overlay->screenID();
    if (auto found = overlays_.find(id); found != overlays_.end()) {
        auto old = found->second;
        old->finish("replaced by a new overlay");
    }
    overlays_[id] = overlay;
    std::weak_ptr<WallpaperTransitions> weakSelf = weak_from_this();
    std::weak_ptr<WallpaperTransitionOverlay> weakOverlay = overlay;
    // Both captures are weak: a strong one of the overlay, stored in its own callback, would keep
    // it alive for good.
    overlay->onDone = [weakSelf, weakOverlay, id] {
        auto self = weakSelf.lock();
        auto overlay = weakOverlay.lock();
        if (!self || !overlay) return;
        auto found = self->overlays_.find(id);
        // An overlay that ends after being replaced must not remove its successor, so the entry
        // goes only if it still holds this very overlay.
        if (found == self->overlays_.end() || found->second != overlay) return;
        self->overlays_.erase(found);
        if (self->overlays_.empty()) self->stopObserving();
    };
    startObserving();
}

// ---- after the set --------------------------------------------------------------------------

void WallpaperTransitions::begin(const std::vector<std::string>& applied) {
    if (!plan_) return;
    // One time for all screens, so that their effects start from the same moment and run in step.
    const double t = now();
    // Compares the covered screens with those the set reached: a covered one that was set plays, a
    // covered one that was missed is abandoned, and the rest is only logged.
    const auto sets = WallpaperTransitionOrder::afterSet(prepared_, applied);
    logLine("set: effect on [" + screenTags(sets.begin) + "], not set [" + screenTags(sets.abandon) + "], at once [" +
         screenTags(sets.plain) + "]");
    for (const auto& id : sets.begin)
        if (auto found = overlays_.find(id); found != overlays_.end() && !found->second->isDone())
            found->second->begin(*plan_, t);
    for (const auto& id : sets.abandon)
        if (auto found = overlays_.find(id); found != overlays_.end())
            found->second->abandon("the set did not reach this screen");
    // A second call without a new preparation finds nothing left to start.
    prepared_.clear();
}

// The counter goes up first, so a preparation still waiting sees that it is out of date. The
// overlays are moved out of the member before they are finished: their onDone then finds no entry
// and returns, instead of erasing from the map being walked.
void WallpaperTransitions::finishAll(const std::string& reason) {
    ++generation_;
    prepared_.clear();
    if (!overlays_.empty()) logLine("end all: " + reason);
    auto ending = std::move(overlays_);
    overlays_.clear();
    for (auto& [id, overlay] : ending) overlay->finish(reason);
    stopObserving();
}

// ---- system events --------------------------------------------------------------------------

void WallpaperTransitions::startObserving() {
    // A non-empty list means that observing is already on; without this check each added overlay
    // would register every event again.
    if (!observers_.empty()) return;
    auto* workspace = env_.workspaceCenter;
    if (!workspace) {
        // The session, sleep and space events reach the workspace's centre once someone watches.
        platform::WorkspaceEvents::start();
        workspace = &platform::Workspace::shared()->notificationCenter();
    }
    auto* centre = env_.defaultCenter ? env_.defaultCenter : &platform::NotificationCenter::defaultCenter();
    std::weak_ptr<WallpaperTransitions> weak = weak_from_this();
    auto observe = [&](platform::NotificationCenter* on, const char* name) {
        // Copied into a string for the callback to keep; the notification's name then serves as
        // the reason given for ending the overlays.
        const std::string reason = name;
        observers_.emplace_back(on, on->addObserver(name, platform::mainExecutor(),
                                                    [weak, reason](const platform::Notification&) {
                                                        // The weak reference keeps the notification centre
                                                        // from holding this object alive.
                                                        if (auto self = weak.lock()) self->finishAll(reason);
                                                    }));
    };
    observe(centre, platform::screensDidSleepNotification);
    observe(workspace, platform::Workspace::activeSpaceDidChangeNotification);
    observe(workspace, platform::Workspace::willSleepNotification);
    observe(workspace, platform::Workspace::sessionDidResignActiveNotification);
    observe(centre, platform::screenParametersDidChangeNotification);
}

void WallpaperTransitions::stopObserving() {
    for (auto& [centre, token] : observers_) token.cancel();
    // Emptying the list also marks observing as off, so the next overlay added registers again.
    observers_.clear();
}

}  // namespace tolvin
