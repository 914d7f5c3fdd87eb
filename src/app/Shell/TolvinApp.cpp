#include "app/Shell/TolvinApp.h"

#include "app/Audio/EQRecovery.h"
#include "app/Extras/ExtrasBridge.h"
#include "app/Extras/IntentCommand.h"

#include "app/Network/HTTPClient.h"
#include "app/Shell/AppDelegate.h"
#include "platform/application/MainBundle.h"
#include "core/App/InstallDefaults.h"
#include "core/App/LegacyMigration.h"
#include "core/App/ProductIdentity.h"
#include "platform/application/Application.h"
#include "platform/application/SingleInstance.h"
#include "platform/dbus/FileManagerWorkspace.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gpu/Device.h"
#include "platform/runtime/AllocatorPolicy.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/mpris/MprisArtwork.h"
#include "platform/mpris/MprisWorkspace.h"
#include "platform/windows/WindowServer.h"
#include "platform/foundation/TestEvents.h"

namespace tolvin::TolvinApp {

void migrateFromTolvin() {
    auto migration = LegacyMigration::live(platform::MainBundle::bundleIdentifier(), platform::UserDefaults::standard(),
                                           platform::FileManager::defaultManager());
    if (!migration) return;
    auto report = migration->runOnce();
    if (!report) return;
    const platform::Logger log(ProductInfo::bundleID, "migration");
    log.notice("carried over ", report->preferences, " preferences and ", report->files, " files, ",
               report->failures.size(), " failures");
    for (const auto& path : report->failures) log.error("not copied: ", platform::priv(path));
}

void applyInstallDefaults() {
    auto defaults = platform::UserDefaults::standard();
    const std::string domain = platform::ProcessIdentity::current().identifier;
    const auto stored = defaults->persistentDomain(domain).value_or(platform::PlistDictionary{});
    for (const auto& [key, value] : InstallDefaults::migration(stored)) defaults->set(key, value.plistValue());
}

int main(int argc, char** argv) {
    // Who this process is, for everything that names it: logs, defaults, the instance socket,
    // the sound server, the desktop. The bundle says, else the product's own identifier.
    platform::ProcessIdentity::set({ProductInfo::name, platform::MainBundle::bundleIdentifier().value_or(ProductInfo::bundleID)});
    // A test's event stream, when one was passed (before any thread).
    platform::testEvents::openFromEnvironment();
    // The equalizer's guardian is this executable in another mode.
    if (auto status = EQGuardian::runIfAsked(argc, argv)) return *status;
    // So is `Vantor intent <action>`, which only asks the running instance.
    if (auto status = IntentCommand::runIfAsked(
            argc, argv,
            platform::SingleInstance::make(platform::ProcessIdentity::current().identifier)->socketPath()))
        return *status;
    // What the GPU driver reads from the environment, set while this is the only thread.
    platform::gpu::Device::prepareEnvironment();
    // Before any thread exists, so every thread leaves termination to the main loop.
    platform::Application::blockTerminationSignals();
    // Before any thread allocates: what the threads free goes back once they are done with it.
    platform::fixAllocatorThresholds();
    const platform::Logger log("app");

    const std::string bundleID = platform::ProcessIdentity::current().identifier;
    HTTPClient::setMainBundleInfo(platform::MainBundle::info());

    auto& app = platform::Application::shared();
    // Without a display nothing of ours can be seen: say why and end rather than run unseen.
    // (The headless window server, for tests, runs only when named in $VANTOR_WINDOW_SERVER.)
    // This comes before the single-instance claim, so a launch that cannot show anything never
    // hands off to, or stands in for, an instance that can.
    std::string why;
    auto server = platform::WindowServer::startShared(why);
    if (!server) {
        log.error("the display could not be opened: ", why);
        return 1;
    }
    // A display that goes away takes the application with it: nothing could be seen any more,
    // and the next launch on a new display starts afresh rather than reaching a blind instance.
    std::weak_ptr<platform::WindowServer> weakServer = server;
    server->onConnectionLost = [] {
        platform::Logger("app").error("the display is gone: ending");
        platform::Application::shared().terminate(1);
    };

    auto instance = platform::SingleInstance::make(bundleID);
    instance->isLive = [weakServer] {
        auto s = weakServer.lock();
        return s && s->isConnected() && !platform::Application::shared().isTerminating();
    };
    switch (instance->claim([] { platform::Application::shared().reopen(); })) {
        case platform::SingleInstance::Outcome::reachedOther:
            log.notice("already running: asked the running instance to reopen");
            return 0;
        case platform::SingleInstance::Outcome::primary:
        case platform::SingleInstance::Outcome::unavailable:
            break;
    }
    instance->handle(std::string(IntentCommand::verb), [](std::string_view argument) { return IntentCommand::answer(argument); });

    migrateFromTolvin();
    applyInstallDefaults();
    // The GPU device (tens of megabytes and the driver's threads) lives only while something
    // draws with it, such as the open island's volume bar, and 30 s after: a surface opened
    // again soon finds it instead of paying for a new one.
    platform::gpu::Device::setReleasedWhenUnused(true, gpuDeviceKeptSeconds);

    // "Show in Files" asks the session's file manager, else opens the folder.
    platform::Workspace::setShared(std::make_shared<platform::dbus::FileManagerWorkspace>(platform::Workspace::shared()));
    // The players on the session bus: the script engine, their notifications and whether they run.
    // Without a session bus the players simply never answer. Web covers of the local players go
    // through the same policed client as Spotify's.
    auto players = platform::installMprisBackEnd(platform::blockingArtworkFetch(ArtworkLoader::sharedClientFetch()));
    AppDelegate::Environment environment;
    NowPlayingService::Environment nowPlaying;
    nowPlaying.artworkLoader = ArtworkLoader(platform::mprisArtworkFetch(ArtworkLoader::sharedClientFetch()),
                                              ArtworkLoader::browserArtFetch());
    environment.nowPlaying = nowPlaying;

    auto delegate = AppDelegate::make(environment);
    app.setDelegate(delegate);
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    const int status = app.run();
    // The run is over: the services go with the delegate, in its order, not among the statics,
    // and no pool thread is left inside a library (the GPU driver's compiler) while they go.
    ExtrasBridge::withdraw();
    platform::WorkerPool::shared().finish();
    platform::gpu::Device::waitUntilIdle();
    log.notice("terminated");
    return status;
}

}  // namespace tolvin::TolvinApp
