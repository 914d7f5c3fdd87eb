#pragma once
// The Diduv page: the feature card (switch, preview, style, brightness, colours and the hearing
// rows that need the user) and the "Glow" section (mode, listening, thickness, motion, lock
// screen). Both hold nothing of their own: they read the glow controller's observable state and
// write only through its operations.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Glow/GlowHearing.h"
#include "core/Glow/GlowSettings.h"
#include "app/Glow/GlowController.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

// The pair the preview and the thumbnails show: coral and violet while the colours come from the
// cover (a cover is not known here), else the stored custom pair.
namespace glowsample {
inline const PaletteColor coral{0.95, 0.45, 0.35};
inline const PaletteColor violet{0.55, 0.35, 0.95};
GlowColourPair colours(const GlowSettings& settings);
}  // namespace glowsample

// The still preview: a dark rounded card whose inside edge glows in the colours A, B, A. The
// border is 9 x thickness + 3 points wide and shows at 0.35 + 0.65 x brightness.
struct GlowPreview {
    GlowSettings settings;
    bool cover = false;

    static double borderWidth(double thickness);
    static double opacity(double brightness);
    View body() const;
};

// What the page shows, read from the controller's observable state while a section is built.
struct GlowPageState {
    bool isEnabled = false;
    GlowSettings settings;
    GlowHearing hearing = GlowHearing::notAsked;
    std::optional<double> tempo;
    std::optional<std::string> lastError;

    static GlowPageState of(const GlowController& glow);
};

// The controller's operations the page calls. `update` must ignore a change that leaves the
// settings equal (the controller's does), so a write of the same value stores nothing.
struct GlowPageActions {
    using Change = std::function<void(GlowSettings&)>;
    std::function<GlowSettings()> settings;
    std::function<void(bool)> setEnabled;
    std::function<void(const Change&)> update;
    std::function<void()> flashStyle, grantConsent, retry;

    // Bound weakly: once the controller is gone they read defaults and do nothing.
    static GlowPageActions of(const std::shared_ptr<GlowController>& glow);
};

// Bindings and rows for one field of the settings.
class GlowTuning {
public:
    explicit GlowTuning(GlowPageActions actions) : actions_(std::move(actions)) {}

    Binding<bool> binding(bool GlowSettings::*field) const;
    Binding<double> binding(double GlowSettings::*field) const;
    Binding<GlowMode> binding(GlowMode GlowSettings::*field) const;
    // A labelled 0...1 slider, 160 wide, with the row symbol and the help key "Diduv <title>".
    View slider(const std::string& title, double GlowSettings::*field, std::optional<std::string> symbol) const;
    // The colour as an opaque sRGB colour; a write is clamped to 0...1 per component and one
    // that is not a colour (a component that is not a number) is dropped.
    Binding<platform::Color> colour(PaletteColor GlowSettings::*field) const;
    static std::optional<PaletteColor> storable(const platform::Color& picked);

private:
    template <typename T>
    Binding<T> field(T GlowSettings::*member) const;
    GlowPageActions actions_;
};

// What the hearing rows say for a state. `tempo` in beats per minute, rounded half away from zero.
struct GlowHearingNote {
    std::string text;
    CardNoteTone tone = CardNoteTone::plain;
    bool asksConsent = false;  // with "Listen to my music"
    bool offersRetry = false;  // with "Try Again" (and "Open System Settings" where this computer has such a place)
};
GlowHearingNote glowHearingNote(GlowHearing hearing, std::optional<double> tempo, const std::optional<std::string>& lastError);
// The states whose rows stand in the card (they need the user); the others sit in the "Glow" section.
bool glowHearingNeedsUser(GlowHearing hearing);
View GlowHearingRows(const GlowPageState& state, const GlowPageActions& actions);

// The two sections drawn from a state and the operations (what the controller-bound sections
// below build on every change of the controller's state).
View GlowCard(const GlowPageState& state, const GlowPageActions& actions);
View GlowMore(const GlowPageState& state, const GlowPageActions& actions);

struct GlowSettingsSection {
    std::shared_ptr<GlowController> glow;

    View body() const;
    // The arrow keys of the style picker: a step past either end is not taken (the key passes on,
    // nothing is written, nothing flashes); otherwise the style is written and flashed.
    static bool step(const GlowPageActions& actions, int delta);
    // Picking a style: written only when it differs, flashed in every case.
    static void select(const GlowPageActions& actions, GlowStyle style);
    // The privacy settings the hearing rows point to; only offered where this computer can open them.
    static const char* audioPrivacyAddress();
    static bool canOpenAudioPrivacy();
    static void openAudioPrivacy();
};

struct GlowMoreSection {
    std::shared_ptr<GlowController> glow;

    View body() const;
};

// Bound to the controller here, where the page is placed: the sections above need only a state
// and the operations.
inline GlowPageState GlowPageState::of(const GlowController& glow) {
    GlowPageState state;
    state.isEnabled = glow.isEnabled();
    state.settings = glow.settings();
    state.hearing = glow.hearing();
    if (auto tempo = glow.tempo()) state.tempo = double(*tempo);
    state.lastError = glow.lastError();
    return state;
}

inline GlowPageActions GlowPageActions::of(const std::shared_ptr<GlowController>& glow) {
    std::weak_ptr<GlowController> weak = glow;
    GlowPageActions a;
    a.settings = [weak] { auto g = weak.lock(); return g ? g->settings() : GlowSettings(); };
    a.setEnabled = platform::weakAction(weak, &GlowController::setEnabled);
    a.update = platform::weakAction(weak, [](GlowController& g, const Change& change) { g.update(change); });
    a.flashStyle = platform::weakAction(weak, &GlowController::flashStyle);
    a.grantConsent = platform::weakAction(weak, &GlowController::grantConsent);
    a.retry = platform::weakAction(weak, &GlowController::retry);
    return a;
}

inline View GlowSettingsSection::body() const {
    auto glow = this->glow;
    return platform::ui::Component([glow] { return glow ? GlowCard(GlowPageState::of(*glow), GlowPageActions::of(glow)) : View(); });
}

inline View GlowMoreSection::body() const {
    auto glow = this->glow;
    return platform::ui::Component([glow] { return glow ? GlowMore(GlowPageState::of(*glow), GlowPageActions::of(glow)) : View(); });
}

}  // namespace tolvin
