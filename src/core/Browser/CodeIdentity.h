#pragma once
// Reading signing information and checking a peer or this program against a requirement, over
// the code-signature layer. Statuses: 0 is valid; the others are platform::codesign::status.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/CodeSignature.h"

namespace tolvin {

namespace CodeIdentity {

using Info = platform::codesign::Info;
using Token = platform::codesign::ProcessToken;

std::optional<Info> ownInfo();
// A bundle (its Contents/MacOS/<CFBundleExecutable>) or a program in one; validly signed only.
std::optional<Info> staticInfo(const std::filesystem::path& path);
// Our own team when we are signed by a key, else the cdhash of the code at `expectedPath`;
// absent when neither can be had (the caller then refuses every peer).
std::optional<std::string> peerRequirement(std::string_view identifier, const std::filesystem::path& expectedPath);
std::int32_t peerValidity(const Token& token, std::string_view requirement);
bool peer(const Token& token, std::string_view requirement);
// Non-zero when this program cannot be examined: an unchecked signature is never reported valid.
std::int32_t ownValidity();

}  // namespace CodeIdentity

}  // namespace tolvin
