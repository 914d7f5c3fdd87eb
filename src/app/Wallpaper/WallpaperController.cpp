/*
 * Turns a wallpaper choice into picture files, one per distinct screen size, puts them on the
 * screens and records them so that they can be undone and later pruned. Explicit choices, song
 * changes and display changes enter through submit() and are performed one after another by a
 * single runner, while undo() works at once outside it. Whatever must be painted for the desktop
 * meets in applyNow(), which renders, looks at the screens again and then sets. start() has to
 * load history_ and follow_ before it arms the observations that read them, and stop() raises
 * followGeneration_ so that late cover callbacks are dropped.
 */
#include "app/Wallpaper/WallpaperController.h"

#include "app/Wallpaper/WallpaperGalleryWindowController.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <system_error>

#include "app/Media/NowPlayingService.h"
#include "core/App/ProductIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Wallpaper/WallpaperPalette.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/Workspace.h"
#include "platform/windows/Screen.h"

namespace tolvin {

namespace fs = std::filesystem;
using platform::URL;

namespace {

// The GPU renderer behind the controller's seam.
class GPURenderer final : public WallpaperController::Renderer {
public:
    explicit GPURenderer(std::shared_ptr<WallpaperRenderer> renderer) : renderer_(std::move(renderer)) {}
    platform::Task<fs::path> renderFile(WallpaperJob job, int width, int height, fs::path url) override {
        co_return co_await renderer_->renderFile(std::move(job), width, height, std::move(url));
    }
    platform::Task<platform::ImageRef> render(WallpaperJob job, int width, int height) override {
        auto picture = co_await renderer_->render(std::move(job), width, height);
        co_return picture.image;
    }

private:
    std::shared_ptr<WallpaperRenderer> renderer_;
};

// "1 screen", "2 screens".
std::string screensText(std::size_t count) {
    return count == 1 ? "1 screen" : std::to_string(count) + " screens";
}

// Doubles as a key: applyNow() shares one picture between screens with equal text, such as
// "2560x1440", and compares the text again after painting to notice a changed screen.
std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

float grain(WallpaperGenerator generator) {
    switch (generator) {
    case WallpaperGenerator::aurora: return 0.012f;
    case WallpaperGenerator::dunes: return 0.012f;
    case WallpaperGenerator::silk: return 0.010f;
    case WallpaperGenerator::mesh: return 0.018f;
    case WallpaperGenerator::contours: return 0.010f;
    case WallpaperGenerator::bloom: return 0.012f;
    }
    // The switch has no default, so a value outside the listed generators ends here with 0.012.
    return 0.012f;
}

float grain(CoverWallpaperKind kind) {
    switch (kind) {
    case CoverWallpaperKind::cover: return 0.010f;
    case CoverWallpaperKind::aura: return 0.014f;
    case CoverWallpaperKind::gradient: return 0.016f;
    case CoverWallpaperKind::oil: return 0.006f;
    case CoverWallpaperKind::swirl: return 0.006f;
    case CoverWallpaperKind::watercolour: return 0.004f;
    case CoverWallpaperKind::chrome: return 0.004f;
    }
    return 0.010f;
}

// Oil and swirl get the same 0.006 as the cover kinds of those names, and the other styles the
// 0.004 of watercolour and chrome.
float grain(PhotoWallpaperStyle style) {
    return style == PhotoWallpaperStyle::oil || style == PhotoWallpaperStyle::swirl ? 0.006f : 0.004f;
}

// The first 8 characters of a UUID's text are hex digits, before its first hyphen. They go into
// the file name, so painting the same choice again at the same size gives a new file instead of
// writing over one that is on a screen.
std::string randomToken() {
    std::string token = platform::UUID::random().uuidString().substr(0, 8);
    // Taking the character as unsigned matters: std::tolower is undefined for negative values
    // other than EOF.
    std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return token;
}

// The pictures another reading of the desktop names: a fresh setter's view of every screen, and
// what the desktop's own settings or root record name.
std::optional<std::set<URL>> systemReferences() {
    SystemWallpaperSetter fresh;
    std::set<URL> urls;
    for (const auto& id : fresh.screenIDs())
        if (auto state = fresh.state(id)) urls.insert(state->url);
    // Empty means "could not be read", which differs from an empty set, "read, and names nothing".
    // prune() depends on that difference.
    std::optional<std::set<URL>> store;
    switch (fresh.backend()) {
    case SystemWallpaperSetter::Backend::gnome: store = SystemWallpaperSetter::referencedFileURLs(); break;
    case SystemWallpaperSetter::Backend::rootPicture: store = SystemWallpaperSetter::rootReferencedFileURLs(); break;
    // Nothing outside this process keeps a picture of ours here.
    default: store = std::set<URL>{}; break;
    }
    // An unreadable store discards the screens' pictures gathered above as well: a partial list
    // would look complete to prune() and could cost a picture still in use.
    if (!store) return std::nullopt;
    urls.insert(store->begin(), store->end());
    return urls;
}

// Decides what prune() may consider for deletion. The extension is compared in lower case, so
// "A.PNG" counts, and files with other extensions are left alone.
bool isPicture(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".heic" || ext == ".png";
}

}  // namespace

// The adapter calls through its pointer without a test, so gpu must not be null; the default
// makeRenderer checks that before coming here.
std::shared_ptr<WallpaperController::Renderer> WallpaperController::renderer(std::shared_ptr<WallpaperRenderer> gpu) {
    return std::make_shared<GPURenderer>(std::move(gpu));
}

// Builds through make_shared because submit() and openGallery() call shared_from_this(), which
// needs a shared owner. The Private tag steers callers to this function although the constructor
// is public.
std::shared_ptr<WallpaperController> WallpaperController::make(std::shared_ptr<FeatureRegistry> features,
                                                               std::shared_ptr<NowPlayingService> nowPlaying,
                                                               std::shared_ptr<UserPhotoStore> photos,
                                                               Environment environment) {
    return std::make_shared<WallpaperController>(Private{}, std::move(features), std::move(nowPlaying), std::move(photos),
                                                 std::move(environment));
}

// The empty Environment makes the constructor fill in the system's parts; the transition hooks
// stay empty, so changes are not animated.
std::shared_ptr<WallpaperController> WallpaperController::make(std::shared_ptr<FeatureRegistry> features,
                                                               std::shared_ptr<NowPlayingService> nowPlaying,
                                                               std::shared_ptr<UserPhotoStore> photos) {
    return make(std::move(features), std::move(nowPlaying), std::move(photos), Environment{});
}

// Replaces empty members of the environment so that later code can call them without a test. The
// support folder and the three transition hooks may stay empty and are therefore tested where they
// are used.
WallpaperController::WallpaperController(Private, std::shared_ptr<FeatureRegistry> features,
                                         std::shared_ptr<NowPlayingService> nowPlaying,
                                         std::shared_ptr<UserPhotoStore> photos, Environment environment)
    : features_(std::move(features)), nowPlaying_(std::move(nowPlaying)), photos_(std::move(photos)), env_(std::move(environment)) {
    if (!env_.setter) env_.setter = std::make_shared<SystemWallpaperSetter>();
    if (!env_.screens) env_.screens = [] { return SystemWallpaperSetter::attachedScreens(); };
    if (!env_.cover) {
        // Read from the member because the parameter has been moved from by now. The closure holds
        // the service weakly, and once the service is gone it returns an empty reading, which
        // coverSource() takes as no cover.
        std::weak_ptr<NowPlayingService> weak = nowPlaying_;
        env_.cover = [weak] {
            CoverReading reading;
            auto service = weak.lock();
            if (!service) return reading;
            // In this order, each read observed.
            if (const auto& current = service->current()) reading.track = current->track;
            reading.artworkTrack = service->artworkTrack();
            reading.artwork = service->artwork();
            return reading;
        };
    }
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.makeRenderer)
        env_.makeRenderer = []() -> std::shared_ptr<Renderer> {
            // A null here is passed on as a null renderer, which image() and applyNow() turn into
            // the noMetal error.
            auto gpu = WallpaperRenderer::make();
            return gpu ? renderer(std::move(gpu)) : nullptr;
        };
    if (!env_.desktopReferences) env_.desktopReferences = systemReferences;
    if (!env_.token) env_.token = randomToken;
    if (!env_.workspaceCentre) env_.workspaceCentre = &platform::Workspace::shared()->notificationCenter();
    if (!env_.defaultCentre) env_.defaultCentre = &platform::NotificationCenter::defaultCenter();
}

// Cancels the timers and observations, but unlike stop() it neither calls finishTransitions nor
// closes the gallery.
WallpaperController::~WallpaperController() {
    followCheck_.cancel();
    refreshCheck_.cancel();
    coverObservation_.cancel();
    for (auto& token : displayObservers_) token.cancel();
}

// A missing registry counts as the feature being off.
bool WallpaperController::isActive() const { return features_ && features_->isActive(FeatureCatalog::wallpapers); }

// Cover stamps and the later checks of whether a cover is due must both come from here, or their
// difference would mean nothing.
double WallpaperController::clockSeconds() const { return platform::currentClock()->continuous(); }

std::vector<WallpaperScreen> WallpaperController::screens() const { return env_.screens(); }

// --- Start, stop, the work slot ------------------------------------------------------------------

void WallpaperController::start() {
    // apply() calls start() every time, so a second call must not load the stored state over the
    // one in use or arm the observers twice.
    if (!isActive() || started_) return;
    started_ = true;
    // The state is loaded before anything is observed: observeCover() tests follow_.kind and
    // displaysChanged() tests history_.record, and both would find nothing otherwise.
    if (persistsHistory) history_ = WallpaperHistory::load(*env_.defaults, historyKey);
    canUndo.set(history_.canUndo());
    if (persistsHistory) follow_ = CoverWallpaperFollow::load(*env_.defaults, std::string(CoverWallpaperFollow::defaultsKey));
    // The observation reports later changes, so the key read while arming it is handed on
    // directly; a song already playing at the start is then noticed too.
    coverChanged(observeCover());
    observeDisplays();
    // Treats the start like a change of displays, so that recorded pictures are checked against
    // the screens present now.
    displaysChanged();
}

// Ends the timers, observations and gallery, but leaves history_ and follow_ in memory. A request
// already running is not cancelled; it holds its own reference to the renderer and finishes with
// that.
void WallpaperController::stop() {
    renderer_.reset();
    coverCache_.reset();
    started_ = false;
    // Cancelling cannot call back a closure already posted to the main loop. Such a closure
    // carries the old number, sees the mismatch and does nothing.
    ++followGeneration_;
    followCheck_.cancel();
    followCheck_ = {};
    refreshCheck_.cancel();
    refreshCheck_ = {};
    coverObservation_.cancel();
    if (env_.finishTransitions) env_.finishTransitions(stoppedReason);
    for (auto& token : displayObservers_) token.cancel();
    displayObservers_.clear();
    // The member is emptied before close() runs, so code reached from the closing window finds no
    // gallery here.
    if (auto gallery = std::exchange(gallery_, nullptr)) gallery->close();
}

void WallpaperController::openGallery(bool addingPhoto) {
    if (!gallery_) {
        gallery_ = makeGallery ? makeGallery(shared_from_this())
                               : WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(shared_from_this()));
    }
    gallery_->show();
    if (addingPhoto) gallery_->choosePhoto();
}

// With no set of screens the choice goes to every attached one. isApplying is raised here, before
// the request gets its turn, so that undo() is already refused while the request waits.
void WallpaperController::apply(const WallpaperChoice& choice, const std::optional<std::set<std::string>>& screens) {
    if (!isActive()) return;
    // Loads the stored history first if the service was not running, so that the new choice is
    // recorded on top of it.
    start();
    isApplying.set(true);
    message.set(std::nullopt);
    submit({Request::Kind::apply, choice, screens});
}

void WallpaperController::submit(Request request) {
    using Rank = WallpaperWork<Request>::Rank;
    const Rank rank = request.kind == Request::Kind::apply    ? Rank::apply
                      : request.kind == Request::Kind::follow ? Rank::follow
                                                              : Rank::refresh;
    // Hands a request back when it should run now. Otherwise a runner is already at work, and its
    // loop fetches what waits through finish(); starting a second one would let two requests
    // interleave at their awaits.
    auto now = work_.submit(std::move(request), rank);
    if (!now) return;
    // The slot's runner holds the controller for as long as requests come.
    platform::spawn([self = shared_from_this(), first = std::move(*now)]() -> platform::Task<void> {
        std::optional<Request> next = first;
        while (next) {
            co_await self->perform(std::move(*next));
            next = self->work_.finish();
        }
        // Cleared once no request is left, so the flag does not flicker between two requests that
        // run back to back.
        self->isApplying.set(false);
    });
}

platform::Task<void> WallpaperController::perform(Request request) {
    if (!isActive()) co_return;
    switch (request.kind) {
    case Request::Kind::refresh: co_await refreshNow(); break;
    case Request::Kind::apply:
        // An apply shows as work from its first step. followStep() and refreshNow() raise the flag
        // themselves, after they have found that something must be painted.
        isApplying.set(true);
        co_await applyNow(request.choice, request.screens, false);
        break;
    case Request::Kind::follow: co_await followStep(); break;
    }
}

// canUndo is brought up to date even when nothing is persisted, so call this after every change of
// history_.
void WallpaperController::saveHistory() {
    canUndo.set(history_.canUndo());
    if (persistsHistory) history_.save(*env_.defaults, historyKey);
}

void WallpaperController::saveFollow() {
    if (persistsHistory) follow_.save(*env_.defaults, std::string(CoverWallpaperFollow::defaultsKey));
}

// Changes the history directly instead of queueing, hence the refusal while isApplying is set: a
// running apply would write to the same history and screens.
void WallpaperController::undo() {
    if (!isActive() || isApplying.get() || !canUndo.get()) return;
    const auto result = history_.undo(*env_.setter, ownership());
    saveHistory();
    // Following must end here and be saved, or the next song would paint over the pictures just
    // restored, even after a relaunch.
    follow_.stop();
    saveFollow();
    std::vector<std::string> parts;
    if (!result.restored.empty()) parts.push_back("Restored " + screensText(result.restored.size()));
    if (!result.changedSince.empty()) parts.push_back("left " + screensText(result.changedSince.size()) + " you changed since");
    if (!result.missing.empty()) parts.push_back(screensText(result.missing.size()) + " not attached");
    if (!result.failed.empty()) parts.push_back(screensText(result.failed.size()) + " failed");
    std::string text;
    // One restored screen and one with a newer picture of the user's give "Restored 1 screen, left
    // 1 screen you changed since".
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    message.set(text.empty() ? "Nothing to undo" : text);
    lastApplied.set(std::nullopt);
    prune();
}

// --- The cover ------------------------------------------------------------------------------------

std::optional<WallpaperController::CoverSource> WallpaperController::coverSource() {
    const CoverReading reading = env_.cover();
    if (!reading.track || !reading.artwork) return std::nullopt;
    // The track and its artwork are separate reads and can disagree for a while when the song
    // changes. Without this test the old cover would be painted and stored under the new song's
    // key.
    if (reading.artworkTrack != reading.track->id) return std::nullopt;
    const std::string key = reading.track->id + "|" + reading.track->title + "|" + reading.track->artist;
    // Holds one song. A hit returns the stored colours and image, so while the key stays the same,
    // different artwork for that song is not picked up until stop() clears the cache.
    if (coverCache_ && coverCache_->key == key) return coverCache_;
    // An image without pixels has nothing to sample. Nothing is cached for it, so a later call
    // tries again.
    if (reading.artwork->width() <= 0 || reading.artwork->height() <= 0) return std::nullopt;
    coverCache_ = CoverSource{key, WallpaperPalette::colours(WallpaperRenderer::samples(*reading.artwork), 5), reading.artwork};
    return coverCache_;
}

std::optional<std::string> WallpaperController::currentCoverKey() {
    auto source = coverSource();
    return source ? std::optional<std::string>(source->key) : std::nullopt;
}

std::optional<std::string> WallpaperController::coverTitle() {
    const CoverReading reading = env_.cover();
    if (!reading.track || !coverSource()) return std::nullopt;
    if (reading.track->artist.empty()) return reading.track->title;
    return reading.track->title + " \u00b7 " + reading.track->artist;
}

// --- Jobs -----------------------------------------------------------------------------------------

std::uint32_t WallpaperController::seed(std::string_view key) {
    std::uint32_t hash = 2166136261u;
    // As an unsigned char, a byte of 0x80 or more enters the hash as 128 to 255 and not
    // sign-extended, so the seed does not depend on whether the platform's char is signed.
    for (unsigned char byte : key) {
        hash ^= byte;
        // The product wraps modulo 2^32, which the hash relies on; a wider type would change every
        // seed.
        hash *= 16777619u;
    }
    // The remainder by two multiplies (the fraction hash / 997 in 64 bits, then its whole part
    // of 997), shorter after the byte chain than the compiler's divide-by-multiply; exact for
    // every 32-bit hash.
    constexpr std::uint64_t fraction = ~std::uint64_t{0} / 997u + 1u;
    // Wraps modulo 2^64 on purpose: the whole part of hash / 997 falls off the top and the
    // fraction stays.
    const std::uint64_t part = fraction * hash;
    // For a hash of 1000 the fraction is about 3/997, times 997 gives the remainder 3, and the
    // result is 4. The added 1 keeps a seed from being 0.
    return std::uint32_t((static_cast<unsigned __int128>(part) * 997u) >> 64) + 1u;
}

// Translates a choice into what the renderer needs and throws when it cannot be painted. image()
// lets that error reach its caller, while applyNow() shows it as the message.
WallpaperJob WallpaperController::job(const WallpaperChoice& choice) {
    WallpaperJob job;
    switch (choice.kind) {
    case WallpaperChoice::Kind::item: {
        const WallpaperItem* item = catalogue().item(choice.itemID);
        if (!item) throw WallpaperError::unknownItem(choice.itemID);
        const auto* painting = std::get_if<ProceduralWallpaper>(&item->source);
        // Only items with a procedural source can be painted; an item with another source is
        // refused here.
        if (!painting) throw WallpaperError::remoteDisabled();
        job.function = function(painting->generator);
        job.seed = painting->seed;
        job.colours = painting->colours;
        job.grain = grain(painting->generator);
        break;
    }
    case WallpaperChoice::Kind::cover: {
        auto source = coverSource();
        if (!source) throw WallpaperRenderError::noArtwork();
        job.function = function(choice.coverKind);
        // Seeded from the song's key, so the same song gives the same seed whenever it is painted.
        job.seed = seed(source->key);
        job.colours = source->colours;
        job.grain = grain(choice.coverKind);
        // The aura and the gradient are drawn from the colours alone.
        if (choice.coverKind != CoverWallpaperKind::aura && choice.coverKind != CoverWallpaperKind::gradient)
            job.artwork = source->image;
        break;
    }
    case WallpaperChoice::Kind::photo: {
        if (!photos_) throw WallpaperRenderError::noPhoto();
        // Loaded before the lookup, because the library can be absent; that case ends in noPhoto
        // below, like an unknown photo or one without a file.
        photos_->load();
        const auto& library = photos_->library();
        const UserPhoto* photo = library ? library->photo(choice.photoID) : nullptr;
        const auto url = photo ? photos_->url(choice.photoID) : std::nullopt;
        if (!photo || !url) throw WallpaperRenderError::noPhoto();
        job.function = function(kind(choice.style));
        // The seed depends on the photo's fingerprint and not on the style, so changing the style
        // keeps it.
        job.seed = seed(photo->fingerprint);
        job.grain = grain(choice.style);
        job.photo = *url;
        break;
    }
    }
    return job;
}

platform::Task<platform::ImageRef> WallpaperController::image(WallpaperChoice choice, int width, int height) {
    WallpaperJob job = this->job(choice);
    // Made on first use and again after stop() dropped it. A null result is not remembered as a
    // failure, so the next call asks once more.
    if (!renderer_) renderer_ = env_.makeRenderer();
    if (!renderer_) throw WallpaperRenderError::noMetal();
    // The local reference keeps the renderer alive through the await, during which stop() may
    // reset the member.
    auto renderer = renderer_;
    co_return co_await renderer->render(std::move(job), width, height);
}

std::vector<WallpaperController::TransitionChange> WallpaperController::transitionChanges(
    const std::map<std::string, URL>& files) {
    std::vector<TransitionChange> changes;
    // Must run before the new pictures are set, since it reads what the setter reports for the
    // screens at this moment.
    const auto owned = ownership();
    for (const auto& [screen, to] : files) {
        // Starts without an old picture. One is filled in below if the screen shows a file of ours
        // that still exists and is not the new one; otherwise the entry keeps only its target.
        TransitionChange change{screen, std::nullopt, to};
        if (const auto state = env_.setter->state(screen))
            if (owned.isOurs(state->url) && owned.exists(state->url) &&
                WallpaperOwnership::standardPath(state->url) != WallpaperOwnership::standardPath(to))
                change.from = state->url;
        changes.push_back(std::move(change));
    }
    return changes;
}

// --- Painting -------------------------------------------------------------------------------------

platform::Task<void> WallpaperController::applyNow(WallpaperChoice choice, std::optional<std::set<std::string>> only,
                                                   bool following) {
    // Works in three stages: paint a file for each chosen screen, look at the screens again, then
    // set what still fits. An error in the first stage ends the whole request, so no screen is
    // changed when one picture fails.
    std::optional<std::string> error;
    std::map<std::string, std::string> sizes;   // screen -> its size text when chosen
    std::map<std::string, URL> files;           // screen -> the picture it is to show
    std::optional<std::string> coverKey;
    try {
        // Built before the renderer and folder are touched, so a choice that cannot be painted
        // leaves no file behind.
        WallpaperJob job = this->job(choice);
        // Read with no await since the job was built, so it names the song being painted. Reading
        // it after the painting could credit the picture to the next song.
        coverKey = currentCoverKey();
        if (!renderer_) renderer_ = env_.makeRenderer();
        if (!renderer_) throw WallpaperRenderError::noMetal();
        auto renderer = renderer_;
        const fs::path folder = folderURL();
        // Screens of equal size share a file: two at 2560x1440 and one at 1920x1080 cost two
        // paintings, not three.
        std::map<std::string, URL> bySize;
        for (const auto& screen : screens()) {
            if (only && !only->contains(screen.id)) continue;
            const std::string size = sizeText(screen.pixelWidth, screen.pixelHeight);
            sizes[screen.id] = size;
            if (const auto it = bySize.find(size); it != bySize.end()) {
                files[screen.id] = it->second;
                continue;
            }
            const std::string name =
                WallpaperFileName::make(choice.id(), screen.pixelWidth, screen.pixelHeight, env_.token());
            const fs::path written = co_await renderer->renderFile(job, screen.pixelWidth, screen.pixelHeight, folder / name);
            bySize[size] = URL::fileURL(written.string());
            files[screen.id] = bySize[size];
        }
    } catch (const platform::CancellationError&) {
        // Passed on so that the handler below does not show a cancellation as an error message.
        throw;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error) {
        // Pictures already written stay until a later prune.
        message.set(*error);
        co_return;
    }
    // The feature may have been switched off while the pictures were painted; the desktop is then
    // left as it is.
    if (!isActive()) co_return;

    // The screens may have gone or changed while the pictures were painted.
    std::map<std::string, std::string> failures;
    std::map<std::string, std::string> now;
    for (const auto& screen : screens()) now[screen.id] = sizeText(screen.pixelWidth, screen.pixelHeight);
    for (const auto& [id, size] : sizes) {
        const auto it = now.find(id);
        if (it == now.end()) {
            files.erase(id);
            failures[id] = std::string(WallpaperHistory::notAttached);
        } else if (it->second != size) {
            // A screen painted for 2560x1440 that now has 1920x1080 would get a picture of the
            // wrong size, so it is dropped and counted as failed.
            files.erase(id);
            failures[id] = "screen changed size";
        }
    }

    WallpaperApplyResult result;
    if (!following) {
        result = history_.apply(files, *env_.setter, platform::currentClock()->now());
    } else {
        if (env_.prepareTransition) {
            const auto kind = choice.kind == WallpaperChoice::Kind::cover ? std::optional(choice.coverKind) : std::nullopt;
            // The old pictures have to be collected and covered before history_.follow() replaces
            // them. This await also gives the feature time to be switched off, hence the test
            // after it.
            co_await env_.prepareTransition(transitionChanges(files), kind);
        }
        if (!isActive()) {
            // prepareTransition has already run for these screens, so its counterpart is still
            // called, with no screen set.
            if (env_.beginTransition) env_.beginTransition({});
            co_return;
        }
        result = history_.follow(files, *env_.setter, ownership(), platform::currentClock()->now());
        // Passes the screens that were really set, which can be fewer than those prepared.
        if (env_.beginTransition) env_.beginTransition(result.applied);
    }
    // emplace keeps a reason the history has already given for the same screen.
    for (auto& [id, reason] : failures) result.failed.emplace(id, reason);
    saveHistory();
    std::vector<URL> applied;
    for (const auto& id : result.applied)
        if (const auto it = files.find(id); it != files.end()) applied.push_back(it->second);

    if (following) {
        if (coverKey) follow_.didFollow(*coverKey, applied);
        // Collected after history_.follow(), so the list handed to keepCovers() reflects the
        // record as it stands after this change.
        std::vector<URL> recorded;
        if (history_.record)
            for (const auto& [id, url] : history_.record->applied) recorded.push_back(url);
        follow_.keepCovers(recorded);
        saveFollow();
        prune();
        // A followed song leaves lastApplied and the success message alone; those belong to
        // explicit choices.
        co_return;
    }
    // When no screen took the picture, follow_ and lastApplied keep what they held, and the first
    // failure's reason is shown, for example "Could not set the wallpaper: screen changed size".
    if (result.applied.empty()) {
        message.set("Could not set the wallpaper: " + (result.failed.empty() ? std::string("no screen") : result.failed.begin()->second));
        prune();
        co_return;
    }
    // A cover choice hands over its kind, the painted song and the files. Any other choice passes
    // nothing, so that a painting or photo is not replaced at the next song.
    if (choice.kind == WallpaperChoice::Kind::cover) follow_.didSet(choice.coverKind, coverKey, applied);
    else follow_.didSet(std::nullopt, std::nullopt, {});
    saveFollow();
    lastApplied.set(choice);
    // Two screens set and one lost during the painting give "Set on 2 screens, 1 screen failed".
    std::string text = "Set on " + screensText(result.applied.size());
    if (!result.failed.empty()) text += ", " + screensText(result.failed.size()) + " failed";
    message.set(text);
    prune();
}

// --- Files ----------------------------------------------------------------------------------------

fs::path WallpaperController::folderURL() const {
    const auto files = platform::FileManager::defaultManager();
    std::optional<fs::path> support = env_.support ? env_.support : files->applicationSupportDirectory();
    if (!support) throw std::runtime_error("no application support folder");
    const fs::path folder = *support / ProductInfo::supportFolderName / folderName;
    files->createDirectory(folder, true, 0700);
    // Repeated on every call so that a folder that existed before with wider permissions is also
    // limited to its owner.
    files->setPermissions(folder, 0700);
    return folder;
}

WallpaperOwnership WallpaperController::ownership() const {
    std::vector<URL> folders;
    const auto support = env_.support ? env_.support : platform::FileManager::defaultManager()->applicationSupportDirectory();
    if (support) folders = WallpaperOwnership::foldersIn(*support);
    // The folder may be impossible to create. The answer then rests on the folders found so far,
    // and callers such as undo() need not handle an error.
    try {
        folders.push_back(URL::fileURL(folderURL().string()));
    } catch (...) {
    }
    return WallpaperOwnership(folders, [](const URL& url) {
        // With an error code, a path that cannot be examined counts as missing instead of
        // throwing.
        std::error_code ec;
        return fs::exists(url.path(), ec);
    });
}

// Gathers candidates, subtracts whatever is still referenced and deletes the rest. Call it after
// the history and screens have been updated, because both decide what is kept.
void WallpaperController::prune() {
    fs::path folder;
    try {
        folder = folderURL();
    } catch (...) {
        return;
    }
    // The folder's pictures, then the earlier pictures the setter kept for an undo.
    std::vector<URL> candidates;
    // The listing does not descend into subfolders, so "Previous" has to be named itself.
    for (const fs::path& dir : {folder, folder / "Previous"}) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            // Without the main folder's listing there is nothing to go on, whereas a missing
            // "Previous" is ordinary and is skipped.
            if (dir == folder) return;
            continue;
        }
        for (const auto& entry : it)
            if (isPicture(entry.path())) candidates.push_back(URL::fileURL(entry.path().string()));
    }
    // Three sources protect a picture: the undo record, what the setter reports for its screens,
    // and what the desktop itself names.
    std::set<URL> keeping;
    if (history_.record) keeping = history_.record->referencedURLs();
    for (const auto& id : env_.setter->screenIDs())
        if (const auto state = env_.setter->state(id)) keeping.insert(state->url);
    const auto desktop = env_.desktopReferences();
    // With the default folder name, unknown references stop the deletion, as the desktop may still
    // name one of the candidates. A folder under another name is pruned with the first two sources
    // alone.
    if (!desktop && folderName == folderDefaultName) return;
    if (desktop) keeping.insert(desktop->begin(), desktop->end());
    for (const auto& url : WallpaperPruning::removable(candidates, keeping)) {
        std::error_code ec;
        // A failed removal is ignored; the file stays and is a candidate again at the next prune.
        fs::remove(url.path(), ec);
    }
}

// --- Following the song ---------------------------------------------------------------------------

std::optional<std::string> WallpaperController::observeCover() {
    const std::weak_ptr<WallpaperController> weak = weak_from_this();
    const std::uint64_t generation = followGeneration_;
    // Cancels the previous observation first, so that re-arming does not leave two of them
    // reporting the same change.
    coverObservation_.cancel();
    return platform::withObservationTracking(
        [this]() -> std::optional<std::string> {
            // Read even while nothing is followed: the tracking covers what is read in this
            // closure, and returning before any read would leave nothing to wake it.
            const CoverReading reading = env_.cover();
            (void)reading;
            if (!follow_.kind) return std::nullopt;
            return currentCoverKey();
        },
        [weak, generation] {
            // Moves the work to a later turn of the main loop, so the cover is read after the
            // change has gone through and not in the middle of it.
            platform::RunLoop::main().post([weak, generation] {
                auto self = weak.lock();
                if (!self || self->followGeneration_ != generation) return;
                // Arms the next observation and passes on the key it reads, so the chain continues
                // from song to song.
                self->coverChanged(self->observeCover());
            });
        },
        &coverObservation_);
}

void WallpaperController::coverChanged(const std::optional<std::string>& key) {
    // Stamped and checked on the continuous clock, the one the timer sleeps on.
    const double now = clockSeconds();
    const auto due = follow_.coverChanged(key, now);
    if (!due) {
        // No due time has two meanings. If a cover is still pending, the running timer remains
        // right and is kept; if none is, the timer has lost its purpose.
        if (!follow_.pending) {
            followCheck_.cancel();
            followCheck_ = {};
        }
        return;
    }
    followCheck_.cancel();
    const std::uint64_t generation = followGeneration_;
    // A cover due at 102.5 and handled at 101.0 waits 1.5 s. One whose time has passed gives a
    // negative difference, which is raised to 0 so that it runs without delay.
    followCheck_ = platform::after(weak_from_this(), std::max(0.0, *due - now), [generation](WallpaperController& self) {
        if (self.followGeneration_ == generation) self.followDue();
    });
}

void WallpaperController::followDue() {
    if (!isActive() || !follow_.kind) return;
    // Asks again with the cover playing now, since the song may have changed or ended while the
    // timer slept.
    if (follow_.due(currentCoverKey(), clockSeconds())) submit({Request::Kind::follow, {}, std::nullopt});
}

platform::Task<void> WallpaperController::followStep() {
    if (!follow_.kind) co_return;
    // Checked once more when the request gets its turn, because a longer request may have held the
    // slot since followDue() submitted it.
    const auto kind = follow_.due(currentCoverKey(), clockSeconds());
    if (!kind) co_return;
    isApplying.set(true);
    std::optional<std::set<std::string>> screens;
    // Following stays on the screens recorded as carrying our picture, so a choice made for one
    // screen does not spread to the others. Without a record the set stays empty and every
    // attached screen is painted.
    if (history_.record) {
        screens.emplace();
        for (const auto& [id, url] : history_.record->applied) screens->insert(id);
    }
    co_await applyNow(WallpaperChoice::cover(*kind), screens, true);
}

// --- Displays -------------------------------------------------------------------------------------

void WallpaperController::observeDisplays() {
    // The tokens show that the observers are in place; stop() clears them so that a later start()
    // can add them again.
    if (!displayObservers_.empty()) return;
    const std::weak_ptr<WallpaperController> weak = weak_from_this();
    const platform::Executor main = [](std::function<void()> work) { platform::RunLoop::main().post(std::move(work)); };
    // The observers hold the controller weakly, so being registered does not keep it alive.
    const auto changed = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->displaysChanged();
    };
    displayObservers_.push_back(env_.workspaceCentre->addObserver(activeSpaceDidChangeNotification, main, changed));
    displayObservers_.push_back(
        env_.defaultCentre->addObserver(platform::screenParametersDidChangeNotification, main, changed));
}

void WallpaperController::displaysChanged() {
    if (!history_.record) return;
    // Every notification restarts the wait, which gathers a burst into one refresh: changes at 0,
    // 0.2 and 0.5 s lead to a single request at 1.1 s.
    refreshCheck_.cancel();
    refreshCheck_ = platform::after(weak_from_this(), refreshDelay, [](WallpaperController& self) {
        // Tested again after the wait, during which the feature may have been switched off or the
        // record removed.
        if (!self.isActive() || !self.history_.record) return;
        self.submit({Request::Kind::refresh, {}, std::nullopt});
    });
}

platform::Task<void> WallpaperController::refreshNow() {
    if (!history_.record) co_return;
    const auto attached = screens();
    std::vector<WallpaperDisplay> displays;
    for (const auto& id : env_.setter->screenIDs()) {
        const auto screen = std::find_if(attached.begin(), attached.end(), [&](const WallpaperScreen& s) { return s.id == id; });
        // A screen enters the plan if both the setter and the list of attached screens know it, as
        // its pixel size comes from the latter.
        if (screen == attached.end()) continue;
        const auto state = env_.setter->state(id);
        displays.push_back({id, state ? std::optional(state->url) : std::nullopt, screen->pixelWidth, screen->pixelHeight});
    }
    // A refresh never paints another song than the one on the screens.
    const auto key = currentCoverKey();
    // If the song has changed since the picture was made, nothing is repainted here; the new song
    // arrives through the follow path.
    const bool canRender = follow_.kind && key && key == follow_.shownKey;
    const auto plan = WallpaperRefresh::plan(history_.record, displays, follow_, canRender, ownership());
    std::map<std::string, URL> toSet;
    std::set<std::string> toRender;
    for (const auto& [id, action] : plan) {
        // Existing files are sorted from screens that need painting. Other actions, and a set
        // without a file, leave the screen as it is.
        if (action.kind == WallpaperDisplayAction::Kind::set && action.url) toSet[id] = *action.url;
        else if (action.kind == WallpaperDisplayAction::Kind::render) toRender.insert(id);
    }
    if (!toSet.empty()) {
        if (env_.prepareTransition) co_await env_.prepareTransition(transitionChanges(toSet), follow_.kind);
        const auto result = history_.follow(toSet, *env_.setter, ownership(), platform::currentClock()->now());
        if (env_.beginTransition) env_.beginTransition(result.applied);
        // If nothing was set, the history is not saved and no files are pruned.
        if (!result.applied.empty()) {
            saveHistory();
            prune();
        }
    }
    // follow_.kind is tested again because the await above may have let other code, such as
    // undo(), change the follow state.
    if (!toRender.empty() && follow_.kind) {
        isApplying.set(true);
        co_await applyNow(WallpaperChoice::cover(*follow_.kind), toRender, true);
    }
}

}  // namespace tolvin
