#pragma once
// A calendar store the test fills: its permission, its calendars and events, its answer to a
// request, and fetches answered at once or held until the test lets them through.
#include <functional>
#include <memory>
#include <vector>

#include "platform/calendar/CalendarStore.h"
#include "platform/runtime/HandlerList.h"

namespace platform::calendar {

class FakeCalendarStore final : public CalendarStore, public std::enable_shared_from_this<FakeCalendarStore> {
public:
    struct Fetch {
        Date start, end;
        std::function<void(CalendarSnapshot)> done;
    };

    AuthorizationStatus status = AuthorizationStatus::fullAccess;
    bool grantsRequest = true;
    CalendarSnapshot contents;
    // Held fetches wait in `pending` until `answer(i)`.
    bool holdFetches = false;

    // Everything asked of the store, in order.
    std::vector<std::pair<Date, Date>> fetched;
    int requests = 0;
    int storesMade = 0;

    // Posts the answer to held fetch `i` with the contents as they are now.
    void answer(std::size_t i);
    std::size_t pendingCount() const { return pending_.size(); }
    // Calls every change handler (as the store does on the main loop).
    void announceChange() { changes_.fire(); }
    std::size_t observerCount() const { return changes_.size(); }

    // A backend over this store; makeStore counts in `storesMade`.
    CalendarBackend backend();

    void requestFullAccess(std::function<void(bool granted)> answer) override;
    void fetch(Date start, Date end, std::function<void(CalendarSnapshot)> done) override;
    [[nodiscard]] ObserverToken observeChanges(std::function<void()> handler) override { return changes_.add(std::move(handler)); }

private:
    std::vector<Fetch> pending_;
    HandlerList changes_;
};

}  // namespace platform::calendar
