#pragma once
// A face-unlock controller made with shipping on over a memory keyring, a scripted presence, a
// camera that starts and a system the test sets: what the island, the badge and the settings
// page tests drive. Needs a platform::VirtualTime alive for as long as it is used.
#include <memory>
#include <optional>
#include <vector>

#include "app/FaceUnlock/FaceUnlockController.h"
#include "app/FaceUnlock/FaceUnlockFakes.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace facetest {

class StartingCamera final : public tolvin::FaceCameraSource {
public:
    int starts = 0;
    bool start(OnRunning running, OnReading) override {
        ++starts;
        if (running) running(0.01);
        return true;
    }
    void stop() override {}
};

struct TestController {
    testsupport::TempDir tmp;
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::shared_ptr<ScriptedPresence> presence = std::make_shared<ScriptedPresence>();
    std::shared_ptr<tolvin::FaceVault> vault = std::make_shared<tolvin::FaceVault>(tmp / "vault", keyring, presence);
    std::shared_ptr<tolvin::FaceUnlockSettings> settings =
        std::make_shared<tolvin::FaceUnlockSettings>(platform::UserDefaults::ephemeral());
    std::shared_ptr<StartingCamera> camera = std::make_shared<StartingCamera>();
    std::shared_ptr<tolvin::FeatureRegistry> features;
    bool locked = false, trusted = true, cameraOK = true, cameraDenied = false, passwordOK = true;
    std::shared_ptr<tolvin::FaceUnlockController> controller;

    // `store`: where the feature switch lives (a fresh one in memory, switched to `featureOn`, when null).
    explicit TestController(bool featureOn = true, bool shipping = true, std::shared_ptr<tolvin::FeatureFlagStore> store = nullptr) {
        const bool ownStore = !store;
        if (ownStore) store = std::make_shared<tolvin::InMemoryFlagStore>();
        features = std::make_shared<tolvin::FeatureRegistry>(
            std::vector<tolvin::FeatureDescriptor>{tolvin::FeatureCatalog::faceUnlockDescriptor(true)}, store, nullptr);
        if (ownStore) features->setEnabled(tolvin::FeatureCatalog::faceUnlock, featureOn);
        tolvin::FaceUnlockSystem s;
        s.sessionIsLocked = [this] { return locked; };
        s.onConsole = [] { return true; };
        s.accessibilityTrusted = [this] { return trusted; };
        s.cameraAuthorized = [this] { return cameraOK; };
        s.cameraDenied = [this] { return cameraDenied; };
        s.secondsSinceLastKeyPress = [] { return std::optional<double>(); };
        s.isLoginPassword = [this](const tolvin::UnlockSecret&) { return passwordOK; };
        s.pointer = [] { return std::optional<std::pair<int, int>>(); };
        controller = tolvin::FaceUnlockController::make(settings, vault, camera, features,
                                                        tolvin::FaceUnlockLimits::standard(), s, shipping);
    }

    // A vault holding one face ("Ada") and a password.
    void enrol() {
        auto key = vault->makeKey();
        tolvin::EnrolledFace ada{*platform::UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), "Ada", platform::Date{0},
                                 {*tolvin::FaceEmbedding::make(std::vector<float>(128, 0.1f))}};
        vault->write(tolvin::FaceVaultBox::sealFaces(std::vector<tolvin::EnrolledFace>{ada}, key),
                     tolvin::FaceVaultBox::Kind::faces);
        vault->write(tolvin::FaceVaultBox::sealPassword(*tolvin::UnlockSecret::make("secret"), key),
                     tolvin::FaceVaultBox::Kind::password);
        settings->setFaces({tolvin::FaceListEntry(ada)});
        settings->setPasswordSaved(true);
        settings->setScanOnLock(false);
    }
    // Runs a controller task to its end on the virtual clock.
    static void run(platform::VirtualTime& time, platform::Task<void> task) {
        bool done = false;
        platform::spawn([&done, t = std::move(task)]() mutable -> platform::Task<void> {
            co_await std::move(t);
            done = true;
        });
        time.runPending();
    }
    // Enrolled and armed, then locked: the island's usual starting point (phase ready).
    void lockReady(platform::VirtualTime& time) {
        enrol();
        run(time, controller->arm());
        locked = true;
        controller->lockChanged(true);
        time.runPending();
    }
    int scansStarted() const { return controller->episode() ? controller->episode()->scansStarted : 0; }
};

}  // namespace facetest
