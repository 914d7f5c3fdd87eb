/*
 * Answers workspace questions about Spotify and Music from an MprisWatcher and hands the rest to a
 * fallback workspace. Owner changes heard by the watcher come out as launch and termination
 * notifications, while queries and activation go the other way, into the watcher.
 * installMprisBackEnd builds engine, watcher and workspace in that order, then makes the engine
 * and the workspace the defaults.
 */
#include "platform/mpris/MprisWorkspace.h"

#include "platform/mpris/MprisScriptEngine.h"
#include "platform/mpris/Players.h"

namespace platform {

namespace {
bool isPlayer(const std::string& bundleID) {
    return bundleID == mpris::spotifyBundleID || bundleID == mpris::musicBundleID;
}
}  // namespace

MprisWorkspace::MprisWorkspace(std::shared_ptr<MprisWatcher> watcher, std::shared_ptr<Workspace> fallback)
    : watcher_(std::move(watcher)), fallback_(std::move(fallback)) {
    // Owner changes become the launch and termination notifications of this workspace. The
    // handler lives in the watcher, so it must not keep this workspace alive.
    Workspace* self = this;
    watcher_->setOwnerChangeHandler([self](const std::string& bundleID, bool running) {
        self->notificationCenter().post(running ? didLaunchApplicationNotification : didTerminateApplicationNotification,
                                        {{applicationKey, PlistValue(bundleID)}});
    });
}

// The handler holds a bare pointer to this workspace and the watcher can outlive it, so the
// handler is emptied before the workspace goes.
MprisWorkspace::~MprisWorkspace() { watcher_->setOwnerChangeHandler({}); }

std::optional<std::vector<RunningApplication>> MprisWorkspace::runningApplications(const std::string& bundleID) const {
    if (!isPlayer(bundleID)) return fallback_ ? fallback_->runningApplications(bundleID) : std::nullopt;
    const auto running = watcher_->isRunning(bundleID);
    if (!running) return std::nullopt;
    std::vector<RunningApplication> apps;
    if (*running) apps.push_back({bundleID, 0});
    return apps;
}

std::optional<RunningApplication> MprisWorkspace::frontmostApplication() const {
    return fallback_ ? fallback_->frontmostApplication() : std::nullopt;
}

bool MprisWorkspace::activate(const RunningApplication& app) {
    // A player is not passed on to the fallback, even when the raise fails.
    if (isPlayer(app.bundleIdentifier)) return watcher_->raise(app.bundleIdentifier);
    return fallback_ ? fallback_->activate(app) : false;
}

OpenResult MprisWorkspace::reveal(const std::vector<URL>& files) {
    return fallback_ ? fallback_->reveal(files) : OpenResult::unavailable;
}

OpenResult MprisWorkspace::open(const URL& url) {
    return fallback_ ? fallback_->open(url) : OpenResult::unavailable;
}

MprisBackEnd installMprisBackEnd(std::function<std::optional<Data>(const URL&, double)> remoteArtwork) {
    MprisBackEnd backEnd;
    // One LocalPlayers goes to both engine and watcher, so a status noted by either counts when
    // the player that stands for Music is chosen.
    auto localPlayers = std::make_shared<mpris::LocalPlayers>();
    MprisScriptEngine::Options engineOptions;
    engineOptions.localPlayers = localPlayers;
    engineOptions.remoteArtwork = std::move(remoteArtwork);
    backEnd.engine = std::make_shared<MprisScriptEngine>(std::move(engineOptions));
    MprisWatcher::Options watcherOptions;
    watcherOptions.localPlayers = localPlayers;
    backEnd.watcher = MprisWatcher::start(std::move(watcherOptions));
    // The fallback is the workspace shared until now, so it must be read before setShared below
    // replaces it.
    backEnd.workspace = std::make_shared<MprisWorkspace>(backEnd.watcher, Workspace::shared());
    setDefaultScriptEngine(backEnd.engine);
    Workspace::setShared(backEnd.workspace);
    return backEnd;
}

}  // namespace platform
