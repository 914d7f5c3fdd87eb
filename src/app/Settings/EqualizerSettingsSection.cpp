/*
 * Builds the equalizer's settings card from an observable `Equalizer` and sends what the user does
 * back to it. Data goes one way round: the card reads the switch, route and preset, and its
 * controls call operations on the equalizer, whose changes rebuild the parts that read them.
 * Callbacks hold the equalizer weakly and do nothing once it is gone. Reads that a drag would
 * disturb are narrowed to one value, so moving a band leaves the chips and the preamp alone. The
 * free functions turn decibels and route states into what is shown.
 */
#include "app/Settings/EqualizerSettingsSection.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/SettingsKit/AdvancedSections.h"
#include "app/Settings/EQEditor.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKitSupport.h"
#include "platform/foundation/URL.h"
#include "platform/ui/LazyGrid.h"
#include "platform/ui/Shape.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Selected.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

namespace {

const Font eqCalloutFont = Font::system(12);
const Animation presetSpring = Animation::spring(0.35, 0.8);

// Inside the preset spring, or at once under reduce motion.
void springing(bool reduceMotion, const std::function<void()>& change) {
    // `change` has to run before this returns, on either path: the callers pass lambdas that
    // capture their locals by reference.
    if (reduceMotion) change();
    else withAnimation(presetSpring, change);
}

// `secondary` leaves the switch and shares the final return, which also gives any value outside
// the enum a colour.
ShapeStyle tintStyle(EQStatusSymbol::Tint tint) {
    switch (tint) {
    case EQStatusSymbol::Tint::accent: return SettingsInk::blue;
    case EQStatusSymbol::Tint::orange: return SettingsInk::orange;
    case EQStatusSymbol::Tint::secondary: break;
    }
    return SettingsInk::secondary;
}

// One chip of the grid. A chevron and a spoken value are passed for the Custom chip alone; a
// preset's chip passes neither. The label's own children are ignored for accessibility, so title,
// value and the selected trait must all be given here, or the chosen state would show only in
// weight, ink and ring.
View PresetChip(const std::string& title, bool chosen, std::optional<std::string> chevron, std::function<void()> action,
                const std::string& identifier, std::optional<std::string> value) {
    std::vector<View> parts{Text(title).font(Font::system(12, chosen ? FontWeight::semibold : FontWeight::medium)).lineLimit(1)};
    if (chevron) parts.push_back(Symbol(*chevron).font(Font::system(8, FontWeight::bold)));
    const auto capsule = Capsule(RoundedCornerStyle::continuous);
    View label = HStack(VerticalAlignment::center, 4, std::move(parts))
                     .foregroundStyle(chosen ? InkStyle{0.88, 0.93} : InkStyle{0.56, 0.56})
                     .frame(Frame{.maxWidth = kInfinity, .minHeight = 28})
                     .background(capsule.fill(InkStyle{0.06, 0.12}))
                     .overlay(capsule.strokeBorder(chosen ? SettingsInk::ring : Color(0, 0, 0, 0), 1.5))
                     .contentShape(capsule);
    return PressScaleButton(label, std::move(action))
        .accessibility({.label = title,
                        .value = std::move(value),
                        .identifier = identifier,
                        .traits = chosen ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button,
                        .children = AccessibilityChildren::ignore});
}

// What the grid needs of a chip: `id` is its identity in the grid, the end of its accessibility
// identifier and the value compared with the selected preset.
struct ChipItem {
    std::string id;
    std::string title;
};

// The built-in presets in their own order, then Custom. Being chosen and being open are separate:
// Custom is highlighted when the settings' preset is `customID`, while its chevron follows
// `customOpen`.
View PresetChips(const std::string& selected, bool customOpen, std::function<void(const EQPreset&)> choose,
                 std::function<void()> toggleCustom) {
    std::vector<ChipItem> items;
    for (const auto& p : EQPreset::builtIn()) items.push_back({p.id, p.name});
    items.push_back({EQPreset::customID, "Custom"});
    return LazyVGrid(
               {GridItem::adaptive(84, kInfinity, 6)}, items, [](const ChipItem& item) { return item.id; },
               [selected, customOpen, choose, toggleCustom](const ChipItem& item) {
                   const bool chosen = selected == item.id;
                   const std::string identifier = "settings.equalizer.preset." + item.id;
                   // Pressing Custom only shows or hides the bands; it selects no preset and
                   // changes no gain.
                   if (item.id == EQPreset::customID)
                       return PresetChip(item.title, chosen, std::string(customOpen ? "chevron.up" : "chevron.down"), toggleCustom,
                                         identifier, std::string(customOpen ? "Bands shown" : "Bands hidden"));
                   // The item carries just an id and a title, so the preset is looked up again
                   // here and kept in the action. If the lookup finds nothing, the press does
                   // nothing.
                   auto preset = EQPreset::builtIn(item.id);
                   return PresetChip(item.title, chosen, std::nullopt, [choose, preset] {
                       if (preset && choose) choose(*preset);
                   }, identifier, std::nullopt);
               },
               {.alignment = HorizontalAlignment::leading, .spacing = 6})
        .padding(Padding{.top = 4, .bottom = 4});
}

// Needs a non-null equalizer; the card adds this row only while the equalizer is on. The two
// buttons are decided independently, so both, one or neither can follow the text.
View StatusRow(const std::shared_ptr<Equalizer>& eq) {
    const EQRouteState& route = eq->route();
    const EQStatusSymbol symbol = eqStatusSymbol(route);
    std::vector<View> parts{
        Symbol(symbol.symbol).foregroundStyle(tintStyle(symbol.tint)).frame(Frame{.width = 18}),
        Text(eq->statusText())
            .font(eqCalloutFont)
            .foregroundStyle(SettingsInk::secondary)
            .fixedSize(false, true)
            .accessibilityIdentifier("settings.equalizer.status"),
        Spacer(8),
    };
    std::weak_ptr<Equalizer> weak = eq;
    // Offered for this one reason for stepping aside, and only where the address can be opened, so
    // the button is not shown with nowhere to lead.
    if (route.isAside(EQStepAsideReason::cannotHear) && EqualizerSettingsSection::canOpenPrivacy())
        parts.push_back(StyledButton("Open Privacy Settings", [] {
                            if (auto url = platform::URL::parse(EqualizerSettingsSection::privacyAddress))
                                (void)platform::Workspace::shared()->open(*url);
                        }).accessibilityIdentifier("settings.equalizer.privacy"));
    if (eq->canTryAgain())
        parts.push_back(StyledButton("Try Again", platform::weakAction(weak, &Equalizer::tryAgain))
                            .accessibilityIdentifier("settings.equalizer.retry"));
    return HStack(VerticalAlignment::center, 8, std::move(parts));
}

// A component reading the preamp alone, so a band's drag (which changes the same settings)
// leaves it as it is.
View PreampPart(const std::shared_ptr<Equalizer>& eq) {
    std::weak_ptr<Equalizer> weak = eq;
    return Component([weak] {
        // The build depends on this selected number, not on the whole settings; with the equalizer
        // gone it falls back to 0 dB.
        const double preamp = selected<double>([weak] {
            auto e = weak.lock();
            return e ? e->settings().preamp : 0.0;
        });
        // The value this build shows: a getter reading the settings would follow every band's drag.
        Binding<double> value([preamp] { return preamp; },
                              [weak](double db) {
                                  // The slider's value is rounded again before it is stored, so
                                  // the preamp is handed over in half decibels whatever the slider
                                  // reports.
                                  if (auto e = weak.lock()) e->setPreamp(eqPreampStep(db));
                              });
        return HStack(VerticalAlignment::center, 10,
                      {SettingsSlider("Preamp", value, EQLayout::preampRange.lowerBound, EQLayout::preampRange.upperBound, 0.5)
                           .accessibility({.value = eqDecibelText(preamp), .identifier = "settings.equalizer.preamp"}),
                       Text(eqDecibelText(preamp))
                           .font(eqCalloutFont.withMonospacedDigits())
                           .foregroundStyle(SettingsInk::secondary)
                           .frame(Frame{.width = 58, .alignment = Alignment::trailing()})
                           .accessibilityIdentifier("settings.equalizer.preamp.text")});
    });
}

}  // namespace

// Examples: 3 gives "+3.0 dB", -3.5 gives "−3.5 dB" and -0.04 gives "0 dB".
std::string eqDecibelText(double db) {
    // Comes first because a NaN fails the comparison below and would be printed as text.
    if (!std::isfinite(db)) db = 0;
    // Without this, values that round to nothing would keep a sign, as in "+0.0 dB" or "-0.0 dB".
    if (std::fabs(db) < 0.05) return "0 dB";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.1f dB", db);
    std::string text;
    for (const char* c = buffer; *c; ++c) {
        // A fixed-point number has no exponent, so a hyphen here can only be the leading sign.
        if (*c == '-') text += "\u2212";
        else text += *c;
    }
    return text;
}

// Doubling, rounding and halving gives the half-decibel grid: 1.3 becomes 2.6, then 3, then 1.5;
// -2.25 becomes -4.5, then -5, then -2.5. A value that isn't finite is stored as 0.
double eqPreampStep(double db) {
    if (!std::isfinite(db)) return 0;
    return std::round(db * 2) / 2;
}

EQStatusSymbol eqStatusSymbol(const EQRouteState& route) {
    using Tint = EQStatusSymbol::Tint;
    switch (route.kind) {
    case EQRouteState::Kind::probing: return {"ear", Tint::secondary};
    case EQRouteState::Kind::live: return {"waveform", Tint::accent};
    case EQRouteState::Kind::steppedAside:
        // Having no output is shown as a quiet state; every other reason for stepping aside gets
        // the orange warning.
        if (route.reason == EQStepAsideReason::noOutput) return {"speaker.slash", Tint::secondary};
        return {"exclamationmark.triangle.fill", Tint::orange};
    case EQRouteState::Kind::off: break;
    }
    return {"power", Tint::secondary};
}

// False when the address does not parse or the workspace cannot open it. The status row asks this
// each time it is built with the `cannotHear` reason.
bool EqualizerSettingsSection::canOpenPrivacy() {
    auto url = platform::URL::parse(privacyAddress);
    return url && platform::Workspace::shared()->canOpen(*url);
}

// Without an equalizer the card is an empty view. Otherwise the component keeps it alive through
// its own capture, while the callbacks made inside take `weak`.
View EqualizerSettingsSection::body() const {
    auto eq = equalizer;
    if (!eq) return View();
    return Component([eq] {
        auto customOpen = state<bool>(false);
        const bool reduce = kit::environment().reduceMotion;
        std::weak_ptr<Equalizer> weak = eq;
        // The card reads the chosen preset alone: a band's drag changes the settings each frame
        // and redraws only the editor's curve and that band's fader.
        const std::string presetID = selected<std::string>([weak] {
            auto e = weak.lock();
            return e ? e->settings().presetID : std::string();
        });

        Binding<bool> isOn([weak] { auto e = weak.lock(); return e && e->isOn(); },
                           [weak](bool on) {
                               if (auto e = weak.lock()) e->setEnabled(on);
                           });
        std::vector<View> options;
        // On an unsupported system the note replaces status, chips and editor; the switch and the
        // footnote stay.
        if (!eq->isSupported()) {
            options.push_back(CardNote(std::string(message(EQStepAsideReason::unsupported)))
                                  .accessibilityIdentifier("settings.equalizer.unsupported"));
        } else {
            if (eq->isOn()) options.push_back(StatusRow(eq));
            // `reduce` is captured by value, so the action uses the motion setting of the build
            // that made it.
            auto choose = [weak, reduce](const EQPreset& preset) {
                springing(reduce, [&] {
                    if (auto e = weak.lock()) e->select(preset);
                });
            };
            auto toggle = [customOpen, reduce] {
                if (reduce) customOpen.set(!customOpen.get());
                else withAnimation(SettingsMotion::disclose, [&] { customOpen.set(!customOpen.get()); });
            };
            options.push_back(PresetChips(presetID, customOpen.get(), choose, toggle));
            // The editor and preamp exist only while open. They can be used with the equalizer off
            // too: they are dimmed to 0.6, not disabled.
            if (customOpen.get()) {
                View editor = EQEditor(
                    [weak] {
                        auto e = weak.lock();
                        return e ? e->settings().gains() : EQLayout::flat;
                    },
                    [weak](double gain, int band) {
                        // A dragged gain is applied at once, so the fader keeps up with the
                        // pointer; only the reset below goes through the spring.
                        if (auto e = weak.lock()) e->setGain(gain, band);
                    },
                    [weak, reduce](int band) {
                        springing(reduce, [&] {
                            if (auto e = weak.lock()) e->resetGain(band);
                        });
                    });
                View preamp = settingsHelp(tolvin::LabeledContent(Text("Preamp"), PreampPart(eq)), "Preamp");
                options.push_back(settingsAnchor(
                    VStack(HorizontalAlignment::leading, 8, {editor.opacity(eq->isOn() ? 1.0 : 0.6), preamp}), customAnchor));
            }
        }
        options.push_back(CardNote(footnote));
        View card = FeatureCard("Equalizer", "Shapes how your music sounds in every app.", "slider.vertical.3", SettingsInk::blue,
                                anchor, isOn, std::string("Beta"), View(), VStack(HorizontalAlignment::leading, 12, std::move(options)));
        // `customAnchor` marks a view that is built only while `customOpen` is true, so the jump
        // is given that flag's binding along with the anchor.
        return opensForJump(card, SettingsPage::nowPlaying, {customAnchor}, customOpen.binding())
            .accessibilityIdentifier("settings.equalizer");
    });
}

}  // namespace tolvin
