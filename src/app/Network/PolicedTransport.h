#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Network/PolicedExchange.h"
#include "core/Network/HTTPTransport.h"
#include "core/Network/HostPolicy.h"
#include "platform/net/HTTPSession.h"
#include "platform/runtime/Task.h"

namespace tolvin {

// The transport under the host policy: the policy is checked on the first address, on every
// redirect (followed by hand, never by curl) and on the final address; every body is bounded
// by its kind, and a download never puts more than its cap on disk.
//
//   auto reply = co_await transport->send(HTTPCall::postJSON(url, body), DownloadKind::json);
//   co_await transport->download(archiveURL, DownloadKind::archive, release.size, file);
class PolicedTransport final : public HTTPTransport, public std::enable_shared_from_this<PolicedTransport> {
public:
    // The session is made from the policy's time-outs and the User-Agent "Vantor/<version>";
    // the resource time-out defaults to three times the policy's time-out. `makeSession` is for
    // tests, which route the session to a local server.
    static std::shared_ptr<PolicedTransport> make(HostPolicy policy, std::string version,
                                                  std::optional<double> resourceTimeout = std::nullopt,
                                                  net::SessionFactory makeSession = {});

    const HostPolicy& policy() const { return policy_; }
    const std::shared_ptr<platform::HTTPSession>& session() const { return session_; }

    // Awaitable forms (main-thread tasks).
    platform::Task<HTTPReply> send(HTTPCall call, DownloadKind kind);
    platform::Task<void> download(platform::URL url, DownloadKind kind, std::int64_t limit, std::filesystem::path file);

    // HTTPTransport (callback forms; completions run on the session's thread).
    Cancel send(HTTPCall call, DownloadKind kind, SendCompletion completion) override;
    Cancel download(platform::URL url, DownloadKind kind, std::int64_t limit, std::filesystem::path file,
                    DownloadCompletion completion) override;

    PolicedTransport(HostPolicy policy, std::shared_ptr<platform::HTTPSession> session);

private:
    HostPolicy policy_;
    std::shared_ptr<platform::HTTPSession> session_;
};

// Awaitable forms for any HTTPTransport (the updater holds the interface, not the class).
platform::Task<HTTPReply> send(std::shared_ptr<HTTPTransport> transport, HTTPCall call, DownloadKind kind);
platform::Task<void> download(std::shared_ptr<HTTPTransport> transport, platform::URL url, DownloadKind kind,
                              std::int64_t limit, std::filesystem::path file);

}  // namespace tolvin
