/*
 * Builds the settings window on the first present, then hides and reshows that same window, so the
 * pages already built survive a close. The navigator holds the current page and the setup step;
 * its two hooks, wired in `make`, drive the pages area, the title and the setup pane. `makeWindow`
 * depends on its order: content, chrome and pages must exist before `rootView` reads them.
 * Entering or leaving setup swaps a pane over the sidebar and pages, then bumps a version the root
 * layout reads. Callbacks reach the controller through weak pointers, so none of them keeps it
 * alive.
 */
#include "app/Settings/SettingsWindowController.h"

#include "app/Headphones/HeadphoneModelView.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include <cmath>
#include <cstdio>

#include "app/App/AfterCommit.h"
#include "app/Settings/OnboardingView.h"
#include "app/FirstRun/TourState.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/LyricsPageGate.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsSidebar.h"
#include "core/Settings/SettingsSearch.h"
#include "core/Settings/SettingsWindowPlacement.h"
#include "platform/application/Application.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Shape.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace Placement = SettingsWindowPlacement;

namespace {
// Shared by the whole process and never cleared. It turns true only once the delayed switch in
// `present` has really run, so a window closed before that leaves it false and the next present
// tries again.
bool iconApplied = false;

platform::Logger& settingsWindowLog() {
    static platform::Logger l("app", "settings");
    return l;
}
}  // namespace

bool SettingsWindowController::appIconApplied() { return iconApplied; }

// The hooks are set here and not in the constructor because a weak pointer to the controller needs
// a finished shared owner. The controller owns the navigator, so strong captures would form a
// cycle.
std::shared_ptr<SettingsWindowController> SettingsWindowController::make(std::function<SettingsView()> makeView, Environment environment) {
    auto self = std::make_shared<SettingsWindowController>(Private{}, std::move(makeView), std::move(environment));
    std::weak_ptr<SettingsWindowController> weak = self;
    self->navigator_->onPageChange = platform::weakAction(weak, [](SettingsWindowController& s, SettingsPage page) {
        if (s.pages_) s.pages_->show(page, true);
        s.scheduleTitle();
    });
    self->navigator_->onSetupChange = platform::weakAction(weak, &SettingsWindowController::setSetupMode);
    if (!self->environment_.doubleClickAction) {
        // The desktop's setting is read once, off the main thread (gsettings may take a moment).
        auto holder = self->desktopDoubleClick_;
        // The worker holds the result slot weakly and never touches it itself: the value is
        // assigned on the main run loop, where clicks read it, so the slot needs no lock.
        std::weak_ptr<std::optional<std::string>> weakHolder = holder;
        platform::WorkerPool::shared().async([weakHolder] {
            auto value = readTitlebarDoubleClickSetting();
            platform::RunLoop::main().post(platform::weakAction(weakHolder, [value](std::optional<std::string>& h) { h = value; }));
        });
    }
    return self;
}

// The initialisers follow the members' declaration order: `defaults_` reads `environment_`, and
// `navigator_` reads both. Moving those members in the header would hand the navigator an unset
// store.
SettingsWindowController::SettingsWindowController(Private, std::function<SettingsView()> makeView, Environment environment)
    : makeView_(std::move(makeView)),
      environment_(std::move(environment)),
      defaults_(environment_.defaults ? environment_.defaults : platform::UserDefaults::standard()),
      navigator_(SettingsNavigator::make(environment_.searchIndex ? *environment_.searchIndex : SettingsSearchIndex::standard(),
                                         defaults_)),
      desktopDoubleClick_(std::make_shared<std::optional<std::string>>()) {}

// The window is shared and may outlive the controller, so its handlers are taken off here, and a
// title change still waiting is cancelled.
SettingsWindowController::~SettingsWindowController() {
    titleTask_.cancel();
    if (window_) {
        window_->setFrameHandler(nullptr);
        window_->setOcclusionHandler(nullptr);
    }
}

Rect SettingsWindowController::frameRestoring(std::optional<Rect> saved) const {
    auto& server = environment_.windowServer ? *environment_.windowServer : platform::WindowServer::shared();
    const auto& screens = server.screens();
    // With no screen there is nothing to centre on, so a fixed 980 x 700 frame at the origin
    // serves as the fallback.
    if (screens.empty()) return Placement::restored(saved, {}, Rect(0, 0, 980, 700));
    std::vector<Rect> frames, visible;
    for (const auto& s : screens) {
        frames.push_back(s.frame);
        visible.push_back(s.visibleFrame);
    }
    // Index 0 stands when the pointer is on no screen and the server names no main screen.
    // `frames` and `visible` are filled in step, so an index found in one is valid in the other.
    std::size_t chosen = 0;
    if (auto i = Placement::screenIndex(server.mouseLocation(), frames)) {
        chosen = *i;
    } else if (auto main = server.mainScreen()) {
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (screens[i].displayNumber == main->displayNumber) chosen = i;
    }
    // The saved frame is judged against the visible areas of all the screens; the chosen screen
    // only supplies the fallback frame.
    return Placement::restored(saved, visible, Placement::initialFrame(visible[chosen]));
}

// Writes eight whole numbers, each followed by a space, the last one included. A frame at (100,
// 79.5) of 980 x 700 on a 1920 x 1080 screen at the origin gives "100 80 980 700 0 0 1920 1080 ".
std::string SettingsWindowController::frameDescriptor(const Rect& f, const Rect& s) {
    // Infinity and NaN become 0 first, since `llround` has no defined result for them.
    auto whole = [](double v) { return static_cast<long long>(std::llround(std::isfinite(v) ? v : 0)); };
    // Eight 64-bit numbers take at most 20 characters each; with their spaces and the terminator
    // that is 169 bytes, so nothing is cut off.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%lld %lld %lld %lld %lld %lld %lld %lld ", whole(f.origin.x), whole(f.origin.y), whole(f.size.width),
                  whole(f.size.height), whole(s.origin.x), whole(s.origin.y), whole(s.size.width), whole(s.size.height));
    return buf;
}

void SettingsWindowController::place() {
    // The older key is dropped without being read, so a frame stored under it is not carried over.
    defaults_->removeObject(olderFrameKey);
    const auto text = defaults_->string(frameKey);
    const auto saved = Placement::savedFrame(text ? std::optional<std::string_view>(*text) : std::nullopt);
    window_->setFrame(frameRestoring(saved), false);
}

void SettingsWindowController::saveFrame() {
    // A hidden window's frame is not stored. Callers therefore save after ordering the window in
    // and before ordering it out.
    if (!window_ || !window_->isVisible()) return;
    const auto screen = window_->screen();
    const std::string text = frameDescriptor(window_->frame(), screen ? screen->frame : Rect());
    // The frame handler can call this many times during one drag; comparing the text first skips
    // writes that would change nothing.
    if (defaults_->string(frameKey) != text) defaults_->set(frameKey, platform::PlistValue(text));
}

// Dereferences `content_` and takes the views of `pages_` and `chrome_`, so all three must be set
// before the call. The components capture those objects, not the controller.
View SettingsWindowController::rootView() {
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    // A plain pointer that the components below keep: a store handed in through the environment
    // must outlive the view host.
    SettingsLookStore* store = environment_.lookStore ? environment_.lookStore : &SettingsLookStore::shared();
    auto content = *content_;
    auto hooks = content.sidebarHooks();
    auto nav = navigator_;
    auto pages = pages_;
    auto chrome = chrome_;
    View sidebar = SettingsSidebar(nav, hooks).frame(Frame{.width = settingsSidebarWidth, .maxHeight = kInfinity});
    View pagesLayout = HStack(VerticalAlignment::top, 0, {sidebar, pages->view()});
    // In setup the sidebar and pages stay built but hidden under the setup pane.
    auto setup = setupPane_;
    View layout = Component([setup, pagesLayout] {
        // The pane is a plain optional that notifies nobody. This read is what ties the layout to
        // `setSetupMode`, which raises the version after each change of the pane.
        setup->version.get();
        const bool inSetup = setup->pane.has_value();
        return ZStack({pagesLayout.hidden(inSetup), inSetup ? setup->pane->padding(Padding{.top = 28}) : View()}, Alignment::topLeading());
    });
    return Component([store, content, layout, chrome] {
               const SettingsLook look = store->look();
               // Only the backdrop reaches the corners, so only it is rounded: clipping the whole
               // content would repaint all of it on every change.
               View backdrop = SettingsBackdrop(content.nowPlaying, *store).clipShape(RoundedRectangle(24, RoundedCornerStyle::continuous));
               return ZStack({backdrop, layout, chrome->view()}, Alignment::topLeading()).colorScheme(settingsColorScheme(look));
           })
        .environment(settingsChromeKey, chrome)
        .environment(settingsNavigatorKey, nav)
        .environment(lyricsStillGateKey, std::shared_ptr<LyricsStillGate>(std::make_shared<LyricsPageGate>(nav)))
        .onCommand(Command::close, platform::weakAction(weak, [](SettingsWindowController& s) { s.close(); }))
        .onCommand(Command::cancel, platform::weakAction(weak, [](SettingsWindowController& s) { s.close(); }))
        .onCommand(Command::find, platform::weakAction(weak, [](SettingsWindowController& s) { s.focusSearch(); }));
}

void SettingsWindowController::makeWindow() {
    // The view description is made once and kept: the sidebar, the pages and the setup pane's
    // actions all come from this copy, so later presents do not ask `makeView_` again.
    content_ = makeView_ ? makeView_() : SettingsView{};
    auto& server = environment_.windowServer ? *environment_.windowServer : platform::WindowServer::shared();
    const std::string title = navigator_->setupStep() ? setupTitle : tolvin::title(navigator_->page());
    using namespace platform::StyleMask;
    // The rectangle is only a starting size; `place` sets the real frame below, before `present`
    // orders the window in.
    window_ = server.makeWindow(Rect(0, 0, 980, 700), {titled | fullSizeContentView | miniaturizable | resizable, false, title});
    // A clear, non-opaque window lets the area outside the backdrop's rounded corners show
    // through.
    window_->setOpaque(false);
    window_->setBackgroundColor(platform::Color::clear());
    window_->setHasShadow(true);
    window_->setMovable(false);
    window_->setAcceptsFirstMouse(true);

    std::weak_ptr<platform::Window> weakWindow = window_;
    chrome_ = SettingsWindowChrome::make(weakWindow);
    chrome_->moveArea = {settingsSidebarWidth, 46};
    auto holder = desktopDoubleClick_;
    // The slot is read at each double click, not now, so a desktop setting that arrives after the
    // window was made still counts. Until then the parser is given no value.
    chrome_->doubleClickAction = environment_.doubleClickAction ? environment_.doubleClickAction : [holder] {
        return titlebarDoubleClickFrom(*holder ? std::optional<std::string_view>(**holder) : std::nullopt);
    };

    platform::WindowServer* serverPtr = &server;
    SettingsPagesController::Environment pagesEnv;
    pagesEnv.windowVisible = platform::weakAction(weakWindow, [](platform::Window& w) { return w.isVisible() && w.occlusionVisible(); });
    pagesEnv.mouseButtonDown = [serverPtr] { return serverPtr->pressedMouseButtons() != 0; };
    // The holder behind `setupPane_` is never replaced, only its contents change, so this capture
    // keeps reporting the current state without reaching the controller.
    pagesEnv.areaHidden = [setup = setupPane_] { return setup->pane.has_value(); };
    pages_ = SettingsPagesController::make(*content_, navigator_, std::move(pagesEnv));

    HeadphoneModelHost models;
    models.window = [weakWindow] { return weakWindow.lock(); };
    // `rootView` runs once, while the lambda's capture is made; later calls of the lambda only
    // attach the headphone host to that same view.
    host_ = std::make_shared<ViewHost>(
        [root = rootView(), models] { return root.environment(headphoneModelHostKey, models); });
    window_->setContentHost(host_);
    pages_->load();

    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    // Down and Up in the search field move the result selection (the field would move its caret).
    keyMonitor_ = server.addLocalMonitor(platform::eventMask(platform::EventType::keyDown),
                                         [weak](const platform::Event& e) -> std::optional<platform::Event> {
                                             auto s = weak.lock();
                                             // Returning the event passes it on untouched. Any
                                             // modifier is enough for that, so Shift+Down, for
                                             // one, stays with the field.
                                             if (!s || !s->window_ || e.windowNumber != s->window_->windowNumber() || e.modifierFlags != 0 ||
                                                 (e.keyCode != platform::KeyCode::downArrow && e.keyCode != platform::KeyCode::upArrow))
                                                 return e;
                                             auto focused = s->host_ ? s->host_->focusedElement() : std::nullopt;
                                             if (!focused || focused->identifier != settingsSearchIdentifier || s->navigator_->query().empty())
                                                 return e;
                                             s->navigator_->moveSelection(e.keyCode == platform::KeyCode::downArrow ? 1 : -1);
                                             // An empty result swallows the key, so the caret
                                             // stays put while the selection moves.
                                             return std::nullopt;
                                         });
    window_->setOcclusionHandler(platform::weakAction(weak, [](SettingsWindowController& s) { s.occlusionChanged(); }));
    // Placed before the frame handler is installed, so restoring the saved frame does not come
    // back as a change to save.
    place();
    window_->setFrameHandler(platform::weakAction(weak, [](SettingsWindowController& s) { s.saveFrame(); }));
    // Setup may have begun before there was a window, when `setSetupMode` returned early; this
    // applies it now that the window, chrome and pages exist.
    if (navigator_->setupStep()) setSetupMode(true);
}

void SettingsWindowController::present(bool activate) {
    if (auto welcome = WelcomeNotchController::current()) welcome->end(WelcomeNotchController::Exit::handedOver);
    auto& server = environment_.windowServer ? *environment_.windowServer : platform::WindowServer::shared();
    // Screens may have changed while the window was hidden, so its own last frame goes through the
    // same test as a saved one.
    if (window_ && !window_->isVisible()) {
        const Rect f = frameRestoring(window_->frame());
        if (f != window_->frame()) window_->setFrame(f, false);
    } else if (!window_) {
        makeWindow();
    }
    // Without activation the window only comes to the front; the application's activation policy
    // is left as it is.
    if (!activate) {
        window_->orderFront();
        saveFrame();
        return;
    }
    auto& app = platform::Application::shared();
    server.activate();
    window_->makeKeyAndOrderFront();
    saveFrame();
    if (iconApplied) {
        app.setActivationPolicy(platform::ActivationPolicy::regular);
        return;
    }
    // The first time, the application turns regular two commits later, once the window shows.
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    AfterCommit::run([weak] {
        AfterCommit::run(platform::weakAction(weak, [](SettingsWindowController& s) {
            // The window may have been closed during the two commits. Going on would undo the
            // accessory policy `close` has just set.
            if (!s.window_ || !s.window_->isVisible()) return;
            platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
            iconApplied = true;
        }));
    });
}

void SettingsWindowController::close() {
    if (!window_ || !window_->isVisible()) return;
    if (navigator_->setupStep()) {
        // Closing during setup counts as finishing it, and a tour under way as seen.
        if (tour().step()) tour().end();
        defaults_->set(SettingsNavigator::setupFinishedKey, platform::PlistValue(true));
        navigator_->dismissWhatsNew();
        navigator_->setSetupStep(std::nullopt);
    }
    // Must come before `orderOut`, because `saveFrame` ignores a window that is not visible.
    saveFrame();
    navigator_->setQuery("");
    navigator_->windowShown.set(false);
    navigator_->savePage();
    window_->orderOut();
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    settingsWindowLog().info("settings window closed");
}

void SettingsWindowController::focusSearch() {
    if (!window_ || !host_ || navigator_->setupStep()) return;
    host_->focus(settingsSearchIdentifier);
}

void SettingsWindowController::finishSetup(bool openSettings) {
    defaults_->set(SettingsNavigator::setupFinishedKey, platform::PlistValue(true));
    navigator_->dismissWhatsNew();
    // Cleared before `close` is called, so its own setup branch is skipped and the finishing steps
    // do not run twice.
    navigator_->setSetupStep(std::nullopt);
    if (openSettings) navigator_->go(SettingsPage::nowPlaying);
    else close();
}

// Each page change restarts the 0.15 s wait, so stepping quickly through three pages sets the
// title once. The page is read when the wait ends, not when it starts.
void SettingsWindowController::scheduleTitle() {
    titleTask_.cancel();
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    titleTask_ = platform::after(titleDelay, platform::weakAction(weak, [](SettingsWindowController& s) {
        // Setup may have started during the wait, and its own title must then stay.
        if (!s.window_ || s.navigator_->setupStep()) return;
        const std::string& t = title(s.navigator_->page());
        if (s.window_->title() != t) s.window_->setTitle(t);
    }));
}

TourState& SettingsWindowController::tour() const {
    return environment_.tour ? *environment_.tour : TourState::shared();
}

void SettingsWindowController::setSetupMode(bool on) {
    // A tour lives only inside setup; leaving it stops the tour without counting it as seen.
    if (!on) tour().setStep(std::nullopt);
    // Before the first present only the tour reset above applies; `makeWindow` calls again if
    // setup is under way by then.
    if (!window_ || !chrome_) return;
    // Only the top strip drags during setup.
    chrome_->moveArea = on ? Size{0, 0} : Size{settingsSidebarWidth, 46};
    // The hidden pages' previews rest while the setup shows; the shown page's wake again after.
    const auto shownPage = pages_ ? pages_->current() : std::nullopt;
    SettingsPageVisibility::setShowingPage(on ? std::nullopt : shownPage);
    if (shownPage) SettingsPageVisibility::changed(*shownPage);
    if (!on) {
        window_->setTitle(title(navigator_->page()));
        // Dropped before `resumePrebuild`, because the pages area's `areaHidden` reports true for
        // as long as a pane exists.
        setupPane_->pane.reset();
        if (pages_) pages_->resumePrebuild();
    } else {
        window_->setTitle(setupTitle);
        // The controller owns the pane, so a strong capture in its finish callback would keep both
        // alive.
        std::weak_ptr<SettingsWindowController> weak = weak_from_this();
        setupPane_->pane = OnboardingView(navigator_, content_ ? content_->actions : std::nullopt,
                                          platform::weakAction(weak, [](SettingsWindowController& s, bool open) { s.finishSetup(open); }));
    }
    // Raised only after the pane has changed, so the layout that rebuilds on it finds the new
    // state.
    setupPane_->version.set(setupPane_->version.get() + 1);
    if (host_) host_->setNeedsLayout();
    if (on && navigator_->setupStep() == OnboardingStep::welcome && window_->isVisible()) showWelcome();
}

void SettingsWindowController::occlusionChanged() {
    // Being ordered in is not enough: a fully covered window counts as not shown. The pages area's
    // `windowVisible` uses the same two conditions.
    const bool visible = window_ && window_->isVisible() && window_->occlusionVisible();
    // Setting only on a difference spares observers a repeat, for instance after `close` has
    // already set it to false.
    if (navigator_->windowShown.get() != visible) navigator_->windowShown.set(visible);
    if (visible && pages_) pages_->resumePrebuild();
}

}  // namespace tolvin
