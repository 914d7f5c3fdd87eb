#pragma once
// The application's one source of today's events: the permission to read calendars, the day's
// events and the user's event calendars, the hidden calendars, and a clock that moves exactly
// when the next event's countdown opens or drops a minute. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Calendar/DayAgenda.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/TimeChange.h"
#include "platform/text/Calendar.h"

namespace tolvin {

class CalendarService : public std::enable_shared_from_this<CalendarService> {
public:
    static constexpr const char* hiddenCalendarsKey = "calendar.hiddenCalendars";
    // The settings pane openPrivacySettings() asks for; nothing opens it here.
    static constexpr const char* privacySettingsAddress =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars";

    enum class Access { notAsked, granted, denied };

    struct CalendarInfo {
        std::string id;
        std::string title;
        std::optional<std::string> colorHex;
        friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
    };

    struct Environment {
        platform::calendar::CalendarBackend backend = platform::calendar::evolution();
        // The user's current calendar; asked again whenever the day may have changed.
        std::function<platform::text::Calendar()> currentCalendar = [] { return platform::text::Calendar::current(); };
        // Where the zone file lies, for the day-change notice.
        std::filesystem::path zoneFile = "/etc/localtime";
    };

    static std::shared_ptr<CalendarService> make(std::shared_ptr<FeatureRegistry> features,
                                                 std::shared_ptr<platform::UserDefaults> defaults,
                                                 Environment environment);
    // Over Evolution Data Server and the user's current calendar.
    static std::shared_ptr<CalendarService> make(std::shared_ptr<FeatureRegistry> features,
                                                 std::shared_ptr<platform::UserDefaults> defaults);
    ~CalendarService();

    platform::Observable<Access> access{Access::notAsked};
    platform::Observable<std::vector<CalendarEntry>> entries;
    platform::Observable<std::vector<CalendarInfo>> calendars;
    platform::Observable<platform::Date> clock;
    platform::Observable<bool> isFake{false};
    platform::Observable<bool> isEnabled{false};

    // Calendar ids left out of `today`. Every assignment saves the set, sorted, under
    // "calendar.hiddenCalendars"; observers hear only real changes.
    std::set<std::string> hiddenCalendars() const { return hidden_.get(); }
    void setHiddenCalendars(std::set<std::string> ids);

    // The entries of the day holding `clock`, without hidden calendars, in the agenda's order.
    std::vector<CalendarEntry> today() const;
    bool showsPage() const;
    // Whether a timed event of the day starts 1 to 600 s after `clock`: what the wings' countdown
    // needs to exist, answered without building today's list (the island asks on every pointer move).
    bool hasCountdown() const;

    void start();
    void requestAccess();
    void setEnabled(bool on);
    void stop();
    // Asynchronous: calendars and entries land together on the main loop, then the tick is
    // armed. A newer reload supersedes an older one still under way.
    void reload();
    void openPrivacySettings();

    // Demo mode: shows these entries whatever the switch or the permission.
    void showDemo(std::vector<CalendarEntry> demoEntries);

    // For tests: the change subscriptions held (the store's and the day's), and the tick.
    std::size_t observerCount() const;
    std::optional<platform::Date> tickDate() const { return tickDate_; }
    const platform::text::Calendar& calendar() const { return calendar_; }

private:
    CalendarService(std::shared_ptr<FeatureRegistry> features, std::shared_ptr<platform::UserDefaults> defaults,
                    Environment environment);
    bool guardPasses() const;
    void readPermission();
    void begin();
    void scheduleTick();
    void land(std::uint64_t generation, platform::calendar::CalendarSnapshot snapshot);
    platform::Date now() const;

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    Environment environment_;
    platform::text::Calendar calendar_;
    platform::Observable<std::set<std::string>> hidden_;
    std::shared_ptr<platform::calendar::CalendarStore> store_;
    platform::ObserverToken storeChanges_;
    std::shared_ptr<platform::TimeChangeNotice> dayChanges_;
    std::shared_ptr<platform::Timer> tick_;
    std::optional<platform::Date> tickDate_;
    std::uint64_t generation_ = 0;
};

// "#RRGGBB" for a calendar's colour text, none for a text that names no colour.
std::optional<std::string> calendarColorHex(const std::optional<std::string>& colorText);

}  // namespace tolvin
