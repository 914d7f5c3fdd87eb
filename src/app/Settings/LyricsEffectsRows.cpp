/*
 * Builds settings rows over two stores: the display rows edit the choice held by LyricsPlacement,
 * the effect rows edit LyricsEffectsStore. For displays, watchedScreens keeps a filtered list in
 * view state, and rows turns that list into switches plus an optional note from the planner. An
 * edit in either half copies the current value, changes one part of the copy and hands the whole
 * back to the store. The bindings hold the stores by raw pointer, so a store has to outlive the
 * views made from it.
 */
#include "app/Settings/LyricsEffectsRows.h"

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Kit.h"
#include "platform/windows/Screen.h"

namespace tolvin {

using namespace platform::ui;

// --- Displays -------------------------------------------------------------------------------

std::vector<LyricsScreens::Entry> LyricsDisplayRows::realScreens(const std::vector<LyricsScreens::Entry>& entries) {
    std::vector<LyricsScreens::Entry> out;
    for (const auto& e : entries)
        if (!e.info.isFake) out.push_back(e);
    return out;
}

// Any one of the three signs is enough. In rows the result picks the symbol and has no say in
// whether a display can be switched.
bool LyricsDisplayRows::isBuiltIn(const LyricsScreens::Entry& entry) {
    return entry.info.notch.isPhysical || entry.screen.isBuiltIn || entry.info.name.find("Built-in") != std::string::npos;
}

namespace {

// Keeps the screens list current while the rows are in the tree: its slot goes with them.
struct ScreensWatch {
    std::optional<platform::ObserverToken> token;
};

// Drops the screen handles and keeps the order; the choice and the planner work on DisplayInfo
// alone.
std::vector<DisplayInfo> infos(const std::vector<LyricsScreens::Entry>& entries) {
    std::vector<DisplayInfo> out;
    for (const auto& e : entries) out.push_back(e.info);
    return out;
}

}  // namespace

// Has to run while a component is being built, because both slots are view state. The source
// passed on the first pass is the one the observer keeps; a different source on a later pass is
// not read while the slots live.
std::shared_ptr<const std::vector<LyricsScreens::Entry>> LyricsDisplayRows::watchedScreens(Source source) {
    using List = std::shared_ptr<const std::vector<LyricsScreens::Entry>>;
    Source read = source ? std::move(source) : Source([] { return LyricsScreens::connected(); });
    auto screens = state<List>(nullptr);
    auto watch = state<std::shared_ptr<ScreensWatch>>(nullptr);
    // The empty watch slot marks the first pass. Later passes skip the block, so a rebuild neither
    // reads the screens again nor adds a second observer.
    if (!watch.get()) {
        screens.set(std::make_shared<const std::vector<LyricsScreens::Entry>>(realScreens(read())));
        auto w = std::make_shared<ScreensWatch>();
        // The handler is posted to the main run loop rather than run inside the notification, so
        // the state changes there and not in the middle of the sender's work.
        w->token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::screenParametersDidChangeNotification,
            [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); },
            [screens, read](const platform::Notification&) {
                // Puts a new list in the slot instead of editing the old one, so a build still
                // holding the earlier pointer keeps a list that does not change under it.
                screens.set(std::make_shared<const std::vector<LyricsScreens::Entry>>(realScreens(read())));
            });
        watch.set(w);
    }
    return screens.get();
}

// The list is needed only during this call: the bindings copy the display infos they use. They do
// keep the address of the placement.
View LyricsDisplayRows::rows(LyricsPlacement& placementRef, const std::vector<LyricsScreens::Entry>& list) {
    LyricsPlacement* placement = &placementRef;
    const auto displays = infos(list);
    const LyricsDisplayChoice& choice = placement->displays();
    // Both conditions matter. With one display left but "all" off, the rows stay, so the user can
    // still turn "On all displays" back on.
    if (list.size() < 2 && choice.all) return Group({});

    std::vector<View> rows;
    Binding<bool> all([placement] { return placement->displays().all; },
                      [placement, displays](bool v) {
                          // Starts from the placement's present choice, not the one read when the
                          // row was built, so an edit made since then is kept. The display list
                          // goes along because the choice is changed relative to the connected
                          // displays.
                          LyricsDisplayChoice next = placement->displays();
                          next.setAll(v, displays);
                          placement->setDisplays(std::move(next));
                      });
    rows.push_back(settingsHelp(settingsRow(tolvin::Toggle("On all displays", all), std::string("rectangle.on.rectangle"),
                                            std::string("Including ones you connect later. The lyrics window opens on the one you point at.")),
                                "On all displays")
                       .accessibilityIdentifier("lyrics.where.displays.all"));
    for (const auto& entry : list) {
        const DisplayInfo info = entry.info;
        Binding<bool> shown([placement, info, displays] { return placement->displays().shows(info, displays); },
                            [placement, info, displays](bool v) {
                                LyricsDisplayChoice next = placement->displays();
                                next.set(info, v, displays);
                                placement->setDisplays(std::move(next));
                            });
        // Locks a switch that is on and may not be turned off. A display that is off never gets
        // locked, so it can still be turned on.
        const bool locked = choice.shows(info, displays) && !choice.canHide(info, displays);
        // The display's id is the row's identity, so two displays with the same name remain
        // separate rows and a row follows its display when the order changes.
        rows.push_back(settingsRow(tolvin::Toggle(info.name, shown), std::string(isBuiltIn(entry) ? "laptopcomputer" : "display"))
                           .disabled(locked)
                           .accessibilityIdentifier("lyrics.where.displays." + info.id)
                           .id(info.id));
    }
    const auto targets = LyricsDisplayPlanner::targets(displays, choice, false);
    // The note comes from the same displays and choice as the switches above it; when the planner
    // has nothing to say, no row is added.
    if (auto note = LyricsDisplayPlanner::note(targets, choice, displays))
        rows.push_back(SettingsRow(*note, std::nullopt, std::string("exclamationmark.triangle"), View())
                           .accessibilityIdentifier("lyrics.where.displays.note"));
    return Group(std::move(rows));
}

View LyricsDisplayRows::body() const {
    // Captures the placement's address and a copy of the source, not this, since the struct may be
    // a temporary that is gone when the component builds.
    LyricsPlacement* placement = &this->placement;
    Source read = source;
    return Component([placement, read] { return rows(*placement, *watchedScreens(read)); });
}

// --- Effects ----------------------------------------------------------------------------------

namespace {

// Binds one member of the effects settings, with the value type deduced from the member pointer,
// so switches and the backdrop picker share it.
template <typename T>
Binding<T> effect(LyricsEffectsStore& store, T LyricsEffectsSettings::*member) {
    LyricsEffectsStore* s = &store;
    return Binding<T>([s, member] { return s->settings().*member; },
                      [s, member](T v) {
                          // Changes a fresh copy of the whole value, so the other effects keep
                          // what they hold at that moment. The read is the untracked one, as a
                          // write has no need to observe the settings.
                          LyricsEffectsSettings next = s->untracked();
                          next.*member = std::move(v);
                          s->setSettings(std::move(next));
                      });
}

View effectSwitch(LyricsEffectsStore& store, bool LyricsEffectsSettings::*member, const std::string& title,
                  std::optional<std::string> symbol, const std::string& subtitle, const std::string& identifier) {
    return settingsHelp(settingsRow(tolvin::Toggle(title, effect(store, member)), std::move(symbol), subtitle), title)
        .accessibilityIdentifier(identifier);
}

}  // namespace

View LyricsFlowingColoursRow(LyricsEffectsStore& store) {
    return effectSwitch(store, &LyricsEffectsSettings::movingBlur, "Flowing colours", std::string("drop.halffull"),
                        "The cover's colours flow slowly into each other behind the words. Off: the cover, blurred and still.",
                        "lyrics.effects.flowing");
}

View LyricsGlassRow(LyricsEffectsStore& store) {
    return effectSwitch(store, &LyricsEffectsSettings::glass, "Glass over the cover", std::string("drop"),
                        "The sharp cover behind the words, with drifting glass that frosts where they are. Off: the backdrop below.",
                        "lyrics.effects.glass");
}

View LyricsFrameGlowRow(LyricsEffectsStore& store) {
    return effectSwitch(store, &LyricsEffectsSettings::frameGlow, "Glow round the frame", std::nullopt,
                        "The cover's colours, swelling on the beat. Off where Diduv already lights the screen.",
                        "lyrics.effects.frameGlow");
}

View LyricsDesktopBackdropRow(LyricsEffectsStore& store) {
    // The empty optional is a real choice here, shown as "Wallpaper". The option type is optional
    // to match the bound member, and the named backdrops follow in the order of allCases.
    OptionList<std::optional<LyricsBackdrop>> options{{std::nullopt, "Wallpaper"}};
    for (LyricsBackdrop b : lyrics_backdrop::allCases()) options.push_back({b, lyrics_backdrop::title(b)});
    return SettingsPicker("Desktop backdrop", SettingsRowDecor{std::string("menubar.dock.rectangle"), std::string("Behind the words on the desktop.")},
                          options, effect(store, &LyricsEffectsSettings::desktopBackdrop))
        .accessibilityIdentifier("lyrics.more.desktopBackdrop");
}

}  // namespace tolvin
