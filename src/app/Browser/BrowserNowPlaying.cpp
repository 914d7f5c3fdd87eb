/*
 * Shows what plays in browser tabs and sends player commands back to them. Bridge events arrive on
 * the main thread in handle(), which updates the connections and the tab table; publish() then
 * derives one snapshot from the table and tells the observer when it differs. Commands take the
 * reverse path: send() finds the tab behind a snapshot, applies the expected result locally and
 * passes the command to the bridge. Beside this, the class finds installed browsers, checks the
 * manifests that point them to the host program and writes those that need it. updateStatus()
 * folds all of this into one status, so it is called after any change to connections, homes or the
 * bundle state.
 */
#include "app/Browser/BrowserNowPlaying.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/CodeIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/application/Application.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/socket/UnixSocket.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {

// The holder is allocated once and never freed, so no static destructor tears the instance down at
// exit while other code may still use it.
std::shared_ptr<BrowserNowPlaying>& currentInstance() {
    static std::shared_ptr<BrowserNowPlaying>* instance = new std::shared_ptr<BrowserNowPlaying>();
    return *instance;
}

constexpr const char* missingHostText =
    "This copy of Vantor has no browser helper. Use the installed Vantor app.";
constexpr std::size_t manifestReadLimit = 1 << 20;

bool isExecutableFile(const std::string& path) {
    // stat() follows links, so a link to an executable file counts; a folder does not, although
    // its X bit may be set.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The whole file when it is a regular file of at most 1 MiB; opened without blocking, so a FIFO
// or a device in its place can never stall the main thread.
std::optional<platform::Data> readManifest(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<platform::Data> out;
    // The check is made on the open descriptor, not the path, so the file checked is the file read
    // even if the path is replaced in between.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::size_t>(st.st_size) <= manifestReadLimit) {
        platform::Data bytes;
        std::uint8_t buffer[16384];
        for (;;) {
            const auto n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            // The result is set only at the end of the file. A read error or a file past the limit
            // leaves it empty, so a caller never sees part of a manifest.
            if (n == 0) {
                out = std::move(bytes);
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (bytes.size() > manifestReadLimit) break;  // grew since fstat
        }
    }
    ::close(fd);
    return out;
}

// Written to a temporary file beside it, then renamed over it: a browser starting meanwhile
// reads the old manifest or the new one, never a part.
void writeAtomically(const fs::path& path, const platform::Data& bytes) {
    // The temporary name stays in the target's folder because rename() is atomic only within one
    // file system. For "a.json" the template is ".a.json.XXXXXX", and mkstemp() fills in the X's
    // in place.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp() creates the file for its owner alone (0600); the mode is widened to 0644 before
    // the file takes its final name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "could not create " + temp);
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so the loop continues from done until all are
        // written.
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved first, since close() and unlink() may overwrite it before the
            // exception is built.
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::system_error(e, std::generic_category(), "could not write " + temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // The bytes are flushed before the rename; otherwise a crash could leave the final name on an
    // empty or partial file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "could not write " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "could not replace " + path.string());
    }
}

std::optional<std::string> procExecutable(pid_t pid) {
    std::error_code ec;
    // The link cannot be read when the process has ended or may not be inspected; the connection
    // then simply has no known browser.
    const auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return target.string();
}

}  // namespace

const platform::Logger& BrowserNowPlaying::log() {
    static const platform::Logger logger("browser");
    return logger;
}

std::shared_ptr<BrowserNowPlaying> BrowserNowPlaying::make(std::shared_ptr<FeatureRegistry> features,
                                                           Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<BrowserNowPlaying>(Private{}, std::move(features), std::move(environment));
}

BrowserNowPlaying::BrowserNowPlaying(Private, std::shared_ptr<FeatureRegistry> features, Environment environment)
    : features_(std::move(features)), env_(std::move(environment)) {
    // Every gap in the environment is filled here, so the other methods call these hooks without
    // testing them. A new hook needs a default here too.
    defaults_ = env_.defaults ? env_.defaults : platform::UserDefaults::standard();
    clock_ = env_.clock ? env_.clock : platform::currentClock();
    if (!env_.workspace) env_.workspace = platform::Workspace::shared();
    if (!env_.socketPath) env_.socketPath = [] { return BrowserBridgeTrust::defaultSocketPath(); };
    if (!env_.executableOf) env_.executableOf = procExecutable;
    if (!env_.ownValidity) env_.ownValidity = [] { return CodeIdentity::ownValidity(); };
    if (!env_.peerRequirement)
        env_.peerRequirement = [](const fs::path& host) {
            return CodeIdentity::peerRequirement(BrowserBridgeTrust::hostIdentifier, host);
        };
    isEnabled_.set(features_ && features_->isActive(FeatureCatalog::browserVideo));
}

BrowserNowPlaying::~BrowserNowPlaying() {
    // stop() on the bridge is synchronous, so the socket file is gone before the members are
    // destroyed.
    if (bridge_) bridge_->stop();
    if (expiryTimer_) expiryTimer_->invalidate();
}

std::shared_ptr<BrowserNowPlaying> BrowserNowPlaying::current() { return currentInstance(); }

// MARK: - Life

void BrowserNowPlaying::start() {
    VANTOR_CHECK_MAIN_THREAD();
    // This strong reference keeps the object alive after stop() too, until another instance starts
    // and replaces it.
    currentInstance() = shared_from_this();
    isEnabled_.set(features_ && features_->isActive(FeatureCatalog::browserVideo));
    if (!isEnabled_.peek()) {
        status_.set(Status::off());
        return;
    }
    // The order matters: the repair runs only with an open bridge, and it picks its targets from
    // the homes and health values that refreshHomes() has just stored.
    openBridge();
    refreshHomes();
    repairManifestsAtLaunch();
    // start() may run again after each stop(); the observer from the first run is kept, so the
    // bridge is not stopped twice at quit.
    if (!quitObserver_.isActive()) {
        // Delivered on the terminating thread, before the loop ends: the socket file goes first.
        std::weak_ptr<BrowserNowPlaying> weak = weak_from_this();
        quitObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::Application::willTerminateNotification, nullptr, [weak](const platform::Notification&) {
                if (auto self = weak.lock(); self && self->bridge_) self->bridge_->stop();
            });
    }
}

void BrowserNowPlaying::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    // Resetting bridge_ also makes handle() ignore events that the bridge had already queued for
    // the main thread.
    if (bridge_) {
        bridge_->stop();
        bridge_.reset();
    }
    if (expiryTimer_) expiryTimer_->invalidate();
    expiryTimer_.reset();
    // Observers hear of it even when nobody was connected.
    if (connections_.peek().empty())
        connections_.notify();
    else
        connections_.set({});
    // The table is emptied before publish(), which then derives the snapshot without tabs and
    // starts no new expiry timer.
    tabs_.removeAll();
    publish();
}

void BrowserNowPlaying::setEnabled(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    try {
        if (features_) features_->setEnabled(FeatureCatalog::browserVideo, on);
    } catch (const std::exception&) {
        // The source still starts or stops as asked.
    }
    if (on) {
        start();
        return;
    }
    stop();
    // The flag and status change after stop(), so observers told by its publish() still see the
    // source as enabled.
    isEnabled_.set(false);
    status_.set(Status::off());
}

void BrowserNowPlaying::openBridge() {
    // A held bridge is one that listens, so a repeated start() keeps it and its connections.
    if (bridge_) return;
    const auto path = env_.socketPath();
    if (!path) {
        status_.set(Status::unavailable("No temporary folder"));
        return;
    }
    std::optional<std::string> requirement;
    // Without a host program the requirement stays empty. The socket still opens, but the bridge
    // refuses every peer.
    if (const auto host = hostURL()) requirement = env_.peerRequirement(*host);
    std::weak_ptr<BrowserNowPlaying> weak = weak_from_this();
    auto bridge = BrowserBridge::make(*path, requirement, [weak](const BrowserBridge::Event& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    if (!requirement) log().error("no bundled browser host: every peer will be refused");
    try {
        // The bridge stays in a local until listening succeeds. On failure bridge_ remains null,
        // which updateStatus() uses to keep the failure text set below.
        bridge->start();
    } catch (const platform::SocketFailure& failure) {
        if (failure.kind == platform::SocketFailure::Kind::inUse) {
            log().error("socket in use by another Vantor");
            status_.set(Status::unavailable("Another copy of Vantor holds the browser connection"));
        } else {
            log().error("could not open the socket: ", failure.what());
            status_.set(Status::unavailable("Could not open the browser connection"));
        }
        return;
    }
    bridge_ = std::move(bridge);
    log().info("listening at ", *path);
    platform::testEvents::emit("browser.listening");
    updateStatus();
}

void BrowserNowPlaying::handle(const BrowserBridge::Event& event) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!bridge_) return;  // stopped while the event was on its way
    using Kind = BrowserBridge::Event::Kind;
    switch (event.kind) {
    case Kind::connected: {
        Connection connection;
        connection.browserPID = event.browserPID;
        // The browser is recognised in three steps: the host's parent process, that process's
        // executable, then the known home with that executable. If any step fails the bundle id
        // stays empty and the name comes from the extension's hello.
        if (event.browserPID)
            if (const auto exe = env_.executableOf(*event.browserPID))
                if (const auto* home = BrowserHomes::homeWithExecutable(*exe)) connection.browserBundleID = home->bundleID;
        // The map is copied, changed and set as a whole, so the change goes through set() rather
        // than being made behind the observers' backs.
        auto all = connections_.peek();
        all[event.id] = connection;
        connections_.set(std::move(all));
        log().info("host ", event.id, " connected from ", connection.browserBundleID.value_or("unknown"));
        platform::testEvents::emit("browser.connected", {{"connection", event.id}, {"from", connection.browserBundleID.value_or("unknown")}});
        updateStatus();
        publish();
        break;
    }
    case Kind::message:
        if (event.message) receive(*event.message, event.id);
        break;
    // The connection and its tabs both go before the status and snapshot are derived, so neither
    // shows a browser that has left.
    case Kind::closed: {
        auto all = connections_.peek();
        all.erase(event.id);
        connections_.set(std::move(all));
        tabs_.dropConnection(event.id);
        log().info("host ", event.id, " closed");
        updateStatus();
        publish();
        break;
    }
    // A refusal is recorded and logged only; it leaves the status and the connected peers as they
    // are.
    case Kind::refused:
        lastRefusal_.set(event.reason);
        log().error("refused: ", event.reason);
        break;
    }
}

std::string BrowserNowPlaying::browserName(const Connection& connection) const {
    VANTOR_CHECK_MAIN_THREAD();
    // The known home's name wins over the agent the extension reports about itself, and "Browser"
    // stands in when there is neither.
    if (connection.browserBundleID)
        if (const auto* home = BrowserHomes::home(*connection.browserBundleID)) return home->name;
    if (connection.agent) return *connection.agent;
    return "Browser";
}

void BrowserNowPlaying::updateStatus() {
    if (!isEnabled_.peek()) {
        status_.set(Status::off());
        return;
    }
    // An unavailable status without a bridge comes from openBridge(). It is kept, or the
    // refreshHomes() that follows in start() would replace the reason with a waiting or
    // not-installed status.
    if (status_.peek().kind == Status::Kind::unavailable && !bridge_) return;
    const auto& all = connections_.peek();
    if (!all.empty()) {
        // The set sorts the names and merges equal ones: two connections from the same browser
        // show one name.
        std::set<std::string> names;
        for (const auto& [id, c] : all) names.insert(browserName(c));
        status_.set(Status::connected({names.begin(), names.end()}));
        return;
    }
    // A changed bundle is reported only when nothing is connected, because connections already
    // made still count as working.
    if (bundleChanged_.peek()) {
        status_.set(Status::unavailable("Vantor changed on disk since it opened. Quit and reopen Vantor."));
        return;
    }
    status_.set(readyHomes().empty() ? Status::notInstalled() : Status::waiting());
}

void BrowserNowPlaying::checkBundle() {
    // Once a change is found it stays set for the life of this object, so no further check is
    // queued.
    if (!isEnabled_.peek() || bundleChanged_.peek()) return;
    std::weak_ptr<BrowserNowPlaying> weak = weak_from_this();
    // The validity check runs on a worker so that it does not hold up the main thread. The worker
    // gets its own copy of the function and touches no member; the result comes back through the
    // main queue.
    platform::WorkerPool::shared().async([weak, validity = env_.ownValidity] {
        const auto status = validity();
        platform::mainQueue().async([weak, status] {
            if (auto self = weak.lock()) self->bundleChecked(status);
        });
    });
}

void BrowserNowPlaying::bundleChecked(std::int32_t status) {
    // Only the status for changed static code counts. Any other result, a failed check included,
    // leaves the state alone.
    if (status != platform::codesign::status::staticCodeChanged || bundleChanged_.peek()) return;
    log().error("bundle changed on disk since launch; new browser hosts will refuse this process");
    bundleChanged_.set(true);
    updateStatus();
}

// MARK: - Tabs and commands

void BrowserNowPlaying::receive(const BrowserMessage& message, long connection) {
    if (const auto* hello = std::get_if<BrowserHello>(&message.value)) {
        auto all = connections_.peek();
        // The index creates a record if the connection has none, so a hello is kept either way.
        auto& record = all[connection];
        // An empty agent is stored as absent, so that browserName() falls back to its general name
        // instead of showing a blank.
        record.agent = hello->agent.empty() ? std::nullopt : std::optional(hello->agent);
        connections_.set(std::move(all));
        log().info("extension hello on ", connection, ": ", hello->agent, " ", hello->version);
        platform::testEvents::emit("browser.hello", {{"connection", connection}, {"agent", hello->agent}, {"version", hello->version}});
        updateStatus();
    }
    std::optional<std::string> bundleID;
    if (const auto it = connections_.peek().find(connection); it != connections_.peek().end())
        bundleID = it->second.browserBundleID;
    // A hello is passed on to the tab table like every other message, together with the time that
    // later projection and expiry count from.
    tabs_.apply(message, connection, bundleID, now());
    publish();
}

void BrowserNowPlaying::publish() {
    const auto next = tabs_.snapshot(now());
    // Expiry ticks and repeated reports often leave the snapshot equal; comparing first spares the
    // observer a call without news.
    if (next != snapshot_.peek()) {
        snapshot_.set(next);
        if (onChange) onChange();
    }
    // The timer runs only while there are tabs. Each tick expires old ones and publishes again, so
    // the tick that removes the last tab also ends the timer. The weak action keeps the timer from
    // holding this object alive.
    if (!tabs_.isEmpty()) {
        if (!hasExpiryTimer())
            expiryTimer_ = platform::RunLoop::main().addTimer(
                expiryInterval, true, platform::weakAction(weak_from_this(), [](BrowserNowPlaying& self) {
                    self.tabs_.expire(self.now());
                    self.publish();
                }),
                {.tolerance = expiryTolerance});
    } else if (expiryTimer_) {
        expiryTimer_->invalidate();
        expiryTimer_.reset();
    }
}

void BrowserNowPlaying::send(const PlayerCommand& command, const PlaybackSnapshot& showing) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!features_ || !features_->isActive(FeatureCatalog::browserVideo)) return;
    const auto* found = tabs_.entry(showing);
    if (!found) return;
    // The entry is copied because apply() and publish() below change the table that the found
    // pointer leads into.
    const BrowserTabs::Entry entry = *found;
    // A command that cannot be expressed for a browser tab yields nothing, and then neither the
    // shown state nor the browser changes.
    const auto browserCommand = BrowserCommand::from(command, entry.state.tab, skipInterval);
    if (!browserCommand) return;

    const auto at = now();
    auto state = entry.state;
    // A playing tab has moved on since its last report: reported at position 40 at time 100 and
    // asked at 103, it is projected to 43. A paused one stays at 40, and max() keeps a clock that
    // stepped back from giving a negative time.
    const double elapsed = state.isPlaying ? std::max(0.0, at - entry.receivedAt) : 0.0;
    const double projected = state.position + elapsed;
    switch (browserCommand->action) {
    case BrowserCommand::Action::toggle:
        // The projected position is fixed before the flag flips. Pausing without this would show
        // 40 again instead of 43, since no elapsed time is added to a paused state.
        state.position = projected;
        state.isPlaying = !state.isPlaying;
        break;
    case BrowserCommand::Action::seek:
        state.position = browserCommand->value.value_or(projected);
        break;
    case BrowserCommand::Action::skip: {
        const double target = projected + browserCommand->value.value_or(0);
        // With duration 60, a skip of 10 from 55 gives 65 and is held at 60; a skip of -10 from 5
        // gives -5 and becomes 0. A duration of 0 sets no upper bound.
        double position = state.duration > 0 && target > state.duration ? state.duration : target;
        if (!(position >= 0)) position = 0;  // below zero, or not a number
        state.position = position;
        break;
    }
    case BrowserCommand::Action::focus:
        break;
    }
    // This last check covers the other actions as well, such as a seek below zero or a position
    // that is not finite.
    if (!std::isfinite(state.position) || state.position < 0) state.position = 0;
    // The expected state is applied with the present time, so the display answers at once and the
    // next projection starts from here. The tab's own later report goes through the same apply().
    tabs_.apply(BrowserMessage{state}, entry.connection, entry.browserBundleID, at);
    publish();
    if (bridge_) bridge_->send(browserCommand->encoded(), entry.connection);
}

void BrowserNowPlaying::focus(const PlaybackSnapshot& snapshot) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!features_ || !features_->isActive(FeatureCatalog::browserVideo)) return;
    const auto* found = tabs_.entry(snapshot);
    if (!found) return;
    const auto entry = *found;
    BrowserCommand command;
    command.tab = entry.state.tab;
    command.action = BrowserCommand::Action::focus;
    // Focusing takes two steps: the extension is asked to select the tab, then the desktop is
    // asked to raise the browser. Without a known bundle id or process id only the first is done.
    if (bridge_) bridge_->send(command.encoded(), entry.connection);
    if (!entry.browserBundleID) return;
    const auto it = connections_.peek().find(entry.connection);
    if (it == connections_.peek().end() || !it->second.browserPID) return;
    env_.workspace->activate(platform::RunningApplication{*entry.browserBundleID, static_cast<int>(*it->second.browserPID)});
}

// MARK: - Manifests

std::optional<fs::path> BrowserNowPlaying::hostURL() const {
    VANTOR_CHECK_MAIN_THREAD();
    // The host is looked up on every call rather than remembered, so a helper that appears or
    // vanishes while the program runs is noticed.
    const auto contents = env_.bundleContents ? *env_.bundleContents : platform::paths::bundleContents();
    if (!contents) return std::nullopt;
    const auto host = *contents / "Helpers" / std::string(BrowserBridgeTrust::hostExecutable);
    if (!isExecutableFile(host.string())) return std::nullopt;
    return host;
}

std::optional<fs::path> BrowserNowPlaying::extensionFolder() const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto contents = env_.bundleContents ? *env_.bundleContents : platform::paths::bundleContents();
    if (!contents) return std::nullopt;
    const auto folder = *contents / "Resources" / "Extensions" / "Chromium";
    std::error_code ec;
    // The folder counts only if it holds a manifest file. The error-code overload makes an
    // unreadable path count as absent instead of throwing.
    if (!fs::is_regular_file(folder / "manifest.json", ec)) return std::nullopt;
    return folder;
}

fs::path BrowserNowPlaying::applicationSupport() const {
    VANTOR_CHECK_MAIN_THREAD();
    return env_.configHome ? *env_.configHome : platform::paths::configHome();
}

HostManifestHealth BrowserNowPlaying::health(const BrowserHome& home) const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto host = hostURL();
    // A manifest that is absent, unreadable or over the size limit reaches the check as no data at
    // all.
    return HostManifestCheck::health(readManifest(home.manifestURL(applicationSupport())), host ? host->string() : "",
                                     isExecutableFile);
}

bool BrowserNowPlaying::isInstalled(const BrowserHome& home) const {
    VANTOR_CHECK_MAIN_THREAD();
    // This test comes before desktopFile is dereferenced below; a home without desktop values is
    // never reported as installed.
    if (!home.hasDesktopValues()) return false;
    const auto dirs = env_.dataDirs ? *env_.dataDirs : platform::paths::dataDirectories();
    // A browser counts as installed when any data directory has its desktop file under
    // "applications"; the first match ends the search.
    for (const auto& dir : dirs) {
        struct stat st {};
        if (::stat((dir / "applications" / *home.desktopFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

void BrowserNowPlaying::refreshHomes() {
    VANTOR_CHECK_MAIN_THREAD();
    std::vector<BrowserHome> installed;
    for (const auto& home : BrowserHomes::all())
        if (isInstalled(home)) installed.push_back(home);
    // Health is read for installed homes alone, and both values are stored before updateStatus(),
    // which combines them through readyHomes().
    std::map<std::string, HostManifestHealth> healths;
    for (const auto& home : installed) healths[home.id] = health(home);
    installedHomes_.set(std::move(installed));
    manifestHealth_.set(std::move(healths));
    updateStatus();
    checkBundle();
}

std::vector<BrowserHome> BrowserNowPlaying::readyHomes() const {
    VANTOR_CHECK_MAIN_THREAD();
    std::vector<BrowserHome> ready;
    for (const auto& home : installedHomes_.peek()) {
        const auto it = manifestHealth_.peek().find(home.id);
        // A home without a health entry is not ready, just as one with an outdated manifest is
        // not.
        if (it != manifestHealth_.peek().end() && it->second.isCurrent()) ready.push_back(home);
    }
    return ready;
}

std::vector<BrowserHome> BrowserNowPlaying::plannedWrites() const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto no = declined();
    std::vector<BrowserHome> planned;
    for (const auto& home : installedHomes_.peek()) {
        const auto it = manifestHealth_.peek().find(home.id);
        // Here a home without an entry is treated as having no manifest, so it can be planned for
        // writing unless the user's declined list holds it.
        const auto h = it != manifestHealth_.peek().end() ? it->second : HostManifestHealth::missing();
        if (HostManifestCheck::shouldWrite(h, true, no.count(home.id) > 0)) planned.push_back(home);
    }
    return planned;
}

void BrowserNowPlaying::repairManifestsAtLaunch() {
    // Manifests name this copy's host program. A copy that could not open the socket leaves them
    // alone, so it does not redirect browsers away from the copy that is listening.
    if (!bridge_ || !hostURL()) return;
    writeManifests(plannedWrites());
}

void BrowserNowPlaying::writeManifests(const std::vector<BrowserHome>& homes) {
    if (homes.empty()) return;
    const auto host = hostURL();
    if (!host) {
        // The failure text is the only effect here: no manifest is touched when there is no host
        // to name in it.
        setupFailure_.set(std::string(missingHostText));
        return;
    }
    // The content depends on the host path and extension id only, so one manifest is built and
    // written for every home.
    const auto manifest =
        BrowserBridgeTrust::chromeHostManifest(host->string(), {std::string(BrowserBridgeTrust::chromeExtensionID)});
    std::vector<std::string> failed;
    for (const auto& home : homes) {
        const auto url = home.manifestURL(applicationSupport());
        const auto it = manifestHealth_.peek().find(home.id);
        // The earlier health is taken before the write, for the log line; refreshHomes() replaces
        // it at the end.
        const auto was = it != manifestHealth_.peek().end() ? it->second.summary() : std::string("missing");
        try {
            std::error_code ec;
            // A browser that has never used a host may lack the folder; an existing folder is no
            // error here.
            fs::create_directories(url.parent_path(), ec);
            if (ec) throw std::system_error(ec, "could not create " + url.parent_path().string());
            writeAtomically(url, manifest);
            log().info("manifest written for ", home.name, " (was ", was, ")");
            platform::testEvents::emit("browser.manifest", {{"browser", home.name}});
        } catch (const std::exception& e) {
            // A failure is noted and the loop goes on, so one unwritable folder does not keep the
            // other browsers from being set up.
            failed.push_back(home.name);
            log().error("manifest for ", home.name, " failed: ", e.what());
        }
    }
    if (failed.empty()) {
        setupFailure_.set(std::nullopt);
    } else {
        std::string text = "Could not set up ";
        // The names are joined with commas: two failures A and B give "Could not set up A, B."
        for (std::size_t i = 0; i < failed.size(); ++i) text += (i ? ", " : "") + failed[i];
        setupFailure_.set(text + ".");
    }
    // Health is read back from disk instead of being assumed, so the status reflects what was
    // really written.
    refreshHomes();
}

void BrowserNowPlaying::setUpBrowsers() {
    VANTOR_CHECK_MAIN_THREAD();
    refreshHomes();
    auto no = declined();
    std::vector<BrowserHome> homes;
    for (const auto& home : installedHomes_.peek()) {
        // Asking for setup overrides earlier refusals, but only for installed browsers; refusals
        // of others stay stored.
        no.erase(home.id);
        const auto it = manifestHealth_.peek().find(home.id);
        if (it == manifestHealth_.peek().end() || !it->second.isCurrent()) homes.push_back(home);
    }
    storeDeclined(no);
    writeManifests(homes);
}

void BrowserNowPlaying::setUpHost(const BrowserHome& home) {
    VANTOR_CHECK_MAIN_THREAD();
    auto no = declined();
    no.erase(home.id);
    storeDeclined(no);
    // Unlike setUpBrowsers(), this writes the manifest even if its health is already current.
    writeManifests({home});
}

void BrowserNowPlaying::unregisterHost(const BrowserHome& home) {
    VANTOR_CHECK_MAIN_THREAD();
    auto no = declined();
    no.insert(home.id);
    // The refusal is stored before the file goes, because a missing manifest alone would be
    // written again by the repair at the next start().
    storeDeclined(no);
    std::error_code ec;
    // The error-code overload does not throw, and a file that is already gone is no error.
    fs::remove(home.manifestURL(applicationSupport()), ec);
    log().info("manifest removed from ", home.name);
    refreshHomes();
}

std::set<std::string> BrowserNowPlaying::declined() const {
    const auto stored = defaults_->stringArray(declinedKey);
    // A key that was never stored means that nothing is declined.
    if (!stored) return {};
    return {stored->begin(), stored->end()};
}

void BrowserNowPlaying::storeDeclined(const std::set<std::string>& ids) {
    // The stored list is replaced as a whole, so callers read declined(), change that set and pass
    // all of it back.
    defaults_->set(declinedKey, platform::PlistValue::strings({ids.begin(), ids.end()}));
}

}  // namespace tolvin
