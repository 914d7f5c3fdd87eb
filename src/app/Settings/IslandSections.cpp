/*
 * Builds the rows and sections of the island's settings: look, size, idle display, short notices,
 * page order, hover delay and shelf. Values live in Preferences, IslandAppearance and ShelfStore,
 * and controls read and write them through bindings, mostly made by `bound`. Rows that depend on
 * changing state are wrapped in a Component that reads it while building, so they follow it. A
 * missing model or an inactive feature leads to an empty view or a left-out row. The page list
 * alone keeps state of its own, the running drag, and writes the new order when the drag ends.
 */
#include "app/Settings/IslandSections.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "app/App/Preferences.h"
#include "app/Island/IslandAppearance.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/Settings/DisplaysCard.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsWindowNames.h"
#include "app/Shelf/ShelfStore.h"
#include "core/Island/IslandSize.h"
#include "core/Island/PageCatalog.h"
#include "core/Island/PageOrder.h"
#include "core/Shelf/ShelfPersistence.h"
#include "platform/ui/Kit.h"
#include "platform/ui/PopoverToggle.h"

namespace tolvin {

using namespace platform::ui;

namespace {

// Makes a two-way binding from a getter and a setter of a model. It holds the model weakly, so a
// control left on screen doesn't keep it alive: once the model is gone, reads give T{} (false for
// a bool) and writes do nothing. T is deduced from both member pointers, so the getter's return
// type and the setter's parameter must match exactly.
template <typename Model, typename T>
Binding<T> bound(std::shared_ptr<Model> model, T (Model::*get)() const, void (Model::*set)(T)) {
    std::weak_ptr<Model> weak = model;
    return Binding<T>([weak, get] { auto m = weak.lock(); return m ? ((*m).*get)() : T{}; },
                      [weak, set](T v) {
                          if (auto m = weak.lock()) ((*m).*set)(v);
                      });
}

// The order of the array is the order in the picker. `title` is called unqualified, so an enum
// used here needs its own overload that can be found from its namespace.
template <typename E, std::size_t N>
OptionList<E> choicesOf(const E (&cases)[N]) {
    OptionList<E> out;
    for (E e : cases) out.push_back({e, std::string(title(e))});
    return out;
}

}  // namespace

// --- Looks ----------------------------------------------------------------------------------

View IslandLookPreview(IslandLook look, bool compact) {
    const double w = compact ? 56 : 150, h = compact ? 14 : 30, r = compact ? 6 : 12, t = compact ? 4 : 6;
    const double blur = compact ? 3 : 6, drop = compact ? 1.5 : 3;
    // Square top corners, rounded bottom ones: a rounded body under a square upper half.
    auto tab = [r, h](Color c) {
        // The square half has to be at least as tall as the corner radius to cover the upper
        // corners: 15 against 12 in the large preview, 7 against 6 in the compact one.
        return ZStack({RoundedRectangle(r, RoundedCornerStyle::continuous).fill(ShapeStyle(c)),
                       Rectangle().fill(ShapeStyle(c)).frame({.height = h / 2})},
                      Alignment::top());
    };
    View island;
    // Stays 0 for the two tab shapes, which touch the top edge; the capsules hang a little below
    // it, 6 points in the large preview and 4 in the compact one.
    double top = 0;
    switch (look) {
        case IslandLook::classic: island = tab(Color::black()); break;
        case IslandLook::floating:
            island = Capsule(RoundedCornerStyle::continuous).fill(ShapeStyle(Color::black())).shadow(Color::black().opacity(0.35), blur, 0, drop);
            top = t;
            break;
        case IslandLook::liquid:
            // No behind-window material here: a clear tint with the bright rim stands for the glass.
            island = ZStack({Capsule(RoundedCornerStyle::continuous).fill(ShapeStyle(Color::white().opacity(0.16))),
                             Capsule(RoundedCornerStyle::continuous).strokeBorder(ShapeStyle(Color::white().opacity(0.55)), 0.75)});
            top = t;
            break;
        case IslandLook::frosted: island = tab(Color{0.93, 0.93, 0.95, 0.55}); break;
    }
    View desk = Rectangle().fill(ShapeStyle::linearGradient(platform::Gradient::evenly({Color{0.36, 0.42, 0.62}, Color{0.78, 0.55, 0.50}}),
                                                            UnitPoint::topLeading(), UnitPoint::bottomTrailing()));
    View preview = ZStack({desk, island.frame({.width = w, .height = h}).padding(Padding{.top = top})}, Alignment::top());
    // Only the large preview fixes its height; the compact one leaves it to the picker that shows
    // it.
    if (!compact) preview = preview.frame({.height = 64});
    return preview.clipShape(RoundedRectangle(8, RoundedCornerStyle::continuous))
        .accessibility({.label = "Preview of the " + std::string(title(look)) + " look",
                        .children = AccessibilityChildren::ignore,
                        .role = AccessibilityRole::image});
}

View IslandLooksSection(std::shared_ptr<IslandAppearance> appearance) {
    // The component keeps a weak pointer and locks it on each build, so the settings page doesn't
    // extend the life of the appearance object.
    std::weak_ptr<IslandAppearance> weak = appearance;
    return Component([weak] {
        auto a = weak.lock();
        // Asked inside the component rather than before it, so the section can appear or vanish on
        // a later build without the page being put together again.
        if (!a || !a->looksActive()) return View();
        static const IslandLook looks[] = {IslandLook::classic, IslandLook::floating, IslandLook::liquid, IslandLook::frosted};
        // The footnote describes the look that is set now, so it changes together with the pick.
        return settingsAnchor(SettingsSection(std::string("Island look"), std::string(summary(a->look())),
                                              {ThumbPicker<IslandLook>("Island look", choicesOf(looks),
                                                                       bound(a, &IslandAppearance::look, &IslandAppearance::setLook),
                                                                       [](const IslandLook& l) { return IslandLookPreview(l, true); })
                                                   .accessibilityIdentifier("settings.island.look")}),
                              "island.looks");
    });
}

View PlayerCoverRow(std::shared_ptr<IslandAppearance> appearance) {
    std::weak_ptr<IslandAppearance> weak = appearance;
    return Component([weak] {
        auto a = weak.lock();
        // The record has its own condition, separate from looksActive, so this row can be empty
        // while the shape picker above it in IslandLookExtras shows.
        if (!a || !a->playerRecordActive()) return View();
        static const IslandPlayerCover covers[] = {IslandPlayerCover::cover, IslandPlayerCover::vinyl};
        return SettingsSegmented<IslandPlayerCover>("Player artwork",
                                                    SettingsRowDecor{"opticaldisc", "A large cover, or a small record that turns."},
                                                    choicesOf(covers), bound(a, &IslandAppearance::playerCover, &IslandAppearance::setPlayerCover))
            .accessibilityIdentifier("settings.island.playerCover");
    });
}

// Does not check whether looks are active; IslandMoreSection does that before calling it. The
// pointer is passed on to `bound` and PlayerCoverRow, which both keep it weakly.
View IslandLookExtras(std::shared_ptr<IslandAppearance> appearance) {
    static const NotchlessShape shapes[] = {NotchlessShape::pill, NotchlessShape::tab};
    return VStack(HorizontalAlignment::leading, 10,
                  {SettingsPicker<NotchlessShape>("Shape without a notch", SettingsRowDecor{"rectangle.topthird.inset.filled", std::nullopt},
                                                  choicesOf(shapes), bound(appearance, &IslandAppearance::notchlessShape, &IslandAppearance::setNotchlessShape))
                       .accessibilityIdentifier("settings.island.notchlessShape"),
                   PlayerCoverRow(appearance)});
}

// True when the weather wing is chosen but there is nothing to show in it, either because no
// temperature source is set or because the source has no reading. With the other wings the source
// isn't looked at.
bool idleWingNeedsWeather(const IslandAppearance& appearance) {
    if (appearance.idleWing() != IdleWing::weather) return false;
    auto source = appearance.temperatureSource();
    return !source || !source->wingTemperature();
}

View IdleWingRow(std::shared_ptr<IslandAppearance> appearance) {
    std::weak_ptr<IslandAppearance> weak = appearance;
    return Component([weak] {
        auto a = weak.lock();
        if (!a) return View();
        static const IdleWing wings[] = {IdleWing::off, IdleWing::headphones, IdleWing::weather};
        std::vector<View> rows{SettingsPicker<IdleWing>("When idle", SettingsRowDecor{"moon.zzz", std::nullopt}, choicesOf(wings),
                                                        bound(a, &IslandAppearance::idleWing, &IslandAppearance::setIdleWing))
                                   .accessibilityIdentifier("settings.island.idleWing")};
        // Evaluated on each build, next to the picker that can cause it, so choosing another wing
        // takes the note away.
        if (idleWingNeedsWeather(*a))
            rows.push_back(CardNote("Turn on Weather under Advanced for the temperature.", CardNoteTone::warning)
                               .accessibilityIdentifier("settings.island.idleWingNote"));
        return VStack(HorizontalAlignment::leading, 6, std::move(rows));
    });
}

View IslandSizeRow(std::shared_ptr<Preferences> preferences) {
    // A plain flag, set once the island exists: read without observing it.
    if (!preferences || !preferences->islandSizeAvailable()) return View();
    static const IslandSize sizes[] = {IslandSize::compact, IslandSize::big};
    return SettingsSegmented<IslandSize>("Island size", SettingsRowDecor{"rectangle.expand.vertical", "What hovering the notch opens first."},
                                         choicesOf(sizes), bound(preferences, &Preferences::islandSize, &Preferences::setIslandSize))
        .accessibilityIdentifier("settings.island.size");
}

// --- Basics ---------------------------------------------------------------------------------

Binding<bool> BrieflyShowRow::peek(bool (IslandAppearance::*get)() const, void (IslandAppearance::*set)(bool),
                                   std::shared_ptr<IslandAppearance> appearance, std::shared_ptr<Preferences> preferences) {
    std::weak_ptr<IslandAppearance> a = appearance;
    std::weak_ptr<Preferences> p = preferences;
    return Binding<bool>(
        [a, p, get] {
            // A notice reads as on only while the shared peeks switch and its own flag are both
            // on; if either object is gone it reads as off. The summary applies the same rule, so
            // the check marks and the text agree.
            auto look = a.lock();
            auto prefs = p.lock();
            return look && prefs && prefs->showPeeks() && ((*look).*get)();
        },
        [a, p, set](bool on) {
            auto look = a.lock();
            auto prefs = p.lock();
            if (!look) return;
            ((*look).*set)(on);
            // Turning a notice on also turns on the shared switch, since otherwise the item would
            // still read as off right after the click. Turning one off leaves the shared switch
            // alone, so the other notice keeps its state.
            if (on && prefs && !prefs->showPeeks()) prefs->setShowPeeks(true);
        });
}

// Names what is on in menu order, shortened to fit the button. With all four choices on offer, two
// active ones read "Volume, Focus", three read "Volume and 2 more" and four read "All".
std::string BrieflyShowRow::summary(const Preferences& preferences, const IslandAppearance* appearance, bool brightnessAvailable) {
    std::vector<std::string> names;
    if (preferences.showVolumeHUD()) names.push_back("Volume");
    // The stored flag may be on while the brightness notice isn't available. It is left out then,
    // as `possible` doesn't count it either, and "All" depends on the two numbers matching.
    if (brightnessAvailable && preferences.showBrightnessHUD()) names.push_back("Brightness");
    if (appearance && preferences.showPeeks()) {
        if (appearance->showFocusPeek()) names.push_back("Focus");
        if (appearance->showChargingPeek()) names.push_back("Charger");
    }
    const std::size_t possible = 1 + (brightnessAvailable ? 1 : 0) + (appearance ? 2 : 0);
    if (names.empty()) return "Nothing";
    // Has to come before the short lists: with volume as the only choice on offer, one name is
    // already everything and reads "All", not "Volume".
    if (names.size() == possible) return "All";
    if (names.size() <= 2) return names.size() == 1 ? names[0] : names[0] + ", " + names[1];
    return names[0] + " and " + std::to_string(names.size() - 1) + " more";
}

// The component holds both objects strongly, while the bindings in its menu items hold them
// weakly. `preferences` must not be null, as the summary dereferences it; `appearance` may be.
View BrieflyShowRow::make(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance, bool brightnessAvailable) {
    return Component([preferences, appearance, brightnessAvailable] {
        // The check mark is the value at build time, but the action reads the binding again when
        // clicked, so it flips the current value and not the one that was drawn.
        auto item = [](std::string title, Binding<bool> on, bool enabled = true) {
            SettingsMenuItem i;
            i.title = std::move(title);
            i.checked = on.get();
            i.action = [on] { on.set(!on.get()); };
            i.isEnabled = enabled;
            return i;
        };
        // Brightness stays in the menu when it isn't available, disabled and with the reason in
        // its title, whereas Focus and Charger are left out altogether without an appearance
        // object.
        std::vector<SettingsMenuItem> items{
            item("Volume", bound(preferences, &Preferences::showVolumeHUD, &Preferences::setShowVolumeHUD)),
            item(brightnessAvailable ? "Brightness" : "Brightness (built-in display only)",
                 bound(preferences, &Preferences::showBrightnessHUD, &Preferences::setShowBrightnessHUD), brightnessAvailable),
        };
        if (appearance) {
            items.push_back(item("Focus", peek(&IslandAppearance::showFocusPeek, &IslandAppearance::setShowFocusPeek, appearance, preferences)));
            items.push_back(
                item("Charger", peek(&IslandAppearance::showChargingPeek, &IslandAppearance::setShowChargingPeek, appearance, preferences)));
        }
        const std::string value = summary(*preferences, appearance.get(), brightnessAvailable);
        return SettingsRow("Briefly show on", std::string("Short notices under the notch"), std::string("bell.badge"),
                           SettingsMenu(value, std::move(items))
                               .accessibilityLabel("Briefly show on")
                               .accessibilityValue(value)
                               .accessibilityIdentifier("settings.island.brieflyShow"));
    });
}

int islandPagesDestination(int from, double dy, int count) {
    // Returning `from` means no move. The check for an empty list also protects the clamp below,
    // whose upper bound would otherwise fall under its lower one.
    if (!std::isfinite(dy) || count <= 0) return from;
    // One row is 38 points tall, its 30 plus 4 above and below, and half a row is enough for a
    // step. Of five pages, row 1 dragged by 80 gives 2 steps and lands on row 3, so the result is
    // 4. Dragged by -50 it gives -1 and lands on row 0, so the result is 0.
    const int steps = static_cast<int>(std::lround(dy / 38.0));
    const int landing = std::clamp(from + steps, 0, count - 1);
    // List-move offsets: moving down lands before the page after the landing row.
    return landing > from ? landing + 1 : landing;
}

View IslandPagesList(std::shared_ptr<Preferences> preferences) {
    std::weak_ptr<Preferences> weak = preferences;
    return Component([weak] {
        auto prefs = weak.lock();
        if (!prefs) return View();
        const PageOrder order = prefs->pageOrder();
        const int count = static_cast<int>(order.pages.size());
        // One value for the whole list, so at most one row is shown as dragged. It lives in the
        // component and goes nowhere else; the stored order is untouched until the drop.
        auto dragging = state<std::optional<std::pair<int, double>>>(std::nullopt);  // row and its offset
        std::vector<View> rows;
        for (int i = 0; i < count; ++i) {
            const IslandPage page = order.pages[static_cast<std::size_t>(i)];
            const PageDescriptor d = PageCatalog::descriptor(page);
            // The closures keep the page and not its row number, so the switch still acts on the
            // right page after a reorder. The stored set holds hidden pages, hence the negation in
            // both directions.
            Binding<bool> shown([weak, page] { auto p = weak.lock(); return p && !p->pageOrder().hidden.contains(page); },
                                [weak, page](bool on) {
                                    auto p = weak.lock();
                                    if (!p) return;
                                    // Edits a copy of the current order and stores it whole, so
                                    // the change goes through the setter in one piece.
                                    PageOrder copy = p->pageOrder();
                                    copy.setHidden(page, !on, PageCatalog::all());
                                    p->setPageOrder(copy);
                                });
            // Only the dragged row follows the pointer; the others stay where they are until the
            // drop changes the order.
            const double offset = dragging.get() && dragging.get()->first == i ? dragging.get()->second : 0;
            View grip = Symbol("line.3.horizontal")
                            .font(Font::system(11, FontWeight::semibold))
                            .foregroundStyle(ShapeStyle(InkStyle{0.48, 0.45}))
                            .accessibilityHidden(true);
            // The frame and padding of this row add up to the 38 points that
            // islandPagesDestination divides by and that the list's height is computed from.
            // Change all three together, or drops land on the wrong row. Pages that can't be
            // hidden keep their switch, but disabled.
            View row = HStack(8, {grip, RowTile(d.symbol(), 22), Text(d.title()).font(SettingsFont::rowTitle).foregroundStyle(ShapeStyle(SettingsInk::primary)),
                                  Spacer(8), PillSwitch("Show " + d.title(), shown).disabled(!d.canHide())})
                           .frame({.height = 30})
                           .padding(Padding{.vertical = 4})
                           .contentShape(Rectangle())
                           .offset(0, offset)
                           .gesture(DragGesture{.minimumDistance = 4,
                                                .onChanged = [dragging, i](const DragValue& v) { dragging.set(std::pair{i, v.translation.y}); },
                                                .onEnded =
                                                    [dragging, weak, i, count](const DragValue& v) {
                                                        // Cleared before anything else, so the row gives up
                                                        // its offset even when the preferences are gone and
                                                        // isn't drawn shifted in its new place.
                                                        dragging.set(std::nullopt);
                                                        auto p = weak.lock();
                                                        if (!p) return;
                                                        PageOrder copy = p->pageOrder();
                                                        // `i` and `count` date from the build that drew the
                                                        // row, while the order is read afresh. A drop less
                                                        // than half a row away yields `i` itself as the
                                                        // destination.
                                                        copy.move(std::set<int>{i}, islandPagesDestination(i, v.translation.y, count));
                                                        p->setPageOrder(copy);
                                                    }})
                           .accessibilityIdentifier("settings.island.page." + std::string(rawValue(page)));
            // The identity comes from the page, so a row stays the same row when its position
            // changes.
            rows.push_back(row.id(std::string(rawValue(page))));
        }
        // The height is set from the number of pages, 38 points each plus 6: five pages make 196.
        return VStack(HorizontalAlignment::leading, 8,
                      {Text("Drag to change the order").font(SettingsFont::rowSubtitle).foregroundStyle(ShapeStyle(SettingsInk::secondary)),
                       VStack(HorizontalAlignment::leading, 0, std::move(rows)).frame({.width = 280, .height = count * 38.0 + 6})})
            .padding(12);
    });
}

View IslandPagesRow(std::shared_ptr<Preferences> preferences) {
    return Component([preferences] {
        // The popover's open state belongs to this component. The list is made by the closure
        // handed to the popover, and holds the preferences weakly from there on.
        auto popover = popoverToggle();
        View button = StyledButton("Arrange\u2026", popover.toggle)
                          .accessibilityIdentifier("settings.island.arrange")
                          .popover(popover.shown, popover.dismissed, [preferences] { return IslandPagesList(preferences); });
        return SettingsRow("Island pages", std::string("Swipe the open island with two fingers"), std::string("square.stack"), button);
    });
}

View IslandBasicsSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance, bool brightnessAvailable) {
    // The size row is not a component, so whether it is empty is settled here, when the section is
    // built.
    std::vector<View> rows{IslandSizeRow(preferences)};
    // Without an appearance object the row isn't added at all; with one, a component stands in its
    // place and asks wingsActive on each build, so the idle row can come and go.
    if (appearance) {
        std::weak_ptr<IslandAppearance> weak = appearance;
        rows.push_back(Component([weak] {
            auto a = weak.lock();
            return a && a->wingsActive() ? IdleWingRow(a) : View();
        }));
    }
    rows.push_back(BrieflyShowRow::make(preferences, appearance, brightnessAvailable));
    rows.push_back(IslandPagesRow(preferences));
    return settingsAnchor(SettingsSection(std::nullopt, std::nullopt, std::move(rows)), "island.basics");
}

// --- More and shelf -------------------------------------------------------------------------

std::string hoverDelayText(double seconds) {
    // The first test also catches NaN and infinity, so neither is ever printed as a number of
    // seconds.
    if (!std::isfinite(seconds) || seconds == 0) return "instantly";
    // Fixed notation with a point, whatever the user's locale says.
    char buffer[32];
    // to_chars writes no terminating zero, so the text is taken from the returned end. Two
    // decimals match the slider's step of 0.02: 0.3 becomes "0.30s".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
    // A value with too many digits for the 32 characters fails here and reads like no delay.
    if (ec != std::errc()) return "instantly";
    return std::string(buffer, end) + "s";
}

View IslandMoreSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance,
                       std::function<void()> onDisplayChange) {
    std::vector<View> rows{settingsAnchor(DisplaysCard{preferences, onDisplayChange, "Show on", "island.show-on"}.body(), "island.displays")};
    // The delay is read inside the component, so the text beside the slider follows while it is
    // moved.
    rows.push_back(Component([preferences] {
        const double delay = preferences->hoverDelay();
        // The text has a fixed width, digits of equal width and trailing alignment, so the slider
        // beside it doesn't shift as the number changes.
        View content = HStack(8, {SettingsSlider("Open on hover after", bound(preferences, &Preferences::hoverDelay, &Preferences::setHoverDelay), 0,
                                                 0.6, 0.02)
                                      .frame({.width = 150})
                                      .accessibilityIdentifier("settings.island.hoverDelay"),
                                  Text(hoverDelayText(delay))
                                      .font(SettingsFont::control.withMonospacedDigits())
                                      .foregroundStyle(ShapeStyle(SettingsInk::secondary))
                                      .multilineTextAlignment(TextAlignment::trailing)
                                      .frame({.width = 56, .alignment = Alignment::trailing()})
                                      .accessibilityIdentifier("settings.island.hoverDelayText")});
        return settingsHelp(settingsRow(tolvin::LabeledContent(Text("Open on hover after"), content), std::string("cursorarrow.motionlines")),
                            "Open on hover after");
    }));
    if (appearance) {
        std::weak_ptr<IslandAppearance> weak = appearance;
        // This is where looksActive is checked on behalf of IslandLookExtras, which builds its
        // shape picker without asking.
        rows.push_back(Component([weak] {
            auto a = weak.lock();
            return a && a->looksActive() ? IslandLookExtras(a) : View();
        }));
    }
    // The qualified name picks the toggle declared in this namespace, even if platform::ui,
    // imported whole above, has one of the same name. LabeledContent is qualified in the same way.
    rows.push_back(settingsHelp(settingsRow(tolvin::Toggle("Also while the player is open",
                                                   bound(preferences, &Preferences::peekWhenPlayerOpen, &Preferences::setPeekWhenPlayerOpen)),
                                            std::string("rectangle.portrait.topthird.inset.filled"), std::string("Notices drop over the open player")),
                                "Also while the player is open")
                       .accessibilityIdentifier("settings.island.peekWhenPlayerOpen"));
    rows.push_back(settingsHelp(settingsRow(tolvin::Toggle("Volume slider beside the cover",
                                                   bound(preferences, &Preferences::showSideVolume, &Preferences::setShowSideVolume)),
                                            std::string("speaker.wave.1")),
                                "Volume slider beside the cover")
                       .accessibilityIdentifier("settings.island.sideVolume"));
    return settingsAnchor(SettingsSection(std::string("Island"), std::nullopt, std::move(rows)), "island.more");
}

View ShelfSection(std::shared_ptr<ShelfStore> shelf) {
    std::weak_ptr<ShelfStore> weak = shelf;
    // The anchor sits outside the component, so it stays in place however often the section inside
    // is rebuilt.
    return settingsAnchor(
        Component([weak] {
            auto s = weak.lock();
            // A shelf that is gone counts as empty, which also disables the button. The items are
            // read while the component builds, so the number and the button follow files being
            // added or cleared.
            const std::size_t count = s ? s->items.get().size() : 0;
            // The action locks the store again when clicked, as it may have gone since the button
            // was drawn.
            View clear = StyledButton("Clear Shelf", [weak] {
                             if (auto store = weak.lock()) store->clear();
                         }, ButtonRole::destructive)
                             .disabled(count == 0)
                             .accessibilityIdentifier("settings.island.clearShelf");
            return SettingsSection(std::string("Shelf"),
                                   std::string("Drop files on the notch to keep them for later. Clearing empties the shelf; the files stay "
                                               "where they are."),
                                   {SettingsRow("Files on the shelf",
                                                std::to_string(count) + " of " + std::to_string(ShelfPersistence::capacity),
                                                std::string("tray.full"), clear)
                                        .accessibilityIdentifier("settings.island.shelfRow")});
        }),
        "island.shelf");
}

}  // namespace tolvin
