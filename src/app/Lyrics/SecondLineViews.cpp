/*
 * Builds two views that show a translator's second line, one laid over a scene and one under a row
 * of text. Both pick their translator while being built, stop early when its mode is off, and read
 * whatever line it can give at that moment. The calls that feed the translator, follow and
 * prepare, run from a task attached to the view, under a name that changes with the translator's
 * stamp or the lyrics key. Those tasks hold the translator weakly, so a waiting task does not keep
 * it alive.
 */
#include "app/Lyrics/SecondLineViews.h"

#include <algorithm>
#include <cmath>

#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lyrics/LyricsScene.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/Task.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// An area 400 points high gives 18 point text, 20 points of space below it and a band of 20 + 18 *
// 1.8 = 52.4. At 200 points high the computed 9 is raised to 11. Above about 533 the text stays at
// 24 while the space below goes on growing.
CaptionForm CaptionForm::of(double areaHeight, std::optional<double> size, std::optional<bool> dark, bool clearBackdrop,
                            LyricsBackdrop backdrop) {
    CaptionForm f;
    // A NaN, infinite or negative height counts as 0, so the text falls back to 11 points with no
    // padding; a NaN would otherwise pass through the clamp into the frame.
    const double h = std::isfinite(areaHeight) ? std::max(0.0, areaHeight) : 0.0;
    f.fontSize = size ? *size : std::clamp(h * 0.045, 11.0, 24.0);
    // A given size is taken unclamped and also drops the padding, so the caption then sits on the
    // area's bottom edge.
    f.bottomPadding = size ? 0.0 : h * 0.05;
    f.band = f.bottomPadding + f.fontSize * bandEm;
    // A stated `dark` wins over everything after the colon, the clear backdrop included.
    f.darkText = dark ? *dark : !clearBackdrop && backdrop == LyricsBackdrop::white;
    return f;
}

ui::View TranslationCaption(std::shared_ptr<LyricsScene> scene, std::optional<double> size, std::optional<bool> dark,
                            std::shared_ptr<LyricsTranslator> translator) {
    return ui::Component([scene, size, dark, translator] {
        const auto& t = translator ? translator : LyricsTranslator::shared();
        if (t->settings().mode == LyricsTranslationMode::off) return ui::View();
        const std::optional<std::string> second = t->caption(scene->sceneID());
        // The line fades in and out, and the fade follows a change of text too.
        const double shown = ui::animated(second ? 1.0 : 0.0, ui::Animation::easeInOut(CaptionForm::fade));
        // Copied out here so the geometry closure carries plain values and needs no hold on the
        // scene.
        const bool clear = scene->clearBackdrop;
        const LyricsBackdrop backdrop = scene->look().backdrop;
        std::weak_ptr<LyricsScene> weakScene = scene;
        std::weak_ptr<LyricsTranslator> weakTranslator = t;
        return ui::GeometryReader([second, shown, size, dark, clear, backdrop](const ui::GeometryProxy& area) {
                   const CaptionForm f = CaptionForm::of(area.size.height, size, dark, clear, backdrop);
                   const Color text = f.darkText ? Color(0, 0, 0) : Color(1, 1, 1);
                   const Color shadow = f.darkText ? Color(1, 1, 1) : Color(0, 0, 0);
                   // The spacer takes the free height and pushes the text to the bottom; without a
                   // second line it is all the stack holds.
                   std::vector<ui::View> stack{ui::Spacer(0.0)};
                   if (second)
                       stack.push_back(ui::Text(*second)
                                           .font(Font::system(f.fontSize, FontWeight::medium))
                                           .foregroundColor(text.opacity(CaptionForm::textOpacity))
                                           .shadow(shadow.opacity(CaptionForm::shadowOpacity), 3, 0, 1)
                                           .lineLimit(1)
                                           .truncation(platform::TruncationMode::tail)
                                           .accessibilityIdentifier("lyrics.caption")
                                           .padding(ui::Padding{.horizontal = f.fontSize})
                                           .padding(ui::Padding{.bottom = f.bottomPadding})
                                           .opacity(shown));
                   return ui::VStack(ui::HorizontalAlignment::center, 0, std::move(stack))
                       .frame(ui::Frame{.width = area.size.width, .height = area.size.height});
               })
            .allowsHitTesting(false)
            .accessibilityHidden(true)
            // Plans the scene again after a settings change or a retry, even while it draws no frames.
            .task("caption." + std::to_string(t->stamp()), [weakScene, weakTranslator]() -> platform::TaskHandle {
                auto s = weakScene.lock();
                auto tr = weakTranslator.lock();
                // Checked when the task runs, since the scene or translator may be gone, or the
                // mode off, by then.
                if (!s || !tr || !tr->isOn()) return {};
                // Without an input for the scene's current media time, or without lyrics in it,
                // there is nothing to follow.
                if (auto in = s->input(s->mediaNow()); in && in->lyrics)
                    tr->follow(s->sceneID(), *in->lyrics, in->key, in->time);
                return {};
            });
    });
}

ui::View SecondLine(ui::View content, SecondLineRow row, std::shared_ptr<LyricsTranslator> translator) {
    return ui::Component([content, row, translator] {
        const auto& t = translator ? translator : LyricsTranslator::shared();
        if (t->settings().mode == LyricsTranslationMode::off || !row.lyrics) return content;
        std::optional<TranslationCacheKey> key;
        // The key also serves as the flag for the rest of the function: a row that is not current
        // gets no key, so it neither looks up a line nor starts a task.
        if (row.current) key = t->key(row.track, *row.lyrics);
        const std::optional<std::string> second = key ? t->secondLine(row.text, *key) : std::nullopt;
        std::vector<ui::View> stack{content};
        if (second)
            stack.push_back(ui::Text(*second)
                                .font(Font::system(row.size, FontWeight::medium))
                                .foregroundColor(row.colour.opacity(0.6))
                                .lineLimit(1)
                                .truncation(platform::TruncationMode::tail)
                                .multilineTextAlignment(platform::TextAlignment::center)
                                .accessibilityIdentifier("lyrics.secondLine"));
        // The gap follows the row's size: a 20 point row has 4 points between its two lines.
        ui::View out = ui::VStack(ui::HorizontalAlignment::center, row.size * 0.2, std::move(stack));
        if (!key) return out;
        std::weak_ptr<LyricsTranslator> weak = t;
        auto lyrics = row.lyrics;
        // Naming the task by key makes another track or other lyrics start a new one. The closure
        // shares ownership of the lyrics, so they outlast the row.
        return out.task("secondLine." + key->description(), [weak, lyrics, k = *key]() -> platform::TaskHandle {
            if (auto tr = weak.lock()) tr->prepare(*lyrics, k);
            return {};
        });
    });
}

}  // namespace tolvin
