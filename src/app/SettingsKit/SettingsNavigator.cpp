/*
 * Keeps the state of the settings window: current page, search, highlighted anchor, setup step and
 * the what's-new notice. A search result travels from setQuery through jump to go, which leaves
 * setup, changes the page and then asks for the scroll and highlight. The page lives both in the
 * observable page_ and in the plain currentPage_, which setPage keeps equal. Callbacks run after
 * the state they report has been updated.
 */
#include "app/SettingsKit/SettingsNavigator.h"

#include "core/Settings/SettingsNavigation.h"
#include "platform/application/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace Nav = SettingsNavigation;

SettingsNavigator::SettingsNavigator(Private, const SettingsSearchIndex& index,
                                     std::shared_ptr<platform::UserDefaults> defaults)
    : index_(index), defaults_(std::move(defaults)) {
    currentPage_ = Nav::storedPage(defaults_->string(pageKey));
    page_.set(currentPage_);
    // A missing setup flag counts as setup not finished.
    showsWhatsNew.set(Nav::whatsNewDue(defaults_->boolValue(setupFinishedKey).value_or(false),
                                       defaults_->string(whatsNewSeenKey), WhatsNew::release));
}

std::shared_ptr<SettingsNavigator> SettingsNavigator::make(const SettingsSearchIndex& index,
                                                           std::shared_ptr<platform::UserDefaults> defaults) {
    VANTOR_CHECK_MAIN_THREAD();
    // The object must be owned by a shared_ptr before use, because untilShowing and
    // endHighlightLater call weak_from_this. The observer below gets only a weak pointer, so it
    // does not keep the navigator alive.
    auto nav = std::make_shared<SettingsNavigator>(Private{}, index, std::move(defaults));
    // The loop stops right after the notification: run on the posting (main) thread.
    std::weak_ptr<SettingsNavigator> weak = nav;
    nav->terminateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Application::willTerminateNotification, {},
        platform::weakAction(weak, [](SettingsNavigator& self, const platform::Notification&) { self.savePage(); }));
    return nav;
}

struct UntilShowingAwaiter {
    SettingsNavigator* nav;
    std::weak_ptr<SettingsNavigator> weak;
    SettingsPage page;
    std::uint64_t id = 0;
    platform::detail::TaskState* state = nullptr;

    bool await_ready() {
        // The task is looked up before the page is compared, so a stopped task is caught even when
        // no wait is needed.
        state = &platform::detail::requireCurrentTask("untilShowing");
        state->throwIfStopped();
        return nav->currentPage_ == page;
    }
    void await_suspend(std::coroutine_handle<> h) {
        std::uint64_t token = state->suspendExternally(h);
        id = ++nav->nextWaiter_;
        // The list holds the task's shared state, which keeps it alive while listed, and the token
        // of this suspension, which wake needs.
        nav->pageWaiters_[id] = {state->shared_from_this(), token};
    }
    void await_resume() {
        // Woken by a page change (already taken out) or by cancellation (still listed).
        if (auto self = weak.lock()) self->pageWaiters_.erase(id);
        state->afterWake();
    }
};

platform::Task<> SettingsNavigator::untilShowing(SettingsPage p) {
    VANTOR_CHECK_MAIN_THREAD();
    UntilShowingAwaiter waiter{this, weak_from_this(), p};
    co_await waiter;
}

void SettingsNavigator::setPage(SettingsPage p) {
    VANTOR_CHECK_MAIN_THREAD();
    // Read before the set below, which overwrites it.
    SettingsPage old = page_.peek();
    if (!page_.set(p)) return;
    // Just the flags of the page left and the page entered change, so readers of other pages'
    // flags are not disturbed.
    if (auto it = shownFlags_.find(old); it != shownFlags_.end()) it->second->on.set(false);
    if (auto it = shownFlags_.find(p); it != shownFlags_.end()) it->second->on.set(true);
    currentPage_ = p;
    // The list is emptied before the wakes, which are posted rather than run here, so resumed
    // tasks run after this method and onPageChange have finished. The clear is needed because a
    // moved-from map has no guaranteed contents.
    auto waiters = std::move(pageWaiters_);
    pageWaiters_.clear();
    for (auto& [id, w] : waiters)
        platform::RunLoop::main().post([task = w.task, token = w.token] { task->wake(token, platform::detail::TaskState::wokeNormally); });
    if (onPageChange) onPageChange(p);
}

void SettingsNavigator::go(SettingsPage to, std::optional<std::string> anchor) {
    VANTOR_CHECK_MAIN_THREAD();
    // Setup ends first, so onSetupChange(false) comes before onPageChange. Without an anchor, an
    // earlier pending scroll and highlight are left alone.
    if (setupStep_.peek()) setSetupStep(std::nullopt);
    setPage(to);
    if (anchor) {
        pendingScroll.set(*anchor);
        highlight(*anchor);
    }
}

bool SettingsNavigator::isShowing(SettingsPage p) {
    VANTOR_CHECK_MAIN_THREAD();
    // The flag is made on the first question about a page and starts from currentPage_; from then
    // on setPage keeps it right.
    auto& flag = shownFlags_[p];
    if (!flag) {
        flag = std::make_unique<PageShownFlag>();
        flag->on.set(currentPage_ == p);
    }
    return flag->on.get();
}

// setPage does not write the defaults; make() ties this write to the app's termination, and an
// unchanged page is not written again.
void SettingsNavigator::savePage() {
    VANTOR_CHECK_MAIN_THREAD();
    std::string id(rawValue(currentPage_));
    if (defaults_->string(pageKey) == id) return;
    defaults_->set(pageKey, platform::PlistValue(id));
}

void SettingsNavigator::setQuery(std::string text) {
    VANTOR_CHECK_MAIN_THREAD();
    // Unchanged text returns early, which keeps the result the user had moved to; new text selects
    // the first result, or none when the list is empty.
    if (!query_.set(std::move(text))) return;
    results.set(index_.search(query_.peek(), Nav::resultLimit));
    selectedResult.set(results.peek().empty() ? std::nullopt : std::optional<std::size_t>(0));
    platform::testEvents::emit("settings.searched", {{"query", query_.peek()}, {"results", results.peek().size()}});
}

void SettingsNavigator::moveSelection(long by) {
    VANTOR_CHECK_MAIN_THREAD();
    selectedResult.set(Nav::movedSelection(selectedResult.peek(), by, results.peek().size()));
}

void SettingsNavigator::jumpToSelectedResult() {
    VANTOR_CHECK_MAIN_THREAD();
    auto selected = selectedResult.peek();
    const auto& list = results.peek();
    // Selection and results are separate values, so the index is checked against the list before
    // use.
    if (!selected || *selected >= list.size()) return;
    SettingsSearchEntry entry = list[*selected];  // the jump may change the results
    jump(entry);
}

void SettingsNavigator::jump(const SettingsSearchEntry& entry) {
    VANTOR_CHECK_MAIN_THREAD();
    lastJump.set(entry);
    // Jumping to the same entry twice leaves lastJump equal, but this count still changes.
    jumps.set(jumps.peek() + 1);
    go(entry.page, entry.anchor);
    if (onJump) onJump();
}

// The timer starts at once, so an anchor that is never shown still loses its highlight. The first
// highlightShown for it restarts the full duration, and later calls are ignored, so repeated
// reports cannot prolong it.
void SettingsNavigator::highlight(const std::string& anchor) {
    highlightEnd_.cancel();
    highlightSeen_ = false;
    highlighted.set(anchor);
    endHighlightLater();
}

void SettingsNavigator::highlightShown(const std::string& anchor) {
    VANTOR_CHECK_MAIN_THREAD();
    if (highlightSeen_ || highlighted.peek() != std::optional<std::string>(anchor)) return;
    highlightSeen_ = true;
    endHighlightLater();
    platform::testEvents::emit("settings.highlight", {{"anchor", anchor}, {"lit", true}});
}

void SettingsNavigator::endHighlightLater() {
    highlightEnd_.cancel();
    // The weak pointer lets the navigator go away while the timer is pending.
    highlightEnd_ = platform::after(weak_from_this(), Nav::highlightDuration, [](SettingsNavigator& self) {
        const auto anchor = self.highlighted.peek();
        self.highlighted.set(std::nullopt);
        if (anchor) platform::testEvents::emit("settings.highlight", {{"anchor", *anchor}, {"lit", false}});
    });
}

void SettingsNavigator::setSetupStep(std::optional<OnboardingStep> step) {
    VANTOR_CHECK_MAIN_THREAD();
    bool wasInSetup = setupStep_.peek().has_value();
    if (!setupStep_.set(step)) return;
    // Moving from one step to another is not reported; only entering or leaving setup is.
    if (wasInSetup != step.has_value() && onSetupChange) onSetupChange(step.has_value());
}

void SettingsNavigator::dismissWhatsNew() {
    VANTOR_CHECK_MAIN_THREAD();
    showsWhatsNew.set(false);
    // The constructor compares this stored release with the current one when deciding whether the
    // notice is due.
    defaults_->set(whatsNewSeenKey, platform::PlistValue(std::string(WhatsNew::release)));
}

}  // namespace tolvin
