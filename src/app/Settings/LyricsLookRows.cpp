/*
 * Turns the stored look, placement and lock settings into the sections of the Lyrics page and
 * writes the user's changes back. A look row asks for its LookField inside its own component,
 * reads it there to draw itself, and gives its control a binding to the same field. The "Where it
 * shows" section works on the placement, the lock settings and the preferences directly instead.
 * Stores are looked up in the environment during a build, and callbacks then hold the field or the
 * store's address, so the stores must outlive the views. Each section is wrapped in an anchor with
 * a fixed id.
 */
#include "app/Settings/LyricsLookRows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/App/Preferences.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "app/LockStage/LockSettings.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Island/PageCatalog.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/Kit.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// --- Stores -----------------------------------------------------------------------------------

const EnvironmentKey<LyricsPageStores> lyricsPageStoresKey{LyricsPageStores{}};

// Like the four below, returns a reference to a store owned elsewhere. It stays valid after the
// LyricsPageStores it was asked from is gone, which is why callers may use a temporary.
LyricsLookStore& LyricsPageStores::lookStore() const { return look ? *look : LyricsLookStore::shared(); }
LyricsEffectsStore& LyricsPageStores::effectsStore() const { return effects ? *effects : LyricsEffectsStore::shared(); }
LyricsPresetStore& LyricsPageStores::presetStore() const { return presets ? *presets : LyricsPresetStore::shared(); }
LyricsPlacement& LyricsPageStores::placementStore() const { return placement ? *placement : LyricsPlacement::shared(); }
LockSettings& LyricsPageStores::lockSettings() const { return lock ? *lock : LockSettings::shared(); }

// Outside a build there is no environment, and the result has null members, which means the shared
// stores. Call it while building and capture what it gives; calling it from a callback could miss
// stores handed in for the page.
LyricsPageStores currentLyricsStores() {
    const Environment* e = platform::ui::detail::buildEnvironment();
    return e ? e->get(lyricsPageStoresKey) : LyricsPageStores{};
}

namespace {

// Both closures share ownership of the field, so it lives as long as a control holds the binding.
// The getter's read is observed, unlike that of quietBindingOf.
template <class T>
Binding<T> bindingOf(const std::shared_ptr<LookField<T>>& field) {
    return Binding<T>([field] { return field->value(); }, [field](T v) { field->set(std::move(v)); });
}

// For a control that also reads its value outside its body (the kit slider's live accessibility,
// read when placed): an unobserved get, so a step elsewhere rebuilds only the row that reads the
// field in its body, not the whole page's pass.
template <class T>
Binding<T> quietBindingOf(const std::shared_ptr<LookField<T>>& field) {
    return Binding<T>([field] { return field->observable().peek(); }, [field](T v) { field->set(std::move(v)); });
}

// Whole percent, halves away from zero.
std::string percent(double v) { return std::to_string(static_cast<long long>(std::llround(v * 100))) + " %"; }

// Resolves for the colour scheme of the view being built, and for dark when there is none. The
// result is a plain colour, so it has to be asked for again in each build to follow a scheme
// change.
Color inkOf(const InkStyle& ink) {
    const Environment* e = platform::ui::detail::buildEnvironment();
    return ink.resolve(e ? e->colorScheme : ColorScheme::dark);
}

}  // namespace

// --- Row controls ----------------------------------------------------------------------------

View IsolatedRow(const std::string& title, std::function<View()> control) {
    // The title stays outside the isolated part, and the control is made by calling the function
    // inside it. The row decor is cleared for the control's environment, so decor meant for an
    // enclosing row does not reach it. An empty function gives an empty view.
    return HStack(VerticalAlignment::center, 12,
                  {settingsHelpDefault(RowLead(Text(title)), title),
                   IsolatedControl([control] { return control ? control() : View(); })
                       .transformEnvironment([](Environment& e) { e.set(settingsRowDecor, std::optional<SettingsRowDecor>()); })});
}

std::string LookSlider::label(double value) {
    // The limit meets the rounding of percent: 0.004 reads "Off", while 0.006 is 0.6 percent and
    // reads "1 %", so "0 %" is never shown. Non-finite and negative values read "Off" too.
    if (!std::isfinite(value) || value < 0.005) return "Off";
    return percent(value);
}

View LookSlider::make(const std::string& title, LookKey<double> key) {
    return Component([title, key] {
        auto field = lookFieldState(key);
        // This observed read is what rebuilds the row and its label when the field changes; the
        // slider's own binding only peeks and would not do it.
        const double v = field->value();
        return HStack(VerticalAlignment::center, 8,
                      {SettingsSlider(title, quietBindingOf(field), 0, 1).frame(Frame{.width = 160}),
                       Text(label(v))
                           .font(SettingsFont::rowSubtitle.withMonospacedDigits())
                           .foregroundColor(inkOf(SettingsInk::secondary))
                           .frame(Frame{.width = 44, .alignment = Alignment::trailing()})
                           .accessibilityIdentifier("lyrics.slider." + title + ".label")});
    });
}

View LookToggle(const std::string& title, LookKey<bool> key) {
    // The field is looked up inside the component because lookFieldState needs the view's state
    // and environment.
    return Component([title, key] { return pillToggleStyle(tolvin::Toggle(title, bindingOf(lookFieldState(key)))); });
}

View LookGlyphsPicker() {
    return Component([] {
        auto field = lookFieldState(LookKeys::glyphs());
        OptionList<LyricsGlyphs> options{{LyricsGlyphs::off, "Off"}, {LyricsGlyphs::symbols, "Symbols"}, {LyricsGlyphs::emoji, "Emoji"}};
        return InlineSegmented("Glyphs beside the words", options, bindingOf(field));
    });
}

// --- Where it shows ------------------------------------------------------------------------------

std::string LyricsWhereSection::footnote(bool lockScreenAvailable) {
    if (!lockScreenAvailable) return "This computer's lock screen cannot show Vantor; this sets where its preview opens.";
    return "On the lock screen, your computer locks straight into the words. Off, it shows the player first.";
}

namespace {

View whereSwitch(const std::string& title, Binding<bool> on, const std::string& symbol, const std::string& identifier) {
    return settingsHelp(settingsRow(tolvin::Toggle(title, std::move(on)), symbol), title).accessibilityIdentifier(identifier);
}

}  // namespace

// Copies the members into locals for the component to capture, so the build does not depend on
// this struct still existing.
View LyricsWhereSection::body() const {
    auto prefs = preferences;
    auto action = preview;
    auto source = screens;
    const bool available = lockScreenAvailable;
    return Component([prefs, action, source, available] {
        const auto screens = LyricsDisplayRows::watchedScreens(source);
        const LyricsPageStores stores = currentLyricsStores();
        // The addresses are those of the stores, not of the local struct, so the bindings below
        // may keep them after this build ends.
        LyricsPlacement* placement = &stores.placementStore();
        LockSettings* lock = &stores.lockSettings();
        std::vector<View> rows;
        if (prefs) {
            // The preferences record hidden pages, so the switch is the inverse in both
            // directions: turning it on calls setHidden with false. Without preferences the row is
            // left out.
            Binding<bool> inIsland([prefs] { return !prefs->pageOrder().hidden.contains(IslandPage::lyrics); },
                                   [prefs](bool v) {
                                       // Edits a copy and sets it back, so the rest of the page
                                       // order is carried over.
                                       PageOrder order = prefs->pageOrder();
                                       order.setHidden(IslandPage::lyrics, !v, PageCatalog::all());
                                       prefs->setPageOrder(order);
                                   });
            rows.push_back(whereSwitch("In the island", inIsland, "capsule", "lyrics.where.island"));
        }
        rows.push_back(whereSwitch("On the desktop, behind your windows",
                                   Binding<bool>([placement] { return placement->desktop(); },
                                                 [placement](bool v) { placement->setDesktop(v); }),
                                   "macwindow.on.rectangle", "lyrics.where.desktop"));
        // Added as one group between the desktop and lock-screen switches; it is empty when there
        // is nothing to choose.
        rows.push_back(LyricsDisplayRows::rows(*placement, *screens));
        // Any start step other than lyrics reads as off. Turning the switch off stores the card
        // step, whichever step was in use before the lyrics.
        rows.push_back(whereSwitch("On the lock screen",
                                   Binding<bool>([lock] { return lock->flowStart() == LockFlowStep::lyrics; },
                                                 [lock](bool v) { lock->setFlowStart(v ? LockFlowStep::lyrics : LockFlowStep::card); }),
                                   "lock.rectangle", "lyrics.where.lock"));
        // Read in the body, so flipping the lock switch also adds or removes the rows below. With
        // the desktop off and the lock screen starting on the card, neither appears, and hiding
        // the first leaves its stored value alone.
        const bool lockOpensOnWords = lock->flowStart() == LockFlowStep::lyrics;
        if (placement->desktop() || lockOpensOnWords)
            rows.push_back(whereSwitch("Keep the screen on while the words show",
                                       Binding<bool>([placement] { return placement->keepScreenOn(); },
                                                     [placement](bool v) { placement->setKeepScreenOn(v); }),
                                       "sun.max", "lyrics.where.awake"));
        // The preview needs a lock screen that opens on the words and an action to run; the
        // desktop switch alone does not bring it up.
        if (lockOpensOnWords && action)
            rows.push_back(SettingsRow("See it without locking", std::string("The words show over your desktop for 10 seconds."),
                                       std::string("eye"), StyledButton("Preview", action))
                               .accessibilityIdentifier("lyrics.where.preview"));
        return settingsAnchor(SettingsSection(std::string("Where it shows"), footnote(available), std::move(rows)), "lyrics.where");
    });
}

// --- Typeface ----------------------------------------------------------------------------------

const Font& LyricsFontSamples::font(LyricsFont f) {
    // Entries are never removed, and a map does not move its elements when others are added, so
    // the returned references stay valid. There is no lock, which relies on the calls staying on
    // the main thread.
    static std::map<LyricsFont, Font> cache;
    auto it = cache.find(f);
    if (it == cache.end()) it = cache.emplace(f, glyph_atlas::typeface(f, 17, FontWeight::semibold)).first;
    return it->second;
}

std::string LyricsFontSamples::name(LyricsFont f) {
    // Asks the built font which family it resolved to, so a substituted typeface shows the name of
    // what is drawn. The typeface's title stands in when no family comes back.
    std::string family = font(f).resolvedFamily();
    return family.empty() ? lyrics_font::title(f) : family;
}

namespace {

// Each row has its own field on the same font key and compares it with its own typeface. A pick
// therefore moves the checkmark through the stored value, with no selection passed between rows.
View LookFontRow(LyricsFont font) {
    return Component([font] {
        auto field = lookFieldState(LookKeys::font());
        const bool selected = field->value() == font;
        const std::string name = LyricsFontSamples::name(font);
        // The checkmark is hidden by opacity rather than left out, so the text keeps the same
        // width when the selection moves. The rectangular content shape makes the gap between the
        // text and the checkmark pressable as well.
        View label = HStack(VerticalAlignment::center, 10,
                            {VStack(HorizontalAlignment::leading, 2,
                                    {Text("Every word, right on time")
                                         .font(LyricsFontSamples::font(font))
                                         .foregroundColor(inkOf(SettingsInk::primary))
                                         .lineLimit(1),
                                     Text(name).font(SettingsFont::rowSubtitle).foregroundColor(inkOf(SettingsInk::secondary))}),
                             Spacer(8),
                             Symbol("checkmark")
                                 .font(Font::system(13, FontWeight::semibold))
                                 .foregroundColor(SettingsInk::blue)
                                 .opacity(selected ? 1 : 0)})
                         .contentShape(Rectangle());
        // The accessible label is the typeface's name alone, since the sample sentence is the same
        // in each row. The selected trait carries what the checkmark shows by sight.
        return PressScaleButton(label, [field, font] { field->set(font); })
            .accessibility({.label = name,
                            .identifier = "lyrics.font." + lyrics_font::rawValue(font),
                            .traits = selected ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button});
    });
}

}  // namespace

View LyricsTypefaceSection() {
    std::vector<View> rows;
    for (LyricsFont f : lyrics_font::allCases()) rows.push_back(LookFontRow(f));
    return settingsAnchor(SettingsSection(std::string("Typeface"), std::string("Terminal and Kinetic keep their own type."), std::move(rows)),
                          "lyrics.font");
}

// --- Text size ---------------------------------------------------------------------------------

std::string LyricsTextSize::label(double value) { return percent(std::isfinite(value) ? value : 1.0); }

bool LyricsTextSize::resetDisabled(std::optional<double> draft, double stored) {
    // A drag keeps Reset available even while it passes over 1. Without one, a stored 1.004 counts
    // as normal size and 1.01 does not.
    return !draft && std::fabs(stored - 1.0) < 0.005;
}

namespace {

// Holds a drag in a local draft and stores it once, when the drag ends, so the look is not
// rewritten at each step of the slider. The label and the slider both prefer the draft over the
// stored value, so they follow the drag meanwhile.
View LookSizeRow() {
    return Component([] {
        auto field = lookFieldState(LookKeys::textScale());
        auto draft = state<std::optional<double>>(std::nullopt);
        auto editing = state<bool>(false);
        const double shown = draft.get().value_or(field->value());
        Binding<double> value([draft, field] { return draft.get().value_or(field->value()); },
                              [draft, editing, field](double v) {
                                  // A change that arrives outside an edit has no end to wait for,
                                  // so it goes straight to the field.
                                  if (editing.get()) draft.set(v);
                                  else field->set(v);
                              });
        auto onEditing = [draft, editing, field](bool on) {
            editing.set(on);
            // An edit that ends without having moved the slider leaves no draft, and nothing is
            // written.
            if (!on && draft.get()) {
                const double v = *draft.get();
                // Stores before clearing the draft; the other way round, a read in between would
                // fall back to the old stored size.
                field->set(v);
                draft.set(std::nullopt);
            }
        };
        const Color ink = inkOf(InkStyle{0.56, 0.56});
        return HStack(VerticalAlignment::center, 10,
                      {Symbol("textformat.size.smaller").foregroundColor(ink).accessibilityHidden(),
                       SettingsSlider("Text size", value, LyricsStyleSettings::textScaleLower, LyricsStyleSettings::textScaleUpper,
                                      std::nullopt, onEditing)
                           .accessibilityIdentifier("lyrics.size.slider"),
                       Symbol("textformat.size.larger").foregroundColor(ink).accessibilityHidden(),
                       Text(LyricsTextSize::label(shown))
                           .font(SettingsFont::rowSubtitle.withMonospacedDigits())
                           .foregroundColor(ink)
                           .frame(Frame{.width = 48, .alignment = Alignment::trailing()})
                           .accessibilityIdentifier("lyrics.size.label"),
                       StyledButton("Reset",
                                    [draft, field] {
                                        // The draft has to go as well: left in place it would hide
                                        // the new value of 1 and be stored over it when the drag
                                        // ends.
                                        draft.set(std::nullopt);
                                        field->set(1.0);
                                    })
                           .disabled(LyricsTextSize::resetDisabled(draft.get(), field->value()))
                           .accessibilityIdentifier("lyrics.size.reset")});
    });
}

}  // namespace

View LyricsTextSizeSection() {
    return settingsAnchor(SettingsSection(std::string("Text size"),
                                          std::string("Big words and Kinetic fit each word to the screen, so they keep their size."),
                                          {LookSizeRow()}),
                          "lyrics.size");
}

// --- Colours -----------------------------------------------------------------------------------

std::optional<PaletteColor> lyricsStorableColour(const Color& picked) {
    // Checked before clamping because clamp lets a NaN through: its comparisons are false, so the
    // value comes back as it was.
    if (!std::isfinite(picked.r) || !std::isfinite(picked.g) || !std::isfinite(picked.b)) return std::nullopt;
    // Clamps each part by itself, so a red of 1.2 is stored as 1 with green and blue unchanged.
    // The picked alpha is not carried over.
    return PaletteColor(std::clamp(picked.r, 0.0, 1.0), std::clamp(picked.g, 0.0, 1.0), std::clamp(picked.b, 0.0, 1.0));
}

namespace {

// Edits one optional member of the colour choice. The fallback is merely what the well shows while
// nothing is picked; it is not stored unless the user picks it.
View LookColourRow(const std::string& title, const std::string& subtitle, PaletteColor fallback,
                   std::optional<PaletteColor> LyricsColourChoice::*member, const std::string& id) {
    return Component([=] {
        auto field = lookFieldState(LookKeys::customColour(member));
        // An empty member means automatic, which is a different state from having picked the
        // fallback colour, even though the well looks the same. The "Automatic" text tells them
        // apart.
        const bool automatic = !field->value();
        Binding<Color> colour(
            [field, fallback] {
                const PaletteColor c = field->value().value_or(fallback);
                return Color(c.r, c.g, c.b, 1);
            },
            [field](Color picked) {
                // A colour that cannot be stored is dropped, and the field keeps what it had
                // instead of going back to automatic.
                if (auto stored = lyricsStorableColour(picked)) field->set(*stored);
            });
        std::vector<View> trailing;
        if (automatic)
            trailing.push_back(Text("Automatic")
                                   .font(SettingsFont::rowSubtitle)
                                   .foregroundColor(inkOf(SettingsInk::secondary))
                                   .accessibilityIdentifier("lyrics.colours." + id + ".automatic"));
        trailing.push_back(ColorWell(title, colour, {.identifier = "lyrics.colours." + id}));
        return SettingsRow(title, subtitle, std::nullopt, HStack(VerticalAlignment::center, 8, std::move(trailing)));
    });
}

// Works on the whole colour choice where the rows above take one member each, so a single write of
// an empty choice returns them to automatic together. The button is disabled when the choice is
// already empty.
View LookColoursReset() {
    return Component([] {
        auto field = lookFieldState(LookKeys::customColours());
        return SettingsRow("Picked colours", std::string("Go back to automatic colours."), std::nullopt,
                           StyledButton("Reset Colours", [field] { field->set(LyricsColourChoice{}); })
                               .disabled(field->value().isEmpty())
                               .accessibilityIdentifier("lyrics.colours.reset"));
    });
}

}  // namespace

View LyricsColoursSection() {
    return settingsAnchor(
        SettingsSection(std::string("Colours"),
                        std::string("A colour you pick replaces the cover's. If it would be hard to read on the backdrop, Vantor makes "
                                    "it a little lighter or darker."),
                        {IsolatedRow("Colours from the song", [] { return LookToggle("Colours from the song", LookKeys::coverColours()); }),
                         LookColourRow("Words", "Every line of the song.", PaletteColor(0.96, 0.9, 0.78), &LyricsColourChoice::text, "text"),
                         LookColourRow("Sung word", "The word being sung, and its glow.", PaletteColor(1.0, 0.56, 0.22),
                                       &LyricsColourChoice::highlight, "highlight"),
                         LookColourRow("Secondary", "Star points and the lines between them.", PaletteColor(1.0, 0.93, 0.8),
                                       &LyricsColourChoice::secondary, "secondary"),
                         LookColoursReset()}),
        "lyrics.colours");
}

// --- Desktop and lock screen ---------------------------------------------------------------------

View LyricsMoreSection() {
    return EnvironmentReader([](const Environment& e) {
        // Held weakly so the button does not keep the navigator alive; a press after it is gone
        // does nothing.
        std::weak_ptr<SettingsNavigator> navigator = e.get(settingsNavigatorKey);
        // The stores struct is a set of pointers, so this reference leads to the store itself and
        // remains good for the row's binding after the reader returns.
        LyricsEffectsStore& effects = e.get(lyricsPageStoresKey).effectsStore();
        return settingsAnchor(
            SettingsSection(std::string("Desktop and lock screen"),
                            std::string("Words early or late? On the island's lyrics page, Alt+\u2190 and Alt+\u2192 move them by a "
                                        "tenth of a second for that song."),
                            {LyricsDesktopBackdropRow(effects),
                             SettingsRow("Lock screen", std::string("How it opens, the card and its sounds."), std::string("lock.rectangle.stack"),
                                         StyledButton("Lock Screen Settings",
                                                      [navigator] {
                                                          if (auto nav = navigator.lock()) nav->go(SettingsPage::lockScreen);
                                                      })
                                             .accessibilityIdentifier("lyrics.more.lockScreen"))}),
            "lyrics.more");
    });
}

}  // namespace tolvin
