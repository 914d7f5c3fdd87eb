// Items kept by gnome-keyring-daemon (its login keyring unlocked with a password given on its
// standard input) on a private session bus; and what a bus without any Secret Service answers.
#include "platform/security/Keyring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/Logger.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

using namespace testsupport;
namespace KS = platform::KeyringStatus;

TEST(Keyring, KeepsFindsReadsAndRemovesItemsInTheLoginKeyring) {
    if (!onPath("gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    platform::LogCapture logs;  // the misses while the daemon starts
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().string());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto keyring = platform::Keyring::secretService();
    // No service on this bus yet: an error, never "not found".
    EXPECT_EQ(keyring->find("app.vantor.test", "vault-key"), KS::notAvailable);

    pid_t daemon = spawnChild({"/bin/sh", "-c", "printf test | exec gnome-keyring-daemon --unlock --foreground --components=secrets"},
                              environmentWithDisplay(""), {(home / "daemon.log").string(), false, true});
    ASSERT_GT(daemon, 0);
    // Until the service answers (it claims its name once the login keyring is unlocked).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keyring->find("app.vantor.test", "vault-key") == KS::notAvailable && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(keyring->find("app.vantor.test", "vault-key"), KS::itemNotFound) << TempDir::read(home / "daemon.log");

    const std::vector<std::uint8_t> key(32, 0xA5);
    EXPECT_EQ(keyring->add("app.vantor.test", "vault-key", "Vantor Face Unlock", key.data(), key.size()), KS::success);
    EXPECT_EQ(keyring->add("app.vantor.test", "vault-key", "Vantor Face Unlock", key.data(), key.size()), KS::duplicateItem);
    EXPECT_EQ(keyring->find("app.vantor.test", "vault-key"), KS::success);
    EXPECT_EQ(keyring->find("app.vantor.other", "vault-key"), KS::itemNotFound);
    auto item = keyring->read("app.vantor.test", "vault-key");
    ASSERT_EQ(item.status, KS::success);
    EXPECT_EQ(std::vector<std::uint8_t>(item.value.data(), item.value.data() + item.value.size()), key);
    EXPECT_EQ(keyring->remove("app.vantor.test", "vault-key"), KS::success);
    EXPECT_EQ(keyring->find("app.vantor.test", "vault-key"), KS::itemNotFound);
    EXPECT_EQ(keyring->remove("app.vantor.test", "vault-key"), KS::itemNotFound);
    endChild(daemon);
}
