#pragma once
// The settings window's navigation and search model. Whatever opens settings on a page goes
// through go(to, anchor); the sidebar edits the query and the selection; anchored cards read the
// pending scroll and the highlight. Main thread only; every property notifies only on change.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FirstRun/FirstRun.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

struct UntilShowingAwaiter;

// One page's "is on screen" flag, so a view re-renders only when its own page shows or hides.
struct PageShownFlag {
    platform::Observable<bool> on{false};
};

class SettingsNavigator : public std::enable_shared_from_this<SettingsNavigator> {
public:
    static std::shared_ptr<SettingsNavigator> make(const SettingsSearchIndex& index,
                                                   std::shared_ptr<platform::UserDefaults> defaults);

    platform::Observable<std::vector<SettingsSearchEntry>> results;
    platform::Observable<std::optional<std::size_t>> selectedResult;
    platform::Observable<std::optional<std::string>> highlighted;
    platform::Observable<std::optional<SettingsSearchEntry>> lastJump;
    platform::Observable<long> jumps{0};
    // The page view sets it back to none once it has scrolled.
    platform::Observable<std::optional<std::string>> pendingScroll;
    platform::Observable<bool> windowShown{false};
    platform::Observable<bool> showsWhatsNew{false};

    std::function<void(SettingsPage)> onPageChange;
    std::function<void(bool)> onSetupChange;
    std::function<void()> onJump;

    // Shows the page and, with an anchor, scrolls to that setting and lets it glow. Ends setup.
    void go(SettingsPage to, std::optional<std::string> anchor = std::nullopt);
    // The glowing setting was built lit: its glow lasts its full time from here, however long the
    // page took to come (a busy machine may take longer than the glow). Once per highlight.
    void highlightShown(const std::string& anchor);
    // The page the window shows or will show (observed read).
    SettingsPage page() const { return page_.get(); }
    // Sets the shown page (also what a two-way binding of the sidebar does).
    void setPage(SettingsPage p);
    // Whether the page is shown; the read is observed per page.
    bool isShowing(SettingsPage p);
    // Returns when `p` is shown already, or at the next page change whatever page it shows (so
    // callers check isShowing again in a loop). Cancelling the task ends the wait at once
    // (CancellationError) and leaves no waiter behind.
    platform::Task<> untilShowing(SettingsPage p);
    std::size_t pageWaiterCount() const { return pageWaiters_.size(); }
    // Writes the shown page under "settings.page" unless it is stored already. Also runs when the
    // application terminates.
    void savePage();

    const std::string& query() const { return query_.get(); }
    // Runs the search when the text changes.
    void setQuery(std::string text);
    void moveSelection(long by);
    void jumpToSelectedResult();
    void jump(const SettingsSearchEntry& entry);

    std::optional<OnboardingStep> setupStep() const { return setupStep_.get(); }
    void setSetupStep(std::optional<OnboardingStep> step);

    // Hides the What's New banner until the release changes.
    void dismissWhatsNew();

    static constexpr const char* pageKey = "settings.page";
    static constexpr const char* whatsNewSeenKey = "whatsNew.seen";
    static constexpr const char* setupFinishedKey = "setup.finished";

private:
    struct Private {};

public:
    SettingsNavigator(Private, const SettingsSearchIndex& index, std::shared_ptr<platform::UserDefaults> defaults);

private:
    void highlight(const std::string& anchor);
    void endHighlightLater();

    const SettingsSearchIndex& index_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<SettingsPage> page_;
    SettingsPage currentPage_;
    std::map<SettingsPage, std::unique_ptr<PageShownFlag>> shownFlags_;
    platform::Observable<std::string> query_;
    platform::Observable<std::optional<OnboardingStep>> setupStep_;
    platform::TaskHandle highlightEnd_;
    bool highlightSeen_ = false;
    struct PageWaiter {
        std::shared_ptr<platform::detail::TaskState> task;
        std::uint64_t token = 0;
    };
    std::map<std::uint64_t, PageWaiter> pageWaiters_;
    std::uint64_t nextWaiter_ = 0;
    platform::ObserverToken terminateObserver_;
    friend struct UntilShowingAwaiter;
};

}  // namespace tolvin
