/*
 * Builds the sections of the General settings page: each is a view that reads its source while
 * rendering and writes back through a binding or a button's closure. The look and login sections
 * work on objects owned elsewhere, save battery goes through the user defaults and the shared
 * frame scheduler, and the replay and link rows steer the settings navigator. For displays, the
 * connected screens pass through listedDisplays, a Shows value combines them with the island's
 * plan and the lyrics placement, and its strings fill the rows. Closures that need the navigator
 * or the login item hold weak pointers and lock them when they run.
 */
#include "app/Settings/GeneralSections.h"

#include <algorithm>

#include "app/App/LoginItem.h"
#include "app/App/Preferences.h"
#include "app/FirstRun/TourState.h"
#include "app/Island/DisplayFleet.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsScreens.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/Settings/DisplaysCard.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/application/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Kit.h"
#include "platform/windows/Screen.h"

namespace tolvin {

using namespace platform::ui;

// --- Look ---------------------------------------------------------------------------------

namespace {

// The switch covers the four looks without a default, so the empty string after it is returned
// only for a value outside them and leaves the section with a blank sentence.
const char* lookSentence(SettingsLook look) {
    switch (look) {
        case SettingsLook::album: return "Tinted by the song that is playing.";
        case SettingsLook::black: return "Dark, with the desktop faintly behind.";
        case SettingsLook::white: return "Light, with the desktop faintly behind.";
        case SettingsLook::glass: return "See-through, the desktop shows behind.";
    }
    return "";
}

}  // namespace

// Picks a backdrop for the look and lays the two bars over it at the top left. Only the bars have
// a frame; the swatch as a whole sets no size, so its caller decides how large it is.
View LookSwatch(SettingsLook look) {
    View backdrop;
    switch (look) {
        case SettingsLook::album:
            // The warm spot sits towards the bottom right, at 75% of the width and 85% of the
            // height, and fades from 0.75 opacity to clear at a radius of 60. That radius is
            // fixed, so a larger swatch shows more of the plain album colour around it.
            backdrop = ZStack({Rectangle().fill(ShapeStyle(SettingsBackdropColor::album)),
                               Rectangle().fill(ShapeStyle::radialGradient(
                                   platform::Gradient({{Color{0.62, 0.32, 0.24, 0.75}, 0}, {Color::clear(), 1}}), UnitPoint{0.75, 0.85}, 0, 60))});
            break;
        case SettingsLook::black: backdrop = Rectangle().fill(ShapeStyle(SettingsBackdropColor::black)); break;
        case SettingsLook::white: backdrop = Rectangle().fill(ShapeStyle(SettingsBackdropColor::white)); break;
        case SettingsLook::glass:
            // A thumbnail has no desktop behind it, so a blue to mauve gradient plays that part.
            // The black layer at 0.3 opacity dims it: a red of 0.42 ends up near 0.42 * 0.7 =
            // 0.29, which keeps the white bars readable.
            backdrop = ZStack({Rectangle().fill(ShapeStyle::linearGradient(
                                   platform::Gradient::evenly({Color{0.42, 0.55, 0.68}, Color{0.66, 0.52, 0.62}}), UnitPoint::topLeading(),
                                   UnitPoint::bottomTrailing())),
                               Rectangle().fill(ShapeStyle(Color::black().opacity(0.3)))});
            break;
    }
    const Color ink = look == SettingsLook::white ? Color::black() : Color::white();
    View bars = VStack(HorizontalAlignment::leading, 4,
                       {Capsule().fill(ShapeStyle(ink.opacity(0.85))).frame({.width = 34, .height = 4}),
                        Capsule().fill(ShapeStyle(ink.opacity(0.45))).frame({.width = 22, .height = 4})})
                    .padding(9);
    // Hidden from assistive technology because the picture says nothing in words; the picker's
    // options already carry each look's title.
    return ZStack({backdrop, bars}, Alignment::topLeading()).accessibilityHidden(true);
}

View SettingsLookSection(SettingsLookStore& store) {
    // The closures below capture this plain pointer, which keeps nothing alive, so the store has
    // to outlive the view.
    SettingsLookStore* s = &store;
    return settingsAnchor(Component([s] {
                              OptionList<SettingsLook> options;
                              for (SettingsLook look : allSettingsLooks) options.push_back({look, std::string(SettingsLooks::title(look))});
                              // Getter and setter both go to the store and no copy of the look is
                              // kept here, so the selected thumbnail and the sentence under the
                              // title come from the same value.
                              Binding<SettingsLook> selection([s] { return s->look(); }, [s](SettingsLook look) { s->setLook(look); });
                              return SettingsSection(std::string("Look"), std::string(lookSentence(s->look())),
                                                     {ThumbPicker<SettingsLook>("Settings look", options, selection,
                                                                                [](const SettingsLook& l) { return LookSwatch(l); })
                                                          .accessibilityIdentifier("settings.general.look")});
                          }),
                          "general.look");
}

// --- Login --------------------------------------------------------------------------------

View LoginSection(std::shared_ptr<LoginItem> loginItem) {
    // Only a weak pointer goes into the view, so the section doesn't prolong the login item's
    // life. Once the item is gone the component renders an empty view.
    std::weak_ptr<LoginItem> weak = loginItem;
    return settingsAnchor(Component([weak] {
                              auto item = weak.lock();
                              if (!item) return View();
                              // The state is asked of the item at each read and not remembered
                              // from the last click. If a change doesn't take, the switch shows
                              // what the item reports; a vanished item reads as off.
                              Binding<bool> on([weak] { auto i = weak.lock(); return i && i->isEnabled(); },
                                               [weak](bool value) {
                                                   if (auto i = weak.lock()) i->setEnabled(value);
                                               });
                              std::vector<View> rows{SettingsHero("Open at login", "Start Vantor when you log in, so the island is always there.",
                                                                  "power", on)
                                                         .accessibilityIdentifier("settings.general.login")};
                              // The note is added only while the item holds an error, so the stack
                              // has one row or two.
                              if (const auto& error = item->lastError())
                                  rows.push_back(CardNote(*error, CardNoteTone::problem).accessibilityIdentifier("settings.general.loginError"));
                              return VStack(HorizontalAlignment::leading, 7, std::move(rows));
                          }),
                          "general.login");
}

// --- Save battery -------------------------------------------------------------------------

SaveBattery storedSaveBattery() {
    // The stored text is passed on as it comes; what a missing or unknown value means is decided
    // in SaveBatteryInfo::stored.
    return SaveBatteryInfo::stored(platform::UserDefaults::standard()->string(std::string(SaveBatteryInfo::key)));
}

// The mode is the caller's copy and is changed in place, so the caller must keep the new value
// itself. Picking the mode already in force returns false before anything is written or the
// scheduler is touched.
bool chooseSaveBattery(SaveBattery& mode, SaveBattery choice) {
    if (choice == mode) return false;
    mode = choice;
    // Key and raw value both come from SaveBatteryInfo, the same source storedSaveBattery reads
    // with. Changing one side alone would lose the choice at the next start.
    platform::UserDefaults::standard()->set(std::string(SaveBatteryInfo::key), std::string(SaveBatteryInfo::rawValue(choice)));
    auto& scheduler = FrameScheduler::shared();
    // The scheduler re-evaluates its links (without rebuilding them) when the choice is new to it.
    if (scheduler.saveBattery() != choice) scheduler.setSaveBattery(choice);
    return true;
}

View SaveBatterySection() {
    return settingsAnchor(Component([] {
                              // Read once, when the section is made; afterwards only its own menu changes it.
                              auto mode = state<std::optional<SaveBattery>>(std::nullopt);
                              // An empty optional marks the first render. Filling it here makes
                              // later renders skip the defaults, so a value written there by other
                              // code doesn't show while this section lives.
                              if (!mode.get()) mode.set(storedSaveBattery());
                              const SaveBattery current = mode.get().value_or(SaveBattery::automatic);
                              std::vector<SettingsMenuItem> items;
                              for (SaveBattery choice : SaveBatteryInfo::allCases) {
                                  SettingsMenuItem item;
                                  item.title = std::string(SaveBatteryInfo::title(choice));
                                  item.checked = choice == current;
                                  // The action captures the state handle and its own choice, not
                                  // the current mode computed above. It reads the mode again when
                                  // clicked, so a menu built by an earlier render still compares
                                  // against the latest value.
                                  item.action = [mode, choice] {
                                      SaveBattery m = mode.get().value_or(SaveBattery::automatic);
                                      // The helper changes only the local copy, so the state is
                                      // set afterwards, and only when something changed.
                                      if (chooseSaveBattery(m, choice)) mode.set(m);
                                  };
                                  items.push_back(std::move(item));
                              }
                              const std::string label(SaveBatteryInfo::title(current));
                              // The button's visible text is just the mode's title, so the
                              // setting's name and its value are given separately to assistive
                              // technology.
                              View menu = SettingsMenu(label, std::move(items))
                                              .accessibilityLabel("Save battery")
                                              .accessibilityValue(label)
                                              .accessibilityIdentifier("settings.general.saveBattery");
                              return SettingsSection(std::nullopt, std::nullopt,
                                                     {SettingsRow("Save battery", std::string("Fewer frames for desktop lyrics and glow"),
                                                                  std::string("battery.75percent"), menu)});
                          }),
                          "general.energy");
}

// --- About and quit -----------------------------------------------------------------------

void replaySetup(const std::shared_ptr<SettingsNavigator>& navigator) {
    // The buttons pass the result of locking a weak pointer, which is null once the navigator is
    // gone; the click then does nothing.
    if (navigator) navigator->setSetupStep(OnboardingStep::welcome);
}

// The tour's stop is moved back to the notch even when the navigator is null; only opening the
// setup needs one.
void replayTour(const std::shared_ptr<SettingsNavigator>& navigator) {
    // The stop first: the setup then opens on the step that shows the tour.
    TourState::shared().setStep(TourStep::notch);
    if (navigator) navigator->setSetupStep(OnboardingStep::done);
}

View AboutSection() {
    return settingsAnchor(EnvironmentReader([](const Environment& env) {
                              // Both buttons capture this weak pointer and lock it at the click,
                              // so neither keeps the navigator alive.
                              std::weak_ptr<SettingsNavigator> weak = env.get(settingsNavigatorKey);
                              View replay = SettingsMenu("Replay", {
                                                                       {"Setup", [weak] { replaySetup(weak.lock()); }},
                                                                       {"Tour", [weak] { replayTour(weak.lock()); }},
                                                                   })
                                                .accessibilityIdentifier("general.about.replay");
                              View whatsNew = StyledButton("Show", [weak] {
                                                  auto nav = weak.lock();
                                                  if (!nav) return;
                                                  // The flag is set before the jump, so it is already
                                                  // true when the Now Playing page is asked to go to
                                                  // its "now.whatsnew" anchor.
                                                  nav->showsWhatsNew.set(true);
                                                  nav->go(SettingsPage::nowPlaying, std::string("now.whatsnew"));
                                              }).accessibilityIdentifier("settings.general.whatsNew");
                              return SettingsSection(std::string("About"), "Vantor " + SettingsView::version(),
                                                     {SettingsRow("Replay the intro", std::string("The setup or the short tour"),
                                                                  std::string("arrow.counterclockwise"), replay),
                                                      SettingsRow("What's new", std::nullopt, std::string("sparkles"), whatsNew)})
                                  .accessibilityIdentifier("settings.general.about");
                          }),
                          "general.about");
}

View QuitSection() {
    // The click asks the shared application to terminate straight away, with no question put to
    // the user here.
    return settingsAnchor(SettingsWideButton("Quit Vantor", "power", std::nullopt, [] { platform::Application::shared().terminate(); })
                              .accessibilityIdentifier("settings.general.quit"),
                          "general.quit");
}

// --- Displays -----------------------------------------------------------------------------

DisplayRule Shows::rule(const Preferences& preferences) {
    // The stored choice is only read, never rewritten. With the switch off, a saved "every" or
    // "picked" acts as the notched rule, and turning the switch on again brings the saved choice
    // back.
    const bool every = SettingsView::switchOn(FeatureCatalog::everyDisplay);
    switch (preferences.displayChoice()) {
        case DisplayChoice::notched: return DisplayRule::notched();
        case DisplayChoice::main: return DisplayRule::main();
        case DisplayChoice::every: return every ? DisplayRule::every() : DisplayRule::notched();
        case DisplayChoice::picked: return every ? DisplayRule::picked(preferences.pickedDisplay()) : DisplayRule::notched();
    }
    // Reached only for a value outside the enum; it gives the same rule as the other fallbacks.
    return DisplayRule::notched();
}

// Takes the parts as given and does no lookups, so the texts can be worked out without a fleet or
// the shared lyrics placement. The plan's passive displays become a set, which drops duplicates
// and lets summary look them up by id.
Shows::Shows(std::vector<DisplayInfo> s, const DisplayPlan& plan, std::optional<std::set<std::string>> l, std::optional<std::string> sc)
    : island(plan.island), copies(plan.passive.begin(), plan.passive.end()), lyrics(std::move(l)), scene(std::move(sc)), screens(std::move(s)) {}

namespace {

// A running fleet's own plan comes first, so the rows describe what is really placed. Only without
// a fleet is a plan worked out from the given screens and the preferences; with one, both
// arguments go unused.
DisplayPlan planFor(const std::vector<DisplayInfo>& screens, const Preferences& preferences) {
    if (auto fleet = DisplayFleet::current()) return fleet->plan();
    return DisplayPlanner::plan(screens, Shows::rule(preferences), std::nullopt, false);
}

// No value means lyrics are unavailable or off on the desktop, while a set, even an empty one,
// means they are on. The targets come from the lyrics' own list of connected screens, so the set
// may name a display the section doesn't list.
std::optional<std::set<std::string>> lyricsShown(bool lyricsAvailable) {
    auto& placement = LyricsPlacement::shared();
    if (!lyricsAvailable || !placement.desktop()) return std::nullopt;
    const auto targets = LyricsScreens::targets(LyricsScreens::connected(), placement.displays());
    return std::set<std::string>(targets.ids.begin(), targets.ids.end());
}

}  // namespace

// No desktop scene can be placed on this machine yet, so no display reports one.
Shows::Shows(std::vector<DisplayInfo> s, const Preferences& preferences, bool lyricsAvailable)
    : Shows(s, planFor(s, preferences), lyricsShown(lyricsAvailable), std::nullopt) {}

std::string Shows::summary(const DisplayInfo& display) const {
    std::vector<std::string> words;
    if (island && *island == display.id) words.push_back("Island");
    if (copies.contains(display.id)) words.push_back("Island copy");
    // Lyrics and scene are capitalised only when they open the text: "Desktop lyrics" alone, but
    // "Island, desktop lyrics" after the island.
    if (lyrics && lyrics->contains(display.id)) words.push_back(words.empty() ? "Desktop lyrics" : "desktop lyrics");
    if (scene && *scene == display.id) words.push_back(words.empty() ? "Desktop scene" : "desktop scene");
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : ", ") + w;
    // The fallback is set before the primary mark is added, so an unused primary display still
    // says both things.
    if (text.empty()) text = "Nothing from Vantor";
    // RandR's primary output carries what the menu bar stands for elsewhere.
    if (display.isMain) text += " \u00b7 primary";
    return text;
}

// Counts only listed screens, so ids in the set that match no listed display are ignored. Of three
// screens, one with lyrics gives its name, two give "2 displays" and three give "All".
std::string Shows::lyricsValue() const {
    if (!lyrics) return "Off";
    std::vector<const DisplayInfo*> shown;
    for (const auto& s : screens)
        if (lyrics->contains(s.id)) shown.push_back(&s);
    // This test has to come before the next one: with no screens listed both sizes are 0, and the
    // answer would be "All".
    if (shown.empty()) return "Off";
    // With a single listed screen that shows lyrics this also matches, so the answer is "All" and
    // not the screen's name.
    if (shown.size() == screens.size()) return "All";
    if (shown.size() > 1) return std::to_string(shown.size()) + " displays";
    return shown.front()->name;
}

// The scene's id is looked up among the listed screens, so a scene on a display that isn't listed
// reads "Off", the same as no scene.
std::string Shows::sceneValue() const {
    if (!scene) return "Off";
    for (const auto& s : screens)
        if (s.id == *scene) return s.name;
    return "Off";
}

// The display is absent when the list came out empty; the sentence then says "this display"
// instead of a name.
std::string DisplaysSectionText::oneDisplay(const std::optional<DisplayInfo>& display) {
    return (display ? "Everything shows on " + display->name + "." : std::string("Everything shows on this display.")) +
           " Connect a second display to choose what goes where.";
}

// With a fleet running, its screens replace the argument entirely. Fakes are removed afterwards,
// so they are dropped from either source.
std::vector<DisplayInfo> listedDisplays(const std::vector<DisplayInfo>& connected) {
    std::vector<DisplayInfo> out;
    if (auto fleet = DisplayFleet::current()) out = fleet->screens();
    else out = connected;
    std::erase_if(out, [](const DisplayInfo& d) { return d.isFake; });
    return out;
}

namespace {

// The connected displays, refilled when the screens change; kept for the section's lifetime.
struct ConnectedDisplays {
    // Starts with the screens connected at creation, so the first render has a list before any
    // change is announced.
    platform::Observable<std::vector<DisplayInfo>> screens{DisplayFleet::connectedScreens()};
    // Kept beside the list so the registration is held for as long as the section's state holds
    // this struct.
    platform::ObserverToken token;
};

std::shared_ptr<ConnectedDisplays> watchConnected() {
    auto held = std::make_shared<ConnectedDisplays>();
    // The callback gets a weak pointer because the struct holds the token: a shared one could keep
    // the struct alive for as long as it is registered.
    std::weak_ptr<ConnectedDisplays> weak = held;
    // The second argument posts the callback to the main run loop, so the observable is set there
    // and not on whichever thread sent the notification.
    held->token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::screenParametersDidChangeNotification,
        [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); },
        [weak](const platform::Notification&) {
            // A callback already posted when the section goes away finds the lock empty and does
            // nothing. Otherwise the whole list is read again, so no single change has to be
            // tracked.
            if (auto h = weak.lock()) h->screens.set(DisplayFleet::connectedScreens());
        });
    return held;
}

// Does nothing once the navigator is gone, so the link rows can call it without a check.
void goToAnchor(const std::weak_ptr<SettingsNavigator>& weak, SettingsPage page, const char* anchor) {
    if (auto nav = weak.lock()) nav->go(page, std::string(anchor));
}

}  // namespace

View DisplaysSection(std::shared_ptr<Preferences> preferences, std::function<void()> onDisplayChange, bool lyricsAvailable) {
    return settingsAnchor(Component([preferences, onDisplayChange, lyricsAvailable] {
                              auto held = state<std::shared_ptr<ConnectedDisplays>>(nullptr);
                              // The watcher is made on the first render and kept in state; making
                              // it at each render would register another observer every time.
                              if (!held.get()) held.set(watchConnected());
                              // The navigator is fetched while the view is being built and
                              // captured for the links, which run later. Without an environment
                              // the pointer stays empty and the links do nothing.
                              const Environment* env = platform::ui::detail::buildEnvironment();
                              std::weak_ptr<SettingsNavigator> nav = env ? env->get(settingsNavigatorKey) : nullptr;
                              const auto screens = listedDisplays(held.get()->screens.get());
                              // Counted after fakes are removed, so one real display and one fake
                              // take this branch. An empty list does too, and then passes no
                              // display to the sentence.
                              if (screens.size() < 2) {
                                  const auto only = screens.empty() ? std::nullopt : std::optional<DisplayInfo>(screens.front());
                                  return SettingsSection(std::string("Displays"), std::nullopt,
                                                         {SettingsRow("Displays", DisplaysSectionText::oneDisplay(only), std::string("display"), View())
                                                              .accessibilityIdentifier("general.displays.one")});
                              }
                              // Built anew at each render, so the texts follow the current plan
                              // and placement. The preferences are dereferenced here and must not
                              // be null.
                              const Shows shows(screens, *preferences, lyricsAvailable);
                              std::vector<View> rows;
                              // The display's id, not its place in the list, names the row, so a
                              // row stays tied to its display when the order changes.
                              for (const auto& d : screens)
                                  rows.push_back(settingsHelpHidden(SettingsRow(d.name, shows.summary(d),
                                                                                std::string(d.notch.isPhysical ? "laptopcomputer" : "display"), View()))
                                                     .accessibilityIdentifier("general.display." + d.id)
                                                     .id(d.id));
                              // The picker gets the same preferences and change callback as the
                              // section; the rows after it only show a value and open another
                              // page.
                              rows.push_back(DisplaysCard{preferences, onDisplayChange, "Island shows on", "general.island-show-on"}.body());
                              rows.push_back(settingsHelp(SettingsLinkRow("Desktop lyrics", std::string("Choose the displays under Lyrics"),
                                                                          std::string("text.quote"), shows.lyricsValue(),
                                                                          [nav] { goToAnchor(nav, SettingsPage::lyrics, "lyrics.where"); }),
                                                          "On the desktop, behind your windows")
                                                 .accessibilityIdentifier("general.displays.lyrics"));
                              rows.push_back(SettingsLinkRow("Desktop scenes", std::string("Drag the scene to the display you want"),
                                                             std::string("opticaldisc"), shows.sceneValue(),
                                                             [nav] { goToAnchor(nav, SettingsPage::desktop, "desktop.scenes"); })
                                                 .accessibilityIdentifier("general.displays.scenes"));
                              // No wallpaper gallery on this machine yet: the link opens its settings.
                              rows.push_back(SettingsLinkRow("Scenes", std::string("Set a wallpaper on one display or all of them"),
                                                             std::string("photo.on.rectangle"),
                                                             std::string(SettingsView::switchOn(FeatureCatalog::wallpapers) ? "On" : "Off"),
                                                             [nav] { goToAnchor(nav, SettingsPage::desktop, "desktop.wallpapers"); })
                                                 .accessibilityIdentifier("general.displays.wallpapers"));
                              return SettingsSection(std::string("Displays"),
                                                     std::string("Choose the island's display here; the other rows open their own settings."),
                                                     std::move(rows));
                          }),
                          "general.displays");
}

}  // namespace tolvin
