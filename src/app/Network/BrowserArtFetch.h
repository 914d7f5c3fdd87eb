#pragma once
// Internal to the network area: the guarded fetch of a browser tab's artwork, on a session of
// its own. Every hop is checked by the artwork policy and resolved once by the policy's resolver;
// curl is pinned to exactly the addresses checked and every socket is admitted again as it opens,
// so nothing reaches a private address, whatever the name answers in between.
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/Browser/BrowserArtPolicy.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPSession.h"

namespace tolvin::net {

inline constexpr const char* kBrowserArtAccept = "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8";

// The session configuration of artwork fetches: both time-outs at the policy's, the product's
// User-Agent.
platform::HTTPSessionConfiguration browserArtConfiguration(const std::string& version);

// Starts a fetch; `done` runs exactly once, on a worker or the session's thread, with the body or
// the error (BrowserArtError, HTTPClientError, platform::URLError). The result cancels (any thread).
std::function<void()> startBrowserArtFetch(std::shared_ptr<platform::HTTPSession> session, const platform::URL& url,
                                           BrowserArtPolicy policy,
                                           std::function<void(std::optional<platform::Data>, std::exception_ptr)> done);

}  // namespace tolvin::net
