/*
 * Builds two groups of lock screen controls from the current lock settings. Each section's body()
 * returns a component, and the builder that reads the settings runs inside it, so the notes and
 * choices come from the values held at that build. The controls get bindings that read and write
 * the same settings object through member pointers. The closures and bindings keep a plain pointer
 * to that object, so it must outlive the views.
 */
#include "app/Settings/LockFlowSettingsSection.h"

#include <vector>

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsThumbnails.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockCardGlass.h"

namespace tolvin {

using namespace platform::ui;

namespace {

// A binding to one property of the settings, read afresh each time the control asks.
template <typename T>
Binding<T> bound(LockSettings& lock, T (LockSettings::*get)() const, void (LockSettings::*set)(T)) {
    // The closures below copy this pointer and the member pointers, not the reference parameter.
    // One helper thus serves each property whose getter and setter share a type.
    LockSettings* settings = &lock;
    return Binding<T>([settings, get] { return (settings->*get)(); }, [settings, set](T value) { (settings->*set)(value); });
}

// The two values read first decide which notes appear. The options vector is laid out top to
// bottom, so each note has to be pushed right after the picker it explains.
View lockFlowCard(LockSettings& lock) {
    const LockFlowStep start = lock.flowStart();
    const LockBackground background = lock.background();

    const OptionList<LockFlowStep> steps{{LockFlowStep::card, "Card"}, {LockFlowStep::cover, "Big cover"}, {LockFlowStep::lyrics, "Lyrics"}};
    OptionList<LockBackground> backgrounds;
    // The order of the thumbnails comes from settingsOrder, and the switch adds the titles. A
    // background missing from either place gets no thumbnail, so a new one needs an entry in both.
    for (LockBackground b : LockBackgrounds::settingsOrder) {
        switch (b) {
        case LockBackground::living: backgrounds.push_back({b, "Flowing colours"}); break;
        case LockBackground::blurred: backgrounds.push_back({b, "Blurred"}); break;
        case LockBackground::sharp: backgrounds.push_back({b, "Cover"}); break;
        case LockBackground::aura: backgrounds.push_back({b, "Aura"}); break;
        }
    }

    std::vector<View> options{
        SettingsRow("Lock screen opens with", std::nullopt, std::string("lock.open"), View()),
        ThumbPicker<LockFlowStep>("Lock screen opens with", steps,
                                  bound(lock, &LockSettings::flowStart, &LockSettings::setFlowStart),
                                  [](const LockFlowStep& s) { return LockStartThumb(s); })
            .accessibilityIdentifier("settings.lock.start"),
    };
    // Pushed before the background heading, so the note sits under the start picker it belongs to.
    if (start == LockFlowStep::lyrics)
        options.push_back(CardNote("Songs without timed words open on the big cover.").accessibilityIdentifier("settings.lock.startNote"));
    options.push_back(settingsHelp(SettingsRow("Background", std::nullopt, std::string("photo"), View()), "Lock screen background"));
    options.push_back(ThumbPicker<LockBackground>("Background", backgrounds,
                                                  bound(lock, &LockSettings::background, &LockSettings::setBackground),
                                                  [](const LockBackground& b) { return LockBackgroundThumb(b); })
                          .accessibilityIdentifier("settings.lock.background"));
    if (background == LockBackground::living)
        options.push_back(CardNote("The cover's colours flow slowly into each other behind the clock and words. With Reduce Motion they "
                                   "hold still; with \"Flowing colours\" (Lyrics) off, the cover stays blurred and still.")
                              .accessibilityIdentifier("settings.lock.backgroundNote"));

    return FeatureCard("Lock screen player",
                       "A glass card with the song and its controls. Click the cover to enlarge it, again for the words, and "
                       "beside them to go back a step.",
                       "rectangle.on.rectangle", SettingsInk::blue, "lock.flow", std::nullopt, std::nullopt, View(),
                       VStack(HorizontalAlignment::leading, 12, std::move(options)));
}

// The note in the last row is worked out from the glass read during this build, so it matches the
// selected segment once a new choice rebuilds the component.
View lockFlowMore(LockSettings& lock) {
    const OptionList<LockCardStyle> styles{{LockCardStyle::card, "Cover"}, {LockCardStyle::vinyl, "Record"}};
    const OptionList<LockCardGlass> glasses{{LockCardGlass::liquid, "Liquid"}, {LockCardGlass::frosted, "Frosted"}, {LockCardGlass::dark, "Dark"}};
    std::vector<View> rows{
        SettingsSegmented<LockCardStyle>("Above the card", SettingsRowDecor{std::string("photo.on.rectangle"), std::nullopt}, styles,
                                         bound(lock, &LockSettings::cardStyle, &LockSettings::setCardStyle))
            .accessibilityIdentifier("settings.lock.cardStyle"),
        SettingsSegmented<LockCardGlass>("Card glass", SettingsRowDecor{std::string("drop"), std::nullopt}, glasses,
                                         bound(lock, &LockSettings::cardGlass, &LockSettings::setCardGlass))
            .accessibilityIdentifier("settings.lock.cardGlass"),
        CardNote(LockFlowMoreSection::glassNote(lock.cardGlass())).accessibilityIdentifier("settings.lock.glassNote"),
    };
    return settingsAnchor(SettingsSection(std::string("Card"), std::nullopt, std::move(rows)), "lock.more");
}

}  // namespace

// The full stop is joined on here, so the sentences are written without one: dark gives "A dark
// tint with light text.". A value outside the three cases gives just ".".
std::string LockFlowMoreSection::glassNote(LockCardGlass glass) {
    switch (glass) {
    case LockCardGlass::liquid: return std::string("Clear glass that bends the cover behind it") + ".";
    case LockCardGlass::frosted: return std::string("Milky glass over a softened cover") + ".";
    case LockCardGlass::dark: return std::string("A dark tint with light text") + ".";
    }
    return ".";
}

// The closure captures the address of the settings, not this section. The section is a small value
// that may be gone by the time the component is built, while the settings stay.
View LockFlowSettingsSection::body() const {
    LockSettings* lock = &this->lock;
    return Component([lock] { return lockFlowCard(*lock); });
}

// Takes the settings' address for the same reason as the card above, and the glass note is
// refreshed with each build of the component.
View LockFlowMoreSection::body() const {
    LockSettings* lock = &this->lock;
    return Component([lock] { return lockFlowMore(*lock); });
}

}  // namespace tolvin
