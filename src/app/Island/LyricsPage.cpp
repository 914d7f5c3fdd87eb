#include "app/Island/LyricsPage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Extras/LyricCardController.h"
#include "app/Island/IslandLyricCard.h"
#include "core/Features/FeatureCatalog.h"
#include "app/Lyrics/SecondLineViews.h"
#include "app/Island/IslandController.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPresetStore.h"
#include "core/Island/IslandText.h"
#include "core/Lyrics/LyricsPageRules.h"
#include "core/Lyrics/WordPictures.h"
#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::kInfinity;

namespace {

struct Form {
    int reach;           // rows on each side of the current one
    double rowSpacing;
    double stackSpacing;  // between the rows and the nudge row
    Font current;
    Font other;
    int lineLimit;
    double pitch;  // from one row's middle to the next one's, for the slide
};

const Form& formOf(bool large) {
    static const Form big = [] {
        Form f{LyricsPageRows::reach(true), 10, 8, Font::system(24, FontWeight::bold), Font::system(17, FontWeight::semibold), 2, 0};
        f.pitch = platform::fontMetrics(f.other).lineHeight + f.rowSpacing;
        return f;
    }();
    static const Form compact = [] {
        Form f{LyricsPageRows::reach(false), 5, 2, Font::system(15, FontWeight::bold), Font::system(12, FontWeight::semibold), 1, 0};
        f.pitch = platform::fontMetrics(f.other).lineHeight + f.rowSpacing;
        return f;
    }();
    return large ? big : compact;
}

struct Resolved {
    LyricsNudgeStore* nudges;
    LyricsNudgeHotKeys* hotKeys;
    LyricsLookStore* look;
};

Resolved resolve(const LyricsPageServices& s) {
    LyricsLookStore* look = s.look;
    if (!look) look = s.switcher.presets ? &s.switcher.presets->look() : &LyricsLookStore::shared();
    return {s.nudges ? s.nudges : &LyricsNudgeStore::shared(), s.hotKeys ? s.hotKeys : &LyricsNudgeHotKeys::shared(), look};
}

Color white(double opacity) { return Color(1, 1, 1, opacity); }

// A row's text; with icons, each word's picture follows the words once, in the words' order.
platform::AttributedText line(const std::string& text, bool icons) {
    // An empty row keeps a line's height.
    platform::AttributedText out(text.empty() ? std::string(" ") : text);
    if (!icons) return out;
    for (const auto& name : LyricsPageRows::lineSymbols(text, &WordIcons::symbol)) {
        // A picture this computer cannot draw is left out with its space.
        if (!platform::hasSymbol(name)) continue;
        out.append(" ");
        out.appendSymbol(name);
    }
    return out;
}

// The current row with pictures, kept from frame to frame while the rows slide so its shaped
// text is reused; plain rows share the host's text cache.
struct PictureRow {
    std::string text;
    ui::View view;
};

ui::View lineText(const std::string& text, bool isCurrent, bool icons, const Form& form,
                  const std::shared_ptr<PictureRow>& kept) {
    ui::View content;
    if (isCurrent && icons) {
        if (kept->view.isEmpty() || kept->text != text) *kept = {text, ui::Text(line(text, true))};
        content = kept->view;
    } else {
        content = ui::Text(text.empty() ? std::string(" ") : text);
    }
    return content.font(isCurrent ? form.current : form.other).contentTransition(ui::ContentTransition::identity());
}

// The rows around line `current`. Rows keep their line's index as identity: a step of one line
// slides them a row with the spring while the brightness follows; a jump redraws in place.
ui::View lines(std::shared_ptr<const Lyrics> lyrics, std::optional<int> current, bool large, bool icons,
               const std::string& track) {
    return ui::Component([lyrics = std::move(lyrics), current, large, icons, track] {
        const Form& form = formOf(large);
        const int c = current.value_or(-1);
        const int n = int(lyrics->lines.size());
        // The line shown before this build; our own bookkeeping, not something to redraw for.
        auto last = ui::state(std::make_shared<int>(c));
        auto kept = ui::state(std::make_shared<PictureRow>());
        const int before = *last.get();
        *last.get() = c;
        const bool step = std::abs(c - before) <= 1;
        const double shown = ui::animated(
            double(c), step ? std::optional<ui::Animation>(ui::Animation::spring(0.4, 0.9)) : std::nullopt);

        std::vector<ui::View> rows;
        rows.reserve(std::size_t(2 * form.reach + 1));
        for (int i = c - form.reach; i <= c + form.reach; ++i) {
            const std::string text = i >= 0 && i < n ? islandPlainText(lyrics->lines[std::size_t(i)].text) : std::string();
            const double distance = std::abs(double(i) - shown);
            // A row coming in from beyond the edge fades in as it arrives.
            const double arriving = std::clamp(form.reach + 1 - distance, 0.0, 1.0);
            const Color colour = white(LyricsPageRows::opacity(distance) * arriving);
            ui::View row = lineText(text, i == c, icons, form, kept.get())
                               .foregroundColor(colour)
                               .lineLimit(form.lineLimit)
                               .multilineTextAlignment(platform::TextAlignment::center);
            // The current row carries its second line under it when the translator is on.
            if (i == c && i >= 0 && i < n)
                row = SecondLine(std::move(row), SecondLineRow{lyrics->lines[std::size_t(i)].text, true, lyrics, track,
                                                               form.current.size, colour});
            rows.push_back(std::move(row)
                               .frame(ui::Frame{.maxWidth = kInfinity})
                               .accessibilityIdentifier("island.lyrics.row." + std::to_string(i)));
        }
        const std::string label =
            c >= 0 && c < n ? islandPlainText(lyrics->lines[std::size_t(c)].text) : std::string("Lyrics");
        return ui::VStack(ui::HorizontalAlignment::center, form.rowSpacing, std::move(rows))
            .offset(0, (double(c) - shown) * form.pitch)
            .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
            .accessibility(ui::Accessibility{
                .label = label, .identifier = "island.lyrics.lines", .children = ui::AccessibilityChildren::ignore});
    });
}

ui::View nudgeButton(const std::string& symbol, const std::string& label, const std::string& identifier,
                     std::function<void()> action) {
    ui::View face = ui::Symbol(symbol)
                        .font(Font::system(10, FontWeight::bold))
                        .foregroundColor(white(0.6))
                        .frame(ui::Frame{.width = 22, .height = 18})
                        .background(white(0.08), ui::Capsule(platform::RoundedCornerStyle::continuous));
    return ui::Button(face, std::move(action))
        .buttonStyle(ui::ButtonStyle::plain())
        .accessibility(ui::Accessibility{.label = label, .identifier = identifier});
}

ui::View nudgeRow(LyricsNudgeStore* store, const std::string& trackID, double offset) {
    const std::optional<std::string> key = trackID;
    return ui::HStack(ui::VerticalAlignment::center, 10,
                      {
                          nudgeButton("minus", "Lyrics later", "island.lyrics.nudge.later",
                                      [store, key] { store->nudge(key, -1); }),
                          ui::Text(LyricsNudges::label(offset))
                              .font(Font::system(11, FontWeight::medium).withMonospacedDigits())
                              .foregroundColor(white(offset == 0 ? 0.35 : 0.75))
                              .frame(ui::Frame{.minWidth = 52})
                              .contentShape(ui::Rectangle())
                              .onTapGesture(2, [store, key] { store->reset(key); })
                              .accessibilityIdentifier("island.lyrics.nudge.label"),
                          nudgeButton("plus", "Lyrics sooner", "island.lyrics.nudge.sooner",
                                      [store, key] { store->nudge(key, 1); }),
                      });
}

// Holds the nudge hot keys until the task is cancelled (the lines left the screen).
platform::Task<void> holdNudgeKeys(LyricsNudgeHotKeys* keys, std::weak_ptr<NowPlayingService> nowPlaying) {
    keys->acquire(ui::weakAction(nowPlaying, [](const NowPlayingService& service) -> std::optional<std::string> {
        if (!service.current() || !service.current()->track) return std::nullopt;
        return service.current()->track->id;
    }));
    struct Release {
        LyricsNudgeHotKeys* keys;
        ~Release() { keys->release(); }
    } release{keys};
    for (;;) co_await platform::sleepFor(3600);
}

ui::View notice(bool nothingPlaying) {
    return ui::VStack(ui::HorizontalAlignment::center, 6,
                      {
                          ui::Symbol("quote.bubble").font(Font::system(22, FontWeight::medium)).foregroundColor(white(0.3)),
                          ui::Text(nothingPlaying ? "Nothing playing" : "No lyrics for this song")
                              .font(Font::system(13, FontWeight::semibold))
                              .foregroundColor(white(0.85)),
                      })
        .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
        .accessibilityIdentifier("island.lyrics.notice");
}

}  // namespace

namespace {
// The switcher's "Make Lyric Card…" while the feature is on, unless the caller brought its own.
LyricsSwitcherServices withLyricCard(LyricsSwitcherServices switcher, const std::shared_ptr<IslandController>& island) {
    if (switcher.makeCard || !island->features() || !island->features()->isActive(FeatureCatalog::lyricCard)) return switcher;
    std::weak_ptr<IslandController> weak = island;
    switcher.canMakeCard = [weak] {
        auto i = weak.lock();
        return i && LyricCardController::canOpen(lyricCardSource(*i));
    };
    switcher.makeCard = [weak] {
        if (auto i = weak.lock()) LyricCardController::shared()->open(lyricCardSource(*i));
    };
    return switcher;
}
}  // namespace

ui::View LyricsPage(const std::shared_ptr<IslandController>& island, bool large, LyricsPageServices services) {
    return ui::Component([island, large, services] {
        const Resolved r = resolve(services);
        const auto& nowPlaying = island->nowPlaying();
        const auto& service = island->lyrics();
        const std::optional<PlaybackSnapshot> snapshot = nowPlaying ? nowPlaying->current() : std::nullopt;
        if (!snapshot || !snapshot->track) return notice(!snapshot);
        if (!service) return notice(false);
        const std::optional<Lyrics>& found = service->lyrics.get();
        if (!found || found->lines.empty()) return notice(false);

        const std::string trackID = snapshot->track->id;
        const double offset = r.nudges->nudges.get().offset(trackID);
        const bool icons = r.look->settings().glyphs() != LyricsGlyphs::off;
        const Form& form = formOf(large);

        LineChanges changes{*snapshot, std::make_shared<const Lyrics>(*found), offset};
        const auto entries = changes.entries(platform::currentClock()->now());
        std::vector<ui::View> items{
            ui::TimelineView(ui::TimelineSchedule::explicitDates(entries), [changes, large, icons, trackID](const ui::TimelineContext& ctx) {
                return lines(changes.lyrics, changes.current(ctx.date), large, icons, trackID);
            })};
        if (large && found->isTimed())
            items.push_back(ui::HStack(ui::VerticalAlignment::center, 10, {nudgeRow(r.nudges, trackID, offset)})
                                .help(lyricsNudgeHelp));

        // The hot keys are live while some page shows lines: held for as long as the lines are in
        // a view tree, so a page leaving with its window lets go too.
        std::weak_ptr<NowPlayingService> weakNowPlaying = nowPlaying;
        LyricsNudgeHotKeys* keys = r.hotKeys;
        ui::View stack = ui::VStack(ui::HorizontalAlignment::center, form.stackSpacing, std::move(items))
                             .task("lyrics.nudgeKeys", [keys, weakNowPlaying]() -> platform::TaskHandle {
                                 return platform::spawn(holdNudgeKeys(keys, weakNowPlaying));
                             });
        return LyricsQuickSwitcherHost(stack, large, withLyricCard(services.switcher, island));
    });
}

}  // namespace tolvin
