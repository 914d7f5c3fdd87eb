#pragma once
// The bridge's fixed identities, the requirement texts both ends check each other against, and
// the native-messaging manifest the browsers read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"

namespace tolvin {

namespace BrowserBridgeTrust {

inline constexpr std::string_view hostIdentifier = "app.vantor.mac.browser-host";
inline constexpr std::string_view appIdentifier = "app.vantor.mac";
inline constexpr std::string_view hostExecutable = "VantorBrowserHost";
inline constexpr std::string_view nativeHostName = "app.vantor.browser";
inline constexpr std::string_view socketName = "app.vantor.browser.sock";
// The extension's id: SHA-256 of its public key (DER), the first 32 hex digits mapped 0-f to a-p.
// The key is src/programs/browser_host/ExtensionPublicKey.pem; its private half was never kept.
inline constexpr std::string_view chromeExtensionID = "eamlkeahhmfhelcicfigcffnckhcocnj";

// The anchor form with a non-empty team id, else the cdhash form; absent when a part is not a
// safe token (the identifier may hold '.' and '-', a team only letters and digits; a hash is
// 40 hex digits, written in lower case).
std::optional<std::string> requirement(std::string_view identifier, const std::optional<std::string>& teamID,
                                       const std::optional<std::string>& cdhash);
std::string socketPath(std::string_view userTemporaryDirectory);
// The socket in the app's runtime folder ($XDG_RUNTIME_DIR/vantor/, the single-instance socket's
// folder), which is made 0700 when missing: never /tmp. Absent when there is no runtime folder, or
// it is a link, not a folder, or not ours.
std::optional<std::string> defaultSocketPath();
bool isExtensionID(std::string_view text);
// Pretty-printed, sorted keys, slashes unescaped; identifiers that are not extension ids are
// left out. Empty when the JSON cannot be written.
platform::Data chromeHostManifest(std::string_view hostPath, const std::vector<std::string>& extensionIDs);
// A non-empty ASCII text of letters, digits and the characters of `allowing`.
bool isSafeToken(std::string_view text, std::string_view allowing);

}  // namespace BrowserBridgeTrust

}  // namespace tolvin
