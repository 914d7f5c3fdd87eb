#pragma once
// The settings kit: look constants, the row environment, sections, cards, rows, info buttons,
// controls, buttons, the hero and the page. Every settings section of the app is built from
// these. Views are platform::ui values; the edited values live in the callers' bindings.
//
// Rules every control keeps: disabled draws at opacity 0.4; a change the user makes animates
// with SettingsMotion::control (at once under reduce motion); presses shrink to 0.97 over 0.12 s;
// each drawn control reads to assistive tools as the standard control (role, label, value,
// actions) bound to the same value.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Settings/SettingsHelp.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Environment.h"
#include "platform/ui/State.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace ui = platform::ui;
using ui::Binding;
using ui::View;

// --- Look constants -------------------------------------------------------------------------

// Black at opacity `light` under the light scheme, white at opacity `dark` under the dark one.
struct InkStyle {
    double light = 1, dark = 1;
    platform::Color resolve(ui::ColorScheme scheme) const;
    operator ui::ShapeStyle() const;
};
// One colour under light, another under dark.
struct ToneStyle {
    platform::Color light, dark;
    platform::Color resolve(ui::ColorScheme scheme) const { return scheme == ui::ColorScheme::light ? light : dark; }
    operator ui::ShapeStyle() const { return ui::ShapeStyle::scheme(light, dark); }
};
// The card's fill: white at 0.92 under light, at 0.075 under dark.
struct CardFill {
    platform::Color resolve(ui::ColorScheme scheme) const;
    operator ui::ShapeStyle() const;
};

namespace SettingsInk {
inline constexpr InkStyle primary{0.88, 0.93};
inline constexpr InkStyle secondary{0.56, 0.56};
inline constexpr InkStyle tertiary{0.48, 0.45};
inline constexpr InkStyle faint{0.34, 0.32};
inline constexpr platform::Color blue{31 / 255.0, 111 / 255.0, 242 / 255.0};
inline constexpr platform::Color knob{0.95, 0.95, 1.0};
inline constexpr platform::Color ring{244 / 255.0, 145 / 255.0, 42 / 255.0};
inline constexpr platform::Color green{52 / 255.0, 199 / 255.0, 89 / 255.0};
inline const ToneStyle red{{0.78, 0.13, 0.11}, {1.0, 0.42, 0.39}};
inline const ToneStyle orange{{0.66, 0.34, 0.0}, {1.0, 0.66, 0.27}};
}  // namespace SettingsInk

namespace SettingsFont {
using platform::Font;
using platform::FontWeight;
inline const Font pageTitle = Font::system(22, FontWeight::bold);
inline const Font header = Font::system(11, FontWeight::semibold);
inline const Font rowTitle = Font::system(13, FontWeight::medium);
inline const Font rowSubtitle = Font::system(11);
inline const Font heroTitle = Font::system(14, FontWeight::semibold);
inline const Font heroSubtitle = Font::system(12);
inline const Font footnote = Font::system(11.5);
inline const Font control = Font::system(12, FontWeight::medium);
}  // namespace SettingsFont

namespace SettingsMotion {
inline const ui::Animation disclose = ui::Animation::spring(0.28, 1.0);
inline const ui::Animation control = ui::Animation::spring(0.2, 0.88);
inline const ui::Animation step = ui::Animation::spring(0.36, 1.0);
// Press feedback of every kit button.
inline const ui::Animation press = ui::Animation::easeOut(0.12);
inline constexpr double pressScale = 0.97;
inline constexpr double disabledOpacity = 0.4;
}  // namespace SettingsMotion

namespace SettingsCardShape {
ui::Shape shape();  // rounded rectangle, radius 14, continuous corners
}

// --- Row environment ------------------------------------------------------------------------

struct SettingsRowDecor {
    std::optional<std::string> symbol, subtitle;
    friend bool operator==(const SettingsRowDecor&, const SettingsRowDecor&) = default;
};

// Where rows below look up their help ("" hides every info button below); absent by default.
extern const ui::EnvironmentKey<std::optional<std::string>> settingsHelpKey;
// The tile and subtitle the kit's control rows below draw.
extern const ui::EnvironmentKey<std::optional<SettingsRowDecor>> settingsRowDecor;

View settingsRow(const View& v, std::optional<std::string> symbol, std::optional<std::string> subtitle = std::nullopt);
View settingsHelp(const View& v, std::string key);
View settingsHelpHidden(const View& v);
// Sets the key only where none is set further out.
View settingsHelpDefault(const View& v, std::string key);

// The styles settingsControls() installs; the kit's Toggle, StyledButton and LabeledContent
// read them (the view layer has no styles of its own).
enum class ToggleLook { automatic, pill, settingsRow };
enum class ButtonLook { automatic, settings, pressScale };
enum class LabeledLook { automatic, settingsRow };
extern const ui::EnvironmentKey<ToggleLook> toggleLookKey;
extern const ui::EnvironmentKey<ButtonLook> buttonLookKey;
extern const ui::EnvironmentKey<LabeledLook> labeledLookKey;
View pillToggleStyle(const View& v);
View settingsToggleStyle(const View& v);
// Kit toggle rows, kit buttons, kit labeled rows and the kit blue for everything below.
View settingsControls(const View& v);

// --- Sections, cards and rows ---------------------------------------------------------------

View SettingsSectionHeader(const std::string& title);
View SettingsFootnote(const std::string& text);
// Every top-level child (groups spliced, empty views dropped) is one row.
View SettingsCard(std::vector<View> rows, bool padded = true);
View SettingsSection(std::optional<std::string> title, std::optional<std::string> footnote, std::vector<View> rows);
View RowTile(const std::string& symbol, double size = 22);
View RowText(const std::string& title, std::optional<std::string> subtitle = std::nullopt);
View RowLead(const View& label);
View SettingsRow(const std::string& title, std::optional<std::string> subtitle, std::optional<std::string> symbol,
                 const View& trailing);

// --- Info buttons, brief lines, help card ----------------------------------------------------

View SettingsInfoButton(const std::string& key, std::optional<std::string> title = std::nullopt);
View SettingsHelpCard(const std::string& title, const SettingsHelp& help);
View HelpPlaceTile(SettingsPlace place);
View InfoButton(const std::string& text);
View BriefLine(const std::string& text, const platform::Font& font, const ui::ShapeStyle& ink);

// --- Buttons, badges, link rows --------------------------------------------------------------

enum class ButtonRole { destructive, cancel };
// The label unchanged, scaled to 0.97 while pressed (not under reduce motion).
View PressScaleButton(const View& label, std::function<void()> action);
// The kit's small tinted button.
View SettingsButton(const View& label, std::function<void()> action, std::optional<ButtonRole> role = std::nullopt);
// A plain button drawn in the button look of its environment (kit button on a settings page).
View StyledButton(const std::string& title, std::function<void()> action, std::optional<ButtonRole> role = std::nullopt);
View SettingsBadge(const std::string& text);
View GrantedCheck();
View SettingsLinkRow(const std::string& title, std::optional<std::string> subtitle, std::optional<std::string> symbol,
                     std::optional<std::string> value, std::function<void()> action);
View SettingsWideButton(const std::string& title, const std::string& symbol, std::optional<ButtonRole> role,
                        std::function<void()> action);

// --- Switches, toggles, sliders ----------------------------------------------------------------

View PillSwitch(const std::string& title, Binding<bool> isOn);
View SettingsToggleRow(const std::string& title, Binding<bool> isOn);
// A toggle drawn by the toggle look of its environment.
View Toggle(const std::string& title, Binding<bool> isOn);
View SettingsSlider(const std::string& title, Binding<double> value, double lower, double upper,
                    std::optional<double> step = std::nullopt, std::function<void(bool)> onEditingChanged = {});
// The value a slider writes for a pointer at `fraction` of its track (clamped, snapped to the step).
double settingsSliderValue(double fraction, double lower, double upper, std::optional<double> step);

// --- Menus, pickers, segmented controls ------------------------------------------------------

// A labeled value drawn by the labeled look of its environment.
View LabeledContent(const View& label, const View& content);
View SettingsMenuLabel(const std::string& text);
// A menu item: a toggle (check mark) or an action.
struct SettingsMenuItem {
    std::string title;
    std::function<void()> action;
    std::optional<bool> checked;  // present: a toggle item
    bool isEnabled = true;
};
View SettingsMenu(const std::string& value, std::vector<SettingsMenuItem> items);
View remadeOnLookChange(const View& v);

// The choice controls over option indices; the templates below map values to indices. The
// selection is read through `selected` each time the control is built.
using SelectedIndex = std::function<std::optional<std::size_t>()>;
View InlineSegmentedIndexed(const std::string& title, std::vector<std::string> labels, SelectedIndex selected,
                            std::function<void(std::size_t)> select);
// `dividersBefore`: the options whose menu item has a divider above it.
View SettingsPickerIndexed(const std::string& title, std::optional<SettingsRowDecor> decor, std::vector<std::string> labels,
                           SelectedIndex selected, std::function<void(std::size_t)> select,
                           std::vector<std::size_t> dividersBefore = {});
View SettingsSegmentedIndexed(const std::string& title, std::optional<SettingsRowDecor> decor, std::vector<std::string> labels,
                              SelectedIndex selected, std::function<void(std::size_t)> select);
View ThumbPickerIndexed(const std::string& title, std::vector<std::string> labels, SelectedIndex selected,
                        std::function<void(std::size_t)> select, std::function<View(std::size_t)> art);

template <typename T>
using OptionList = std::vector<std::pair<T, std::string>>;

namespace kitdetail {
template <typename T>
std::optional<std::size_t> indexOf(const OptionList<T>& options, const T& value) {
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].first == value) return i;
    return std::nullopt;
}
template <typename T>
std::vector<std::string> labels(const OptionList<T>& options) {
    std::vector<std::string> out;
    for (const auto& o : options) out.push_back(o.second);
    return out;
}
template <typename T>
SelectedIndex reader(const OptionList<T>& options, Binding<T> selection) {
    return [options, selection] { return indexOf(options, selection.get()); };
}
template <typename T>
std::function<void(std::size_t)> writer(const OptionList<T>& options, Binding<T> selection) {
    return [options, selection](std::size_t i) {
        if (i < options.size()) selection.set(options[i].first);
    };
}
}  // namespace kitdetail

template <typename T>
View InlineSegmented(const std::string& title, const OptionList<T>& options, Binding<T> selection) {
    return InlineSegmentedIndexed(title, kitdetail::labels(options), kitdetail::reader(options, selection),
                                  kitdetail::writer(options, selection));
}
template <typename T>
View SettingsSegmented(const std::string& title, std::optional<SettingsRowDecor> decor, const OptionList<T>& options,
                       Binding<T> selection) {
    return SettingsSegmentedIndexed(title, std::move(decor), kitdetail::labels(options), kitdetail::reader(options, selection),
                                    kitdetail::writer(options, selection));
}
template <typename T>
View SettingsPicker(const std::string& title, std::optional<SettingsRowDecor> decor, const OptionList<T>& options,
                    Binding<T> selection) {
    return SettingsPickerIndexed(title, std::move(decor), kitdetail::labels(options), kitdetail::reader(options, selection),
                                 kitdetail::writer(options, selection));
}
template <typename T>
View ThumbPicker(const std::string& title, const OptionList<T>& options, Binding<T> selection,
                 std::function<View(const T&)> art) {
    return ThumbPickerIndexed(title, kitdetail::labels(options), kitdetail::reader(options, selection),
                              kitdetail::writer(options, selection),
                              [options, art](std::size_t i) { return i < options.size() && art ? art(options[i].first) : View(); });
}

// --- Isolated control ------------------------------------------------------------------------

// Hosts one control built once, when it first appears: later rebuilds of the page neither
// rebuild nor update it, so it changes only through its bindings and the models it observes.
// It reports the size it fitted then (each side rounded up to a whole point) and the baselines
// it had at that size, and keeps them; its content is laid out in whatever frame it is given.
// A row of the lyrics area puts its title and such a control in an HStack, centred, 12 apart.
View IsolatedControl(std::function<View()> content);

// --- Hero and page ----------------------------------------------------------------------------

struct HeroAction {
    std::string title;
    std::function<void()> run;
};
View HeroTile(const std::string& symbol);
View SettingsHero(const std::string& title, const std::string& summary, const std::string& symbol,
                  std::optional<Binding<bool>> isOn, std::optional<std::string> badge = std::nullopt,
                  std::optional<HeroAction> action = std::nullopt, bool switchDisabled = false);
// The scrolling, titled page every settings page is; kit control looks installed.
View SettingsPageScroll(const std::string& title, std::vector<View> content);

}  // namespace tolvin
