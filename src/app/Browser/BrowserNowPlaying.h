#pragma once
// The application's owner of browser media. It runs the bridge's socket server, keeps one record
// per connected host program, turns the tabs they report into the one browser reading the
// now-playing service merges with the players' (and carries commands back to the tab), writes and
// repairs the browsers' native-messaging manifests, and publishes a status for the settings.
// Main thread only; the socket work runs on the server's queue and the own-signature check on the
// worker pool.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Browser/BrowserBridge.h"
#include "app/Media/NowPlayingBrowserSource.h"
#include "core/Browser/BrowserHomes.h"
#include "core/Browser/BrowserTabs.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

// What the bridge is doing, for the settings.
struct BrowserBridgeStatus {
    enum class Kind { unavailable, connected, off, notInstalled, waiting };
    Kind kind = Kind::off;
    std::string text;                 // unavailable: shown to the user
    std::vector<std::string> names;   // connected: the browsers, each once, sorted

    static BrowserBridgeStatus unavailable(std::string t) { return {Kind::unavailable, std::move(t), {}}; }
    static BrowserBridgeStatus connected(std::vector<std::string> n) { return {Kind::connected, {}, std::move(n)}; }
    static BrowserBridgeStatus off() { return {Kind::off, {}, {}}; }
    static BrowserBridgeStatus notInstalled() { return {Kind::notInstalled, {}, {}}; }
    static BrowserBridgeStatus waiting() { return {Kind::waiting, {}, {}}; }
    friend bool operator==(const BrowserBridgeStatus&, const BrowserBridgeStatus&) = default;
};

// What the browser section of the settings reads and calls: the browser source, or a stand-in.
// Main thread.
class BrowserSettingsSource {
public:
    virtual ~BrowserSettingsSource() = default;
    virtual const platform::Observable<bool>& isEnabled() const = 0;
    virtual const platform::Observable<BrowserBridgeStatus>& status() const = 0;
    virtual const platform::Observable<std::vector<BrowserHome>>& installedHomes() const = 0;
    virtual const platform::Observable<std::map<std::string, HostManifestHealth>>& manifestHealth() const = 0;
    virtual const platform::Observable<std::optional<std::string>>& lastRefusal() const = 0;
    virtual const platform::Observable<std::optional<std::string>>& setupFailure() const = 0;
    // Installed browsers whose manifest is current, in the order of installedHomes.
    virtual std::vector<BrowserHome> readyHomes() const = 0;
    // The host program and the unpacked extension inside this application; absent when missing.
    virtual std::optional<std::filesystem::path> hostURL() const = 0;
    virtual std::optional<std::filesystem::path> extensionFolder() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void refreshHomes() = 0;
    virtual void setUpBrowsers() = 0;
    virtual void setUpHost(const BrowserHome& home) = 0;
    virtual void unregisterHost(const BrowserHome& home) = 0;
};

class BrowserNowPlaying : public NowPlayingBrowserSource, public BrowserSettingsSource, public std::enable_shared_from_this<BrowserNowPlaying> {
public:
    using Status = BrowserBridgeStatus;

    struct Connection {
        std::optional<std::string> agent;
        std::optional<std::string> browserBundleID;
        std::optional<pid_t> browserPID;  // the process raised by focus
        friend bool operator==(const Connection&, const Connection&) = default;
    };

    static constexpr const char* declinedKey = "browserVideo.declinedBrowsers";
    static constexpr double expiryInterval = 5;
    static constexpr double expiryTolerance = 1;
    static constexpr double skipInterval = 15;

    // Where the source finds things; the running system's when left empty.
    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;     // the standard defaults
        std::shared_ptr<platform::Workspace> workspace;       // the shared workspace
        std::shared_ptr<platform::Clock> clock;                // currentClock()
        // The socket path; BrowserBridgeTrust::defaultSocketPath() when empty.
        std::function<std::optional<std::string>()> socketPath;
        // Contents/ of the application bundle (the host program is Contents/Helpers/VantorBrowserHost).
        std::optional<std::optional<std::filesystem::path>> bundleContents;
        std::optional<std::filesystem::path> configHome;        // platform::paths::configHome()
        std::optional<std::vector<std::filesystem::path>> dataDirs;  // platform::paths::dataDirectories()
        std::function<std::optional<std::string>(pid_t)> executableOf;  // /proc/<pid>/exe
        std::function<std::int32_t()> ownValidity;                      // CodeIdentity::ownValidity
        // The peer requirement for a host program at a path; CodeIdentity::peerRequirement.
        std::function<std::optional<std::string>(const std::filesystem::path&)> peerRequirement;
    };

    static std::shared_ptr<BrowserNowPlaying> make(std::shared_ptr<FeatureRegistry> features, Environment environment = {});
    ~BrowserNowPlaying() override;

    // The instance that started last; absent before any start.
    static std::shared_ptr<BrowserNowPlaying> current();

    void start();
    void stop();
    void setEnabled(bool on) override;

    // NowPlayingBrowserSource
    std::optional<PlaybackSnapshot> snapshot() const override { return snapshot_.get(); }
    void send(const PlayerCommand& command, const PlaybackSnapshot& showing) override;
    void focus(const PlaybackSnapshot& snapshot) override;

    // Called after every change of the snapshot.
    std::function<void()> onChange;

    // Manifests.
    void refreshHomes() override;
    std::vector<BrowserHome> readyHomes() const override;
    std::vector<BrowserHome> plannedWrites() const;
    void setUpBrowsers() override;
    void setUpHost(const BrowserHome& home) override;
    void unregisterHost(const BrowserHome& home) override;
    std::optional<std::filesystem::path> hostURL() const override;
    // Contents/Resources/Extensions/Chromium, when it holds a manifest.json.
    std::optional<std::filesystem::path> extensionFolder() const override;
    std::filesystem::path applicationSupport() const;
    HostManifestHealth health(const BrowserHome& home) const;
    bool isInstalled(const BrowserHome& home) const;

    const platform::Observable<bool>& isEnabled() const override { return isEnabled_; }
    const platform::Observable<Status>& status() const override { return status_; }
    const platform::Observable<std::optional<PlaybackSnapshot>>& snapshotProperty() const { return snapshot_; }
    const platform::Observable<std::map<long, Connection>>& connections() const { return connections_; }
    const platform::Observable<std::vector<BrowserHome>>& installedHomes() const override { return installedHomes_; }
    const platform::Observable<std::map<std::string, HostManifestHealth>>& manifestHealth() const override { return manifestHealth_; }
    const platform::Observable<std::optional<std::string>>& lastRefusal() const override { return lastRefusal_; }
    const platform::Observable<std::optional<std::string>>& setupFailure() const override { return setupFailure_; }
    const platform::Observable<bool>& bundleChanged() const { return bundleChanged_; }
    const BrowserTabs& tabs() const { return tabs_; }
    bool hasBridge() const { return bridge_ != nullptr; }
    bool hasExpiryTimer() const { return expiryTimer_ && expiryTimer_->isValid(); }
    bool hasQuitObserver() const { return quitObserver_.isActive(); }
    // The browser's name shown for a connection.
    std::string browserName(const Connection& connection) const;

    static const platform::Logger& log();

    // One event of the socket server, as it reaches the main thread (public for benchmarks that
    // measure what a message costs there).
    void handle(const BrowserBridge::Event& event);

    struct Private {};
    BrowserNowPlaying(Private, std::shared_ptr<FeatureRegistry> features, Environment environment);

private:
    void openBridge();
    void updateStatus();
    void checkBundle();
    void bundleChecked(std::int32_t status);
    void receive(const BrowserMessage& message, long connection);
    void publish();
    void repairManifestsAtLaunch();
    void writeManifests(const std::vector<BrowserHome>& homes);
    std::set<std::string> declined() const;
    void storeDeclined(const std::set<std::string>& ids);
    platform::Date now() const { return clock_->now(); }

    std::shared_ptr<FeatureRegistry> features_;
    Environment env_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Clock> clock_;

    platform::Observable<bool> isEnabled_{false};
    platform::Observable<Status> status_{Status::off()};
    platform::Observable<std::optional<PlaybackSnapshot>> snapshot_;
    platform::Observable<std::map<long, Connection>> connections_;
    platform::Observable<std::vector<BrowserHome>> installedHomes_;
    platform::Observable<std::map<std::string, HostManifestHealth>> manifestHealth_;
    platform::Observable<std::optional<std::string>> lastRefusal_;
    platform::Observable<std::optional<std::string>> setupFailure_;
    platform::Observable<bool> bundleChanged_{false};
    BrowserTabs tabs_;
    std::shared_ptr<BrowserBridge> bridge_;
    std::shared_ptr<platform::Timer> expiryTimer_;
    platform::ObserverToken quitObserver_;
};

}  // namespace tolvin
