/*
 * Builds the picture of the lock stage for one screen as a stack of layers from back to front.
 * body() copies the view into a component whose work is done by stageBody, which reads the model's
 * step, the look of the lyrics scene and the cover, picks a palette and then places the layers by
 * the rectangles of the layout. The lyrics picture and whatever sits under the clock pass through
 * transition holders kept in view state, so that a step change can fade them on the player's own
 * curve. The clock and the caption are free functions that guard their sizes against unusable
 * rectangles. One side effect matters: building the lyrics layer also writes the scene's
 * captionBand.
 */
#include "app/LockStage/LockStageView.h"

#include <algorithm>
#include <cmath>

#include "app/Lyrics/SecondLineViews.h"
#include "app/Lock/HeldCover.h"
#include "app/LockStage/CoverBackdrop.h"
#include "app/LockStage/LockFlowView.h"
#include "app/Lyrics/ConstellationLayer.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/SplitCoverPanel.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/SplitLayout.h"
#include "platform/runtime/Clock.h"
#include "platform/text/Calendar.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

// A plain backdrop needs no cover, so those two cases return before the art is read.
CoverPalette LockStageView::palette(const LyricsLook& look, LockStageModel& model) {
    switch (look.backdrop) {
    case LyricsBackdrop::black: return CoverPalette({PaletteColor::black}, std::nullopt, 0);
    case LyricsBackdrop::white: return CoverPalette({PaletteColor::white}, std::nullopt, 0);
    case LyricsBackdrop::cover: break;
    }
    const auto art = model.cover->art();
    if (!art) return model.palette(LockBackground::blurred);
    // The trial palette exists to be measured: scrimFor derives from it how strongly the words
    // darken this cover.
    const CoverPalette trial(art->samples, art->clockSamples, 0.25);
    const double x = LyricsColours::scrimFor(trial, LyricsBackdrop::cover);
    // The share of light left after the scrim, 1 - x, is cut to 70 percent, and the rest is the
    // darkening handed to the palette. With x = 0.5 that leaves 0.35 of the light, so the palette
    // gets 0.65; with x = 1 it gets 1.
    return CoverPalette(art->samples, art->clockSamples, 1 - 0.7 * (1 - x));
}

std::optional<LockStageView::FlowFade> LockStageView::flowFade(const LockFlowMotion& motion) {
    // The pieces only fade; the view layer's curves have no custom Bézier, so the transition
    // reads the step's curve off a linear clock.
    const auto curve = LockFlowGeometry::curve(motion);
    if (!curve) return std::nullopt;
    // Copied out of the optional so that both closures own the curve; they run long after this
    // function has returned.
    const LockFlowGeometry::Curve c = *curve;
    return FlowFade{
        ui::Animation::linear(c.duration),
        ui::Transition{
            [c](const ui::View& v, double p) { return v.opacity(c.at(p)); },
            // A leaving piece's progress runs from 1 down to 0.
            [c](const ui::View& v, double p) { return v.opacity(1 - c.at(1 - p)); },
        },
    };
}

namespace {

// Turns NaN, infinities and negative numbers into 0, so a broken rectangle yields an empty view
// and not an invalid frame.
double finite(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Sized to `rect` and placed at its origin inside a top-leading stack.
ui::View placed(const ui::View& view, const Rect& rect) {
    // The position is made of top and leading padding, which is right only inside a top-leading
    // stack. An origin that isn't finite falls back to 0, while a negative one is passed on as it
    // is.
    return view.frame(finite(rect.size.width), finite(rect.size.height))
        .padding(ui::Padding{.top = std::isfinite(rect.minY()) ? rect.minY() : 0,
                             .leading = std::isfinite(rect.minX()) ? rect.minX() : 0});
}

// For example, a 40 by 20 box centred at (100, 50) starts at (80, 40).
Rect centredAt(Point at, double width, double height) { return {at.x - width / 2, at.y - height / 2, width, height}; }

// The lyrics picture's surface, made the first time the lyrics show and kept while the stage's
// host lives; letting it go takes the renderer off it and the scene off the surface.
struct LyricsSurfaceSlot {
    std::shared_ptr<ConstellationLayer> layer;
    // The layer is dismantled before the scene is detached from its surface, and a slot that never
    // showed lyrics has nothing to undo.
    ~LyricsSurfaceSlot() {
        if (!layer) return;
        layer->dismantle();
        layer->scene()->detach(layer->surface());
    }
};

// Copies the art out of its shared reference, because the lyrics layer takes an optional value; no
// art becomes nullopt.
std::optional<LockArt> artValue(const LockArtRef& art) {
    if (!art) return std::nullopt;
    return *art;
}

ui::View stageBody(const LockStageView& stage) {
    LockStageModel& model = *stage.model;
    const LockLayout& layout = stage.layout;
    const bool primary = layout.role == LockLayout::Role::primary;
    // The step belongs to the whole stage, but the words are shown on the primary screen, so a
    // secondary one goes on with its plain backdrop and clock.
    const bool lyricsHere = model.step() == LockFlowStep::lyrics && primary;
    const auto scene = model.lyricsScene;
    std::optional<LyricsLook> look;
    CoverPalette palette = CoverPalette::neutral();
    // On the lyrics step without a scene there is no look to follow, so the palette stays that of
    // the background and `look` stays empty, which also rules out the split layout below.
    if (lyricsHere && scene) {
        look = scene->look();
        palette = LockStageView::palette(*look, model);
    } else {
        palette = model.palette(model.background());
    }
    // The split style alone isn't enough: the content area must also have room for the cover,
    // otherwise the stage falls back to the caption.
    const bool split = look && look->style == LyricsStyle::split && SplitLayout(layout.content.size).showsCover;
    const auto fade = LockStageView::flowFade(model.motion());
    const std::optional<ui::Animation> animation = fade ? std::optional<ui::Animation>(fade->clock) : std::nullopt;
    const ui::Transition transition = fade ? fade->transition : ui::Transition::opacity();

    // The slots are requested before any layer is chosen, so they exist on each run whatever the
    // step. `surface` is a copy of the shared pointer, yet it names the same slot, so a layer
    // assigned below is found again on the next run.
    auto surface = ui::state(std::make_shared<LyricsSurfaceSlot>()).get();
    auto lyricsFade = ui::state(std::make_shared<ui::Transitioned<bool>>());
    auto captionFade = ui::state(std::make_shared<ui::Transitioned<std::string>>());

    std::vector<ui::View> layers;
    if (stage.showsBackdrop) layers.push_back(CoverBackdrop(model, layout, stage.liveLyrics));

    // With liveLyrics off the picture is left out, but lyricsHere still holds, so the panel or
    // caption under the clock is shown as usual.
    const bool showsLyrics = lyricsHere && stage.liveLyrics && scene;
    ui::View lyrics;
    if (showsLyrics) {
        const auto art = artValue(model.cover->art());
        // A layer is bound to the scene it was made with. The same scene keeps its layer and gets
        // the new content and art; another scene needs a new layer.
        if (!surface->layer || surface->layer->scene() != scene)
            surface->layer = ConstellationLayer::make(scene, layout.content, art, stage.window);
        else
            surface->layer->update(layout.content, art);
        // With the content ending at y = 800 the caption is centred at 772 and spans 752 to 792,
        // so the band kept free for it is 800 - 752 = 48 points.
        const Rect captionRect = centredAt({layout.content.midX(), layout.content.maxY() - 28}, layout.content.size.width, 40);
        scene->captionBand = layout.content.maxY() - captionRect.minY();  // the lines keep clear of it
        lyrics = ui::ZStack({surface->layer->view()
                                 .frame(layout.screen.width, layout.screen.height)
                                 .allowsHitTesting(false),
                             placed(TranslationCaption(scene, 20.0, look->backdrop == LyricsBackdrop::white), captionRect)},
                            ui::Alignment::topLeading())
                     .accessibilityIdentifier("lock.stage.lyrics");
    }
    // This runs with showsLyrics false as well: the holder has to hear that the picture is gone in
    // order to fade it out.
    layers.push_back(lyricsFade.get()->view(showsLyrics, lyrics, transition, animation,
                                            ui::Alignment::topLeading()));

    if (model.settings.showClock()) layers.push_back(placed(LockClockView(palette, layout.clock), layout.clock));
    // The player takes the palette of the background even on the lyrics step, where the clock may
    // follow a black or white lyrics backdrop instead.
    if (primary) layers.push_back(LockFlowView(stage.model, layout, model.palette(model.background())));

    ui::View under;
    // The key says which kind of piece is under the clock. Changing it swaps one piece for another
    // with the transition, while a new song under the same key merely updates the piece in place.
    std::string underKey = "none";
    if (lyricsHere && split) {
        const auto art = model.cover->art();
        const auto shown = model.cover->snapshot(model.snapshot.get());
        // A snapshot can come without a track, so the title and artist are read behind this flag
        // and are empty otherwise.
        const bool track = shown && shown->track;
        const Rect panel = centredAt(layout.content.center(), layout.content.size.width, layout.content.size.height);
        // `look` may be dereferenced here because split can't be true without it; the art may
        // still be null, and is passed on as a null pointer.
        under = placed(SplitCoverPanel{.art = art ? art->sharp : nullptr,
                                       .title = track ? shown->track->title : "",
                                       .artist = track ? shown->track->artist : "",
                                       .snapshot = shown,
                                       .text = LyricsStageController::panelText(art.get(), *look)}
                           .body()
                           .accessibilityIdentifier("lock.stage.splitPanel"),
                       panel)
                    .allowsHitTesting(false);
        underKey = "split";
    } else if (lyricsHere) {
        under = LockLyricsCaption(stage.model, palette, layout.clock.size.width, {layout.clock.midX(), layout.clock.maxY() + 4});
        underKey = "caption";
    }
    layers.push_back(captionFade.get()->view(underKey, under, transition, animation, ui::Alignment::topLeading()));

    return ui::ZStack(std::move(layers), ui::Alignment::topLeading())
        .frame(ui::Frame{.width = layout.screen.width, .height = layout.screen.height, .alignment = ui::Alignment::topLeading()});
}

}  // namespace

ui::View LockStageView::body() const {
    // The component takes its own copy, since callers build the view as a temporary and the
    // closure runs after it is gone.
    const LockStageView stage = *this;
    return ui::Component([stage] { return stageBody(stage); })
        .frame(layout.screen.width, layout.screen.height)
        .colorScheme(ui::ColorScheme::dark);
}

// ---- clock ----------------------------------------------------------------------------------

namespace LockClock {
// A clock 200 points high gets a 20 point date; at 100 points the tenth would be 10, so the
// minimum of 13 applies.
double dateSize(const Rect& rect) { return std::max(finite(rect.size.height) * 0.1, minimumDateSize); }
double timeSize(const Rect& rect) { return finite(rect.size.height) * 0.62; }
}  // namespace LockClock

// The sizes and the colour are fixed when the view is built, and just the date changes with the
// timeline. A new palette or rectangle therefore needs a new clock view.
ui::View LockClockView(const CoverPalette& palette, const Rect& rect) {
    const double w = finite(rect.size.width), h = finite(rect.size.height);
    const Color text = opaque(palette.text);
    const double now = platform::currentClock()->now().secondsSince1970;
    // Each minute from the one now running.
    const platform::Date start{std::floor(now / 60) * 60};
    return ui::TimelineView(
               ui::TimelineSchedule::periodic(start, 60),
               [w, h, text, rect](const ui::TimelineContext& context) {
                   // The calendar is asked for at each redraw and not captured, so the formatting
                   // isn't tied to the one current when the view was built.
                   const auto calendar = platform::text::Calendar::current();
                   const std::string date = calendar.formatSkeleton(context.date, LockClock::dateSkeleton);
                   const std::string time = calendar.formatSkeleton(context.date, LockClock::timeSkeleton, true);
                   return ui::VStack(h * 0.02,
                                     {
                                         ui::Text(date)
                                             .font(platform::Font::system(LockClock::dateSize(rect), platform::FontWeight::semibold,
                                                                          platform::FontDesign::serif))
                                             .opacity(0.9)
                                             .accessibilityIdentifier("lock.clock.date"),
                                         ui::Text(time)
                                             .font(platform::Font::system(LockClock::timeSize(rect), platform::FontWeight::medium,
                                                                          platform::FontDesign::serif)
                                                       .withMonospacedDigits())
                                             .minimumScaleFactor(0.5)
                                             .lineLimit(1)
                                             .accessibilityIdentifier("lock.clock.time"),
                                     })
                       .foregroundColor(text)
                       .shadow(Color(0, 0, 0, 0.25), 12, 0, 2)
                       .frame(w, h)
                       .accessibility(ui::Accessibility{.identifier = "lock.clock", .children = ui::AccessibilityChildren::combine});
               })
        .frame(w, h);
}

// ---- caption --------------------------------------------------------------------------------

std::string lockCaptionText(const std::optional<PlaybackSnapshot>& snapshot) { return snapshot ? snapshot->caption() : ""; }

ui::View LockLyricsCaption(std::shared_ptr<LockStageModel> model, const CoverPalette& palette, double width, Point at) {
    // The snapshot goes through the cover, which picks the song that belongs to the picture on
    // show, so caption and cover agree while a new cover is still on its way.
    const std::string text = lockCaptionText(model->cover->snapshot(model->snapshot.get()));
    if (text.empty()) return ui::View();
    const Color colour = opaque(palette.text).opacity(0.85);
    const double w = finite(width);
    const double h = 20;
    return placed(ui::Text(text)
                      .font(platform::Font::system(14, platform::FontWeight::medium))
                      .foregroundColor(colour)
                      .lineLimit(1)
                      .frame(w, h)
                      .accessibilityIdentifier("lock.stage.caption"),
                  centredAt(at, w, h))
        .allowsHitTesting(false);
}

}  // namespace tolvin
