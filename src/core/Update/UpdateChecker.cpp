/*
 * Fetches the update manifest, judges it against the running application and system, and turns the
 * result into what the user sees. Control runs from outcome to check, which sends the request, and
 * from the reply to judge, whose exceptions travel back as exception pointers until
 * classifyCheckFailure sorts them. The functions in UpdateCheckPlan sit around that path:
 * shouldFetch decides before it, response and record act on its outcome. They take the time as an
 * argument and read no clock.
 */
#include "core/Update/UpdateChecker.h"

#include <cmath>
#include <gnu/libc-version.h>

#include "platform/text/RelativeDate.h"

namespace tolvin {

std::string SystemVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Missing parts keep their 0 and parts past the third are dropped, so "2.36" gives 2, 36, 0.
SystemVersion SystemVersion::parse(std::string_view dotted) {
    const auto p = VersionOrder::parts(dotted);
    SystemVersion v;
    if (p.size() > 0) v.major = p[0];
    if (p.size() > 1) v.minor = p[1];
    if (p.size() > 2) v.patch = p[2];
    return v;
}

SystemVersion SystemVersion::running() { return parse(gnu_get_libc_version()); }

// Rethrowing is the way to learn the type behind an exception_ptr. A null pointer throws nothing
// and falls to the last line, as does an exception of an unlisted type: both count as offline.
UpdateCheckFailure classifyCheckFailure(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const UpdateError& e) {
        // These kinds mean that an answer arrived but its content was refused. They stay apart
        // from server because retryable turns them down.
        switch (e.kind()) {
        case UpdateError::Kind::signature:
        case UpdateError::Kind::malformedManifest:
        case UpdateError::Kind::badKey:
        case UpdateError::Kind::badSignature:
        case UpdateError::Kind::archiveOffHost:
        case UpdateError::Kind::wrongBundle: return UpdateCheckFailure::untrusted;
        case UpdateError::Kind::download: return UpdateCheckFailure::offline;
        default: return UpdateCheckFailure::server;
        }
    } catch (const HTTPTransportError&) {
        return UpdateCheckFailure::server;
    } catch (const HostPolicyError& e) {
        // A reply over the size limit came from a host that was reached, so it counts against the
        // server rather than the connection.
        return e.kind() == HostPolicyError::Kind::tooLarge ? UpdateCheckFailure::server : UpdateCheckFailure::offline;
    } catch (...) {
    }
    return UpdateCheckFailure::offline;
}

bool retryable(UpdateCheckFailure failure) {
    return failure == UpdateCheckFailure::offline || failure == UpdateCheckFailure::server;
}

std::string failureDetail(UpdateCheckFailure failure) {
    switch (failure) {
    case UpdateCheckFailure::offline: return "Check the internet connection and try again.";
    case UpdateCheckFailure::server: return "The update server did not answer properly. Try again later.";
    case UpdateCheckFailure::untrusted: return "The update information did not pass its checks, so it was ignored.";
    case UpdateCheckFailure::notSetUp: return "Updates are not set up in this build.";
    }
    return {};
}

// The order matters: the status comes first, then the signature, and the release's fields are
// looked at after both have passed. Exceptions mean the reply is refused, while nullopt means it
// is valid but offers nothing for this installation.
std::optional<UpdateRelease> UpdateChecker::judge(const HTTPReply& reply, std::string_view bundleID,
                                                  std::string_view currentVersion, const SystemVersion& system) const {
    if (reply.status != 200) throw HTTPTransportError::status(reply.status);
    UpdateRelease release = UpdateManifest::verify(reply.body, config_.publicKey);
    // The version names folders and markers later: only a plain one is believed.
    if (!UpdateRelease::isSafeVersion(release.version)) throw UpdateError(UpdateError::Kind::malformedManifest);
    // Host and scheme must both equal the manifest's, so a signed release still cannot send the
    // download to another host or from https down to http.
    if (release.url.host() != config_.manifestURL.host() || release.url.scheme() != config_.manifestURL.scheme())
        throw UpdateError(UpdateError::Kind::archiveOffHost);
    if (release.bundleID != bundleID) throw UpdateError(UpdateError::Kind::wrongBundle);
    if (!VersionOrder::isNewer(release.version, currentVersion)) return std::nullopt;
    // A release that needs a newer system is reported like no release at all: with minimum 2.38 on
    // a running 2.36.0 the result is nullopt, which outcome turns into upToDate.
    if (VersionOrder::isNewer(release.minimumSystem, system.text())) return std::nullopt;
    return release;
}

HTTPTransport::Cancel UpdateChecker::check(std::string bundleID, std::string currentVersion, SystemVersion system,
                                           Completion completion) const {
    HTTPCall call{config_.manifestURL, "GET", std::nullopt, {}};
    // The callback owns a copy of the checker, so the checker this was called on may be gone when
    // the reply comes. The copy shares the transport through its shared_ptr.
    auto self = *this;
    return transport_->send(
        std::move(call), DownloadKind::json,
        [self = std::move(self), bundleID = std::move(bundleID), currentVersion = std::move(currentVersion), system,
         completion = std::move(completion)](std::optional<HTTPReply> reply, std::exception_ptr error) {
            if (error || !reply) {
                // With neither a reply nor an error, notHTTP stands in, so the completion never
                // gets a null error for a failed fetch.
                completion(std::nullopt, error ? error : std::make_exception_ptr(HTTPTransportError::notHTTP()));
                return;
            }
            // The release is kept outside the try so that completion runs after it. Called inside,
            // a completion that throws would be caught here and called a second time with its own
            // exception.
            std::optional<UpdateRelease> release;
            try {
                release = self.judge(*reply, bundleID, currentVersion, system);
            } catch (...) {
                completion(std::nullopt, std::current_exception());
                return;
            }
            completion(std::move(release), nullptr);
        });
}

HTTPTransport::Cancel UpdateChecker::outcome(std::string bundleID, std::string currentVersion, SystemVersion system,
                                             FailureHandler failed, OutcomeCompletion completion) const {
    if (!config_.isConfigured()) {
        // The completion runs before this function returns, on the caller's thread, and the
        // failure handler is not called. The returned cancel function does nothing, so callers can
        // use it without a test.
        completion(UpdateCheckOutcome::failed(UpdateCheckFailure::notSetUp));
        return [] {};
    }
    return check(std::move(bundleID), std::move(currentVersion), system,
                 [failed = std::move(failed), completion = std::move(completion)](std::optional<UpdateRelease> release,
                                                                                  std::exception_ptr error) {
                     // The error is tested first because a null release alone means up to date.
                     // The failure handler may be empty; it sees the original error before that is
                     // reduced to a category.
                     if (error) {
                         if (failed) failed(error);
                         completion(UpdateCheckOutcome::failed(classifyCheckFailure(error)));
                     } else if (release) {
                         completion(UpdateCheckOutcome::available(std::move(*release)));
                     } else {
                         completion(UpdateCheckOutcome::upToDate());
                     }
                 });
}

namespace UpdateCheckPlan {

std::string upToDateTitle(std::string_view product) { return std::string(product) + " is up to date"; }

std::string upToDateMessage(std::string_view version) {
    return "Version " + std::string(version) + " is the newest version available.";
}

std::string lastCheckedText(std::optional<platform::Date> date, platform::Date now, std::string_view locale) {
    if (!date) return "Not checked yet";
    // Negative for a past check. At -59 the text is "just now", at -60 the relative phrase begins;
    // fabs treats a date ahead of the clock alike, and a non-finite offset never reaches the
    // phrase maker.
    const double offset = *date - now;
    if (!std::isfinite(offset) || std::fabs(offset) < 60) return "Last checked just now";
    return "Last checked " + platform::unicode::relativeDateTimePhrase(offset, locale);
}

// A manual check skips both the automatic setting and the schedule, but not the need for a
// configured build.
bool shouldFetch(UpdateCheckTrigger trigger, bool configured, bool automaticChecks, const UpdateSchedule& schedule,
                 platform::Date now, double interval) {
    if (!configured) return false;
    if (trigger == UpdateCheckTrigger::manual) return true;
    return automaticChecks && schedule.checkDue(now, interval);
}

// A manual check gets an answer for failures and for being up to date; an automatic one speaks up
// just for a release that the schedule lets it offer. An available outcome without a release stays
// quiet, so the optional is never read empty.
UpdateCheckResponse response(const UpdateCheckOutcome& outcome, UpdateCheckTrigger trigger,
                             const UpdateSchedule& schedule, platform::Date now) {
    const bool manual = trigger == UpdateCheckTrigger::manual;
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::available:
        if (outcome.release && (manual || schedule.shouldOffer(*outcome.release, now)))
            return UpdateCheckResponse::offer(*outcome.release);
        return UpdateCheckResponse::stayQuiet();
    case UpdateCheckOutcome::Kind::failed:
        return manual ? UpdateCheckResponse::failed(outcome.failure) : UpdateCheckResponse::stayQuiet();
    case UpdateCheckOutcome::Kind::upToDate:
        return manual ? UpdateCheckResponse::upToDate() : UpdateCheckResponse::stayQuiet();
    }
    return UpdateCheckResponse::stayQuiet();
}

// A failed check moves lastCheck too, but leaves lastSuccess at the last check that got a valid
// answer.
void record(const UpdateCheckOutcome& outcome, UpdateSchedule& schedule, platform::Date now) {
    schedule.lastCheck = now;
    if (outcome.kind != UpdateCheckOutcome::Kind::failed) schedule.lastSuccess = now;
}

}  // namespace UpdateCheckPlan

}  // namespace tolvin
