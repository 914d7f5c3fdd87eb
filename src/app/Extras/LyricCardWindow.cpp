/*
 * Builds the card window's view tree from a shared model and a controller. Clicks on the rows and
 * the look picker change the model inside `animate`, and the components that read it build again:
 * rows, counter, hint, picker and card. Copying, saving, dragging and closing go to the
 * controller, which the views hold weakly and lock when they need it. The preview lays the card
 * out at full size, then scales it over a shadow kept as a picture. One `copied` flag serves both
 * the Copy button and the copy command.
 */
#include "app/Extras/LyricCardWindow.h"

#include <algorithm>

#include "app/Extras/LyricCardController.h"
#include "app/Extras/LyricCardModel.h"
#include "app/Extras/LyricCardView.h"
#include "app/SettingsKit/SettingsChrome.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LazyGrid.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

ui::Animation windowSpring() { return ui::Animation::spring(0.32, 0.82); }

// Inside the window spring, or at once under Reduce Motion.
void animate(bool reduceMotion, const std::function<void()>& change) {
    // Callers pass lambdas that capture their locals by reference, so `change` has to run before
    // this returns and must not be stored for later.
    if (reduceMotion) change();
    else ui::withAnimation(windowSpring(), change);
}

const Color kAccent(0.20, 0.47, 0.96);
// Each of these pairs gives the colour for a light window first and for a dark one second. The
// three text styles differ only in strength: 0.88, 0.55 and 0.32 of black on light.
ui::ShapeStyle primary() { return ui::ShapeStyle::scheme(Color(0, 0, 0, 0.88), Color(1, 1, 1, 0.92)); }
ui::ShapeStyle secondary() { return ui::ShapeStyle::scheme(Color(0, 0, 0, 0.55), Color(1, 1, 1, 0.6)); }
ui::ShapeStyle tertiary() { return ui::ShapeStyle::scheme(Color(0, 0, 0, 0.32), Color(1, 1, 1, 0.36)); }
ui::ShapeStyle separator() { return ui::ShapeStyle::scheme(Color(0, 0, 0, 0.12), Color(1, 1, 1, 0.14)); }
ui::ShapeStyle windowBackground() { return ui::ShapeStyle::scheme(Color(0.93, 0.93, 0.94), Color(0.16, 0.16, 0.18)); }

// The one spelling of a row's identity. The grid's keys, the row's own id and the scroll to the
// playing line have to agree on it, or the scroll finds no row.
std::string rowKey(int line) { return "row-" + std::to_string(line); }

ui::View row(const std::shared_ptr<LyricCardModel>& model, int line, bool reduceMotion) {
    const bool picked = model->selection.get().contains(line);
    const bool playing = model->currentLine && *model->currentLine == line;
    const auto& texts = model->lines.get();
    // A line outside the song's texts, negative included, gives an empty row instead of reading
    // past the vector.
    const std::string text = line >= 0 && std::size_t(line) < texts.size() ? texts[std::size_t(line)] : std::string();
    ui::View check = picked ? ui::Symbol("checkmark.circle.fill").foregroundColor(kAccent)
                            : ui::Symbol("circle").foregroundStyle(secondary()).opacity(0.6);
    std::vector<ui::View> parts{
        check.font(Font::system(13)).contentTransition(ui::ContentTransition::symbolReplace()),
        ui::Text(text)
            .font(Font::system(13, picked ? FontWeight::medium : FontWeight::regular))
            .foregroundStyle(picked ? primary() : secondary())
            .lineLimit(3)
            .truncation(platform::TruncationMode::tail)
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()}),
    };
    // The playing mark takes the place of the time, so a row shows one or the other. A line
    // without a time, or beyond the end of `times`, shows neither; a negative line becomes a huge
    // unsigned number and fails the same bound.
    if (playing) {
        parts.push_back(ui::Symbol("waveform").font(Font::system(11)).foregroundStyle(secondary()).help("Playing now"));
    } else if (std::size_t(line) < model->times.size() && model->times[std::size_t(line)]) {
        parts.push_back(ui::Text(LyricCardModel::clock(*model->times[std::size_t(line)]))
                            .font(Font::system(11).withMonospacedDigits())
                            .foregroundStyle(tertiary()));
    }
    // An unpicked row keeps a clear background instead of none, so picking changes a colour and
    // not the structure. The content shape makes the whole rounded row take the click, the gaps
    // between its parts too.
    ui::View label = ui::HStack(ui::VerticalAlignment::firstTextBaseline, 10, std::move(parts))
                         .padding(ui::Padding{.horizontal = 10, .vertical = 7})
                         .background(picked ? ui::ShapeStyle(kAccent.opacity(0.14)) : ui::ShapeStyle(Color::clear()),
                                     ui::RoundedRectangle(8))
                         .contentShape(ui::RoundedRectangle(8));
    // The action is stored in the view, so it holds the model weakly and does not prolong its
    // life.
    std::weak_ptr<LyricCardModel> weak = model;
    return ui::Button(label, platform::weakAction(weak, [line, reduceMotion](LyricCardModel& m) {
                          animate(reduceMotion, [&] { m.toggle(line); });
                          // Emitted after the toggle, so the event carries the selection the click
                          // led to, not the one it started from.
                          platform::testEvents::emit("lyricCard.picked", {{"picked", m.selection.peek().lines}});
                      }))
        .buttonStyle(ui::ButtonStyle::plain())
        .accessibility(ui::Accessibility{.label = text,
                                         .identifier = "lyricCard.row." + std::to_string(line),
                                         .traits = picked ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                                          : ui::AccessibilityTrait::button})
        .id(rowKey(line));
}

// The bottom padding comes after the capsule, its outline and its shadow, so it lifts the whole
// banner 18 points off the window's edge instead of making the capsule taller. Under Reduce Motion
// the banner only fades; otherwise it also slides from the bottom.
ui::View banner(const std::string& text, bool reduceMotion) {
    return ui::HStack(ui::VerticalAlignment::center, 6,
                      {ui::Symbol("hand.raised.fill"), ui::Text(text)})
        .font(Font::system(12, FontWeight::medium))
        .foregroundStyle(primary())
        .padding(ui::Padding{.horizontal = 14, .vertical = 9})
        .background(ui::ShapeStyle::scheme(Color(0.98, 0.98, 0.98, 0.96), Color(0.24, 0.24, 0.26, 0.96)), ui::Capsule(platform::RoundedCornerStyle::continuous))
        .overlay(ui::Capsule(platform::RoundedCornerStyle::continuous).strokeBorder(separator(), 0.5))
        .shadow(Color(0, 0, 0, 0.15), 10, 0, 4)
        .padding(ui::Padding{.bottom = 18})
        .transition(reduceMotion ? ui::Transition::opacity()
                                 : ui::Transition::move(ui::Edge::bottom).combined(ui::Transition::opacity()))
        .accessibilityIdentifier("lyricCard.hint");
}

// Parts that read what a click changes are components of their own: a click rebuilds and
// repaints them, the rows it touched and the preview, not the whole window.
ui::View counter(const std::shared_ptr<LyricCardModel>& model) {
    // The selection is read inside the component's closure. Reading it outside and capturing the
    // number would tie the rebuild to the surrounding list.
    return ui::Component([model] {
        const int count = model->selection.get().count();
        return ui::Text(std::to_string(count) + " of " + std::to_string(LyricCard::maximumLines))
            .font(Font::system(11).withMonospacedDigits())
            .contentTransition(ui::ContentTransition::numericText(false))
            .accessibilityIdentifier("lyricCard.counter");
    });
}

ui::View linesList(const std::shared_ptr<LyricCardModel>& model, bool reduceMotion) {
    // The limit is written out as a word in this header, while the counter beside it takes it from
    // `LyricCard::maximumLines`. A change of that constant needs a change of this text.
    ui::View header = ui::VStack(ui::HorizontalAlignment::leading, 4,
                                 {
                                     ui::Text(model->track.title).font(Font::system(20, FontWeight::semibold)).lineLimit(1),
                                     ui::Text(model->track.artist).font(Font::system(12)).foregroundStyle(secondary()).lineLimit(1),
                                     ui::HStack(ui::VerticalAlignment::center, 6,
                                                {ui::Text("Pick up to four lines"), ui::Spacer(), counter(model)})
                                         .font(Font::system(11))
                                         .foregroundStyle(secondary())
                                         .padding(ui::Padding{.top = 10}),
                                 })
                          .padding(ui::Padding{.top = 44, .leading = 20, .bottom = 12, .trailing = 20});
    ui::View list = ui::ScrollViewReader([model, reduceMotion](const ui::ScrollViewProxy& proxy) {
        // Centred on the playing line the first time the list shows, and only then.
        auto scrolled = ui::state<bool>(false);
        // The flag is set before the scroll, so later builds leave the user's scroll position
        // alone. While there is no current line it stays false, and the first build that has one
        // does the scroll.
        if (!scrolled.get() && model->currentLine) {
            scrolled.set(true);
            proxy.scrollTo(rowKey(*model->currentLine), ui::UnitPoint::center());
        }
        // Rows are built as they scroll into view.
        std::weak_ptr<LyricCardModel> weak = model;
        ui::View rows = ui::LazyVGrid(
            {ui::GridItem::flexible()}, model->pickable.size(),
            [weak](std::size_t i) {
                // Keys are asked for by position and may be wanted when the model is gone or its
                // list is shorter. The bare number returned then cannot equal a real key: "3" is
                // never "row-3".
                auto m = weak.lock();
                return m && i < m->pickable.size() ? rowKey(m->pickable[i]) : std::to_string(i);
            },
            [weak, reduceMotion](std::size_t i) {
                // A component: a click rebuilds the rows in view, not the whole list.
                return ui::Component([weak, reduceMotion, i] {
                    // The model is locked again on each build, because a row can be built long
                    // after the list was. If it is gone, or the index is past the end, the row is
                    // an empty view.
                    auto m = weak.lock();
                    return m && i < m->pickable.size() ? row(m, m->pickable[i], reduceMotion) : ui::View();
                });
            },
            {.alignment = ui::HorizontalAlignment::center, .spacing = 2});
        return ui::ScrollView(rows.padding(ui::Padding{.leading = 10, .bottom = 16, .trailing = 10}))
            .accessibilityIdentifier("lyricCard.lines");
    });
    ui::View column = ui::VStack(ui::HorizontalAlignment::leading, 0, {header, list});
    // The hint is a layer over the column, not a member of it, so its coming and going does not
    // move the rows. Having its own component also keeps a new hint from rebuilding the list.
    ui::View hint = ui::Component([model, reduceMotion] {
        const auto& text = model->hint.get();
        return text ? banner(*text, reduceMotion) : ui::View();
    });
    return ui::ZStack({column, hint}, ui::Alignment::bottom())
        .frame(ui::Frame{.width = LyricCardWindowView::linesWidth, .maxHeight = platform::kInfinity});
}

ui::View stylePickerBody(const std::shared_ptr<LyricCardModel>& model, bool reduceMotion) {
    std::vector<ui::View> segments;
    const auto current = model->style.get();
    std::weak_ptr<LyricCardModel> weak = model;
    // Segments follow `allCases` in its order, so a new look appears here without further work.
    // Each one stretches equally: with three looks, the 280 points less 4 of padding and 4 of gaps
    // leave about 90.7 points apiece.
    for (auto style : lyric_card_style::allCases) {
        const bool on = style == current;
        const std::string title(lyric_card_style::title(style));
        segments.push_back(
            ui::Button(ui::Text(title)
                           .font(Font::system(12, on ? FontWeight::semibold : FontWeight::regular))
                           .foregroundStyle(on ? primary() : secondary())
                           .frame(ui::Frame{.maxWidth = platform::kInfinity, .minHeight = 24})
                           .background(on ? ui::ShapeStyle::scheme(Color::white(), Color(1, 1, 1, 0.2)) : ui::ShapeStyle(Color::clear()),
                                       ui::RoundedRectangle(6))
                           .contentShape(ui::Rectangle()),
                       platform::weakAction(weak, [style, reduceMotion](LyricCardModel& m) {
                           animate(reduceMotion, [&] { m.setStyle(style); });
                       }))
                .buttonStyle(ui::ButtonStyle::plain())
                .accessibility(ui::Accessibility{.label = title,
                                                 .identifier = "lyricCard.style." + std::string(lyric_card_style::rawValue(style)),
                                                 .traits = on ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                                              : ui::AccessibilityTrait::button}));
    }
    return ui::HStack(ui::VerticalAlignment::center, 2, std::move(segments))
        .padding(2)
        .background(ui::ShapeStyle::scheme(Color(0, 0, 0, 0.08), Color(1, 1, 1, 0.08)), ui::RoundedRectangle(8))
        .frame(ui::Frame{.width = 280})
        .accessibility(ui::Accessibility{.label = "Style", .identifier = "lyricCard.style"});
}

ui::View stylePicker(const std::shared_ptr<LyricCardModel>& model, bool reduceMotion) {
    return ui::Component([model, reduceMotion] { return stylePickerBody(model, reduceMotion); });
}

// The preview's shadow (black at 0.25, radius 18, 8 down), made once for a card size, pixel
// density and place within a pixel and drawn as a picture: a shadow cast from the live card
// blurred it on every click.
constexpr double kShadowRadius = 18, kShadowReach = 3 * kShadowRadius, kShadowDrop = 8;
// Returns the blurred shadow with a margin of 54 points (three blur radii) on each side, so the
// blur has room to fade out. The 8 point drop is not in the picture; the caller offsets the view
// for it. The result may be null when no image could be made.
platform::ImageRef previewShadow(platform::Size card, const LyricCardPixels& at) {
    struct Kept {
        platform::Size size;
        double perPoint = 0, phaseX = 0, phaseY = 0;
        platform::ImageRef image;
    };
    // Layout asks at a few sizes (measuring, then placing): the last few are kept.
    static thread_local std::vector<Kept> kept;
    // The match is exact, fractions included: a shadow made for another offset within the pixel
    // would not land on the same pixels. While the window is being resized, each new size is
    // therefore a miss.
    for (const auto& k : kept)
        if (k.size == card && k.perPoint == at.perPoint && k.phaseX == at.phaseX && k.phaseY == at.phaseY) return k.image;
    const double k = at.perPoint;
    // The extra pixel leaves room for the offset within a pixel. A 400 by 500 card at 2 pixels per
    // point needs (400 + 108) * 2 + 1 = 1017 by (500 + 108) * 2 + 1 = 1217 pixels.
    platform::Canvas canvas(int(std::ceil((card.width + 2 * kShadowReach) * k + 1)), int(std::ceil((card.height + 2 * kShadowReach) * k + 1)), k);
    // The offset is in pixels and the transform in points, hence the division: half a pixel at 2
    // pixels per point is a shift of 0.25.
    canvas.setTransform(platform::AffineTransform::translation(at.phaseX / k, at.phaseY / k));
    canvas.fill(platform::Path::roundedRect({kShadowReach, kShadowReach, card.width, card.height}, 14), Color(0, 0, 0, 0.25));
    auto image = canvas.makeImage();
    // At most four pictures stay. The one made first goes, even if it was used last, since a hit
    // does not reorder the list.
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back({card, at.perPoint, at.phaseX, at.phaseY, image ? platform::gaussianBlur(*image, kShadowRadius) : nullptr});
    return kept.back().image;
}

// The shadow around a card of `card` points. The card is opaque inside its rounded corners and
// is drawn over it: only the rim that shows is composited, in whole pixels so the parts meet.
ui::View shadowUnder(platform::Size card) {
    return ui::Canvas([card](platform::Canvas& canvas, platform::Size) {
        const auto at = LyricCardPixels::of(canvas);
        const auto image = previewShadow(card, at);
        if (!image) return;
        // Cutting out the middle relies on picture pixels and canvas pixels being the same. On a
        // turned or stretched canvas the picture is scaled, so it is drawn whole.
        if (!at.aligned) {
            at.draw(canvas, *image);
            return;
        }
        const double k = canvas.scale();
        // The picture's place in the canvas's untransformed points. The strips below are cut from
        // this rectangle, so they are in the same coordinates.
        const platform::Rect all(at.x / k, at.y / k, image->width() / k, image->height() / k);
        // The card's square inset past its corners' curve, in whole pixels on the canvas.
        const platform::Rect under = canvas.transform().apply(
            platform::Rect(kShadowReach, kShadowReach - kShadowDrop, card.width, card.height).insetBy(6, 6));
        // The view sits 8 points lower than the card, so the card's top is at 54 - 8 = 46 here. An
        // inset of 6 clears the corners: for a radius of 14 the curve's middle is about 4.1 points
        // in from both sides. Rounding goes inwards, so the part left out never reaches beyond the
        // card.
        const double x0 = std::ceil(under.minX() * k) / k, y0 = std::ceil(under.minY() * k) / k;
        const double x1 = std::floor(under.maxX() * k) / k, y1 = std::floor(under.maxY() * k) / k;
        // A card of 12 points or less on a side has no inner square left after the inset, so there
        // is nothing to cut out.
        if (!(x1 > x0 && y1 > y0)) {
            at.draw(canvas, *image);
            return;
        }
        // Top and bottom strips run the full width, and the side strips fill only the height
        // between them. The four do not overlap; where they did, the translucent shadow would be
        // composited twice and show darker.
        const platform::Rect rim[] = {
            {all.minX(), all.minY(), all.width(), y0 - all.minY()},
            {all.minX(), y1, all.width(), all.maxY() - y1},
            {all.minX(), y0, x0 - all.minX(), y1 - y0},
            {x1, y0, all.maxX() - x1, y1 - y0},
        };
        for (const auto& part : rim) {
            if (!(part.width() > 0 && part.height() > 0)) continue;
            canvas.save();
            // The strips are already in untransformed points, so the view's transform must be off
            // before clipping. `at` was measured earlier and still holds the right place; the
            // restore brings back the transform and removes the clip for the next strip.
            canvas.setTransform(platform::AffineTransform::identity());
            canvas.clipToRect(part);
            at.draw(canvas, *image);
            canvas.restore();
        }
    });
}

ui::View previewBody(const std::shared_ptr<LyricCardModel>& model, const std::weak_ptr<LyricCardController>& weak) {
    const auto content = model->content();
    // `shown` is the card's size on screen and `s` its scale: a 600 by 600 area gives 480 by 600
    // and about 0.444. The card is framed at its full size first, so its rows fall as in the
    // export, then scaled and framed again at `shown`. The `true` turns on `keepsBackdrop`.
    return ui::GeometryReader([content, weak](const ui::GeometryProxy& g) {
               const auto shown = LyricCardWindowView::previewSize(g.size);
               const double s = shown.width / LyricCard::width;
               ui::View shadow = shadowUnder(shown)
                                     .frame(shown.width + 2 * kShadowReach, shown.height + 2 * kShadowReach)
                                     .offset(0, kShadowDrop)
                                     .allowsHitTesting(false);
               return LyricCardView{content, true}
                   .body()
                   .frame(LyricCard::width, LyricCard::height)
                   .scaleEffect(s)
                   .frame(shown.width, shown.height)
                   .clipShape(ui::RoundedRectangle(14))
                   .background(shadow)
                   .onHover([weak](bool inside) {
                       if (auto c = weak.lock(); c && inside) c->prepareDrag();
                   })
                   .onDrag([weak]() -> std::optional<ui::DragItem> {
                       // With the controller gone or an empty item there is no drag at all, rather
                       // than a drag that carries nothing.
                       auto c = weak.lock();
                       if (!c) return std::nullopt;
                       auto item = c->dragItem();
                       if (item.isEmpty()) return std::nullopt;
                       return item;
                   })
                   .help("Drag the card into a chat, an email or Files")
                   .accessibilityIdentifier("lyricCard.card")
                   .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity});
           })
        .accessibility(ui::Accessibility{.label = "Lyric card preview", .identifier = "lyricCard.preview"});
}

ui::View preview(const std::shared_ptr<LyricCardModel>& model, const std::shared_ptr<LyricCardController>& controller) {
    std::weak_ptr<LyricCardController> weak = controller;
    return ui::Component([model, weak] { return previewBody(model, weak); });
}

// A click or Ctrl+C: the card on the clipboard, then "Copied" for a moment. Each runs on its own.
void startCopy(std::weak_ptr<LyricCardController> weak, ui::State<bool> copied, bool reduceMotion) {
    // The strong reference lasts for the copy and is dropped before the wait, so the label's 1.6
    // seconds do not keep the controller alive. The event is emitted for a failed copy as well,
    // but only a successful one changes the label.
    platform::spawn(weak, [weak, copied, reduceMotion]() -> platform::Task<> {
        auto controller = platform::lockOrEnd(weak);
        const bool ok = co_await controller->copy(controller->pasteboard());
        controller.reset();
        platform::testEvents::emit("lyricCard.copied", {{"ok", ok}});
        if (!ok) co_return;
        animate(reduceMotion, [&] { copied.set(true); });
        try {
            co_await platform::sleepFor(LyricCardWindowView::copiedDuration);
        } catch (const platform::CancellationError&) {
        }
        // Reached after a cancelled wait too, because the exception is swallowed above; otherwise
        // the button could stay on "Copied".
        animate(reduceMotion, [&] { copied.set(false); });
    });
}

ui::View buttons(std::weak_ptr<LyricCardController> weak, ui::State<bool> copied, bool reduceMotion) {
    const bool isCopied = copied.get();
    // The minimum width is set before the padding, so the button is at least 78 + 28 = 106 points
    // wide under either label.
    auto copyLabel = ui::HStack(ui::VerticalAlignment::center, 6,
                                {ui::Symbol(isCopied ? "checkmark" : "doc.on.doc").contentTransition(ui::ContentTransition::symbolReplace()),
                                 ui::Text(isCopied ? "Copied" : "Copy").lineLimit(1).fixedSize()})
                         .font(Font::system(13))
                         .foregroundStyle(primary())
                         .frame(ui::Frame{.minWidth = 78})
                         .padding(ui::Padding{.horizontal = 14, .vertical = 7})
                         .background(ui::ShapeStyle::scheme(Color::white(), Color(1, 1, 1, 0.14)), ui::RoundedRectangle(7))
                         .overlay(ui::RoundedRectangle(7).strokeBorder(separator(), 0.5));
    auto saveLabel = ui::HStack(ui::VerticalAlignment::center, 6, {ui::Symbol("square.and.arrow.down"), ui::Text("Save PNG…").lineLimit(1).fixedSize()})
                         .font(Font::system(13, FontWeight::medium))
                         .foregroundColor(Color::white())
                         .padding(ui::Padding{.horizontal = 14, .vertical = 7})
                         .background(kAccent, ui::RoundedRectangle(7));
    return ui::HStack(ui::VerticalAlignment::center, 10,
                      {
                          ui::Spacer(0),
                          ui::Text("Drag the card out, or").font(Font::system(12)).lineLimit(1).fixedSize().foregroundStyle(secondary()).padding(ui::Padding{.trailing = 4}),
                          ui::Button(copyLabel, [weak, copied, reduceMotion] { startCopy(weak, copied, reduceMotion); })
                              .buttonStyle(ui::ButtonStyle::plain())
                              .accessibilityIdentifier("lyricCard.copy"),
                          ui::Button(saveLabel, platform::weakAction(weak, [](LyricCardController& c) { c.save(); }))
                              .buttonStyle(ui::ButtonStyle::plain())
                              .accessibilityIdentifier("lyricCard.save"),
                          ui::Spacer(0),
                      })
        .padding(ui::Padding{.bottom = 22});
}

// Behind everything: a press on an empty part of the window drags the window (it has no title bar).
ui::View moveArea(const std::shared_ptr<SettingsWindowChrome>& chrome) {
    // Without a chrome only the plain fill is left, and the window is not moved by its background.
    return ui::ZStack({ui::Rectangle().fill(windowBackground()), chrome ? chrome->view() : ui::View()});
}

}  // namespace

platform::Size LyricCardWindowView::previewSize(platform::Size area) {
    // A negative side counts as zero, and the card then gets a size of 0 by 0 instead of a
    // negative scale.
    const double w = std::max(0.0, area.width), h = std::max(0.0, area.height);
    const double s = std::min(h / LyricCard::height, w / LyricCard::width);
    return {LyricCard::width * s, LyricCard::height * s};
}

ui::View LyricCardWindowView::make(std::shared_ptr<LyricCardModel> model, std::shared_ptr<LyricCardController> controller,
                                   std::shared_ptr<SettingsWindowChrome> chrome) {
    // The view keeps the model and the chrome alive, but not the controller.
    std::weak_ptr<LyricCardController> weak = controller;
    return ui::Component([model, weak, chrome] {
               return ui::EnvironmentReader([model, weak, chrome](const ui::Environment& env) {
                   const bool reduceMotion = env.reduceMotion;
                   // Created here, above both of its users, so that the button and the copy
                   // command change the same flag.
                   auto copied = ui::state<bool>(false);
                   auto controller = weak.lock();
                   if (!controller) return ui::View();
                   ui::View cardSide = ui::VStack(ui::HorizontalAlignment::center, 18,
                                                  {stylePicker(model, reduceMotion).padding(ui::Padding{.top = 38}),
                                                   preview(model, controller), buttons(weak, copied, reduceMotion)})
                                           .padding(ui::Padding{.leading = 28, .trailing = 28})
                                           .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity});
                   // The lines column has a fixed width, so extra window width goes to the card's
                   // side, where the preview grows to fill it.
                   return ui::HStack(ui::VerticalAlignment::center, 0,
                                     {linesList(model, reduceMotion),
                                      ui::Rectangle().fill(separator()).frame(ui::Frame{.width = 1, .maxHeight = platform::kInfinity}), cardSide})
                       .frame(ui::Frame{.minWidth = LyricCardController::windowWidth, .maxWidth = platform::kInfinity,
                                        .minHeight = LyricCardController::windowHeight, .maxHeight = platform::kInfinity})
                       .background(moveArea(chrome))
                       .onCommand(ui::Command::copy, [weak, copied, reduceMotion] { startCopy(weak, copied, reduceMotion); })
                       .onCommand(ui::Command::save, platform::weakAction(weak, [](LyricCardController& c) { c.save(); }));
               });
           })
        .onCommand(ui::Command::cancel, platform::weakAction(weak, [](LyricCardController& c) { c.closeWindow(); }))
        .onCommand(ui::Command::close, platform::weakAction(weak, [](LyricCardController& c) { c.closeWindow(); }))
        .accessibilityIdentifier("lyricCard.window");
}

}  // namespace tolvin
