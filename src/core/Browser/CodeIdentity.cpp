/*
 * Learns who a running process or a program on disk is, by way of the platform's code-signature
 * layer. A caller first has peerRequirement build a requirement text, then gives it with the
 * peer's token to peerValidity or peer; the own* functions ask the same layer about this process.
 */
#include "core/Browser/CodeIdentity.h"

#include "core/Browser/BrowserBridgeTrust.h"

namespace tolvin {

namespace cs = platform::codesign;

std::optional<CodeIdentity::Info> CodeIdentity::ownInfo() {
    const auto self = Token::ofSelf();
    if (!self) return std::nullopt;
    return cs::processInfo(*self);
}

std::optional<CodeIdentity::Info> CodeIdentity::staticInfo(const std::filesystem::path& path) {
    return cs::staticInfo(path);
}

std::optional<std::string> CodeIdentity::peerRequirement(std::string_view identifier,
                                                         const std::filesystem::path& expectedPath) {
    // An empty team counts as no team. The requirement then rests on the cdhash read at
    // expectedPath, which changes with the code there.
    if (const auto own = ownInfo(); own && own->teamID && !own->teamID->empty())
        return BrowserBridgeTrust::requirement(identifier, own->teamID, std::nullopt);
    if (const auto peerInfo = staticInfo(expectedPath))
        return BrowserBridgeTrust::requirement(identifier, std::nullopt, peerInfo->cdhash);
    return std::nullopt;
}

std::int32_t CodeIdentity::peerValidity(const Token& token, std::string_view requirement) {
    return cs::checkProcess(token, requirement);
}

bool CodeIdentity::peer(const Token& token, std::string_view requirement) {
    return peerValidity(token, requirement) == 0;
}

std::int32_t CodeIdentity::ownValidity() {
    const auto self = Token::ofSelf();
    if (!self) return cs::status::cannotExamine;
    return cs::checkProcess(*self, nullptr).status;
}

}  // namespace tolvin
