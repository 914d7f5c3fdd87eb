/*
 * Builds the settings section that chooses how the player's sound button shows headphones, with a
 * small picture for each choice. The section asks once per build whether the turning model is
 * active and uses that one answer for both the footnote and the pictures, so the two can't
 * disagree. The choice itself is read from and written to the store through a binding. A picture
 * keeps nothing but whether the pointer is over it.
 */
#include "app/Settings/HeadphonesSettingsSection.h"

#include "app/Extras/ExtrasBridge.h"
#include "app/Headphones/HeadphoneModelBadge.h"
#include "app/Island/HeadphoneViews.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;

const char* HeadphoneLookThumb::accessibilityLabel(HeadphoneLook look) {
    return look == HeadphoneLook::model ? "Turning headphones model" : "Headphones symbol";
}

ui::View HeadphoneLookThumb::body() const {
    // A copy, because the component runs its closure after body() has returned, when the thumb,
    // often a temporary as in the section's picker, may be gone.
    const auto thumb = *this;
    return ui::Component([thumb] {
        // Held per picture, so hovering one doesn't start the other; the symbol branch never reads
        // it.
        auto hovering = ui::state<bool>(false);
        ui::View art;
        // This branch follows the chosen look alone. A model that isn't allowed still takes the
        // other branch, where the badge is told so through `allowed`.
        if (thumb.look == HeadphoneLook::symbol)
            art = ui::Symbol(HeadphoneModelBadge::firstSymbol(HeadphoneModelKinds::symbols(thumb.kind)))
                      .font(platform::Font::system(22, platform::FontWeight::semibold))
                      .foregroundColor(Color::white());
        else
            art = HeadphoneModelBadge{.kind = thumb.kind,
                                      .motion = hovering.get() ? HeadphoneMotion::loop : HeadphoneMotion::still,
                                      .allowed = thumb.modelAllowed,
                                      .symbolSize = 22,
                                      .tint = Color::white(),
                                      .stillUnderReduceMotion = true}
                      .body()
                      .frame(84, 64);
        // A faint white light behind the art, strongest within 2 points of the centre and gone at
        // 44, just past half the model's width of 84.
        const platform::Gradient glow({{Color::white().opacity(0.1), 0}, {Color(0, 0, 0, 0), 1}});
        // The layers are exposed to assistive tools as one element with the label of the look, so
        // the symbol inside isn't read out separately.
        return ui::ZStack({ui::ColorView(Color::black()),
                           ui::Rectangle().fill(ui::ShapeStyle::radialGradient(glow, ui::UnitPoint::center(), 2, 44)),
                           art})
            .onHover(hovering.setter())
            .accessibility({.label = std::string(accessibilityLabel(thumb.look)),
                            .identifier = "settings.headphones.thumb." + HeadphoneLooks::rawValue(thumb.look),
                            .children = ui::AccessibilityChildren::ignore});
    });
}

bool HeadphonesSettingsSection::modelActive() { return ExtrasBridge::isActive(FeatureCatalog::headphoneModel); }

const char* HeadphonesSettingsSection::footnote(bool active) {
    return active ? "Shown on the player's sound button. While music plays through headphones, the player's sound "
                    "button shows them. The model turns slowly; with animations turned off in the desktop's settings, "
                    "the symbol shows instead."
                  : "The symbol shows in this copy. The turning model is turned off in this copy of Vantor.";
}

ui::View HeadphonesSettingsSection::body() const {
    // The bindings keep this plain pointer, not ownership, so the store must outlive the views
    // built here.
    HeadphoneLookStore* s = &store;
    const bool active = modelActive();
    OptionList<HeadphoneLook> options;
    for (auto look : HeadphoneLooks::allCases) options.push_back({look, HeadphoneLooks::title(look)});
    ui::Binding<HeadphoneLook> selection([s] { return s->look(); }, [s](HeadphoneLook look) { s->setLook(look); });
    // `active` is captured by value and stays as it was when this section was built; a change
    // shows once body() runs again.
    ui::View picker = ThumbPicker<HeadphoneLook>("Player shows", options, selection, [active](const HeadphoneLook& look) {
                          return HeadphoneLookThumb{.look = look, .modelAllowed = active}.body();
                      }).accessibilityIdentifier("settings.headphones.look");
    return settingsAnchor(SettingsSection(std::string("Headphones in the player"), std::string(footnote(active)), {picker}),
                          HeadphoneLooks::key);
}

}  // namespace tolvin
