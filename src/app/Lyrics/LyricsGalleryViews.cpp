/*
 * Builds the gallery's pictures and the tiles that frame them. A still view makes a cache key from
 * look, size and display scale, shows what it can at once, and leaves the rest to a task that
 * waits for the gate and then for the cache. The task writes picture and key into view state, and
 * that brings the view up to date. The tile knows nothing of this: it takes a finished view as its
 * picture and adds border, ring, label, press effect and accessibility.
 */
#include "app/Lyrics/LyricsGalleryViews.h"

#include <algorithm>
#include <cstdio>

#include "platform/runtime/Observable.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::ImageRef;
using platform::Size;
using ui::View;

const ui::EnvironmentKey<std::shared_ptr<LyricsStillGate>> lyricsStillGateKey{nullptr};

namespace {

// Falls back to a plain default environment when the kit has none to give, so callers can hold a
// reference without a null check.
const ui::Environment& buildEnvironment() {
    static const ui::Environment plain;
    const ui::Environment* e = ui::detail::buildEnvironment();
    return e ? *e : plain;
}

// Names the still view's task. A key without a style starts with "backdrop", and one of 240 by 160
// ends in "240x160".
std::string keyName(const LyricsStillCache::Key& k) {
    std::string s = k.kind.style ? lyrics_style::rawValue(*k.kind.style) : std::string("backdrop");
    return s + "/" + lyrics_backdrop::rawValue(k.kind.backdrop) + "/" + std::to_string(k.width) + "x" +
           std::to_string(k.height);
}

// Resumes the awaiting task with the cache's answer.
struct StillAwaiter {
    LyricsStillCache* cache;
    LyricsStillCache::Key key;
    // Shared with the cache's callback, so a late answer still has somewhere to go when the waiter
    // has already been destroyed by a cancelled wait.
    std::shared_ptr<ImageRef> box = std::make_shared<ImageRef>();
    platform::detail::TaskState* state = nullptr;

    // Returning false makes the task suspend even for a picture the cache already holds, so there
    // is a single path for the answer. The task state is fetched here because await_suspend needs
    // it.
    bool await_ready() {
        state = &platform::detail::requireCurrentTask("awaitStill");
        state->throwIfStopped();
        return false;
    }
    // The token is taken before the cache is asked, so an answer that comes during the call to
    // still already has a suspension to wake.
    void await_suspend(std::coroutine_handle<> h) {
        const std::uint64_t token = state->suspendExternally(h);
        // Captures the box and the task state but not the awaiter, which lives in the coroutine
        // and may be gone when the answer comes.
        cache->still(key, [box = box, keep = state->shared_from_this(), token](ImageRef image) {
            *box = std::move(image);
            // Comes after the box is filled, because the woken task reads the box in await_resume.
            keep->wake(token, platform::detail::TaskState::wokeNormally);
        });
    }
    ImageRef await_resume() {
        state->afterWake();
        return *box;
    }
};

// Whether a still may be painted now. The gate's state is read without observing it: the view
// is not rebuilt when the gate changes, its task waits for that.
bool openNow(LyricsStillGate* gate) {
    // No gate counts as an open one.
    if (!gate) return true;
    // A guard object, so the tracking pushed here is popped on each way out, even if isOpen
    // throws.
    struct Unobserved {
        Unobserved() { platform::detail::pushTracking(nullptr); }
        ~Unobserved() { platform::detail::popTracking(); }
    } unobserved;
    return gate->isOpen();
}

// Black at `light` in the light scheme, white at `dark` in the dark one.
ui::ShapeStyle ink(double light, double dark) { return ui::ShapeStyle::scheme(Color(0, 0, 0, light), Color(1, 1, 1, dark)); }

}  // namespace

// The key is taken by value and so stays in the coroutine across the wait. The cache is held by
// reference and must outlive the task.
platform::Task<ImageRef> awaitStill(LyricsStillCache& cache, LyricsStillCache::Key key) {
    StillAwaiter waiter{&cache, key};
    ImageRef image = co_await waiter;
    co_return image;
}

Color LyricsStillLook::plate(const LyricsStillCache::Kind& kind) {
    return kind.backdrop == LyricsBackdrop::white ? Color(0.95, 0.95, 0.95) : Color(0.08, 0.08, 0.08);
}

View LyricsStillView(LyricsStillCache::Kind kind, Size size, LyricsStillCache* given) {
    LyricsStillCache* cache = given ? given : &LyricsStillCache::shared();
    return ui::Component([kind, size, cache] {
        auto image = ui::state<ImageRef>(nullptr);
        // The key that image was painted for. It stays empty until a first picture arrives, and
        // differs from the current key while a new picture is awaited.
        auto shownKey = ui::state<std::optional<LyricsStillCache::Key>>(std::nullopt);
        const ui::Environment& env = buildEnvironment();
        // The display scale is part of the key's making, so the same size in points can need
        // another picture on another display.
        const LyricsStillCache::Key key(kind, size, env.displayScale);
        const std::shared_ptr<LyricsStillGate> gate = env.get(lyricsStillGateKey);

        // Painting starts as the view is built, beside the rest of the page's layout and drawing;
        // the task below starts a turn later and joins it.
        if (shownKey.get() != key && openNow(gate.get())) cache->prepare(key);
        // Until the new picture exists, the last one stays rather than the plate.
        ImageRef shown = shownKey.get() == key ? image.get() : cache->cached(key);
        // Still null when this view has never had a picture, and then the plate is drawn.
        if (!shown) shown = image.get();
        View content = shown ? ui::Image(shown, {.resizable = true}).accessibilityHidden()
                             : ui::Rectangle().fill(LyricsStillLook::plate(kind));
        return content.frame(size.width, size.height).task(keyName(key), [=]() {
            return platform::spawn([=]() -> platform::Task<> {
                // A change need not mean that the gate opened, so the state is checked again after
                // each wake. Without a gate the task goes straight on.
                if (gate)
                    while (!gate->isOpen()) co_await gate->untilChanged();
                // A task cancelled while it waited at the gate stops here and does not ask the
                // cache.
                platform::checkCancellation();
                ImageRef picture = co_await awaitStill(*cache, key);
                // After a failed painting both states keep their old values, so the last picture
                // stays and a later build asks for this key again.
                if (picture && !platform::taskIsCancelled()) {
                    // The picture is set before its key, so whoever sees the new key also finds
                    // the picture that belongs to it.
                    image.set(picture);
                    shownKey.set(key);
                }
            });
        });
    });
}

// The radius grows with the height up to 9 points: a height of 40 gives 7.2, while 60 would give
// 10.8 and is held at 9. The limit is reached at 50.
double LyricsTileLook::cornerRadius(Size size) { return std::min(0.18 * size.height, 9.0); }

// A tile 69 points wide gets size 10, one of 70 gets 11.
double LyricsTileLook::titleSize(Size size) { return size.width < 70 ? 10 : 11; }

// The suffix is added whether or not the tile is selected, while the dashed ring appears just on a
// selected one.
std::string LyricsTileLook::accessibilityLabel(const std::string& title, bool modified) {
    return modified ? title + ", changed" : title;
}

View LyricsTile(std::string title, Size size, bool selected, bool modified, std::optional<std::string> help,
                std::string identifier, std::function<void()> action, View picture) {
    return ui::Component([=] {
        auto hovering = ui::state<bool>(false);
        const ui::Shape shape = ui::RoundedRectangle(LyricsTileLook::cornerRadius(size), platform::RoundedCornerStyle::continuous);
        View face = picture.frame(size.width, size.height)
                        .clipShape(shape)
                        .overlay(shape.strokeBorder(hovering.get() ? ink(0.28, 0.28) : ink(0.07, 0.06), 1));
        // The ring is laid over the face after clipping, so the clip shape does not cut it off.
        // The inset of -3 moves it 3 points outside the edge.
        if (selected) {
            platform::StrokeStyle ring{.lineWidth = 2, .cap = platform::LineCap::butt, .join = platform::LineJoin::miter,
                                       .miterLimit = 10};
            if (modified) ring.dash = {4, 3};
            face = face.overlay(shape.inset(-3).stroke(LyricsTileLook::ring, ring));
        }
        const platform::Font font = platform::Font::system(
            LyricsTileLook::titleSize(size), selected ? platform::FontWeight::semibold : platform::FontWeight::medium);
        // The label may be 8 points wider than the picture, so a 72 point tile gives its title 80
        // points before the tail is cut.
        View label = ui::Text(title)
                         .font(font)
                         .lineLimit(1)
                         .truncation(platform::TruncationMode::tail)
                         .foregroundStyle(selected ? ink(0.88, 0.93) : ink(0.56, 0.56))
                         .frame(ui::Frame{.width = size.width + 8});
        // The padding leaves room above the face for the ring, and the rectangular content shape
        // lets clicks land in the rounded corners and in the gap above the label.
        View body = ui::VStack(4, {face, label}).padding(ui::Padding{.top = 3}).contentShape(ui::Rectangle());
        View button = ui::Button(
            [body](bool pressed) {
                // The press effect sits in a component of its own, which holds the animation and
                // reads the reduce-motion setting where it is used.
                return ui::Component([body, pressed] {
                    const bool still = buildEnvironment().reduceMotion;
                    // With reduce motion on, the target stays 1.0 pressed or not, so the tile does
                    // not move.
                    const double s = ui::animated(pressed && !still ? 0.97 : 1.0, ui::Animation::easeOut(0.12));
                    return body.scaleEffect(s);
                });
            },
            action, ui::ButtonOptions{.dimsWhenDisabled = false});
        auto traits = selected ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected : ui::AccessibilityTrait::button;
        // The tile is presented as one button and its children are ignored. Without a help text
        // the tooltip repeats the title, but the hint stays empty so that the label is not given
        // twice.
        return button.onHover(hovering.setter())
            .help(help.value_or(title))
            .accessibility({.label = LyricsTileLook::accessibilityLabel(title, modified),
                            .identifier = identifier,
                            .hint = help.value_or(""),
                            .traits = traits,
                            .children = ui::AccessibilityChildren::ignore,
                            .role = ui::AccessibilityRole::button});
    });
}

View LyricsMoreTileFace(long long hidden, bool open) {
    const ui::ShapeStyle secondary = ui::ShapeStyle::scheme(Color(0, 0, 0, 0.5), Color(1, 1, 1, 0.55));
    View mark;
    if (open) {
        mark = ui::Symbol("chevron.up").font(platform::Font::system(14, platform::FontWeight::semibold));
    } else {
        // The longest result is a plus sign, a minus sign, 19 digits and the terminator, 22 bytes
        // in all, so 32 are enough.
        char text[32];
        std::snprintf(text, sizeof text, "+%lld", hidden);
        mark = ui::Text(text).font(platform::Font::system(17, platform::FontWeight::semibold, platform::FontDesign::rounded));
    }
    // The background has no size limit of its own, so it fills the frame the tile gives it.
    return ui::ZStack({ui::Rectangle().fill(ink(0.06, 0.06)).frame(ui::Frame{.maxWidth = platform::kInfinity,
                                                                            .maxHeight = platform::kInfinity}),
                       mark.foregroundStyle(secondary)});
}

}  // namespace tolvin
