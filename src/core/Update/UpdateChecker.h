#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Network/HTTPTransport.h"
#include "core/Update/UpdateConfig.h"
#include "core/Update/UpdateManifest.h"
#include "core/Update/VersionOrder.h"

namespace tolvin {

// The running system's version as releases name their minimum: here the C library's.
struct SystemVersion {
    std::int64_t major = 0, minor = 0, patch = 0;
    std::string text() const;  // "2.36.0"
    static SystemVersion parse(std::string_view dotted);
    // The running glibc.
    static SystemVersion running();
    friend bool operator==(const SystemVersion&, const SystemVersion&) = default;
};

enum class UpdateCheckTrigger { automatic, manual };

// Why a check failed, as the user is told.
enum class UpdateCheckFailure { offline, server, untrusted, notSetUp };

// Sorts any error of a check.
UpdateCheckFailure classifyCheckFailure(std::exception_ptr error);
bool retryable(UpdateCheckFailure failure);
std::string failureDetail(UpdateCheckFailure failure);

struct UpdateCheckOutcome {
    enum class Kind { available, failed, upToDate };
    Kind kind = Kind::upToDate;
    std::optional<UpdateRelease> release;  // available
    UpdateCheckFailure failure = UpdateCheckFailure::offline;  // failed

    static UpdateCheckOutcome available(UpdateRelease r) { return {Kind::available, std::move(r), {}}; }
    static UpdateCheckOutcome failed(UpdateCheckFailure f) { return {Kind::failed, std::nullopt, f}; }
    static UpdateCheckOutcome upToDate() { return {Kind::upToDate, std::nullopt, {}}; }
    friend bool operator==(const UpdateCheckOutcome&, const UpdateCheckOutcome&) = default;
};

// What the update model does with an outcome.
struct UpdateCheckResponse {
    enum class Kind { offer, failed, upToDate, stayQuiet };
    Kind kind = Kind::stayQuiet;
    std::optional<UpdateRelease> release;
    UpdateCheckFailure failure = UpdateCheckFailure::offline;

    static UpdateCheckResponse offer(UpdateRelease r) { return {Kind::offer, std::move(r), {}}; }
    static UpdateCheckResponse failed(UpdateCheckFailure f) { return {Kind::failed, std::nullopt, f}; }
    static UpdateCheckResponse upToDate() { return {Kind::upToDate, std::nullopt, {}}; }
    static UpdateCheckResponse stayQuiet() { return {Kind::stayQuiet, std::nullopt, {}}; }
    friend bool operator==(const UpdateCheckResponse&, const UpdateCheckResponse&) = default;
};

// Is there a release signed by the maker, for this application, newer than the running
// version and able to run here? One GET of the manifest through the policed transport.
class UpdateChecker {
public:
    using Completion = std::function<void(std::optional<UpdateRelease>, std::exception_ptr)>;
    using OutcomeCompletion = std::function<void(UpdateCheckOutcome)>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    UpdateChecker(UpdateConfig config, std::shared_ptr<HTTPTransport> transport)
        : config_(std::move(config)), transport_(std::move(transport)) {}

    const UpdateConfig& config() const { return config_; }

    // Calls `completion` once (on the transport's thread): the release to offer, none, or the
    // error. Returns a function that cancels the fetch.
    HTTPTransport::Cancel check(std::string bundleID, std::string currentVersion, SystemVersion system,
                                Completion completion) const;
    // The same, never failing: `failed` first sees the error of a failed check (for the log).
    // An unconfigured build answers failed(notSetUp) at once without touching the transport.
    HTTPTransport::Cancel outcome(std::string bundleID, std::string currentVersion, SystemVersion system,
                                  FailureHandler failed, OutcomeCompletion completion) const;

    // The judgement of one reply (steps after the fetch); throws as check reports.
    std::optional<UpdateRelease> judge(const HTTPReply& reply, std::string_view bundleID,
                                       std::string_view currentVersion, const SystemVersion& system) const;

private:
    UpdateConfig config_;
    std::shared_ptr<HTTPTransport> transport_;
};

// The rules and texts around a check, shared by the model, the sheets, the settings and the menu.
namespace UpdateCheckPlan {

inline const std::string title = "Check for Updates\u2026";
inline const std::string failureTitle = "Couldn't check for updates";
std::string upToDateTitle(std::string_view product);
std::string upToDateMessage(std::string_view version);
// "Not checked yet", "Last checked just now" (under a minute either way), else "Last checked "
// and the locale's relative phrase.
std::string lastCheckedText(std::optional<platform::Date> date, platform::Date now, std::string_view locale);

bool shouldFetch(UpdateCheckTrigger trigger, bool configured, bool automaticChecks, const UpdateSchedule& schedule,
                 platform::Date now, double interval);
UpdateCheckResponse response(const UpdateCheckOutcome& outcome, UpdateCheckTrigger trigger,
                             const UpdateSchedule& schedule, platform::Date now);
void record(const UpdateCheckOutcome& outcome, UpdateSchedule& schedule, platform::Date now);

}  // namespace UpdateCheckPlan

}  // namespace tolvin
