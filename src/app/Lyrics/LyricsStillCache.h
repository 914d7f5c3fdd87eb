#pragma once
// Every gallery still drawn during the run, by what it shows and its pixel size. A missing
// still is painted once off the main thread, however many tiles ask for it meanwhile; every
// asker hears back on the main loop. Entries are never dropped (at most 39 per pixel size).
// Main thread only.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "app/Lyrics/LyricsStillPainter.h"
#include "platform/foundation/Geometry.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

class LyricsStillCache {
public:
    // What a picture shows: a style on a backdrop, or a backdrop alone.
    struct Kind {
        std::optional<LyricsStyle> style;  // none: the backdrop alone
        LyricsBackdrop backdrop = LyricsBackdrop::cover;

        static Kind styleOn(LyricsStyle s, LyricsBackdrop b) { return {s, b}; }
        static Kind backdropAlone(LyricsBackdrop b) { return {std::nullopt, b}; }
        auto operator<=>(const Kind&) const = default;
    };

    struct Key {
        Kind kind;
        int width = 1, height = 1;

        Key() = default;
        Key(Kind k, int w, int h) : kind(k), width(w), height(h) {}
        // Points times scale, rounded half away from zero, at least 1 (non-finite gives 1).
        Key(Kind k, platform::Size size, double scale);
        auto operator<=>(const Key&) const = default;
    };

    using Painter = std::function<platform::ImageRef(const Key&)>;
    using Done = std::function<void(platform::ImageRef)>;

    static LyricsStillCache& shared();

    // Paints with `painter` on `queue` (the worker pool by default; the queue must outlive
    // the paintings it is given). The shared cache paints on a serial queue of its own, in the
    // order the stills are asked for.
    explicit LyricsStillCache(Painter painter = paint, platform::DispatchQueue* queue = nullptr);
    ~LyricsStillCache();
    LyricsStillCache(const LyricsStillCache&) = delete;
    LyricsStillCache& operator=(const LyricsStillCache&) = delete;

    // The stored picture, or none. Paints nothing.
    platform::ImageRef cached(const Key& key) const;
    // The picture for the key, painted when needed; `done` runs on the main loop (in a later
    // turn even when the picture is stored) with the picture, or none when painting failed.
    // A failed painting is not remembered: the next request tries again.
    void still(const Key& key, Done done);
    // Starts painting the key's picture unless it is stored or under way; nobody is answered.
    // A still view asks here while it is built, so the painting runs beside the rest of its
    // page's layout and drawing; its task joins that painting in a later turn.
    void prepare(const Key& key);

    std::size_t storedCount() const;
    std::size_t drawingCount() const;
    // Runs `then` on the main loop once nothing is being painted (in a later turn even when
    // nothing is). Work that can wait for the stills (a preview's GPU driver) asks here, so on a
    // busy machine the stills a page shows are not slowed by it.
    void whenIdle(std::function<void()> then);

    // The gallery's painter for a key.
    static platform::ImageRef paint(const Key& key);

private:
    struct State;
    std::shared_ptr<State> state_;

    // Paints the key on the queue; the answer goes to everyone waiting on it then.
    void startPainting(const Key& key);
};

}  // namespace tolvin
