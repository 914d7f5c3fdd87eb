#pragma once
// The desktop as the bus sees it, for the players: a player runs while its MPRIS name has an
// owner, its launch and termination are the owner changes, and bringing it forward is Raise.
// Applications that are not players are left to the workspace this one stands in front of.
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include "platform/mpris/MprisWatcher.h"
#include "platform/workspace/Workspace.h"

namespace platform {

class MprisWorkspace final : public Workspace {
public:
    // Main thread. `watcher` must be running; `fallback` answers for everything that is not a player
    // (absent: nothing else is known).
    MprisWorkspace(std::shared_ptr<MprisWatcher> watcher, std::shared_ptr<Workspace> fallback);
    ~MprisWorkspace() override;

    // Players: one entry while running (no process id: the bus does not give one without asking),
    // none when not running, absent until the bus has answered.
    std::optional<std::vector<RunningApplication>> runningApplications(const std::string& bundleID) const override;
    // The frontmost application is not known from the bus: the fallback's answer.
    std::optional<RunningApplication> frontmostApplication() const override;
    // Players are raised over the bus; anything else goes to the fallback.
    bool activate(const RunningApplication& app) override;
    // Addresses are the fallback's to open (absent fallback: unavailable).
    OpenResult open(const URL& url) override;
    OpenResult reveal(const std::vector<URL>& files) override;

private:
    std::shared_ptr<MprisWatcher> watcher_;
    std::shared_ptr<Workspace> fallback_;
};

// What the application installs at launch on the main thread: the engine as the default script
// engine, the watcher on the main loop (its playback notification goes to the default distributed
// centre), and the workspace in front of the shared one. Covers go through `mprisArtworkFetch`;
// the local players' web covers, which Music's artwork script hands over as bytes, through
// `remoteArtwork` (see blockingArtworkFetch).
struct MprisBackEnd {
    std::shared_ptr<class MprisScriptEngine> engine;
    std::shared_ptr<MprisWatcher> watcher;
    std::shared_ptr<MprisWorkspace> workspace;
};
MprisBackEnd installMprisBackEnd(std::function<std::optional<Data>(const URL&, double timeout)> remoteArtwork = {});

}  // namespace platform
