// The copy of the application an update replaces, for the updater's end-to-end test: it runs
// from a bundle in ~/Applications, shows its sheets on $DISPLAY (VANTOR_VIRTUAL_NOTCH makes the
// notch) and checks the test's local HTTPS server with the real update model at launch. The
// manifest address and the keys come from its defaults, as a maker's test build takes them.
// UPDATE_E2E_CA (a PEM file) and UPDATE_E2E_PORT route the manifest's host to that server;
// UPDATE_E2E_TIMEOUT shortens the relaunch script's wait for the new copy.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "UpdateCopyCommon.h"
#include "app/Network/PolicedTransport.h"
#include "app/Update/NotchSheet.h"
#include "platform/application/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSession.h"
#include "platform/windows/X11WindowServer.h"
#include "support/HTTPTestSessions.h"

namespace {

using namespace tolvin;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class OldCopy final : public platform::ApplicationDelegate, public std::enable_shared_from_this<OldCopy> {
public:
    void applicationDidFinishLaunching() override {
        const RunningCopy copy = update_copy::runningCopy();
        update_copy::note("copy", copy.version, "launched");
        server_ = platform::X11WindowServer::connect();
        if (!server_) {
            update_copy::note("copy", copy.version, "no-display");
            std::exit(3);
        }
        platform::WindowServer::install(server_);

        std::ifstream in(env("UPDATE_E2E_CA"), std::ios::binary);
        const std::string ca((std::istreambuf_iterator<char>(in)), {});
        const int port = std::atoi(env("UPDATE_E2E_PORT").c_str());
        auto defaults = platform::UserDefaults::standard();
        const UpdateConfig config = UpdateConfig::load(*defaults);
        const std::string host = config.manifestURL.host().value_or("");
        net::SessionFactory routed = [ca, host, port](platform::HTTPSessionConfiguration c) {
            platform::HTTPTestRouting routing;
            routing.caCertificatePEM = ca;
            routing.hosts = {host};
            routing.port = port;
            return platform::HTTPTestSessions::make(std::move(c), std::move(routing));
        };

        UpdateModel::Dependencies d;
        d.config = config;
        d.transport = PolicedTransport::make(HostPolicy({host}, 10.0), copy.version, std::nullopt, routed);
        d.defaults = defaults;
        d.copy = copy;
        if (const int timeout = std::atoi(env("UPDATE_E2E_TIMEOUT").c_str()); timeout > 0) d.relaunchTimeout = timeout;
        std::weak_ptr<OldCopy> weak = shared_from_this();
        const std::string version = copy.version;
        d.terminate = [weak, version] {
            auto self = weak.lock();
            if (self && self->model_ && self->model_->watchdog())
                update_copy::note("watchdog", version, std::to_string(self->model_->watchdog()->pid()));
            platform::Application::shared().terminate();
        };
        model_ = UpdateModel::make(std::move(d));
        model_->start();
    }
    // As the application's delegate does: the tick ends first, a sheet on screen goes with it.
    void applicationWillTerminate() override {
        if (model_) model_->invalidateTimer();
        NotchSheetController::closeAll();
    }

private:
    std::shared_ptr<platform::X11WindowServer> server_;
    std::shared_ptr<UpdateModel> model_;
};

}  // namespace

int main() {
    platform::Application::blockTerminationSignals();
    auto& app = platform::Application::shared();
    app.setDelegate(std::make_shared<OldCopy>());
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    const int status = app.run();
    update_copy::note("copy", update_copy::runningCopy().version, "ended");
    return status;
}
