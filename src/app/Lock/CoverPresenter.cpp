/*
 * Each reading goes through update, which asks the art cache about the image and tells the hold
 * that its art is ready, loading or missing. The hold answers with a change, and apply turns that
 * into a new generation, a matching reading and a reveal. One timer wakes the hold at its next
 * deadline, and a finished decode feeds the stored input through update again. The views read the
 * result through the observables.
 */
#include "app/Lock/CoverPresenter.h"

#include <algorithm>

#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {
std::string trackKey(const std::optional<PlaybackSnapshot>& snapshot) {
    if (!snapshot || !snapshot->track) return "";
    return snapshot->track->id;
}
// Unlike trackKey, this keeps "no track" as an empty optional, so an image without a track id
// matches a reading without a track.
std::optional<std::string> trackID(const std::optional<PlaybackSnapshot>& snapshot) {
    if (!snapshot || !snapshot->track) return std::nullopt;
    return snapshot->track->id;
}
}  // namespace

// The art pointer is left out: another pointer under the same artID is no difference.
bool CoverPresenter::Shown::operator==(const Shown& o) const {
    if (artID != o.artID) return false;
    if (track.has_value() != o.track.has_value()) return false;
    if (!track) return true;
    return track->id == o.track->id && track->title == o.track->title && track->artist == o.track->artist &&
           track->album == o.track->album;
}

std::shared_ptr<CoverPresenter> CoverPresenter::make(std::function<double()> now) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!now) now = [] { return platform::currentClock()->uptime(); };
    return std::shared_ptr<CoverPresenter>(new CoverPresenter(std::move(now)));
}

CoverPresenter::CoverPresenter(std::function<double()> now) : now_(std::move(now)) {}

CoverPresenter::~CoverPresenter() {
    timer_.cancel();
    if (decoding_) *decoding_ = true;
}

template <class F>
auto CoverPresenter::changeHold(F f) {
    // f edits a copy, which is then stored whole, so observers see the hold only before or after
    // the edit.
    Hold h = hold_.peek();
    auto result = f(h);
    hold_.set(std::move(h));  // notifies every time
    return result;
}

void CoverPresenter::update(const std::optional<PlaybackSnapshot>& snapshot, const platform::ImageRef& image,
                            const std::optional<std::string>& imageTrack, bool pending) {
    VANTOR_CHECK_MAIN_THREAD();
    input_ = Input{snapshot, image, imageTrack, pending};
    const std::string key = trackKey(snapshot);
    Shown shown{snapshot ? snapshot->track : std::nullopt, nullptr, 0};

    std::optional<Hold::Input> input;
    // An image counts only when it belongs to the reading's track. A leftover cover of the
    // previous song is treated as loading while a new one is pending, and as missing otherwise.
    if (image && imageTrack == trackID(snapshot)) {
        if (auto hit = LockArtCache::cached(image)) {
            shown.art = hit->first;
            shown.artID = hit->second;
            input = Hold::Input::ready(shown);
        } else if (LockArtCache::unusable(image)) {
            input = Hold::Input::missing(shown);
        } else {
            // The hold is told "loading" for now; when the job ends, update runs again and asks
            // the cache anew.
            decode(image);
            input = Hold::Input::loading(shown);
        }
    } else {
        input = pending ? Hold::Input::loading(shown) : Hold::Input::missing(shown);
    }
    const PaletteColor fallback = PaletteColor::fallbackTone(lastPalette_);
    const double t = now_();
    Change change = changeHold([&](Hold& h) { return h.receive(key, *input, fallback, t); });
    apply(change);
    keepSnapshot();
}

void CoverPresenter::decode(const platform::ImageRef& image) {
    // Silences the handler of the earlier wait. If image A is followed by image B, A's job still
    // ends but no longer replays the input.
    if (decoding_) *decoding_ = true;
    auto cancelled = std::make_shared<bool>(false);
    decoding_ = cancelled;
    auto job = LockArtCache::process(image);
    std::weak_ptr<CoverPresenter> weak = weak_from_this();
    job->whenFinished(platform::weakAction(weak, [cancelled](CoverPresenter& self) {
        if (*cancelled || !self.input_) return;
        // A copy, because update takes references and replaces input_ while they are in use.
        Input in = *self.input_;
        self.update(in.snapshot, in.image, in.imageTrack, in.pending);
    }));
}

void CoverPresenter::apply(Change change) {
    if (change != Change::none) {
        const auto& current = hold_.peek().current();
        // Only real art renews the palette. While a tone stands in for a cover, the last real
        // cover goes on supplying the fallback colour.
        if (current && !current->tone && current->item.art)
            lastPalette_ = CoverPalette(current->item.art->samples, current->item.art->clockSamples, 0.25);
        generation_.set(generation_.peek() + 1);
        // The kept reading belonged to the replaced cover. It is filled again only if the newest
        // input has the key of the frame now on screen.
        shownSnapshot_.reset();
        keepSnapshot();
        if (change == Change::crossfade) {
            startReveal();
        } else {
            revealAnimation_.set(1);
        }
    }
    // Runs for Change::none too, so the timer follows whatever deadlines the hold has now.
    schedule();
}

void CoverPresenter::keepSnapshot() {
    if (!input_ || !input_->snapshot) return;
    const auto& current = hold_.peek().current();
    if (current && trackKey(input_->snapshot) == current->key) shownSnapshot_ = input_->snapshot;
}

// Gives the reading that goes with the cover on screen. If track 8 plays while track 7's cover is
// still held, the result is the last reading kept for track 7; without one, the live reading is
// used.
std::optional<PlaybackSnapshot> CoverPresenter::snapshot(const std::optional<PlaybackSnapshot>& live) const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& current = hold_.get().current();
    if (!current) return live;
    if (trackKey(live) == current->key) return live;
    return shownSnapshot_ ? shownSnapshot_ : live;
}

LockArtRef CoverPresenter::artOf(const std::optional<Hold::Frame>& frame) const {
    if (!frame) return nullptr;
    if (frame->tone) return LockArtCache::tone(*frame->tone);
    return frame->item.art;
}

LockArtRef CoverPresenter::art() const { return artOf(hold_.get().current()); }
LockArtRef CoverPresenter::outgoingArt() const { return artOf(hold_.get().outgoing()); }

double CoverPresenter::reveal() const { return std::clamp(revealAnimation_.value(), 0.0, 1.0); }

// The hold's change has already told the views; the first frame that reads the reveal sees it
// moving and keeps its host drawing until it settles.
void CoverPresenter::startReveal() {
    // Jumps to 0 without animation first, so the ease starts from nothing even if an earlier
    // crossfade was halfway.
    revealAnimation_.set(0);
    revealAnimation_.set(1, platform::ui::Animation::easeInOut(revealDuration));
}

// Arms the single timer for the earlier of the hold's expiry and the end of its fade. With an
// expiry at 12.0, a fade ending at 10.6 and the time at 10.0, it waits 0.61 seconds.
void CoverPresenter::schedule() {
    timer_.cancel();
    timer_ = {};
    const Hold& h = hold_.peek();
    std::optional<double> deadline = h.expiresAt();
    if (h.fadeStartedAt()) {
        double fadeEnd = *h.fadeStartedAt() + Hold::fade;
        deadline = deadline ? std::min(*deadline, fadeEnd) : fadeEnd;
    }
    if (!deadline) return;
    // The extra 0.01 makes the timer land past the deadline rather than just before it; a deadline
    // already behind still waits that long.
    double delay = std::max(*deadline - now_(), 0.0) + 0.01;
    timer_ = platform::after(weak_from_this(), delay, [](CoverPresenter& self) { self.fire(); });
}

// Serves both deadlines. Expiry is tried first, and a change there goes through apply, which arms
// the timer itself. Otherwise the fade is settled if it is over, and the timer is armed here.
void CoverPresenter::fire() {
    const PaletteColor fallback = PaletteColor::fallbackTone(lastPalette_);
    const double t = now_();
    Change change = changeHold([&](Hold& h) { return h.expire(t, fallback); });
    if (change != Change::none) {
        apply(change);
        return;
    }
    bool settled = changeHold([&](Hold& h) { return h.settle(t); });
    if (settled) revealAnimation_.set(1);
    schedule();
}

// The generation and the last palette survive, so a later fallback tone can still come from the
// last real cover.
void CoverPresenter::reset() {
    VANTOR_CHECK_MAIN_THREAD();
    timer_.cancel();
    if (decoding_) *decoding_ = true;
    decoding_.reset();
    hold_.set(Hold());
    revealAnimation_.set(1);
    input_.reset();
    shownSnapshot_.reset();
}

void CoverPresenter::prepare(const platform::ImageRef& image, double limit, std::function<void()> done) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!done) done = [] {};
    if (!image || LockArtCache::cached(image)) {
        // Posted rather than called here, so on this path done runs after prepare has returned.
        platform::RunLoop::main().post(std::move(done));
        return;
    }
    auto job = LockArtCache::process(image);
    struct Once {
        std::function<void()> done;
        platform::TaskHandle timer;
        void fire() {
            timer.cancel();
            // Emptying done before the call makes it run once: the slower of the timer and the job
            // finds nothing left.
            if (auto d = std::exchange(done, nullptr)) d();
        }
    };
    auto once = std::make_shared<Once>();
    once->done = std::move(done);
    once->timer = platform::after(std::max(limit, 0.0), [once] { once->fire(); });
    job->whenFinished([once] { once->fire(); });
}

}  // namespace tolvin
