/*
 * Runs the update logic on fixed inputs: which of two version texts is newer, when a check is due,
 * what a check leads to, and how errors are sorted for display. The schedule is the state that
 * links these steps: later and record write to it, shouldFetch and response read it, and encode
 * and decode carry it through JSON. The current time is passed in as an argument, so the limits
 * can be tested to the second without waiting. Most tests are tables whose rows are independent of
 * each other, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "core/Update/UpdateChecker.h"
#include "core/Update/VersionOrder.h"

namespace tolvin::version_order_test {

using platform::Date;

// Fills in the version alone and leaves the other fields at their defaults, which is enough for
// the tests here because they tell releases apart by version.
UpdateRelease releaseOf(std::string version) {
    UpdateRelease r;
    r.version = std::move(version);
    return r;
}

// Components are compared as numbers, not as text: "1.10" beats "1.9" because 10 > 9, though as
// text it would sort lower. A missing component counts as 0, so "1.2" and "1.2.0" are equal and
// neither is newer. A component is read from its leading digits, so "2.1b1" reads as 2.1, while
// "V2" and "rc1" start with a letter and read as 0.
TEST(VersionOrder, NewerTable) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},   {"1.2.0", "1.2", false},  {"1.2", "1.2.0", false},
        {"1.2.1", "1.2", true},    {"", "0", false},         {"1", "", true},          {"2.0b1", "2.0", false},
        {"2.1b1", "2.0", true},    {"2", "1.99.99", true},   {"V2.0", "1.0", false},   {"1..2", "1.2", false},
        {".1.2", "1.2", false},    {"1.2.", "1.2", false},   {"1.3", "1..2", true},    {"3b2", "3", false},
        {"rc1", "0", false},       {"99999999999999999999", "1", false},  // beyond 64 bits: 0
        {"9223372036854775807", "9223372036854775806", true},
        {"\u0661.0", "0.5", false},  // Arabic-Indic one: numeric, but not ASCII: 0
        {"1\u00bd", "1", false},     // a vulgar fraction joins the run, which then reads as 0
        {"2\xff", "1", true},        {"9/../../x", "8", true},  // the order alone reads the number
        {"-1", "0", false},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the expectation sits on one line shared by the whole table.
        // The first operand has to be a std::string, because two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
        EXPECT_EQ(VersionOrder::isNewer(c.candidate, c.current), c.newer);
    }
}

// Covers both limits of the schedule with a one-day interval of 86400 seconds. Each limit is
// inclusive: at 86399 seconds the answer is still no, and at 86400 it turns to yes.
TEST(UpdateSchedule, DueOfferAndLater) {
    const Date t = Date::fromReferenceDate(800000000);
    UpdateSchedule s;
    // Without a recorded check the interval does not matter, so even 1e9 seconds leaves a check
    // due.
    EXPECT_TRUE(s.checkDue(t, 1e9));
    // A last check in the future counts as due. Otherwise a clock set back by a year would hold
    // checks off for that year.
    s.lastCheck = t + 1;
    EXPECT_TRUE(s.checkDue(t, 86400)) << "clock went back";
    s.lastCheck = t - 86400;
    EXPECT_TRUE(s.checkDue(t, 86400));
    s.lastCheck = t - 86399;
    EXPECT_FALSE(s.checkDue(t, 86400));
    s.lastCheck = t;
    // A comparison with NaN is false, so a NaN interval makes nothing due here instead of causing
    // a check at each call.
    EXPECT_FALSE(s.checkDue(t, std::numeric_limits<double>::quiet_NaN()));

    const auto r = releaseOf("2.1"), r2 = releaseOf("2.2");
    EXPECT_TRUE(s.shouldOffer(r, t));
    // Snoozing stores the version text and an end time of t + 86400. It must not touch lastCheck,
    // because putting off an offer is not a check and would otherwise shift the next one.
    s.later(r, t, 86400);
    EXPECT_EQ(s.snoozedVersion, "2.1");
    EXPECT_EQ(s.lastCheck, t) << "left alone";
    EXPECT_FALSE(s.shouldOffer(r, t + 86399));
    EXPECT_TRUE(s.shouldOffer(r, t + 86400));
    // The snooze covers one version, so a different release is offered at once, even inside the
    // snoozed day.
    EXPECT_TRUE(s.shouldOffer(r2, t));
    EXPECT_TRUE(s.shouldOffer(releaseOf("2.1.0"), t)) << "exact text, not the order";
}

// The stored form leaves out unset fields, so an empty schedule is "{}". Decoding accepts missing
// fields, null and unknown keys, which lets a partly filled record load.
TEST(UpdateSchedule, JSONForm) {
    EXPECT_EQ(UpdateSchedule{}.encode(), "{}");
    EXPECT_EQ(UpdateSchedule::decode("{}"), UpdateSchedule{});
    auto only = UpdateSchedule::decode(R"({"snoozedVersion":"2.1"})");
    EXPECT_EQ(only, (UpdateSchedule{std::nullopt, std::nullopt, "2.1", std::nullopt}));
    auto full = UpdateSchedule{Date::fromReferenceDate(1.5), Date::fromReferenceDate(2), "3", Date::fromReferenceDate(4.25)};
    // The text is parsed before it is compared, so the check does not depend on key order or
    // number formatting.
    const auto json = nlohmann::json::parse(full.encode());
    EXPECT_EQ(json["lastCheck"], 1.5) << "seconds since 2001";
    EXPECT_EQ(UpdateSchedule::decode(full.encode()), full);
    EXPECT_EQ(UpdateSchedule::decode(R"({"lastCheck":null,"other":1,"snoozedUntil":10})").snoozedUntil,
              Date::fromReferenceDate(10));
    // Decoding neither throws nor keeps part of a bad record: one field of the wrong type gives
    // back an empty schedule. "1e999" is well-formed as a number but too large for a double.
    for (const char* bad : {"", "[]", "null", R"({"lastCheck":"yesterday"})", R"({"snoozedVersion":5})", "{", "1e999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UpdateSchedule::decode(bad), UpdateSchedule{});
    }
}

// Follows one check through its three decisions: whether to fetch, what to show, and what to write
// down.
TEST(UpdateCheckPlan, FetchResponseAndRecord) {
    const Date now = Date::fromReferenceDate(800000000);
    using T = UpdateCheckTrigger;
    const UpdateSchedule fresh;
    UpdateSchedule recent;
    // Ten seconds ago is well inside the 86400 second interval, so an automatic check with this
    // schedule is not due.
    recent.lastCheck = now - 10;
    // A missing configuration stops both triggers. Beyond that, a manual check ignores the
    // automatic setting and the last check time, while an automatic one needs the setting on and a
    // check due.
    struct FetchCase {
        T trigger;
        bool configured, automatic;
        const UpdateSchedule* schedule;
        bool fetch;
    } fetches[] = {
        {T::manual, false, true, &fresh, false},   {T::automatic, false, true, &fresh, false},
        {T::manual, true, false, &recent, true},   {T::automatic, true, false, &fresh, false},
        {T::automatic, true, true, &fresh, true},  {T::automatic, true, true, &recent, false},
    };
    for (const auto& c : fetches) {
        SCOPED_TRACE(testing::Message() << int(c.trigger) << c.configured << c.automatic);
        EXPECT_EQ(UpdateCheckPlan::shouldFetch(c.trigger, c.configured, c.automatic, *c.schedule, now, 86400), c.fetch);
    }

    const auto r = releaseOf("2.1");
    UpdateSchedule snoozed;
    snoozed.later(r, now, 86400);
    using O = UpdateCheckOutcome;
    using R = UpdateCheckResponse;
    // A manual check gets an answer in each row, even for a snoozed release. An automatic one
    // speaks up just for an offer that is not snoozed, and stays quiet on failure or when up to
    // date. The rows point at the schedules above, which therefore have to outlive the table.
    struct ResponseCase {
        O outcome;
        T trigger;
        const UpdateSchedule* schedule;
        R response;
    } responses[] = {
        {O::available(r), T::manual, &snoozed, R::offer(r)},
        {O::available(r), T::automatic, &snoozed, R::stayQuiet()},
        {O::available(r), T::automatic, &fresh, R::offer(r)},
        {O::failed(UpdateCheckFailure::server), T::manual, &fresh, R::failed(UpdateCheckFailure::server)},
        {O::failed(UpdateCheckFailure::server), T::automatic, &fresh, R::stayQuiet()},
        {O::upToDate(), T::manual, &fresh, R::upToDate()},
        {O::upToDate(), T::automatic, &fresh, R::stayQuiet()},
    };
    for (const auto& c : responses) EXPECT_EQ(UpdateCheckPlan::response(c.outcome, c.trigger, *c.schedule, now), c.response);

    UpdateSchedule s;
    // A failed check still moves lastCheck, so the interval also spaces out attempts while
    // offline. lastSuccess moves only when the check got an answer, here at now + 5.
    UpdateCheckPlan::record(O::failed(UpdateCheckFailure::offline), s, now);
    EXPECT_EQ(s.lastCheck, now);
    EXPECT_EQ(s.lastSuccess, std::nullopt);
    UpdateCheckPlan::record(O::upToDate(), s, now + 5);
    EXPECT_EQ(s.lastCheck, now + 5);
    EXPECT_EQ(s.lastSuccess, now + 5);
}

// Fixes the user-visible wording exactly, including the single ellipsis character U+2026 in the
// title.
TEST(UpdateCheckPlan, Texts) {
    const Date now = Date::fromReferenceDate(800000000);
    EXPECT_EQ(UpdateCheckPlan::title, "Check for Updates\u2026");
    EXPECT_EQ(UpdateCheckPlan::failureTitle, "Couldn't check for updates");
    EXPECT_EQ(UpdateCheckPlan::upToDateTitle("Vantor"), "Vantor is up to date");
    EXPECT_EQ(UpdateCheckPlan::upToDateMessage("2.1"), "Version 2.1 is the newest version available.");
    // Times within 59 seconds on either side of now read as "just now", which hides small clock
    // differences. An infinite date gives the same text, as it has no usable distance from now.
    // The locale changes just the relative part, hence the German word after English text.
    struct Case {
        std::optional<Date> date;
        const char* locale;
        std::string text;
    } cases[] = {
        {std::nullopt, "en_US", "Not checked yet"},
        {now - 59, "en_US", "Last checked just now"},
        {now + 59, "en_US", "Last checked just now"},
        {now - 120, "en_US", "Last checked 2 minutes ago"},
        {now - 3 * 3600, "en_US", "Last checked 3 hours ago"},
        {now - 86400, "en_US", "Last checked yesterday"},
        {now + 2 * 86400, "en_US", "Last checked in 2 days"},
        {now - 86400, "de_DE", "Last checked gestern"},
        {Date::fromSeconds1970(std::numeric_limits<double>::infinity()), "en_US", "Last checked just now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UpdateCheckPlan::lastCheckedText(c.date, now, c.locale), c.text);
    }
}

TEST(UpdateCheckFailure, Classification) {
    using F = UpdateCheckFailure;
    using K = UpdateError::Kind;
    // Errors travel as exception_ptr, which keeps their dynamic type. One type can map to several
    // results: a HostPolicyError is a server failure when the reply is too large, but offline when
    // the address is refused. An unrecognised exception and a null pointer both fall back to
    // offline.
    struct Case {
        std::exception_ptr error;
        F failure;
    } cases[] = {
        {std::make_exception_ptr(UpdateError::signature("x")), F::untrusted},
        {std::make_exception_ptr(UpdateError(K::malformedManifest)), F::untrusted},
        {std::make_exception_ptr(UpdateError(K::badKey)), F::untrusted},
        {std::make_exception_ptr(UpdateError(K::archiveOffHost)), F::untrusted},
        {std::make_exception_ptr(UpdateError(K::wrongBundle)), F::untrusted},
        {std::make_exception_ptr(UpdateError(K::download)), F::offline},
        {std::make_exception_ptr(UpdateError(K::hashMismatch)), F::server},
        {std::make_exception_ptr(UpdateError::install("x")), F::server},
        {std::make_exception_ptr(HTTPTransportError::status(404)), F::server},
        {std::make_exception_ptr(HTTPTransportError::notHTTP()), F::server},
        {std::make_exception_ptr(HostPolicyError::tooLarge(1048576)), F::server},
        {std::make_exception_ptr(HostPolicyError::notHTTPS("http://x")), F::offline},
        {std::make_exception_ptr(HostPolicyError::hostNotAllowed("x")), F::offline},
        {std::make_exception_ptr(std::runtime_error("timed out")), F::offline},
        {nullptr, F::offline},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyCheckFailure(c.error), c.failure);
    // Trying again is suggested where the result may change, so offline and server qualify, while
    // untrusted and notSetUp do not.
    EXPECT_TRUE(retryable(F::offline));
    EXPECT_TRUE(retryable(F::server));
    EXPECT_FALSE(retryable(F::untrusted));
    EXPECT_FALSE(retryable(F::notSetUp));
    EXPECT_EQ(failureDetail(F::notSetUp), "Updates are not set up in this build.");
    EXPECT_EQ(failureDetail(F::offline), "Check the internet connection and try again.");
}

TEST(SystemVersion, ParsesTheCLibrarysForm) {
    EXPECT_EQ(SystemVersion::parse("2.36").text(), "2.36.0");
    EXPECT_EQ(SystemVersion::parse("14.5.1.9").text(), "14.5.1");
    EXPECT_EQ(SystemVersion::parse("").text(), "0.0.0");
    // The running version depends on the machine, so just a lower bound can be tested.
    EXPECT_GE(SystemVersion::running().major, 2);
}

}  // namespace tolvin::version_order_test
