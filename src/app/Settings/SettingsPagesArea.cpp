/*
 * Keeps the settings pages once they are built and decides which one is seen. show() builds a page
 * on demand and prebuildStep() builds the rest one at a time; both go through the private make(),
 * which stores the view in `pageViews_`. The page list and the current page are plain fields, so
 * both paths raise `revision_`, which view() observes, to have the area drawn again. load() has to
 * come first: until then show() and resumePrebuild() do nothing.
 */
#include "app/Settings/SettingsPagesArea.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include <algorithm>

#include "app/App/AfterCommit.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"

namespace tolvin {

std::shared_ptr<SettingsPagesController> SettingsPagesController::make(SettingsView content, std::shared_ptr<SettingsNavigator> navigator,
                                                                       Environment environment) {
    // The object must be owned by a shared pointer, since the delayed work and the view reach it
    // through weak_from_this().
    return std::make_shared<SettingsPagesController>(Private{}, std::move(content), std::move(navigator), std::move(environment));
}

SettingsPagesController::SettingsPagesController(Private, SettingsView content, std::shared_ptr<SettingsNavigator> navigator,
                                                 Environment environment)
    : content_(std::move(content)), navigator_(std::move(navigator)), environment_(std::move(environment)) {}

bool SettingsPagesController::isBuilt(SettingsPage page) const {
    return std::find(built_.begin(), built_.end(), page) != built_.end();
}

void SettingsPagesController::load() {
    if (loaded_) return;
    loaded_ = true;
    std::weak_ptr<SettingsPagesController> weak = weak_from_this();
    // If show() has already picked a page by the time this runs, that choice stands and the
    // navigator's page is not forced over it.
    AfterCommit::run(platform::weakAction(weak, [](SettingsPagesController& self) {
        if (!self.current_) self.show(self.navigator_->page(), true);
    }));
    prebuildNext(0.4);
}

void SettingsPagesController::make(SettingsPage page, bool below) {
    if (isBuilt(page)) return;
    // The order of `built_` is the drawing order, first at the bottom. With page A shown, building
    // B in the background gives [B, A], so B lands beneath the page in view.
    if (below) built_.insert(built_.begin(), page);
    else built_.push_back(page);
    // Made once and kept: a switch or a fade reuses the page's view as it is.
    SettingsView copy = content_;
    // The page is fixed in a copy, which leaves `content_` unchanged for the pages still to be
    // built.
    copy.fixedPage = page;
    auto nav = navigator_;
    pageViews_[page] = Component([copy, nav] { return copy.body(nav); }).id("settings.page." + std::string(rawValue(page)));
}

void SettingsPagesController::show(SettingsPage page, bool animated) {
    if (!loaded_ || current_ == page) return;
    const auto old = current_;
    make(page, false);
    current_ = page;
    // The new page is set before the notices go out, so a listener that asks which page shows gets
    // the new answer. The page left behind is told first, then the one that appears.
    SettingsPageVisibility::setShowingPage(page);
    if (old) SettingsPageVisibility::changed(*old);
    SettingsPageVisibility::changed(page);
    if (animated && !systemReducesMotion()) {
        // The jump to 0 has no animation; the fade then runs from there to 1.
        fade_.set(0);
        fade_.set(1, Animation::easeOut(0.18));
    } else {
        fade_.set(1);
    }
    // peek() reads the value without observing it, so raising the number doesn't tie the caller to
    // it.
    revision_.set(revision_.peek() + 1);
}

void SettingsPagesController::prebuildNext(double after) {
    // Cancelling first leaves at most one step pending, however often this is called.
    prebuild_.cancel();
    prebuildRunning_ = true;
    std::weak_ptr<SettingsPagesController> weak = weak_from_this();
    prebuild_ = platform::after(after, platform::weakAction(weak, &SettingsPagesController::prebuildStep));
}

void SettingsPagesController::prebuildStep() {
    // Cleared before the early returns below, so that a prebuild which stops counts as stopped and
    // resumePrebuild() can start it again. Environment functions that are absent count as a
    // visible window, a shown area and no button held.
    prebuildRunning_ = false;
    if (!loaded_ || (environment_.windowVisible && !environment_.windowVisible())) return;
    auto next = std::find_if(allSettingsPages.begin(), allSettingsPages.end(), [this](SettingsPage p) { return !isBuilt(p); });
    if (next == allSettingsPages.end()) return;
    if (environment_.areaHidden && environment_.areaHidden()) return;
    // A held mouse button only delays the work: the step tries again after 0.25 s. A hidden window
    // or area ends the chain until it is resumed.
    if (environment_.mouseButtonDown && environment_.mouseButtonDown()) {
        prebuildNext(0.25);
        return;
    }
    make(*next, true);
    revision_.set(revision_.peek() + 1);
    // One page per step with 0.03 s between them leaves the run loop free for input while the
    // pages are built.
    prebuildNext(0.03);
}

// Does nothing while a step is pending or when there is nothing left to build, so it may be called
// freely, for instance each time the window appears.
void SettingsPagesController::resumePrebuild() {
    if (!loaded_ || isPrebuilding()) return;
    if (std::any_of(allSettingsPages.begin(), allSettingsPages.end(), [this](SettingsPage p) { return !isBuilt(p); }))
        prebuildNext(0.4);
}

View SettingsPagesController::view() {
    std::weak_ptr<SettingsPagesController> weak = weak_from_this();
    return Component([weak] {
        auto self = weak.lock();
        if (!self) return View();
        (void)self->revision_.get();
        // Read inside the component, so the area is built again as the fade moves.
        const double fade = self->fade_.value();
        // Keyed by page: a page built in the background goes below the others, and the shown one
        // keeps its identity there (and with it what the user opened on it, and the objects an
        // assistive tool holds).
        View pages = ForEach(
            self->built_, [](SettingsPage p) { return std::string(rawValue(p)); },
            [&self, fade](SettingsPage p) {
                const bool shown = self->current_ == p;
                // at() relies on make() having stored a view for each page in `built_`. Pages that
                // aren't shown get opacity 0 and no clicks, as they still lie in the same stack.
                View page = self->pageViews_.at(p).opacity(shown ? fade : 0.0).allowsHitTesting(shown);
                if (!shown) page = page.accessibility({.hidden = true, .children = AccessibilityChildren::ignore});
                return page;
            });
        return ZStack({pages}, Alignment::topLeading())
            .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
            .accessibilityIdentifier("settings.pages");
    });
}

}  // namespace tolvin
