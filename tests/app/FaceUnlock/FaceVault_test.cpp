/*
 * These tests drive the vault against a real temporary folder and a keyring held in memory. They
 * cover its two halves: sealed files, which must stay private and must not be reached through
 * links, and the key, which lives in the keyring and is released after a presence check. Key
 * requests are coroutines, so the fixture runs them to their end on virtual time and turns a
 * thrown failure into a value. Most of the arranging is done by writing straight into the fake
 * keyring or changing the folder behind the vault's back.
 */
#include "app/FaceUnlock/FaceVault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaceUnlockFakes.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

using namespace tolvin;
using facetest::MemoryKeyring;
using facetest::ScriptedPresence;
using Kind = FaceVaultBox::Kind;
namespace fs = std::filesystem;
namespace KS = platform::KeyringStatus;

namespace {

// Members are initialised in the order they are declared, and the vault is built from the folder,
// the keyring and the presence, so it has to stay last.
struct VaultFixture : ::testing::Test {
    testsupport::TempDir tmp;
    platform::VirtualTime time;
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::shared_ptr<ScriptedPresence> presence = std::make_shared<ScriptedPresence>();
    // Neither this folder nor its parents exist yet, so the first write has to create the whole
    // path.
    fs::path folder = tmp / "data/Vantor/FaceUnlock";
    FaceVault vault{folder, keyring, presence};

    // Runs the key request to its end on the virtual loop.
    std::variant<FaceVaultBox::Key, FaceVault::Failure> unlock() {
        // The task writes to this local by reference, so it must have finished before the function
        // returns; runPending is what brings it to its end. The expectation below reports a task
        // that got stuck.
        std::optional<std::variant<FaceVaultBox::Key, FaceVault::Failure>> out;
        platform::spawn([&]() -> platform::Task<> {
            try {
                out = co_await vault.unlockKey("test");
            } catch (const FaceVault::Failure& f) {
                out = f;
            }
        });
        time.runPending();
        EXPECT_TRUE(out.has_value());
        return *out;
    }
    // The service and account pair under which the fake keyring files the vault's item.
    std::pair<std::string, std::string> ours() const { return {FaceVault::service(), FaceVault::account}; }
};

// Uses lstat, so a link reports its own mode and not its target's. The struct starts zeroed, so a
// missing path gives 0 and fails a comparison with a real mode.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a private
    // folder gives exactly 0700.
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(VaultFixture, WritesAtomicallyIntoAPrivateFolderAndReadsBack) {
    EXPECT_FALSE(vault.read(Kind::faces));  // no folder yet: nothing, no error
    vault.write(platform::Data{1, 2, 3}, Kind::faces);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "faces.sealed"), 0600u);
    EXPECT_EQ(vault.read(Kind::faces), (platform::Data{1, 2, 3}));
    vault.write(platform::Data{9}, Kind::faces);
    EXPECT_EQ(vault.read(Kind::faces), platform::Data{9});
    // Two writes to the same kind leave one directory entry; a temporary file left behind would
    // make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_TRUE(vault.exists(Kind::faces));
    EXPECT_FALSE(vault.exists(Kind::password));

    vault.forgetPassword();  // none there: nothing happens
    vault.write(platform::Data{4}, Kind::password);
    vault.forgetPassword();
    EXPECT_FALSE(vault.exists(Kind::password));
    // Forgetting the password must not touch the faces.
    EXPECT_TRUE(vault.exists(Kind::faces));
}

TEST_F(VaultFixture, RefusesLinksAndFoldersOthersCanReach) {
    // A link in place of a file is neither read nor followed when writing.
    vault.write(platform::Data{1}, Kind::faces);
    tmp.write("elsewhere", "secret");
    fs::create_symlink(tmp / "elsewhere", folder / "password.sealed");
    // A link makes read throw, while exists below merely answers false for the same path.
    EXPECT_THROW(vault.read(Kind::password), FaceVault::UnsafeFile);
    EXPECT_FALSE(vault.exists(Kind::password));
    vault.write(platform::Data{7}, Kind::password);  // replaces the link, not its target
    EXPECT_EQ(testsupport::TempDir::read(tmp / "elsewhere"), "secret");
    EXPECT_FALSE(fs::is_symlink(folder / "password.sealed"));

    // A folder open to the group is refused for reading and writing, and left as it is.
    ::chmod(folder.c_str(), 0750);
    // Mode 0750 gives the group read and search rights, which is enough for the vault to refuse
    // the folder, even though the file inside is unchanged.
    EXPECT_THROW(vault.read(Kind::faces), FaceVault::UnsafeFile);
    EXPECT_THROW(vault.write(platform::Data{1}, Kind::faces), FaceVault::UnsafeFile);
    // The vault does not tighten the mode by itself; the folder keeps 0750 until the test restores
    // it.
    EXPECT_EQ(modeOf(folder), 0750u);
    ::chmod(folder.c_str(), 0700);

    // A link in place of the folder.
    fs::path other = tmp / "other";
    // The target is a folder with mode 0700, so the refusal below can come only from the link in
    // front of it.
    fs::create_directory(other);
    ::chmod(other.c_str(), 0700);
    // The vault is made while its path is still free and the link appears afterwards, so the check
    // has to happen at the time of the write.
    FaceVault linked(tmp / "linked", keyring, presence);
    fs::create_directory_symlink(other, tmp / "linked");
    EXPECT_THROW(linked.write(platform::Data{1}, Kind::faces), FaceVault::UnsafeFile);
    EXPECT_TRUE(fs::is_empty(other));
    linked.eraseAll();  // removes the link, never what it points to
    EXPECT_TRUE(fs::exists(other));
    // symlink_status looks at the link itself, so a link left behind would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "linked")));
}

// Files sealed under the previous key are of no use with a new one, so making a key removes both
// kinds.
TEST_F(VaultFixture, MakeKeyStoresInTheLoginKeyringAndClearsOldFiles) {
    vault.write(platform::Data{1}, Kind::faces);
    vault.write(platform::Data{2}, Kind::password);
    auto key = vault.makeKey();
    EXPECT_FALSE(vault.exists(Kind::faces));
    EXPECT_FALSE(vault.exists(Kind::password));
    ASSERT_TRUE(keyring->items.count(ours()));
    EXPECT_EQ(keyring->items[ours()], std::vector<std::uint8_t>(key.bytes().begin(), key.bytes().end()));
    EXPECT_EQ(vault.itemExists(true).kind, FaceVault::Presence::Kind::notFound);  // no data-protection store
    EXPECT_EQ(vault.itemExists(false).kind, FaceVault::Presence::Kind::found);

    // The fake refuses duplicates, so this succeeds only if the old item is removed before the new
    // one is added.
    auto second = vault.makeKey();  // replaces, never duplicates
    EXPECT_FALSE(second == key);
    EXPECT_EQ(keyring->items.size(), 1u);

    // Forces the add alone to fail, and the status it gave must arrive unchanged inside the
    // failure.
    keyring->addStatus = KS::notAvailable;
    try {
        vault.makeKey();
        ADD_FAILURE() << "no keyring: makeKey must fail";
    } catch (const FaceVault::Failure& f) {
        EXPECT_EQ(f, FaceVault::Failure(FaceVault::Failure::Case::keychain, KS::notAvailable));
    }
}

// An error must not pass for absence, or a keyring that is briefly unreachable would look like one
// without a key. A locked keyring answers interactionNotAllowed, which still means the item is
// there.
TEST_F(VaultFixture, ItemExistsTellsAnErrorFromAbsence) {
    struct Case {
        std::optional<std::int32_t> status;
        bool locked;
        FaceVault::Presence::Kind expected;
    };
    keyring->items[ours()] = std::vector<std::uint8_t>(32, 7);
    for (const auto& c : std::vector<Case>{{std::nullopt, false, FaceVault::Presence::Kind::found},
                                           {std::nullopt, true, FaceVault::Presence::Kind::found},
                                           {KS::itemNotFound, false, FaceVault::Presence::Kind::notFound},
                                           {KS::notAvailable, false, FaceVault::Presence::Kind::error},
                                           {KS::userCanceled, false, FaceVault::Presence::Kind::error}}) {
        // The two cases without a forced status both show as 0 in the trace.
        SCOPED_TRACE(c.status.value_or(0));
        keyring->findStatus = c.status;
        keyring->locked = c.locked;
        EXPECT_EQ(vault.itemExists(false).kind, c.expected);
    }
}

// The order matters: look for the item, ask the user, then read it. Without an item the request
// fails as noKey before anyone is asked.
TEST_F(VaultFixture, UnlockKeyAsksOnceThenReads) {
    auto noKey = unlock();
    ASSERT_TRUE(std::holds_alternative<FaceVault::Failure>(noKey));
    EXPECT_EQ(std::get<FaceVault::Failure>(noKey).which, FaceVault::Failure::Case::noKey);
    EXPECT_TRUE(presence->reasons.empty());  // no prompt without an item

    auto key = vault.makeKey();
    auto got = unlock();
    ASSERT_TRUE(std::holds_alternative<FaceVaultBox::Key>(got));
    EXPECT_TRUE(std::get<FaceVaultBox::Key>(got) == key);
    EXPECT_EQ(presence->reasons, std::vector<std::string>{"test"});

    struct Case {
        const char* name;
        std::function<void()> arrange;
        FaceVault::Failure expected;
    };
    using C = FaceVault::Failure::Case;
    // Each case disturbs one stage: the presence answer, the read, the search or the stored bytes.
    // A dismissed dialog and a dismissed keyring prompt both end as cancelled, other statuses are
    // passed on as keychain, and an item of three bytes is unreadable as a key.
    const std::vector<Case> cases = {
        {"dismissed", [&] { presence->answer = UserPresence::Answer::cancelled; }, FaceVault::Failure(C::cancelled)},
        {"three wrong answers", [&] { presence->answer = UserPresence::Answer::failed; },
         FaceVault::Failure(C::keychain, KS::authFailed)},
        {"keyring prompt dismissed", [&] { keyring->readStatus = KS::userCanceled; }, FaceVault::Failure(C::cancelled)},
        {"keyring gone while reading", [&] { keyring->readStatus = KS::notAvailable; },
         FaceVault::Failure(C::keychain, KS::notAvailable)},
        {"keyring unreachable before asking", [&] { keyring->findStatus = KS::notAvailable; },
         FaceVault::Failure(C::keychain, KS::notAvailable)},
        {"damaged item", [&] { keyring->items[ours()] = {1, 2, 3}; }, FaceVault::Failure(C::unreadable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so answer, forced statuses and stored key are put back
        // before arrange spoils one of them. Otherwise the first case's dismissal would decide the
        // later ones.
        presence->answer = UserPresence::Answer::passed;
        keyring->readStatus.reset();
        keyring->findStatus.reset();
        keyring->items[ours()] = std::vector<std::uint8_t>(key.bytes().begin(), key.bytes().end());
        c.arrange();
        auto answer = unlock();
        ASSERT_TRUE(std::holds_alternative<FaceVault::Failure>(answer));
        EXPECT_EQ(std::get<FaceVault::Failure>(answer), c.expected);
    }
}

TEST_F(VaultFixture, AdoptsTheItemALegacyIdentityLeft) {
    keyring->items[{FaceVault::legacyService(), FaceVault::account}] = std::vector<std::uint8_t>(32, 5);
    EXPECT_TRUE(vault.adoptLegacyItem());
    // Adopting copies the value as it is, so files sealed with that key can still be opened.
    EXPECT_EQ(keyring->items[ours()], std::vector<std::uint8_t>(32, 5));
    EXPECT_TRUE(vault.adoptLegacyItem());  // ours exists: nothing more
    // The legacy item was put into the map directly and is not counted; the first call adds one
    // item and the second adds none.
    EXPECT_EQ(keyring->adds, 1);

    MemoryKeyring empty;
    FaceVault bare(folder, std::make_shared<MemoryKeyring>(), presence);
    EXPECT_FALSE(bare.adoptLegacyItem());
}

TEST_F(VaultFixture, EraseAllRemovesItemAndFolderAndNeverFails) {
    // Neither the folder nor the keyring item exists yet, and erasing must cope with both missing.
    vault.eraseAll();  // empty vault: nothing happens
    vault.makeKey();
    vault.write(platform::Data{1}, Kind::faces);
    vault.eraseAll();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(vault.itemExists(false).kind, FaceVault::Presence::Kind::notFound);
}
