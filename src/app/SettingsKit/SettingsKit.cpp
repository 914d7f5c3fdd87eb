// Look constants, the row environment, sections, cards, rows, info buttons, buttons, badges,
// link rows, the hero and the page. The controls are in SettingsControls.cpp.
#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsChrome.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "app/SettingsKit/SettingsKitSupport.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Element.h"
#include "platform/ui/Input.h"
#include "platform/ui/LayoutContext.h"

namespace tolvin {

// --- Look constants -------------------------------------------------------------------------

Color InkStyle::resolve(ColorScheme scheme) const {
    // light and dark are opacities, not colours: the ink is black at the light opacity or white at
    // the dark one. InkStyle{0.06, 0.12} thus gives 6% black in a light scheme and 12% white in
    // any other.
    return scheme == ColorScheme::light ? Color(0, 0, 0, light) : Color(1, 1, 1, dark);
}
// Hands both variants over together, so a view can be styled without knowing the scheme. The pair
// must stay equal to what resolve() returns, or drawn fills and styled views would differ.
InkStyle::operator ShapeStyle() const { return ShapeStyle::scheme(Color(0, 0, 0, light), Color(1, 1, 1, dark)); }
Color CardFill::resolve(ColorScheme scheme) const {
    // Light cards are almost solid white, while dark cards lift the background by only 7.5% white.
    // The conversion to ShapeStyle below repeats these two colours, so change both places
    // together.
    return scheme == ColorScheme::light ? Color(1, 1, 1, 0.92) : Color(1, 1, 1, 0.075);
}
CardFill::operator ShapeStyle() const { return ShapeStyle::scheme(Color(1, 1, 1, 0.92), Color(1, 1, 1, 0.075)); }

// Card backgrounds, the hero and the wide button take their outline from here, and the wide button
// also uses it as its hit area, so a new radius changes them together.
Shape SettingsCardShape::shape() { return RoundedRectangle(14, RoundedCornerStyle::continuous); }

// --- Environment ------------------------------------------------------------------------------

const EnvironmentKey<std::optional<std::string>> settingsHelpKey{std::nullopt};
// nullopt means that no settingsRow() encloses the view; RowLead then draws neither tile nor
// subtitle.
const EnvironmentKey<std::optional<SettingsRowDecor>> settingsRowDecor{std::nullopt};
const EnvironmentKey<ToggleLook> toggleLookKey{ToggleLook::automatic};
const EnvironmentKey<ButtonLook> buttonLookKey{ButtonLook::automatic};
const EnvironmentKey<LabeledLook> labeledLookKey{LabeledLook::automatic};
// Null outside a card row, which is why RowTile tests the pointer before it writes to it.
const EnvironmentKey<std::shared_ptr<kit::TileReport>> kit::tileReportKey{nullptr};

// Draws nothing itself. It leaves the symbol and subtitle in the environment, and RowLead picks
// them up when it builds the row's leading part.
View settingsRow(const View& v, std::optional<std::string> symbol, std::optional<std::string> subtitle) {
    return v.environment(settingsRowDecor, std::optional<SettingsRowDecor>(SettingsRowDecor{std::move(symbol), std::move(subtitle)}));
}
View settingsHelp(const View& v, std::string key) { return v.environment(settingsHelpKey, std::optional<std::string>(std::move(key))); }
// Still sets a key, so a settingsHelpDefault() further in finds one present and leaves it alone.
View settingsHelpHidden(const View& v) { return settingsHelp(v, ""); }
// Fills in a key only if an enclosing view has not set one, so an explicit settingsHelp() further
// out wins over this default.
View settingsHelpDefault(const View& v, std::string key) {
    return v.transformEnvironment([key](Environment& e) {
        if (!e.get(settingsHelpKey)) e.set(settingsHelpKey, std::optional<std::string>(key));
    });
}
View pillToggleStyle(const View& v) { return v.environment(toggleLookKey, ToggleLook::pill); }
View settingsToggleStyle(const View& v) { return v.environment(toggleLookKey, ToggleLook::settingsRow); }
// Sets the toggle, button and labeled looks and the tint for everything inside v. A view further
// in can still replace one of them, for example with pillToggleStyle().
View settingsControls(const View& v) {
    return v.transformEnvironment([](Environment& e) {
        e.set(toggleLookKey, ToggleLook::settingsRow);
        e.set(buttonLookKey, ButtonLook::settings);
        e.set(labeledLookKey, LabeledLook::settingsRow);
        e.set(kit::tintKey, SettingsInk::blue);
    });
}
const EnvironmentKey<Color> kit::tintKey{SettingsInk::blue};

namespace kit {

// Lets a Component body, which is not handed an environment, read the one it is being built in.
// When no build environment is available, it falls back to a shared default one, so the result is
// a valid reference either way.
const Environment& environment() {
    static const Environment plain;
    const Environment* e = platform::ui::detail::buildEnvironment();
    return e ? *e : plain;
}

// nullopt tells the caller to apply the change without animation.
std::optional<Animation> userChange(const Environment& e) {
    if (e.reduceMotion) return std::nullopt;
    return SettingsMotion::control;
}

// The write goes ahead in both cases; reduced motion only drops the animation around it.
void changeByUser(bool reduceMotion, const std::function<void()>& write) {
    if (reduceMotion) write();
    else withAnimation(SettingsMotion::control, write);
}

Color mix(Color a, Color b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

std::string upper(std::string s) {
    // Works byte by byte. The cast matters because toupper() is undefined for negative values,
    // which a plain char can hold for bytes above 127. In the default C locale such bytes, and so
    // accented UTF-8 letters, come through unchanged.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The label is rebuilt through look with the current pressed flag, so the look owns the whole
// pressed appearance. The button's own dimming is off; a look that should fade when disabled has
// to do so itself, as SettingsButton does.
View pressable(const View& label, std::function<void()> action, std::function<View(const View&, bool)> look) {
    return Button([label, look](bool pressed) { return look(label, pressed); }, std::move(action),
                  ButtonOptions{.dimsWhenDisabled = false});
}

View pressScaled(const View& label, bool pressed) {
    return Component([label, pressed] {
        const auto& e = environment();
        // With reduced motion the target stays 1.0 even while pressed, so the label does not move.
        double s = animated(pressed && !e.reduceMotion ? SettingsMotion::pressScale : 1.0, SettingsMotion::press);
        return label.scaleEffect(s);
    });
}

View dimmedWhenDisabled(const View& v) {
    return EnvironmentReader([v](const Environment& e) { return e.isEnabled ? v : v.opacity(SettingsMotion::disabledOpacity); });
}

}  // namespace kit

// --- Sections, cards and rows ---------------------------------------------------------------

View SettingsSectionHeader(const std::string& title) {
    return Text(kit::upper(title))
        .font(SettingsFont::header)
        .tracking(0.8)
        .foregroundStyle(SettingsInk::tertiary)
        .padding(Padding{.leading = 6})
        .accessibility({.traits = AccessibilityTrait::header});
}

View SettingsFootnote(const std::string& text) {
    // Goes through BriefLine, so a long footnote is cut to its brief form and gets an info button
    // that shows the full text.
    return BriefLine(text, SettingsFont::footnote, SettingsInk::tertiary)
        .padding(Padding{.horizontal = 6})
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
}

namespace {

// Dissolves nested groups and drops empty views, keeping the order, so that one entry in out is
// one row. {A, group{B, empty, C}} becomes A, B, C. Without this a group would count as a single
// row and get no dividers between its children.
void flatten(const View& v, std::vector<View>& out) {
    if (v.isEmpty()) return;
    if (const auto* kids = v.node()->groupChildren()) {
        for (const auto& k : *kids) flatten(k, out);
        return;
    }
    out.push_back(v);
}

// One row of a card: insets, minimum height, and the divider along its top edge. The divider's
// inset depends on whether a tile sits anywhere in the row, which the row's tiles report while
// they are laid out; the divider reads the report when it draws.
View cardRowChrome(const View& row, bool padded, bool separated) {
    // A fresh report for each row, so a tile in one row does not shift its neighbour's divider. It
    // is shared because both the row's environment and the divider's draw closure hold it after
    // this function returns.
    auto report = std::make_shared<kit::TileReport>();
    View body = row.environment(kit::tileReportKey, report);
    if (padded) body = body.padding(Padding{.horizontal = 12, .vertical = 8});
    // The minimum is applied after the padding, so it includes it: content 20 high becomes 36 with
    // padding and is raised to 44, while content 40 high becomes 56 and stays so. Unpadded rows
    // get no minimum.
    body = body.frame(Frame{.maxWidth = kInfinity, .minHeight = padded ? std::optional<double>(44) : std::nullopt,
                            .alignment = Alignment::leading()});
    if (!separated) return body;
    View divider = EnvironmentReader([report, padded](const Environment& e) {
        Color ink = InkStyle{0.08, 0.08}.resolve(e.colorScheme);
        return Canvas([report, padded, ink](platform::Canvas& c, Size s) {
                   // 44 is where the text starts after a tile: 12 of padding, the 22 wide tile and
                   // the gap of 10. Change one of these and this number must follow. The flag has
                   // to be read here, inside the draw closure, since it may still be unset when
                   // the divider is built.
                   double inset = padded && report->hasTile ? 44 : 12;
                   // Skips rows narrower than the inset, which would otherwise give a rectangle of
                   // zero or negative width.
                   if (s.width > inset) c.fillRect(Rect{inset, 0, s.width - inset, 1}, ink);
               })
            .frame(Frame{.height = 1})
            .allowsHitTesting(false)
            .accessibilityHidden();
    });
    // An overlay takes no room in the layout, so rows with and without a divider have the same
    // height.
    return body.overlay(divider, Alignment::top());
}

}  // namespace

View SettingsCard(std::vector<View> rows, bool padded) {
    std::vector<View> children;
    // Flattening comes before the index test below, so dividers are decided by real rows and not
    // by the groups or empty views passed in.
    for (const auto& r : rows) flatten(r, children);
    // With no visible rows the card vanishes altogether, instead of leaving an empty background.
    if (children.empty()) return View();
    std::vector<View> chromed;
    // The first row gets no divider, since the line is drawn along a row's top edge and would run
    // along the card's own edge.
    for (std::size_t i = 0; i < children.size(); ++i) chromed.push_back(cardRowChrome(children[i], padded, i > 0));
    return VStack(HorizontalAlignment::leading, 0, std::move(chromed))
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .background(SettingsCardShape::shape().fill(CardFill{}));
}

// Title and footnote do not depend on the rows: if the card comes out empty, they are still added.
View SettingsSection(std::optional<std::string> title, std::optional<std::string> footnote, std::vector<View> rows) {
    std::vector<View> parts;
    if (title) parts.push_back(SettingsSectionHeader(*title));
    parts.push_back(SettingsCard(std::move(rows), true));
    if (footnote) parts.push_back(SettingsFootnote(*footnote));
    return VStack(HorizontalAlignment::leading, 7, std::move(parts));
}

View RowTile(const std::string& symbol, double size) {
    return EnvironmentReader([symbol, size](const Environment& e) {
        // Tells the enclosing card row that it holds a tile, so the divider starts at the text.
        // This runs when the reader is evaluated, and the divider looks at the flag later, when it
        // draws.
        if (const auto& report = e.get(kit::tileReportKey)) report->hasTile = true;
        // Corner and glyph scale with the tile: at size 22 the radius is 7.04 and the symbol 11
        // points. The tile is decoration, so accessibility skips it.
        return ZStack({
                   RoundedRectangle(0.32 * size, RoundedCornerStyle::continuous).fill(InkStyle{0.06, 0.12}),
                   Symbol(symbol).font(Font::system(0.5 * size, FontWeight::semibold)).foregroundStyle(SettingsInk::primary),
               })
            .frame(size, size)
            .accessibilityHidden();
    });
}

View RowText(const std::string& title, std::optional<std::string> subtitle) {
    return EnvironmentReader([title, subtitle](const Environment& e) {
        const auto& key = e.get(settingsHelpKey);
        std::vector<View> lines;
        // Without a key from the environment the title itself is looked up in the help catalog. If
        // the catalog has no entry, the info button is an empty view and the title stands alone.
        lines.push_back(HStack(VerticalAlignment::firstTextBaseline, 5,
                               {Text(title).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary),
                                SettingsInfoButton(key ? *key : title, title)}));
        if (subtitle) {
            // Shows the shortened subtitle and keeps the full wording in the tooltip.
            auto brief = BriefText::brief(*subtitle);
            lines.push_back(Text(brief.shown)
                                .font(SettingsFont::rowSubtitle)
                                .foregroundStyle(SettingsInk::secondary)
                                .fixedSize(false, true)
                                .help(*subtitle));
        }
        return VStack(HorizontalAlignment::leading, 1, std::move(lines));
    });
}

// The leading part of a row whose label is an arbitrary view. Symbol and subtitle come from
// settingsRow() and the help key from settingsHelp(), both through the environment.
View RowLead(const View& label) {
    return EnvironmentReader([label](const Environment& e) {
        const auto& decor = e.get(settingsRowDecor);
        const auto& key = e.get(settingsHelpKey);
        View styled = label.font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary);
        View titleLine = styled;
        // Unlike RowText there is no title string to fall back on, so an unset or empty key means
        // no info button. The label is wrapped in settingsHelpHidden() so that a view inside it
        // does not read the same key and show a second button.
        if (key && !key->empty())
            titleLine = HStack(VerticalAlignment::firstTextBaseline, 5,
                               {settingsHelpHidden(VStack(HorizontalAlignment::leading, 1, {styled})), SettingsInfoButton(*key)});
        std::vector<View> texts{titleLine};
        // This subtitle is shown in full, not shortened as in RowText.
        if (decor && decor->subtitle)
            texts.push_back(
                Text(*decor->subtitle).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary).fixedSize(false, true));
        std::vector<View> parts;
        if (decor && decor->symbol) parts.push_back(RowTile(*decor->symbol, 22));
        parts.push_back(VStack(HorizontalAlignment::leading, 1, std::move(texts)));
        return HStack(VerticalAlignment::center, 10, std::move(parts))
            .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
    });
}

View SettingsRow(const std::string& title, std::optional<std::string> subtitle, std::optional<std::string> symbol,
                 const View& trailing) {
    std::vector<View> parts;
    if (symbol) parts.push_back(RowTile(*symbol, 22));
    parts.push_back(RowText(title, std::move(subtitle)));
    parts.push_back(Spacer(8));
    // The row's help key is already used by RowText for the title. Hiding it here keeps a control
    // on the trailing side from repeating the info button.
    parts.push_back(settingsHelpHidden(trailing));
    return HStack(VerticalAlignment::center, 10, std::move(parts));
}

// --- Info buttons, brief lines, help card ----------------------------------------------------

View SettingsInfoButton(const std::string& key, std::optional<std::string> title) {
    const SettingsHelp* help = SettingsHelpCatalog::help(key);
    // Callers add this button without checking the catalog first: an unknown key just gives an
    // empty view.
    if (!help) return View();
    std::string name = title ? *title : key;
    // Copies the entry, so the closures below own their text and do not hold the catalog's
    // pointer.
    SettingsHelp entry = *help;
    return Component([name, entry] {
        auto hovering = state<bool>(false);
        auto popover = kit::popoverToggle();
        // Stays lit while the popover is open, even after the pointer has left the symbol.
        bool lit = hovering.get() || popover.shown;
        View label = Symbol("info.circle")
                         .font(Font::system(11, FontWeight::medium))
                         .foregroundStyle(lit ? ShapeStyle(SettingsInk::primary) : ShapeStyle(SettingsInk::tertiary))
                         .padding(Padding{.horizontal = 2})
                         .contentShape(Rectangle());
        auto actions = std::make_shared<AccessibilityActions>();
        // The accessibility press runs the same toggle as a click, so both ways open and close the
        // one popover.
        actions->press = popover.toggle;
        return Button([label](bool) { return label; }, popover.toggle, ButtonOptions{.dimsWhenDisabled = false})
            .onHover(hovering.setter())
            .help("What " + name + " does")
            .accessibility({.label = "About " + name,
                            .hint = entry.text,
                            .role = AccessibilityRole::button,
                            .actions = actions})
            .popover(popover.shown, popover.dismissed, [name, entry] { return SettingsHelpCard(name, entry); });
    });
}

// A small drawing of a screen, 56 by 36, with the place marked in the accent colour. Layers are
// added back to front: screen fill, the mark for the place, the notch where there is one, and the
// outline.
View HelpPlaceTile(SettingsPlace place) {
    View screen = EnvironmentReader([place](const Environment& e) {
        Color label = e.primary();
        Color accent = SettingsInk::blue;
        Shape screenShape = RoundedRectangle(4, RoundedCornerStyle::continuous);
        std::vector<View> layers;
        layers.push_back(screenShape.fill(place == SettingsPlace::lockScreen ? Color(0, 0, 0, 0.8) : label.opacity(0.08)));
        switch (place) {
            case SettingsPlace::island:
                // The full-size frame with top alignment pins the small capsule to the upper edge;
                // in the outer ZStack alone it would sit in the centre.
                layers.push_back(ZStack({Capsule().fill(accent).frame(20, 6).padding(Padding{.top = 2})}, Alignment::top())
                                     .frame(56, 36, Alignment::top()));
                break;
            case SettingsPlace::desktop:
                layers.push_back(screenShape.fill(accent.opacity(0.45)));
                layers.push_back(RoundedRectangle(2, RoundedCornerStyle::continuous).fill(label.opacity(0.22)).frame(26, 15).offset(7, 4));
                break;
            case SettingsPlace::lockScreen:
                layers.push_back(Symbol("lock.fill").font(Font::system(10, FontWeight::semibold)).foregroundColor(accent));
                break;
            case SettingsPlace::screenEdges:
                layers.push_back(screenShape.strokeBorder(accent, 3));
                break;
            case SettingsPlace::lyricsWindow:
                layers.push_back(ZStack({RoundedRectangle(3, RoundedCornerStyle::continuous).fill(label.opacity(0.14)).frame(36, 22),
                                         VStack(3, {Capsule().fill(accent).frame(22, 2.5), Capsule().fill(accent.opacity(0.5)).frame(15, 2.5)})}));
                break;
        }
        // The island already has its accent capsule at the top, where this dark one would cover
        // it. The lock screen is drawn without a notch as well.
        if (place != SettingsPlace::island && place != SettingsPlace::lockScreen)
            layers.push_back(ZStack({Capsule().fill(Color(0, 0, 0, 0.55)).frame(12, 3).padding(Padding{.top = 1})}, Alignment::top())
                                 .frame(56, 36, Alignment::top())
                                 .accessibilityIdentifier("help.notch"));
        // Added last so that the fills and marks do not cover the outline.
        layers.push_back(screenShape.strokeBorder(label.opacity(0.25), 0.5));
        return ZStack(std::move(layers)).frame(56, 36);
    });
    return VStack(HorizontalAlignment::center, 4,
                  {screen, Text(std::string(title(place))).font(Font::system(10)).foregroundStyle(SettingsInk::secondary)});
}

View SettingsHelpCard(const std::string& cardTitle, const SettingsHelp& help) {
    std::vector<View> parts;
    parts.push_back(Text(cardTitle).font(Font::system(13, FontWeight::semibold)));
    parts.push_back(Text(help.text).font(Font::system(12)).foregroundStyle(SettingsInk::secondary).fixedSize(false, true));
    if (!help.places.empty()) {
        std::vector<View> tiles;
        // Builds one phrase for the whole row of tiles, with a comma before every title but the
        // first, such as "Shows on A, B". The children are ignored for accessibility, so the
        // titles are not read a second time.
        std::string spoken = "Shows on ";
        for (std::size_t i = 0; i < help.places.size(); ++i) {
            tiles.push_back(HelpPlaceTile(help.places[i]));
            if (i) spoken += ", ";
            spoken += std::string(title(help.places[i]));
        }
        parts.push_back(HStack(VerticalAlignment::top, 10, std::move(tiles))
                            .padding(Padding{.top = 4})
                            .accessibility({.label = spoken, .identifier = "help.places", .children = AccessibilityChildren::ignore}));
    }
    // The padding lies inside the fixed width, so the text has 280 - 2 * 14 = 252 to wrap in.
    return VStack(HorizontalAlignment::leading, 8, std::move(parts))
        .padding(14)
        .frame(Frame{.width = 280, .alignment = Alignment::leading()})
        .accessibilityIdentifier("help.card");
}

// Takes the text to show, not a catalog key, so unlike SettingsInfoButton it is present whatever
// the catalog holds.
View InfoButton(const std::string& text) {
    return Component([text] {
        auto popover = kit::popoverToggle();
        auto actions = std::make_shared<AccessibilityActions>();
        actions->press = popover.toggle;
        View label = Symbol("info.circle").font(Font::system(12)).foregroundStyle(SettingsInk::tertiary).frame(18, 18).contentShape(Rectangle());
        return Button([label](bool) { return label; }, popover.toggle, ButtonOptions{.dimsWhenDisabled = false})
            .accessibility({.label = "More about this", .role = AccessibilityRole::button, .actions = actions})
            .popover(popover.shown, popover.dismissed, [text] {
                // Here the padding comes after the frame: the text wraps at 260 and the popover
                // content is 260 + 2 * 12 = 284 wide.
                return Text(text)
                    .font(Font::system(12))
                    .fixedSize(false, true)
                    .frame(Frame{.width = 260, .alignment = Alignment::leading()})
                    .padding(12)
                    .accessibilityIdentifier("info.popover");
            });
    });
}

View BriefLine(const std::string& text, const Font& font, const ShapeStyle& ink) {
    auto brief = BriefText::brief(text);
    View line = Text(brief.shown).font(font).foregroundStyle(ink).lineSpacing(1.5).fixedSize(false, true);
    // When nothing was cut there is no more to show, so the tooltip and the info button are left
    // out.
    if (!brief.hasMore) return line;
    return HStack(VerticalAlignment::firstTextBaseline, 4, {line.help(text), InfoButton(text)});
}

// --- Buttons, badges, link rows --------------------------------------------------------------

View PressScaleButton(const View& label, std::function<void()> action) {
    auto actions = std::make_shared<AccessibilityActions>();
    // Copy the action before it is moved into the button on the next line. In the other order the
    // accessibility press could be left with an empty function.
    actions->press = action;
    return kit::pressable(label, std::move(action), [](const View& l, bool pressed) { return kit::pressScaled(l, pressed); })
        .accessibility({.role = AccessibilityRole::button, .actions = actions});
}

View SettingsButton(const View& label, std::function<void()> action, std::optional<ButtonRole> role) {
    auto actions = std::make_shared<AccessibilityActions>();
    // Copied before the move below, for the same reason as in PressScaleButton.
    actions->press = action;
    // An absent role compares unequal to destructive, so it gets the ordinary ink.
    bool destructive = role == ButtonRole::destructive;
    View styled = label.font(SettingsFont::control)
                      .lineLimit(1)
                      .foregroundStyle(destructive ? ShapeStyle(SettingsInk::red) : ShapeStyle(SettingsInk::primary));
    return kit::pressable(styled, std::move(action),
                          [](const View& l, bool pressed) {
                              return Component([l, pressed] {
                                  const auto& e = kit::environment();
                                  // The shade still follows the press under reduced motion; only
                                  // the scale is held at 1.0. The press therefore stays visible
                                  // for those who turn motion off.
                                  double shade = animated(pressed ? 1.0 : 0.0, SettingsMotion::press);
                                  double s = animated(pressed && !e.reduceMotion ? SettingsMotion::pressScale : 1.0, SettingsMotion::press);
                                  // Within one scheme both ends are the same black or white, so
                                  // only the opacity moves: in a light scheme from 0.06 to 0.08,
                                  // in a dark one from 0.10 to 0.13.
                                  Color fill = kit::mix(InkStyle{0.06, 0.10}.resolve(e.colorScheme),
                                                        InkStyle{0.08, 0.13}.resolve(e.colorScheme), shade);
                                  Shape shape = RoundedRectangle(7, RoundedCornerStyle::continuous);
                                  // The order matters: padding first, so the fill reaches around
                                  // it, then the fill, then scale and opacity, so label and
                                  // background shrink and fade as one piece.
                                  return l.padding(Padding{.horizontal = 12, .vertical = 5})
                                      .background(shape.fill(fill))
                                      .contentShape(shape)
                                      .scaleEffect(s)
                                      .opacity(e.isEnabled ? 1.0 : SettingsMotion::disabledOpacity);
                              });
                          })
        .accessibility({.role = AccessibilityRole::button, .actions = actions});
}

View StyledButton(const std::string& title, std::function<void()> action, std::optional<ButtonRole> role) {
    return EnvironmentReader([title, action, role](const Environment& e) {
        // The look is chosen by the surroundings, not by the caller: inside settingsControls()
        // this is a SettingsButton. The automatic case leaves the switch for the plain Button
        // below.
        switch (e.get(buttonLookKey)) {
            case ButtonLook::settings: return SettingsButton(Text(title), action, role);
            case ButtonLook::pressScale: return PressScaleButton(Text(title), action);
            case ButtonLook::automatic: break;
        }
        return Button(title, action).accessibility({.role = AccessibilityRole::button});
    });
}

View SettingsBadge(const std::string& text) {
    // The fixed size at the end keeps a crowded row from squeezing or wrapping the badge.
    return Text(kit::upper(text))
        .font(Font::system(8.5, FontWeight::bold))
        .tracking(0.5)
        .foregroundStyle(SettingsInk::secondary)
        .padding(Padding{.horizontal = 5, .vertical = 2})
        .background(Capsule(RoundedCornerStyle::continuous).fill(InkStyle{0.06, 0.10}))
        .fixedSize();
}

View GrantedCheck() {
    // The circle and checkmark are spoken as a single image labelled "Allowed". The 17 point frame
    // leaves a 1 point margin around the 15 point circle.
    return ZStack({Circle().fill(SettingsInk::green).frame(15, 15),
                   Symbol("checkmark").font(Font::system(9, FontWeight::bold)).foregroundColor(Color::white())})
        .frame(17, 17)
        .accessibility({.label = "Allowed", .children = AccessibilityChildren::ignore, .role = AccessibilityRole::image});
}

View SettingsLinkRow(const std::string& title, std::optional<std::string> subtitle, std::optional<std::string> symbol,
                     std::optional<std::string> value, std::function<void()> action) {
    std::vector<View> parts;
    if (symbol) parts.push_back(RowTile(*symbol, 22));
    // The subtitle is passed as a copy, not moved, because the spoken label below still needs it.
    parts.push_back(RowText(title, subtitle));
    parts.push_back(Spacer(8));
    if (value) parts.push_back(Text(*value).font(SettingsFont::control).foregroundStyle(SettingsInk::secondary));
    parts.push_back(Symbol("chevron.right").font(Font::system(10, FontWeight::semibold)).foregroundStyle(SettingsInk::faint));
    // Joins whatever parts exist into one label: title "Sound", no subtitle and value "On" give
    // "Sound, On". The chevron adds nothing to it.
    std::string spoken = title;
    if (subtitle) spoken += ", " + *subtitle;
    if (value) spoken += ", " + *value;
    // The rectangular content shape makes the gap left by the spacer clickable too, not just the
    // text and symbols.
    View label = HStack(VerticalAlignment::center, 10, std::move(parts)).contentShape(Rectangle());
    return PressScaleButton(label, std::move(action))
        .accessibility({.label = spoken, .traits = AccessibilityTrait::button, .children = AccessibilityChildren::combine});
}

View SettingsWideButton(const std::string& title, const std::string& symbol, std::optional<ButtonRole> role,
                        std::function<void()> action) {
    bool destructive = role == ButtonRole::destructive;
    View label = HStack(VerticalAlignment::center, 6, {Symbol(symbol), Text(title)})
                     .font(SettingsFont::rowTitle)
                     .foregroundStyle(destructive ? ShapeStyle(SettingsInk::red) : ShapeStyle(SettingsInk::primary))
                     .frame(Frame{.maxWidth = kInfinity, .minHeight = 44})
                     .background(SettingsCardShape::shape().fill(CardFill{}))
                     .contentShape(SettingsCardShape::shape());
    return PressScaleButton(label, std::move(action)).accessibilityLabel(title);
}

// --- Isolated control ---------------------------------------------------------------------

namespace {

// What an isolated control keeps from its first appearance.
struct IsolatedBox {
    // Two separate guards, since content is made while the component builds and measured only when
    // layout first asks. Both go from false to true once, and nothing here resets them.
    bool made = false, measured = false;
    View content;
    Size size;
    std::optional<double> firstBaseline;  // from the top
    std::optional<double> lastBaseline;   // from the bottom
};

// A layout node that answers from the box. Nodes are recreated on each build, so what has to last
// is kept in the shared box and not in the node.
class IsolatedNode final : public ViewNode {
public:
    explicit IsolatedNode(std::shared_ptr<IsolatedBox> box) : box_(std::move(box)) {}

    // The proposal is ignored on purpose: the control keeps its first natural size, however much
    // room the parent offers.
    Size sizeThatFits(const ProposedSize&, const LayoutContext& ctx) const override {
        measureOnce(ctx);
        return box_->size;
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        // Each entry point measures first, so the result does not depend on which of them layout
        // calls first.
        measureOnce(ctx);
        Element e;
        e.kind = "IsolatedControl";
        e.frame = r;
        e.key = ctx.path();
        // Uses child slot 0, the same one measureOnce() uses, so the content is measured and
        // placed under one identity.
        e.children.push_back(ctx.child(0).place(box_->content, r));
        return e;
    }
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override {
        measureOnce(ctx);
        if (first) return box_->firstBaseline;
        if (!box_->lastBaseline) return std::nullopt;
        // The distance is kept from the bottom, so the baseline follows the bottom edge if the
        // given height differs. A last baseline at 14 in a height of 20 is stored as 6; in a
        // height of 24 it comes back as 18.
        return size.height - *box_->lastBaseline;
    }

private:
    void measureOnce(const LayoutContext& ctx) const {
        // The method is const, but it may write here because the box is reached through a pointer.
        IsolatedBox& b = *box_;
        if (b.measured) return;
        // Set before the measuring starts, so a nested call returns at once instead of recursing.
        b.measured = true;
        auto c = ctx.child(0);
        Size fit = c.measure(b.content, ProposedSize::unspecified());
        // Rounds up to a whole point so the content is not clipped. Taking off 1e-9 stops tiny
        // floating-point excess from adding a point: 20.0000000001 gives 20, but 20.3 gives 21.
        // Zero, negative, infinite and NaN sizes become 0.
        auto whole = [](double v) { return std::isfinite(v) && v > 0 ? std::ceil(v - 1e-9) : 0.0; };
        b.size = {whole(fit.width), whole(fit.height)};
        // Baselines are asked for at the rounded size, the one reported to the parent, so they fit
        // the size used later.
        b.firstBaseline = c.baseline(b.content, true, b.size);
        if (auto last = c.baseline(b.content, false, b.size)) b.lastBaseline = b.size.height - *last;
    }

    std::shared_ptr<IsolatedBox> box_;
};

}  // namespace

// Calls content once and reuses that view on later builds. Values captured by the closure are
// therefore frozen at the first build; anything that must change later has to be observed from
// within the content itself.
View IsolatedControl(std::function<View()> content) {
    return Component([content] {
        // A new box is made on each build, but state() keeps the first, so the flags in it survive
        // rebuilds.
        auto box = state(std::make_shared<IsolatedBox>()).get();
        if (!box->made) {
            box->made = true;
            // A null function gives an empty view, which is then measured and placed like any
            // other.
            box->content = content ? content() : View();
        }
        return View(std::make_shared<IsolatedNode>(box));
    });
}

// --- Hero and page ----------------------------------------------------------------------------

View HeroTile(const std::string& symbol) {
    return EnvironmentReader([symbol](const Environment& e) {
        bool light = e.colorScheme == ColorScheme::light;
        // The tile runs against the scheme: a dark tile with a white symbol in light mode, and a
        // light tile with a black symbol otherwise.
        return ZStack({RoundedRectangle(9, RoundedCornerStyle::continuous).fill(light ? Color(0, 0, 0, 0.82) : Color(1, 1, 1, 0.88)),
                       Symbol(symbol).font(Font::system(16, FontWeight::semibold)).foregroundColor(light ? Color::white() : Color::black())})
            .frame(34, 34)
            .accessibilityHidden();
    });
}

View SettingsHero(const std::string& title, const std::string& summary, const std::string& symbol,
                  std::optional<Binding<bool>> isOn, std::optional<std::string> badge, std::optional<HeroAction> action,
                  bool switchDisabled) {
    // Captures by copy, since the reader may run after the caller's strings and the parameters are
    // gone.
    return EnvironmentReader([=](const Environment& e) {
        const auto& key = e.get(settingsHelpKey);
        std::vector<View> first{Text(title).font(SettingsFont::heroTitle).foregroundStyle(SettingsInk::primary)};
        if (badge) first.push_back(SettingsBadge(*badge));
        first.push_back(SettingsInfoButton(key ? *key : title, title));
        View text = VStack(HorizontalAlignment::leading, 2,
                           {HStack(VerticalAlignment::center, 6, std::move(first)),
                            BriefLine(summary, SettingsFont::heroSubtitle, SettingsInk::secondary)});
        View trailing;
        // A switch takes precedence: if both a binding and an action are given, the action is not
        // shown. With neither, trailing stays an empty view. switchDisabled affects just the
        // switch.
        if (isOn) trailing = PillSwitch(title, *isOn).disabled(switchDisabled);
        else if (action) trailing = StyledButton(action->title, action->run);
        // The words choose before the spacer, so a summary wraps only where the card ends.
        return HStack(VerticalAlignment::center, 12, {HeroTile(symbol), text.layoutPriority(1), Spacer(8), trailing})
            .padding(14)
            .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
            .background(SettingsCardShape::shape().fill(CardFill{}));
    });
}

View SettingsPageScroll(const std::string& title, std::vector<View> content) {
    std::vector<View> stack;
    // The -4 at the bottom tightens the stack's spacing below the title from 18 to 14. Hit testing
    // is off so that a press on the title reaches the drag area behind it.
    stack.push_back(Text(title)
                        .font(SettingsFont::pageTitle)
                        .foregroundStyle(SettingsInk::primary)
                        .padding(Padding{.leading = 2, .bottom = -4})
                        .allowsHitTesting(false)
                        .accessibility({.identifier = "settings.page.title", .traits = AccessibilityTrait::header}));
    for (auto& c : content) stack.push_back(std::move(c));
    // The background comes after the padding and the full-width frame, so the drag area also
    // covers the margins around the content.
    View column = VStack(HorizontalAlignment::leading, 18, std::move(stack))
                      .padding(Padding{.top = 14, .leading = 16, .bottom = 20, .trailing = 24})
                      .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                      .background(SettingsWindowDragArea());  // an empty part of the page drags the window
    // Applied around the whole scroll view, so the content passed in gets the settings looks
    // without asking for them.
    return settingsControls(ScrollView(column, Axis::vertical));
}

}  // namespace tolvin
