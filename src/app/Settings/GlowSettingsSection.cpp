/*
 * Turns a snapshot of the glow's state and a set of callbacks into the feature card and the
 * further rows below it. The snapshot decides which rows appear, while most controls read the live
 * settings through one callback and write a single field through another. Callbacks may be empty:
 * reads then fall back to default settings and writes do nothing. In beat mode the hearing rows go
 * into the card when the user has to act and among the further rows otherwise, so one state never
 * shows them twice.
 */
#include "app/Settings/GlowSettingsSection.h"

#include <cmath>
#include <vector>

#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/GlowStyleThumb.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Settings/SettingsText.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/workspace/Workspace.h"
#include "platform/windows/KeyCodes.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;

namespace {

const char* const kConsentNote =
    "To follow the beat, Vantor needs to hear what Spotify or Music plays. The sound is analysed on this computer and "
    "never recorded or sent.";
const char* const kSilenceNote =
    "Music is playing but Vantor hears only silence. Check where the player sends its sound, then try again.";
const char* const kWholeComputer = "Listen to everything this computer plays, not only Spotify and Music";

// The result is fully opaque; the preview applies brightness as the opacity of a whole layer
// instead.
Color colourOf(const PaletteColor& c) { return Color(c.r, c.g, c.b, 1); }

}  // namespace

// --- Sample colours and preview -------------------------------------------------------------

GlowColourPair glowsample::colours(const GlowSettings& settings) {
    // While colours come from the song, a fixed sample pair stands for them, so this doesn't
    // depend on what is playing. Otherwise the two custom colours are returned as stored.
    if (settings.useCoverColors) return {coral, violet};
    return {settings.first, settings.second};
}

// Maps thickness 0 to 1 onto widths 3 to 12, so 0.5 gives 7.5 and 0 still leaves a visible line. A
// value that isn't finite counts as 0.
double GlowPreview::borderWidth(double thickness) { return 9 * (std::isfinite(thickness) ? thickness : 0) + 3; }
// Brightness 0 gives 0.35, 0.5 gives 0.675 and 1 gives 1, so the lowest setting still shows a
// glow. Nothing is clamped here; only values that aren't finite are replaced.
double GlowPreview::opacity(double brightness) { return 0.35 + 0.65 * (std::isfinite(brightness) ? brightness : 0); }

View GlowPreview::body() const {
    // Works on a copy so that the preview's own cover flag picks the colour pair; thickness and
    // brightness still come from the settings.
    GlowSettings shown = settings;
    shown.useCoverColors = cover;
    const auto [a, b] = glowsample::colours(shown);
    const double w = borderWidth(settings.thickness);
    const auto shape = RoundedRectangle(10, platform::RoundedCornerStyle::continuous);
    // The first colour is repeated at the end so the sweep closes on the colour it began with;
    // without it a hard seam would show where the circle meets.
    const auto paint = ShapeStyle::angularGradient(platform::Gradient::evenly({colourOf(a), colourOf(b), colourOf(a)}),
                                                   UnitPoint::center(), 0);
    // The order matters: the border is blurred first, then clipped to the rounded shape, which
    // cuts off the blur that spills outside. At thickness 0.5 the border is 7.5 wide and the blur
    // radius 6.75.
    return ZStack({shape.fill(Color(0.09, 0.09, 0.09, 1)),
                   shape.strokeBorder(paint, w).blur(0.9 * w).opacity(opacity(settings.brightness)).clipShape(shape)})
        .frame(Frame{.maxWidth = platform::kInfinity, .minHeight = 84, .maxHeight = 84})
        .accessibility({.label = "Preview of the glow's colours",
                        .identifier = "settings.glow.preview",
                        .children = AccessibilityChildren::ignore});
}

// --- Tuning ------------------------------------------------------------------------------------

template <typename T>
Binding<T> GlowTuning::field(T GlowSettings::*member) const {
    // The closures hold their own copy of the actions, so a binding stays usable after this object
    // is gone.
    auto a = actions_;
    return Binding<T>([a, member] { return a.settings ? a.settings().*member : GlowSettings().*member; },
                      [a, member](T value) {
                          // Only one field is changed, on the settings the callback hands over, so
                          // other fields are not overwritten with older values. The edit captures
                          // by reference and must run before update returns.
                          if (a.update) a.update([&](GlowSettings& s) { s.*member = value; });
                      });
}

Binding<bool> GlowTuning::binding(bool GlowSettings::*member) const { return field(member); }
Binding<double> GlowTuning::binding(double GlowSettings::*member) const { return field(member); }
Binding<GlowMode> GlowTuning::binding(GlowMode GlowSettings::*member) const { return field(member); }

View GlowTuning::slider(const std::string& title, double GlowSettings::*field, std::optional<std::string> symbol) const {
    // The help text is built from the title: "Brightness" becomes "Diduv brightness". Renaming a
    // slider therefore changes its help text too.
    std::string key = "Diduv ";
    // The cast matters because std::tolower is undefined for a negative char, which a byte outside
    // ASCII can be.
    for (char c : title) key += char(std::tolower(static_cast<unsigned char>(c)));
    // The parameter hides the method of the same name, so the binding is made through the double
    // overload.
    View row = tolvin::LabeledContent(Text(title), SettingsSlider(title, binding(field), 0, 1).frame(Frame{.width = 160}));
    return settingsHelp(settingsRow(row, std::move(symbol)), key);
}

// One channel that isn't finite rejects the whole colour. Otherwise each channel is clamped to 0
// to 1, so 1.3 becomes 1 and -0.2 becomes 0, and the picked alpha is dropped.
std::optional<PaletteColor> GlowTuning::storable(const Color& picked) {
    if (!std::isfinite(picked.r) || !std::isfinite(picked.g) || !std::isfinite(picked.b)) return std::nullopt;
    auto unit = [](double v) { return v <= 0 ? 0.0 : v > 1 ? 1.0 : v; };
    return PaletteColor(unit(picked.r), unit(picked.g), unit(picked.b));
}

Binding<Color> GlowTuning::colour(PaletteColor GlowSettings::*member) const {
    auto a = actions_;
    return Binding<Color>([a, member] { return colourOf(a.settings ? a.settings().*member : GlowSettings().*member); },
                          [a, member](Color picked) {
                              auto stored = storable(picked);
                              // A rejected colour leaves the stored one as it was, and the getter
                              // goes on returning that.
                              if (!stored || !a.update) return;
                              a.update([&](GlowSettings& s) { s.*member = *stored; });
                          });
}

// --- Hearing rows --------------------------------------------------------------------------------

GlowHearingNote glowHearingNote(GlowHearing hearing, std::optional<double> tempo, const std::optional<std::string>& lastError) {
    // Maps each hearing state to its text, tone and buttons. The consent flag is set only for
    // notAsked and the retry flag only for cannotHear and failed; glowHearingNeedsUser names the
    // same three states and must be kept in step.
    switch (hearing) {
        case GlowHearing::unsupported:
            return {"Following the beat is not available on this computer. The glow breathes calmly while music plays."};
        case GlowHearing::notAsked: return {kConsentNote, CardNoteTone::plain, true, false};
        case GlowHearing::waiting: return {"Ready. The glow follows the beat as soon as a player makes sound."};
        case GlowHearing::listening: return {"Listening\u2026"};
        case GlowHearing::hearing: {
            // The bound keeps the rounding within range and absurd numbers out of the text. A
            // tempo of 119.6 reads "about 120 BPM"; a missing one, or one that isn't finite,
            // leaves the number out.
            if (!tempo || !std::isfinite(*tempo) || std::fabs(*tempo) > 1e6) return {"Hearing the music."};
            return {"Hearing the music, about " + std::to_string(std::llround(*tempo)) + " BPM."};
        }
        case GlowHearing::cannotHear: return {kSilenceNote, CardNoteTone::problem, false, true};
        case GlowHearing::failed:
            // An error text is put into the sentence, which adds its own full stop. With none, or
            // an empty one, the silence note is shown instead.
            if (lastError && !lastError->empty())
                return {"Vantor could not listen: " + *lastError + ".", CardNoteTone::problem, false, true};
            return {kSilenceNote, CardNoteTone::problem, false, true};
    }
    return {};
}

bool glowHearingNeedsUser(GlowHearing hearing) {
    return hearing == GlowHearing::notAsked || hearing == GlowHearing::cannotHear || hearing == GlowHearing::failed;
}

View GlowHearingRows(const GlowPageState& state, const GlowPageActions& actions) {
    const auto note = glowHearingNote(state.hearing, state.tempo, state.lastError);
    View text = CardNote(note.text, note.tone).accessibilityIdentifier("settings.glow.hearing");
    // Wraps a callback so that clicking a button whose callback is empty does nothing; calling an
    // empty std::function would throw.
    auto run = [](std::function<void()> f) { return [f] { if (f) f(); }; };
    if (note.asksConsent)
        return VStack(HorizontalAlignment::leading, 6,
                      {text, StyledButton("Listen to my music", run(actions.grantConsent)).accessibilityIdentifier("settings.glow.listen")});
    if (note.offersRetry) {
        std::vector<View> buttons;
        // The settings button appears only when the workspace says it can open the address; "Try
        // Again" is offered either way.
        if (GlowSettingsSection::canOpenAudioPrivacy())
            buttons.push_back(StyledButton("Open System Settings", [] { GlowSettingsSection::openAudioPrivacy(); })
                                  .accessibilityIdentifier("settings.glow.privacy"));
        buttons.push_back(StyledButton("Try Again", run(actions.retry)).accessibilityIdentifier("settings.glow.retry"));
        return VStack(HorizontalAlignment::leading, 6, {text, HStack(VerticalAlignment::center, 8, std::move(buttons))});
    }
    return text;
}

// --- The card --------------------------------------------------------------------------------

void GlowSettingsSection::select(const GlowPageActions& actions, GlowStyle style) {
    // The settings are written only when the style differs, but the flash runs in both cases, so
    // picking the current style again still triggers it.
    const GlowSettings now = actions.settings ? actions.settings() : GlowSettings();
    if (now.style != style && actions.update) actions.update([style](GlowSettings& s) { s.style = style; });
    if (actions.flashStyle) actions.flashStyle();
}

// Steps from the live style, not the snapshot. When stepping leads back to the same style it
// returns false without a flash, and the key handler passes that on.
bool GlowSettingsSection::step(const GlowPageActions& actions, int delta) {
    const GlowStyle now = (actions.settings ? actions.settings() : GlowSettings()).style;
    const GlowStyle next = glowstyle::stepped(now, delta);
    if (next == now) return false;
    select(actions, next);
    return true;
}

const char* GlowSettingsSection::audioPrivacyAddress() {
    return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
}

// False when the address can't be parsed or the workspace can't open it; the button is then left
// out.
bool GlowSettingsSection::canOpenAudioPrivacy() {
    auto url = platform::URL::parse(audioPrivacyAddress());
    return url && platform::Workspace::shared()->canOpen(*url);
}

void GlowSettingsSection::openAudioPrivacy() {
    if (auto url = platform::URL::parse(audioPrivacyAddress())) (void)platform::Workspace::shared()->open(*url);
}

View GlowCard(const GlowPageState& state, const GlowPageActions& actions) {
    const GlowSettings& settings = state.settings;
    const GlowTuning tuning(actions);
    auto setEnabled = actions.setEnabled;
    // The getter returns the value from the snapshot, so the switch changes only once the card is
    // built again with a new state.
    Binding<bool> isOn([on = state.isEnabled] { return on; }, [setEnabled](bool on) {
        if (setEnabled) setEnabled(on);
    });

    const auto [first, second] = glowsample::colours(settings);
    OptionList<GlowStyle> styles;
    for (auto s : glowstyle::allCases) styles.push_back({s, glowstyle::shortTitle(s)});
    // Reads the live style, the same source step uses, so the selection and the arrow keys start
    // from one value.
    Binding<GlowStyle> style([a = actions] { return (a.settings ? a.settings() : GlowSettings()).style; },
                             [a = actions](GlowStyle s) { GlowSettingsSection::select(a, s); });
    View picker = ThumbPicker<GlowStyle>("Style", styles, style,
                                         [first = first, second = second](const GlowStyle& s) {
                                             // The colours are copied into the closure because the
                                             // pair is local to this function and the thumbnails
                                             // may be drawn after it returns.
                                             return GlowStyleThumb(s, first, second);
                                         })
                      .focusable()
                      .onKeyPress([a = actions](const KeyPress& key) {
                          // Arrows held with a modifier are reported as not handled, which leaves
                          // such combinations to others.
                          if (key.modifiers != 0) return false;
                          if (key.keyCode == platform::KeyCode::leftArrow) return GlowSettingsSection::step(a, -1);
                          if (key.keyCode == platform::KeyCode::rightArrow) return GlowSettingsSection::step(a, +1);
                          return false;
                      })
                      .accessibilityIdentifier("settings.glow.style");

    std::vector<View> options{picker, tuning.slider("Brightness", &GlowSettings::brightness, std::string("sun.max"))};
    OptionList<bool> sources{{true, "From the song"}, {false, "Custom"}};
    options.push_back(settingsHelp(SettingsSegmented<bool>("Colour", SettingsRowDecor{std::string("paintpalette"), std::nullopt}, sources,
                                                           tuning.binding(&GlowSettings::useCoverColors)),
                                   "Diduv colours"));
    // The custom colours are only hidden while the song's are used; they stay in the settings and
    // return when the choice is switched back.
    if (!settings.useCoverColors) {
        auto well = [&](const char* title, PaletteColor GlowSettings::*member, const char* id) {
            return tolvin::LabeledContent(Text(title), ColorWell(title, tuning.colour(member), ColorWellOptions{.identifier = id}));
        };
        options.push_back(well("First colour", &GlowSettings::first, "settings.glow.first"));
        options.push_back(well("Second colour", &GlowSettings::second, "settings.glow.second"));
    }
    // These are the states with a button to press, so they sit in the card itself.
    if (settings.mode == GlowMode::beat && glowHearingNeedsUser(state.hearing)) options.push_back(GlowHearingRows(state, actions));

    return FeatureCard(settingstext::featureTitle(FeatureCatalog::beatGlow), "A soft light at the screen's edges that moves with music.",
                       "sparkles", SettingsInk::blue, "glow.beat", isOn, std::nullopt, GlowPreview{settings, settings.useCoverColors}.body(),
                       VStack(HorizontalAlignment::leading, 12, std::move(options)));
}

View GlowMore(const GlowPageState& state, const GlowPageActions& actions) {
    const GlowTuning tuning(actions);
    std::vector<View> rows;
    OptionList<GlowMode> modes{{GlowMode::calm, "Its own pace"}, {GlowMode::beat, "The beat"}};
    rows.push_back(SettingsSegmented<GlowMode>("Moves with", std::nullopt, modes, tuning.binding(&GlowSettings::mode)));
    if (state.settings.mode == GlowMode::beat) {
        // The other half of the card's test: states that only inform are shown here. The switch
        // below doesn't depend on the hearing state and shows whenever the glow follows the beat.
        if (!glowHearingNeedsUser(state.hearing)) rows.push_back(GlowHearingRows(state, actions));
        rows.push_back(settingsHelp(tolvin::Toggle(kWholeComputer, tuning.binding(&GlowSettings::wholeMac)), kWholeComputer));
    }
    rows.push_back(tuning.slider("Thickness", &GlowSettings::thickness, std::nullopt));
    rows.push_back(tuning.slider("Motion", &GlowSettings::motion, std::nullopt));
    rows.push_back(settingsHelp(tolvin::Toggle("Show on the lock screen", tuning.binding(&GlowSettings::onLockScreen)),
                                "Diduv on the lock screen"));
    return settingsAnchor(SettingsSection("Glow", std::string("It stops drawing three seconds after the music stops."), std::move(rows)),
                          "glow.more");
}

}  // namespace tolvin
