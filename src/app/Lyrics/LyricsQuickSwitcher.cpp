/*
 * Builds the panel that changes the lyrics look in place, and the wrapper that opens it over a
 * lyrics view. The host watches the switcher's open flag: a secondary click, long press or
 * accessibility action sets it, and the panel is then drawn over the lyrics and faded in. The
 * sheet makes its look fields once per showing and hands them to the rows, whose tiles write a
 * choice to a field or the preset store and then close the switcher. Click handlers hold raw
 * pointers to the switcher and stores, so those must outlive the views.
 */
#include "app/Lyrics/LyricsQuickSwitcher.h"

#include <optional>
#include <vector>

#include "app/Lyrics/LookField.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "core/Lyrics/LyricsGallery.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::Size;

// Made on first use and never deleted, so the raw pointers that click handlers keep stay good
// until the process ends, also during static destruction.
LyricsQuickSwitcher& LyricsQuickSwitcher::shared() {
    static auto* instance = new LyricsQuickSwitcher();
    return *instance;
}

std::string title(LyricsSwitcherTab tab) { return tab == LyricsSwitcherTab::presets ? "Looks" : "Style"; }
std::string identifierSuffix(LyricsSwitcherTab tab) { return tab == LyricsSwitcherTab::presets ? "presets" : "styles"; }

namespace {

constexpr int kSwitcherStyleCount = 6;
constexpr int kCompactPresetCount = 6;

// Plain pointers without ownership, none of them null once resolve has filled them. The rows copy
// the pointers into their handlers rather than a reference to this struct, which is gone when the
// build of the sheet returns.
struct Resolved {
    LyricsQuickSwitcher* switcher;
    LyricsPresetStore* presets;
    LyricsStillCache* stills;
};

// Each member falls back on its own, so a caller may pass its own preset store and still get the
// shared switcher and still cache.
Resolved resolve(const LyricsSwitcherServices& s) {
    return {s.switcher ? s.switcher : &LyricsQuickSwitcher::shared(),
            s.presets ? s.presets : &LyricsPresetStore::shared(), s.stills ? s.stills : &LyricsStillCache::shared()};
}

// The panel's fields, made once per showing of the panel.
struct SheetFields {
    std::shared_ptr<LookField<LyricsStyle>> style;
    std::shared_ptr<LookField<LyricsBackdrop>> backdrop;
    std::shared_ptr<LyricsPresetStateField> preset;
};

Color white(double opacity) { return Color(1, 1, 1, opacity); }

// The negative bottom padding takes back part of the stack's spacing: the large panel puts 10
// points between rows, so a caption sits 10 - 6 = 4 points above the row it names.
ui::View caption(const std::string& text) {
    return ui::Text(text)
        .font(Font::system(10, FontWeight::medium))
        .foregroundColor(white(0.5))
        .padding(ui::Padding{.bottom = -6});
}

// The anchor is copied into a string for the handler, which runs long after this call. The panel
// is closed before settings are asked for, so it does not stay open over the lyrics behind the
// settings; with no settings handler set, the click just closes it.
ui::View moreTile(Size size, long long hidden, const std::string& suffix, const char* anchor, LyricsQuickSwitcher* sw) {
    return LyricsTile("More…", size, false, false, std::string("Settings › Lyrics"), "island.lyrics.switcher.more." + suffix,
                      [sw, anchor = std::string(anchor)] {
                          sw->close();
                          sw->openSettingsAt(anchor);
                      },
                      LyricsMoreTileFace(hidden, false));
}

ui::View styleRow(Size size, const SheetFields& f, const Resolved& r) {
    const LyricsStyle current = f.style->value();
    const LyricsBackdrop backdrop = f.backdrop->value();
    auto styles = LyricsGallery::switcherStyles(current, kSwitcherStyleCount);
    std::vector<ui::View> tiles;
    for (LyricsStyle s : styles) {
        // The handler takes its own share of the field, so the field is still alive if the panel
        // and its holder go away while the click is being handled.
        auto field = f.style;
        auto* sw = r.switcher;
        tiles.push_back(LyricsTile(lyrics_style::title(s), size, s == current, false, std::nullopt,
                                   "island.lyrics.switcher.style." + lyrics_style::rawValue(s),
                                   [field, sw, s] {
                                       field->set(s);
                                       sw->close();
                                   },
                                   LyricsStillView(LyricsStillCache::Kind::styleOn(s, backdrop), size, r.stills))
                            .id("style." + lyrics_style::rawValue(s)));
    }
    // Both sizes are made signed before the subtraction, so a difference below zero could not wrap
    // to a huge count. With 9 styles in the gallery and 6 tiles shown, the last tile stands for 3
    // more. Unlike the preset row, this row ends in that tile whatever the count.
    const long long hidden = static_cast<long long>(LyricsGallery::styleOrder().size()) - static_cast<long long>(styles.size());
    tiles.push_back(moreTile(size, hidden, "styles", LyricsSwitcherAnchors::styles, r.switcher));
    return ui::HStack(ui::VerticalAlignment::top, 6, std::move(tiles));
}

ui::View presetRow(Size size, int count, const SheetFields& f, const Resolved& r) {
    const LyricsPresetState state = f.preset->state();
    const auto currentID = state.presetID();
    auto presets = LyricsGallery::switcherPresets(currentID, count);
    std::vector<ui::View> tiles;
    for (const auto& p : presets) {
        auto* store = r.presets;
        auto* sw = r.switcher;
        // Without a current preset no tile is selected. The modified mark goes to the selected
        // tile alone, since the state describes changes made on top of that one preset.
        const bool selected = currentID && *currentID == p.id;
        tiles.push_back(LyricsTile(p.title, size, selected, selected && state.isModified(), p.mood,
                                   "island.lyrics.switcher.preset." + p.id,
                                   [store, sw, p] {
                                       store->apply(p);
                                       sw->close();
                                   },
                                   LyricsStillView(LyricsStillCache::Kind::styleOn(p.style, p.backdrop), size, r.stills))
                            .id("preset." + p.id));
    }
    const auto all = static_cast<long long>(LyricsPreset::all().size());
    // The large panel passes the full number of presets as the count, so count < all is false and
    // no tile is added. The compact one passes 6: with 10 presets the tile stands for 10 - 6 = 4.
    // A count below 1 is taken as 1 here.
    if (count < all) tiles.push_back(moreTile(size, all - std::max(count, 1), "presets", LyricsSwitcherAnchors::presets, r.switcher));
    return ui::HStack(ui::VerticalAlignment::top, 6, std::move(tiles));
}

// The state is passed and captured by value as a handle: setting it from the button must reach the
// same state that the sheet reads to choose its row.
ui::View tabButton(LyricsSwitcherTab tab, ui::State<LyricsSwitcherTab> selected) {
    const bool on = selected.get() == tab;
    ui::View label = ui::Text(title(tab))
                         .font(Font::system(11, on ? FontWeight::semibold : FontWeight::regular))
                         .foregroundColor(white(on ? 0.95 : 0.5))
                         .padding(ui::Padding{.top = 2, .leading = 7, .bottom = 2, .trailing = 7})
                         .background(ui::ShapeStyle(white(on ? 0.14 : 0)), ui::Capsule())
                         .contentShape(ui::Capsule());
    return ui::Button(label, [selected, tab] { selected.set(tab); })
        .accessibility({.identifier = "island.lyrics.switcher.tab." + identifierSuffix(tab),
                        .traits = on ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                     : ui::AccessibilityTrait::button});
}

// The large panel shows both rows at once and so needs a title in place of tabs; the tab state is
// then left unread.
ui::View header(bool large, ui::State<LyricsSwitcherTab> tab, const LyricsSwitcherServices& services, const Resolved& r) {
    std::vector<ui::View> items;
    if (large) {
        items.push_back(ui::Text("Lyrics look").font(Font::system(12, FontWeight::semibold)).foregroundColor(white(0.85)));
    } else {
        items.push_back(tabButton(LyricsSwitcherTab::presets, tab));
        items.push_back(tabButton(LyricsSwitcherTab::styles, tab));
    }
    items.push_back(ui::Spacer(8));
    // Two separate questions: makeCard being set decides whether the button exists, and
    // canMakeCard whether it can be pressed. With makeCard but no canMakeCard the button shows
    // disabled. The answer is taken when the header is built, not at the click.
    if (services.makeCard) {
        auto* sw = r.switcher;
        auto make = services.makeCard;
        const bool can = services.canMakeCard ? services.canMakeCard() : false;
        items.push_back(ui::Button(ui::Text("Make Lyric Card…")
                                       .font(Font::system(11, FontWeight::medium))
                                       .foregroundColor(white(0.75)),
                                   [sw, make] {
                                       // Closed first, so the panel is already on its way out when
                                       // the card is made.
                                       sw->close();
                                       make();
                                   })
                            .disabled(!can)
                            .accessibilityIdentifier("island.lyrics.switcher.card"));
    }
    auto* sw = r.switcher;
    ui::View xmark = ui::Symbol("xmark", 9)
                         .font(Font::system(9, FontWeight::bold))
                         .foregroundColor(white(0.7))
                         .frame(18, 18)
                         .background(ui::ShapeStyle(white(0.12)), ui::Circle());
    items.push_back(ui::Button(xmark, [sw] { sw->close(); })
                        .help("Close")
                        .accessibility({.label = "Close", .identifier = "island.lyrics.switcher.close"}));
    return ui::HStack(ui::VerticalAlignment::center, 8, std::move(items));
}

}  // namespace

// The build runs again whenever something it read changes, so anything that must last through one
// showing is kept in ui::state and the rest is worked out anew.
ui::View LyricsSwitcherSheet(bool large, LyricsSwitcherServices services) {
    return ui::Component([large, services] {
        const Resolved r = resolve(services);
        auto tab = ui::state<LyricsSwitcherTab>(LyricsSwitcherTab::presets);
        // Made on the first build of this showing; the holder itself is cheap to offer again.
        auto holder = ui::state<std::shared_ptr<SheetFields>>(std::make_shared<SheetFields>());
        // The reference stays good through this build because the state keeps a share of the
        // fields. The rows copy the shared pointers they need out of it.
        SheetFields& f = *holder.get();
        // The style field answers for all three: they are made together, so one being set means
        // the others are too. Without this check each rebuild would make new fields.
        if (!f.style) {
            // Style and backdrop are opened on the look store that belongs to the preset store, so
            // a preset applied from one row and a style set from the other change the same look.
            f.style = LookField<LyricsStyle>::make(LookKeys::style(), r.presets->look());
            f.backdrop = LookField<LyricsBackdrop>::make(LookKeys::backdrop(), r.presets->look());
            f.preset = LyricsPresetStateField::make(*r.presets);
        }

        std::vector<ui::View> rows{header(large, tab, services, r)};
        if (large) {
            rows.push_back(caption("Looks"));
            rows.push_back(presetRow({58, 35}, static_cast<int>(LyricsPreset::all().size()), f, r));
            rows.push_back(caption("Style"));
            rows.push_back(styleRow({86, 52}, f, r));
        } else if (tab.get() == LyricsSwitcherTab::presets) {
            rows.push_back(presetRow({56, 34}, kCompactPresetCount, f, r));
        } else {
            rows.push_back(styleRow({56, 34}, f, r));
        }
        const auto shape = ui::RoundedRectangle(14);
        return ui::VStack(ui::HorizontalAlignment::leading, large ? 10 : 6, std::move(rows))
            .padding(ui::Padding{.top = large ? 10.0 : 6.0, .leading = large ? 12.0 : 8.0, .bottom = large ? 10.0 : 6.0,
                                 .trailing = large ? 12.0 : 8.0})
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity, .alignment = ui::Alignment::topLeading()})
            // The fill takes clicks on the panel's empty parts, so they stop here.
            .background(shape.fill(ui::ShapeStyle(Color(0.07, 0.07, 0.07))).contentShape(shape).onTapGesture([] {}))
            .overlay(shape.strokeBorder(ui::ShapeStyle(white(0.1)), 1).allowsHitTesting(false))
            .colorScheme(ui::ColorScheme::dark)
            .accessibility({.label = "Lyrics look",
                            .identifier = "island.lyrics.switcher",
                            .children = ui::AccessibilityChildren::contain});
    });
}

namespace {

// What an assistive tool offers in place of the right click and the long press.
std::shared_ptr<const ui::AccessibilityActions> changeLookAction(LyricsQuickSwitcher* sw) {
    // Opens the panel by the same call as the pointer gestures, so an assistive tool gets the same
    // closing and fading.
    auto actions = std::make_shared<ui::AccessibilityActions>();
    actions->named.push_back({"Change the lyrics look", [sw] { sw->setOpen(true); }});
    return actions;
}

}  // namespace

ui::View LyricsQuickSwitcherHost(const ui::View& lyrics, bool large, LyricsSwitcherServices services) {
    // Resolved once, outside the builders, so that the gestures, the open flag and the closing on
    // disappearance all speak to one switcher. The sheet resolves the same services again and gets
    // the same one.
    auto* sw = resolve(services).switcher;
    return ui::EnvironmentReader([lyrics, large, services, sw](const ui::Environment& env) {
        const bool reduceMotion = env.reduceMotion;
        return ui::Component([lyrics, large, services, sw, reduceMotion] {
            const bool open = sw->isOpen();
            // Reduce motion: a plain fade with no curve, so it comes and goes at once.
            const std::optional<ui::Animation> curve =
                reduceMotion ? std::nullopt : std::optional<ui::Animation>(ui::Animation::easeOut(0.16));
            // Follows the open flag between 0 and 1. After a close it is still above 0 for the
            // length of the curve, which keeps the panel in the tree until it has faded out;
            // testing the flag alone would cut the fade off.
            const double shown = ui::animated(open ? 1.0 : 0.0, curve);
            ui::View panel;
            if (open || shown > 0) {
                // Halfway through the curve, at shown = 0.5, the panel has half opacity and a
                // scale of 0.97 + 0.015 = 0.985. It takes clicks by the flag and not by its
                // opacity, so a panel that is fading out can't be clicked a second time.
                panel = LyricsSwitcherSheet(large, services)
                            .opacity(shown)
                            .scaleEffect(reduceMotion ? 1.0 : 0.97 + 0.03 * shown)
                            .allowsHitTesting(open);
            }
            return lyrics
                .contentShape(ui::Rectangle())
                // A secondary click opens the switcher in place of a contextual menu.
                .contextMenu([sw]() -> std::shared_ptr<platform::Menu> {
                    sw->setOpen(true);
                    return nullptr;
                })
                .onLongPressGesture(ui::LongPressGesture{.minimumDuration = 0.5,
                                                         .maximumDistance = 10,
                                                         .onEnded = [sw] { sw->setOpen(true); }})
                .overlay(panel)
                .accessibility({.identifier = "island.lyrics.catcher", .actions = changeLookAction(sw)})
                .onDisappear([sw] { sw->close(); });
        });
    });
}

}  // namespace tolvin
