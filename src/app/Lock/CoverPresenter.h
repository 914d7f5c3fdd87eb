#pragma once
// The held, cross-fading cover of one surface (no view itself). Fed the now-playing reading
// and cover, it has each image processed once through LockArtCache, holds the old cover in a
// CoverHold while a new one loads, and publishes the art on screen, the art fading out, a
// reveal value for the crossfade, and the reading that matches the cover on screen.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lock/LockArtCache.h"
#include "core/Lock/CoverHold.h"
#include "core/Lock/CoverPalette.h"
#include "core/Media/PlaybackModel.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Animation.h"

namespace tolvin {

class CoverPresenter : public std::enable_shared_from_this<CoverPresenter> {
public:
    // The hold's item: the track and its processed art. Equal when the art identifiers and
    // the tracks' id, title, artist and album are equal.
    struct Shown {
        std::optional<Track> track;
        LockArtRef art;
        int artID = 0;
        bool operator==(const Shown& other) const;
    };
    using Hold = CoverHold<Shown>;

    static constexpr double revealDuration = 0.5;

    // `now`: the time base of every hold call (seconds, monotonic); the uptime of the current
    // clock when not given.
    static std::shared_ptr<CoverPresenter> make(std::function<double()> now = {});
    ~CoverPresenter();

    void update(const std::optional<PlaybackSnapshot>& snapshot, const platform::ImageRef& image,
                const std::optional<std::string>& imageTrack, bool pending);
    std::optional<PlaybackSnapshot> snapshot(const std::optional<PlaybackSnapshot>& live) const;
    LockArtRef art() const;
    LockArtRef outgoingArt() const;
    const Hold& hold() const { return hold_.get(); }
    int generation() const { return generation_.get(); }
    // Opacity of the incoming art, animated 0 -> 1 during a crossfade. A view that reads it while
    // it moves redraws on every frame until it settles.
    double reveal() const;
    bool isRevealing() const { return revealAnimation_.isAnimating(); }
    const std::optional<CoverPalette>& lastPalette() const { return lastPalette_; }
    void reset();
    // Calls `done` (on the main loop) once the image's art is ready or `limit` seconds passed,
    // whichever comes first. The processing goes on and fills the cache either way.
    void prepare(const platform::ImageRef& image, double limit, std::function<void()> done);

private:
    explicit CoverPresenter(std::function<double()> now);
    struct Input {
        std::optional<PlaybackSnapshot> snapshot;
        platform::ImageRef image;
        std::optional<std::string> imageTrack;
        bool pending = false;
    };
    using Change = Hold::Change;

    void decode(const platform::ImageRef& image);
    void apply(Change change);
    void keepSnapshot();
    void startReveal();
    void schedule();
    void fire();
    LockArtRef artOf(const std::optional<Hold::Frame>& frame) const;
    template <class F>
    auto changeHold(F f);

    struct AlwaysChanged {
        bool operator()(const Hold&, const Hold&) const { return false; }
    };
    platform::Observable<Hold, AlwaysChanged> hold_;
    platform::Observable<int> generation_{0};
    platform::ui::Animated<double> revealAnimation_{1};
    std::optional<CoverPalette> lastPalette_;
    std::optional<Input> input_;
    std::optional<PlaybackSnapshot> shownSnapshot_;
    platform::TaskHandle timer_;
    std::shared_ptr<bool> decoding_;  // cancelled flag of the newest wait for processing
    std::function<double()> now_;
};

}  // namespace tolvin
