/*
 * Decides whether a new bundle may take the place of the installed one, returning quietly if so
 * and throwing at the first test that fails. The installed copy supplies the requirement the
 * candidate is checked against, so it has to be a readable, signed bundle too.
 */
#include "app/Update/CodeSignVerifier.h"

#include "core/Update/UpdateManifest.h"
#include "platform/security/CodeSignature.h"

namespace tolvin {

namespace codesign = platform::codesign;

void CodeSignVerifier::verify(const std::filesystem::path& candidate, const std::filesystem::path& replacing) const {
    std::error_code ec;
    const auto candidateProgram = std::filesystem::is_directory(candidate, ec) ? codesign::bundleProgram(candidate) : std::nullopt;
    if (!candidateProgram) throw UpdateError::signature("unsigned");
    const auto replacingProgram = std::filesystem::is_directory(replacing, ec) ? codesign::bundleProgram(replacing) : std::nullopt;
    if (!replacingProgram) throw UpdateError::signature("unsigned");

    const auto replacingInfo = codesign::signedInfo(replacing);
    const auto designated = replacingInfo ? codesign::designatedRequirement(*replacingInfo) : std::nullopt;
    // Each step passes an absence on, so the one test below covers all three. Past it
    // replacingInfo is known to be set, which the last check relies on.
    const auto requirement = designated ? codesign::parseRequirement(*designated) : std::nullopt;
    if (!requirement) throw UpdateError::signature("the running app has no designated requirement");

    const auto checked = codesign::verifyBundle(candidate, *candidateProgram, &*requirement);
    if (checked.status != codesign::status::ok)
        throw UpdateError::signature("signature check failed (" + std::to_string(checked.status) + ")");
    // A signature without a team ID counts as a mismatch.
    if (!checked.info.teamID || *checked.info.teamID != teamID_) throw UpdateError::signature("team id does not match");
    if (!replacingInfo->teamID || *replacingInfo->teamID != teamID_) throw UpdateError::signature("team id does not match");
}

}  // namespace tolvin
