/*
 * Puts the log page into a window and carries out what the page asks for. DiaryView() ties a model
 * source to the log and the selected day, and the controller hosts it in front of a backdrop and
 * the window chrome. The window is made by the first show() and then kept; closing only hides it.
 * Export and share come back from the page through weak actions: export asks the desktop portal
 * for a path, then renders and writes the image in a task, while share hands the week to
 * RecapExport.
 */
#include "app/Diary/DiaryWindowController.h"

#include "app/Diary/DiaryCoverViews.h"
#include "app/Diary/DiaryLogPage.h"
#include "app/Diary/RecapExport.h"
#include "app/SettingsKit/SettingsChrome.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "core/Diary/DiaryLogModel.h"
#include "platform/foundation/TestEvents.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Window.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using platform::ui::View;

View DiaryView(std::shared_ptr<DiaryService> service, std::shared_ptr<DiarySelection> selection,
               std::function<void(platform::ui::ColorScheme)> onExport, std::function<void(const WeekRecap&)> onShare) {
    // The model follows the log and the selected day by itself, outside the page's build: a
    // counted play or a picked day builds again only the parts of the page it changes.
    auto source = std::make_shared<DiaryLogSource>([service, selection] {
        // Reading the store and the selected day here is what ties the model to them: a change in
        // either makes it anew.
        auto model = DiaryLogModel::make(service->store(), selection->day.get(), platform::Date::now(), service->calendar());
        // The list of titles is put together only when test events are on, so normal use does not
        // pay for it.
        if (platform::testEvents::enabled()) {
            auto titles = nlohmann::json::array();
            for (const auto& song : model.day.songs) titles.push_back(song.title);
            platform::testEvents::emit("diary.page", {{"day", model.day.day.description()}, {"today", model.day.day == model.today},
                                                      {"songs", std::move(titles)}});
        }
        return model;
    });
    DiaryLogCallbacks callbacks;
    std::weak_ptr<DiarySelection> weakSelection = selection;
    callbacks.onPick = [weakSelection](const DayKey& day) {
        if (auto s = weakSelection.lock()) s->show(day);
    };
    callbacks.onExport = std::move(onExport);
    // The week on screen when "Share…" is chosen. Held, not watched: a menu made before the page
    // was built again still shares (the source follows the log and the day while it lives).
    callbacks.onShare = [service, source, onShare = std::move(onShare)] {
        // A caller that passes no `onShare` gets the plain share, without the controller's own
        // server, portal and folder.
        if (onShare) onShare(source->model().recap);
        else RecapExport::share(source->model().recap, service);
    };
    return DiaryLogPage(std::move(source), std::move(callbacks));
}

std::shared_ptr<DiaryWindowController> DiaryWindowController::make(std::shared_ptr<DiaryService> service,
                                                                   std::shared_ptr<DiarySelection> selection,
                                                                   std::shared_ptr<platform::WindowServer> server) {
    return std::make_shared<DiaryWindowController>(Private{}, std::move(service), std::move(selection), std::move(server));
}

DiaryWindowController::DiaryWindowController(Private, std::shared_ptr<DiaryService> service,
                                             std::shared_ptr<DiarySelection> selection,
                                             std::shared_ptr<platform::WindowServer> server)
    : service_(std::move(service)), selection_(std::move(selection)), server_(std::move(server)) {}

// The scheme token is dropped before the host is detached, so the host is no longer following the
// desktop's colours when it leaves the window. If show() was never called there is no window to
// detach from.
DiaryWindowController::~DiaryWindowController() {
    schemeToken_ = {};
    if (window_) window_->setContentHost(nullptr);
}

// A null `server_` means the shared one. Calls in this class go through here, except that
// shareRecap() passes the pointer on as it is.
platform::WindowServer& DiaryWindowController::server() const {
    return server_ ? *server_ : platform::WindowServer::shared();
}

// Only builds the window and leaves it hidden at the origin; show() places it and brings it
// forward.
void DiaryWindowController::makeWindow() {
    using namespace platform::StyleMask;
    window_ = server().makeWindow(Rect(0, 0, initialSize.width, initialSize.height),
                                  {titled | closable | fullSizeContentView | miniaturizable | resizable, false, title});
    // The window paints nothing of its own, so the backdrop view at the bottom of the stack is
    // what shows behind the page.
    window_->setOpaque(false);
    window_->setBackgroundColor(platform::Color::clear());
    window_->setHasShadow(true);
    window_->setMovable(false);  // the chrome moves it
    window_->setMinSize(minimumSize);

    chrome_ = SettingsWindowChrome::make(std::weak_ptr<platform::Window>(window_));
    // The whole background moves the window: the page's controls stand in front of the chrome.
    chrome_->moveArea = {1e6, 1e6};
    // The controller owns the host and the host owns these closures. A strong pointer to the
    // controller in them would close a circle and keep it from ever being destroyed.
    std::weak_ptr<DiaryWindowController> weak = weak_from_this();
    auto service = service_;
    auto selection = selection_;
    auto chrome = chrome_;
    auto onExport = platform::weakAction(weak, [](DiaryWindowController& c, platform::ui::ColorScheme scheme) { c.exportRecap(scheme); });
    auto onShare = platform::weakAction(weak, [](DiaryWindowController& c, const WeekRecap& recap) { c.shareRecap(recap); });
    host_ = std::make_shared<platform::ui::ViewHost>([service, selection, chrome, weak, onExport, onShare] {
        // Listed from back to front. The page has to come after the chrome, whose move area covers
        // everything and would otherwise take the clicks meant for the page's controls.
        return platform::ui::ZStack({VisualEffectBackdrop(BackdropMaterial::popover), chrome->view(),
                                     DiaryView(service, selection, onExport, onShare)},
                                    platform::ui::Alignment::topLeading())
            .environment(diaryArtworkKey, service->artwork())
            .onCommand(platform::ui::Command::close, platform::weakAction(weak, [](DiaryWindowController& c) { c.orderOut(); }));
    });
    schemeToken_ = platform::ui::followDesktopColorScheme(host_);
    // The host goes in last, when it already follows the desktop's colour scheme.
    window_->setContentHost(host_);
}

// Centres the window in the screen's visible frame, falling back to the first screen when none is
// the main one. On a visible area of 1920 by 1040 at the origin, a window of 900 by 640 lands at x
// = 960 - 450 = 510 and y = 520 - 320 = 200. Without a screen the frame stays as it was.
void DiaryWindowController::place(platform::Window& window) {
    auto& srv = server();
    auto screen = srv.mainScreen();
    if (!screen && !srv.screens().empty()) screen = srv.screens().front();
    if (!screen) return;
    const Rect visible = screen->visibleFrame;
    const Size size = window.frame().size;
    window.setFrame(Rect(visible.midX() - size.width / 2, visible.midY() - size.height / 2, size.width, size.height), true);
}

// The window is made once but centred at each call, so a place the user dragged it to is not kept
// from one show to the next.
void DiaryWindowController::show() {
    if (!window_) makeWindow();
    if (!window_) return;
    place(*window_);
    server().activate();
    window_->makeKeyAndOrderFront();
}

// Hides the window only if the user is working in it. One that is minimized, or visible without
// being the key window, is brought forward instead.
void DiaryWindowController::toggle() {
    if (window_ && window_->isVisible() && !window_->isMiniaturized() && window_->isKeyWindow()) {
        window_->orderOut();
        return;
    }
    show();
}

// May be called before the first show(), when there is no window yet.
void DiaryWindowController::orderOut() {
    if (window_) window_->orderOut();
}

namespace {
const platform::Logger& diaryLog() {
    static const platform::Logger logger("diary");
    return logger;
}
}  // namespace

// Works in two steps, the save dialog and then the drawing, so nothing is rendered for a dialog
// that is cancelled. Without a window there is nothing to attach the dialog to and the call ends.
void DiaryWindowController::exportRecap(platform::ui::ColorScheme scheme) {
    if (!window_) return;
    const auto& calendar = service_->calendar();
    // Read once, so the fallback date and the recap use the same moment.
    const platform::Date now = platform::Date::now();
    const DayKey day = selection_->day.peek();
    const platform::Date date = day.date(calendar).value_or(now);
    WeekRecap recap(service_->store(), date, now, calendar);
    // The member of the same name is a factory that can replace the desktop portal; the local
    // hides it, hence `this->`. A factory may return null, which ends the export quietly.
    auto portal = this->portal ? this->portal() : platform::portal::DesktopPortal::make();
    if (!portal) return;
    platform::portal::SaveFileOptions options;
    options.title = "Save the Week's Card";
    options.currentName = RecapExport::fileName(recap, calendar);
    options.filters = {{"PNG image", {"*.png"}, {"image/png"}}};
    // Modal to the log's window where the desktop can name it.
    options.parentWindow = server().portalParent(*window_);
    std::weak_ptr<DiaryWindowController> weak = weak_from_this();
    // The callback holds `portal`, keeping it alive after this function returns. `recap` is a
    // copy, so the card shows the week chosen at export even if another day is picked while the
    // dialog is open.
    portal->saveFile(options, [weak, recap, scheme, portal](const platform::portal::FileChoice& choice) {
        if (choice.status == platform::portal::PortalStatus::unavailable)
            diaryLog().info("the week's card was not saved: no desktop portal offers a save dialog");
        // A cancelled dialog ends here without a message; only a missing portal is logged.
        if (choice.status != platform::portal::PortalStatus::done || choice.files.empty()) return;
        auto self = weak.lock();
        if (!self) return;
        const auto path = choice.files.front();
        // The task gets its own copies and no pointer to the controller, so a write under way can
        // finish after the controller is gone.
        auto calendar = self->service_->calendar();
        auto artwork = self->service_->artwork();
        (void)platform::spawn([recap, calendar, scheme, artwork, path]() -> platform::Task<void> {
            auto data = co_await RecapExport::pngData(recap, calendar, scheme, artwork);
            if (!data) co_return;
            try {
                // The write can throw, and nobody waits for this task, so the error is caught and
                // logged here. Mode 0644 lets the owner write and others only read.
                platform::FileManager::defaultManager()->atomicWrite(path, *data, 0644);
            } catch (const std::exception& e) {
                diaryLog().error("the week's card could not be written: ", e.what());
            }
        });
    });
}

// Hands over the replaceable parts as they stand, null or empty ones included. The week comes from
// the page's model, unlike exportRecap(), which computes it afresh.
void DiaryWindowController::shareRecap(const WeekRecap& recap) {
    RecapExport::ShareEnvironment env;
    env.server = server_;
    env.portal = portal;
    env.folder = shareFolder;
    env.onOffered = onShareOffered;
    RecapExport::share(recap, service_, std::move(env));
}

}  // namespace tolvin
