/*
 * Turns the stored display choice into a picker and writes a new selection back. A rendering takes
 * one snapshot of the screens, matches the picked display against it, and builds the menu from
 * both. The picker then asks for the selected entry by comparing targets, and a choice goes
 * through the same snapshot before anything is stored. Showing on every display or on a picked one
 * also depends on the every-display switch, so reading and writing both take it into account.
 */
#include "app/Settings/DisplaysCard.h"

#include <algorithm>

#include "app/Island/DisplayFleet.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Features/FeatureCatalog.h"

namespace tolvin {

std::string DisplaysCard::everyDisplayKey() {
    for (const auto& d : FeatureCatalog::all())
        if (d.id == FeatureCatalog::everyDisplay) return d.defaultsKey;
    // Reached when the catalog has no entry for the feature, so that the switch still has a key.
    return FeatureDescriptor::defaultKey(FeatureCatalog::everyDisplay);
}

std::vector<DisplayInfo> DisplaysCard::listedScreens() {
    if (auto fleet = DisplayFleet::current()) return fleet->screens();
    return DisplayFleet::connectedScreens();
}

std::vector<DisplaysCard::Option> DisplaysCard::options(const std::vector<DisplayInfo>& screens,
                                                        std::optional<std::size_t>* divider) const {
    std::vector<Option> out{{Target::of(DisplayChoice::notched), "Built-in display with notch"},
                            {Target::of(DisplayChoice::main), "Main display"},
                            {Target::of(DisplayChoice::every), "Every display"}};
    const auto& picked = preferences->pickedDisplay();
    // Taken before any screen is added, so the index is 3, just after the general choices. A
    // picked display counts even with no screens, because its "not connected" entry then follows
    // the divider.
    if (divider) *divider = (!screens.empty() || picked) ? std::optional<std::size_t>(out.size()) : std::nullopt;
    for (const auto& s : screens) {
        std::string label = s.name;
        if (s.isMain) label += " (menu bar)";
        else if (s.notch.isPhysical) label += " (notch)";
        out.push_back({Target::display(s.id), std::move(label)});
    }
    // A picked display that matches no screen keeps an entry of its own, so the stored choice can
    // still be shown as selected.
    if (picked && !DisplayPlanner::match(*picked, screens))
        out.push_back({Target::display(picked->id), picked->name + " (not connected)"});
    return out;
}

DisplaysCard::Target DisplaysCard::current(const std::optional<DisplayInfo>& matched) const {
    const bool on = everyDisplayOn();
    switch (preferences->displayChoice()) {
        case DisplayChoice::notched: return Target::of(DisplayChoice::notched);
        case DisplayChoice::main: return Target::of(DisplayChoice::main);
        // With the switch off, a stored "every" reads as the notched display, and so does a picked
        // one below. The stored preference itself is not changed.
        case DisplayChoice::every: return Target::of(on ? DisplayChoice::every : DisplayChoice::notched);
        case DisplayChoice::picked: {
            const auto& picked = preferences->pickedDisplay();
            if (!on || !picked) return Target::of(DisplayChoice::notched);
            // The matched screen's id is preferred because the menu lists screens by their present
            // ids, which may differ from the stored one.
            return Target::display(matched ? matched->id : picked->id);
        }
    }
    return Target::of(DisplayChoice::notched);
}

bool DisplaysCard::select(const Target& target, const std::vector<DisplayInfo>& screens) const {
    if (target.kind == Target::Kind::screen) {
        auto it = std::find_if(screens.begin(), screens.end(), [&](const DisplayInfo& s) { return s.id == target.screen; });
        // The display marked not connected: nothing to move to.
        if (it == screens.end()) return false;
        // Selecting a screen turns the switch on too; otherwise `current` would go on reporting
        // the notched display. The lookup above comes first, so a refused selection writes
        // nothing.
        switchStore().set(everyDisplayKey(), true);
        preferences->setPickedDisplay(it->ref());
        preferences->setDisplayChoice(DisplayChoice::picked);
    } else {
        if (target.choice == DisplayChoice::every) switchStore().set(everyDisplayKey(), true);
        preferences->setDisplayChoice(target.choice);
    }
    // Runs after all the writes, so the callback sees the complete new choice.
    if (onChange) onChange();
    return true;
}

platform::ui::View DisplaysCard::body() const {
    const std::vector<DisplayInfo> screens = listedScreens();
    std::optional<DisplayInfo> matched;
    if (const auto& picked = preferences->pickedDisplay()) matched = DisplayPlanner::match(*picked, screens);
    std::optional<std::size_t> divider;
    const auto opts = options(screens, &divider);
    std::vector<std::string> labels;
    for (const auto& o : opts) labels.push_back(o.label);
    // The closures work on a copy of the card, since they can outlive this one. The copy shares
    // the preferences, but a non-null `switches` is a plain pointer and must outlive the view.
    const DisplaysCard card = *this;
    // The preferences are read at each call, while the options and the match stay those of this
    // rendering.
    SelectedIndex selected = [card, opts, matched]() -> std::optional<std::size_t> {
        const Target now = card.current(matched);
        for (std::size_t i = 0; i < opts.size(); ++i)
            if (opts[i].target == now) return i;
        return std::nullopt;
    };
    auto choose = [card, opts, screens](std::size_t i) {
        if (i < opts.size()) card.select(opts[i].target, screens);
    };
    std::vector<std::size_t> dividers;
    if (divider) dividers.push_back(*divider);
    return SettingsPickerIndexed(title, SettingsRowDecor{"display", std::nullopt}, std::move(labels), selected, choose,
                                 std::move(dividers))
        .accessibilityIdentifier(identifier);
}

}  // namespace tolvin
