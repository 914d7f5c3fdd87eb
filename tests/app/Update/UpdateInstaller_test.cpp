/*
 * Drives the update installer through the whole life of an update, in a temporary home with a
 * local server. A release record is built from a zip made on the spot, then goes through staging
 * and checking, either by download in prepare or by a local copy in checkLocal, and the resulting
 * staged bundle is handed to install. Install returns a PendingInstall record, which confirmLaunch
 * later uses to write the launch marker and drop the backup. The tests tell old and new bundles
 * apart by the version text in notes.txt, and compare refusals by UpdateError kind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/Network/NetworkFixture.h"
#include "app/Update/UpdateInstaller.h"
#include "support/TempDir.h"
#include "UpdateBundles.h"

namespace update_installer_test {

using namespace tolvin;
using namespace update_bundles;
using platform::security::SigningKey;
using testsupport::TestResponse;

// Turns the outcome into a value: the kind if an UpdateError was thrown, nullopt if f returned
// normally. Success and failure can then share one table column. An exception of another type is
// not caught here and fails the test.
std::optional<UpdateError::Kind> kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const UpdateError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Files and folders under `root`, relative, sorted.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    // With an error code, a missing or unreadable root gives the end iterator, so the result is an
    // empty list instead of an exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(fs::relative(it->path(), root).string());
    // Directory order is unspecified, so two listings can be compared only after sorting.
    std::sort(out.begin(), out.end());
    return out;
}

// A temporary home with ~/Applications/Vantor.app 2.0 signed by the maker's test key, and the
// work folder in its cache.
class UpdateInstallerTest : public nettest::NetworkTest {
protected:
    // The verifier is built from the team of the same key that signs the installed copy, so
    // bundles signed with maker are the ones it accepts.
    UpdateInstallerTest() {
        makeBundle(current, "2.0");
        sign(current, &maker);
        installer = std::make_unique<UpdateInstaller>(
            PolicedTransport::make(policy(), "2.0", std::nullopt, routed()),
            std::make_shared<CodeSignVerifier>(teamOf(maker)), updateWorkDirectory());
    }

    // A signed new version zipped as Vantor.app at the zip's top level.
    fs::path zipOf(const std::string& version, const std::string& identifier = "app.vantor.mac",
                   const std::string& topName = "Vantor.app") {
        const fs::path app = xdg.root() / ("build-" + version + identifier) / "Vantor.app";
        // Tests call this repeatedly with the same version, so files from an earlier build must
        // not end up in the next zip.
        fs::remove_all(app);
        makeBundle(app, version, identifier);
        sign(app, &maker);
        // The name depends on the version alone: two calls for 2.1 with different identifiers give
        // the same path, so an archive must be used before the next one of that version is built.
        const fs::path zip = xdg.root() / ("Vantor-" + version + ".zip");
        // topName changes only the name inside the zip. The bundle on disk is signed as Vantor.app
        // either way.
        writeZip(zip, entriesOf(app, topName));
        return zip;
    }

    // Digest and size are taken from the archive itself, so the record matches its file until a
    // test alters a field. The version is the caller's and need not agree with the bundle inside.
    UpdateRelease releaseFor(const fs::path& archive, const std::string& version, const std::string& path = "/updates/Vantor.zip") {
        const std::string bytes = readFile(archive);
        return {"app.vantor.mac", version, "1", "2.31", url("https://api.allowed.test" + path),
                UpdateInstaller::sha256(archive), static_cast<std::int64_t>(bytes.size()), "", ""};
    }

    // Stages the archive as a download would and checks it.
    fs::path checkLocal(const UpdateRelease& release, const fs::path& archive) {
        const fs::path staging = installer->stage(release);
        const fs::path copy = UpdateInstaller::archivePath(staging, release);
        // copy_file throws a filesystem_error when the target exists, and kindOf does not catch
        // that. Repeated calls for one version therefore rely on stage giving a folder without the
        // earlier archive.
        fs::copy_file(archive, copy);
        return installer->check(release, copy, current, "2.0");
    }

    // Must stay above current: members are initialised in declaration order, and the path of
    // current comes from xdg.home().
    testsupport::TempXDG xdg;
    SigningKey maker = SigningKey::generate();
    fs::path current = xdg.home() / "Applications/Vantor.app";
    std::unique_ptr<UpdateInstaller> installer;
};

TEST_F(UpdateInstallerTest, DownloadsChecksSwapsAndConfirms) {
    const fs::path zip = zipOf("2.1");
    auto release = releaseFor(zip, "2.1");
    // The inner cast matters because toupper is undefined for negative values other than EOF,
    // which a plain char can hold.
    for (char& c : release.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // either case
    server.route("/updates/Vantor.zip", TestResponse::text(readFile(zip)));

    auto prepared = run(installer->prepare(release, current, "2.0"));
    // The message is evaluated only when the assertion fails, which is when the variant holds the
    // exception pointer that std::get asks for.
    ASSERT_TRUE(std::holds_alternative<fs::path>(prepared)) << describe(std::get<std::exception_ptr>(prepared));
    const fs::path staged = std::get<fs::path>(prepared);
    EXPECT_EQ(staged, updateWorkDirectory() / "update-2.1/unpacked/Vantor.app");
    // owner_all is 0700: neither the group nor others may look into the work folder.
    EXPECT_EQ(fs::status(updateWorkDirectory()).permissions(), fs::perms::owner_all);

    // An earlier backup is replaced; the old copy becomes the hidden backup.
    makeBundle(xdg.home() / "Applications/.Vantor-previous.app", "1.0");
    const PendingInstall pending = installer->install(staged, current, "2.1");
    EXPECT_EQ(pending, (PendingInstall{"2.1", current, xdg.home() / "Applications/.Vantor-previous.app",
                                       updateWorkDirectory() / "launched-2.1"}));
    EXPECT_EQ(readFile(current / "Contents/Resources/notes.txt"), "version 2.1\n");
    EXPECT_EQ(readFile(pending.backup / "Contents/Resources/notes.txt"), "version 2.0\n");
    EXPECT_FALSE(fs::exists(staged));
    // Install only names the marker. The file appears once confirmLaunch is called with the
    // matching version.
    EXPECT_FALSE(fs::exists(pending.marker));

    // Confirmed by another version: no marker, the backup stays, the staging folder goes.
    UpdateInstaller::confirmLaunch(pending, "2.0", installer->workDir());
    EXPECT_FALSE(fs::exists(pending.marker));
    EXPECT_TRUE(fs::exists(pending.backup));
    EXPECT_FALSE(fs::exists(updateWorkDirectory() / "update-2.1"));
    // Confirmed by the new version.
    UpdateInstaller::confirmLaunch(pending, "2.1", installer->workDir());
    EXPECT_EQ(readFile(pending.marker), "ok");
    EXPECT_FALSE(fs::exists(pending.backup));
}

TEST_F(UpdateInstallerTest, DownloadFailures) {
    const fs::path zip = zipOf("2.1");
    const auto release = releaseFor(zip, "2.1");
    const std::string bytes = readFile(zip);
    auto wrongDigest = release;
    // 64 characters is the length of a SHA-256 digest in hex, so the value is well formed and
    // fails on comparison, not on its shape.
    wrongDigest.sha256 = std::string(64, 'f');
    auto image = release;
    // Size and digest still match the served bytes, so the ending of the path is all that sets
    // this case apart.
    image.url = url("https://api.allowed.test/updates/Vantor.DMG");
    // A wrong length gives two different kinds: one byte under the declared size ends as
    // sizeMismatch, one byte over it as download.
    struct Case {
        const char* name;
        UpdateRelease release;
        TestResponse response;
        UpdateError::Kind kind;
    } cases[] = {
        {"one byte short", release, TestResponse::text(bytes.substr(0, bytes.size() - 1)), UpdateError::Kind::sizeMismatch},
        {"one byte long", release, TestResponse::text(bytes + "x"), UpdateError::Kind::download},
        {"404", release, TestResponse::text("no", 404), UpdateError::Kind::download},
        {"another digest", wrongDigest, TestResponse::text(bytes), UpdateError::Kind::hashMismatch},
        {"a disk image", image, TestResponse::text(bytes), UpdateError::Kind::extraction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route(c.release.url.path(), c.response);
        auto result = run(installer->prepare(c.release, current, "2.0"));
        // Empty when the result is a path or another exception type; the message below then tells
        // which of the two it was.
        auto error = errorOf<UpdateError>(result);
        ASSERT_TRUE(error) << (std::holds_alternative<std::exception_ptr>(result) ? describe(std::get<std::exception_ptr>(result)) : "prepared");
        EXPECT_EQ(error->kind(), c.kind);
    }
    EXPECT_EQ(readFile(current / "Contents/Resources/notes.txt"), "version 2.0\n") << "the running copy is untouched";
}

TEST_F(UpdateInstallerTest, IdentityVersionAndSignatureChecks) {
    struct Case {
        const char* name;
        // A function, not a path, because several cases write the same Vantor-2.1.zip. Building
        // them all up front would leave each case with the last one's contents.
        std::function<fs::path()> archive;
        std::string version;
        // nullopt means the check must pass, which is also what kindOf returns when nothing is
        // thrown.
        std::optional<UpdateError::Kind> kind;
    } cases[] = {
        {"valid", [&] { return zipOf("2.1"); }, "2.1", std::nullopt},
        {"another product", [&] { return zipOf("2.1", "app.other"); }, "2.1", UpdateError::Kind::wrongBundle},
        {"another version inside", [&] { return zipOf("2.2"); }, "2.1", UpdateError::Kind::wrongBundle},
        {"no application", [&] { return zipOf("2.1", "app.vantor.mac", "Vantor.folder"); }, "2.1", UpdateError::Kind::noApp},
        {"APP in capitals", [&] { return zipOf("2.1", "app.vantor.mac", "Vantor.APP"); }, "2.1", UpdateError::Kind::noApp},
        {"not newer", [&] { return zipOf("2.0"); }, "2.0", UpdateError::Kind::notNewer},
        {"a version that reaches paths", [&] { return zipOf("2.1"); }, "9/../../x", UpdateError::Kind::wrongBundle},
        {"unsigned", [&] {
             // The same steps as zipOf without the signing, so the missing signature is what gets
             // this bundle refused.
             const fs::path app = xdg.root() / "unsigned/Vantor.app";
             makeBundle(app, "2.1");
             const fs::path zip = xdg.root() / "unsigned.zip";
             writeZip(zip, entriesOf(app, "Vantor.app"));
             return zip;
         }, "2.1", UpdateError::Kind::signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = c.archive();
        // The record carries the case's version, not the bundle's. A 2.2 bundle under a 2.1 record
        // is a wrongBundle, while 2.0 under 2.0 agrees with itself and fails as notNewer against
        // the running 2.0.
        const auto release = releaseFor(zip, c.version);
        EXPECT_EQ(kindOf([&] { checkLocal(release, zip); }), c.kind);
    }
    // The running copy must name itself too.
    writeFile(current / "Contents/Info.plist", info("", "2.0"));
    const fs::path zip = zipOf("2.1");
    // The archive is built as in the valid case, so the refusal comes from the changed Info.plist
    // of the installed copy.
    EXPECT_EQ(kindOf([&] { checkLocal(releaseFor(zip, "2.1"), zip); }), UpdateError::Kind::wrongBundle);
}

TEST_F(UpdateInstallerTest, HostileArchivesWriteNothingOutside) {
    const std::string big(1 << 16, 'x');
    std::vector<ZipEntry> many;
    // The entries are empty, so their number is the reason for refusal, not their unpacked size.
    for (int i = 0; i < 200000; ++i) many.push_back({"f" + std::to_string(i), "", AE_IFREG, 0644, "", -1});
    struct Case {
        const char* name;
        // The bomb case declares (1 << 30) + 1 = 1,073,741,825 bytes, one over 1 GiB, for an entry
        // with no content. It has to be refused on the declared size.
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"dot dot", {{"Vantor.app/", "", AE_IFDIR, 0755, "", -1}, {"../escaped", "x", AE_IFREG, 0644, "", -1}}},
        {"dot dot inside", {{"Vantor.app/../../escaped", "x", AE_IFREG, 0644, "", -1}}},
        {"absolute", {{"/tmp/escaped-by-zip", "x", AE_IFREG, 0644, "", -1}}},
        {"link out, then a file through it",
         {{"Vantor.app/", "", AE_IFDIR, 0755, "", -1}, {"Vantor.app/out", "", AE_IFLNK, 0777, "../../..", -1},
          {"Vantor.app/out/escaped", "x", AE_IFREG, 0644, "", -1}}},
        {"absolute link", {{"Vantor.app/etc", "", AE_IFLNK, 0777, "/etc", -1}}},
        {"a bomb by its headers", {{"Vantor.app/zeros", "", AE_IFREG, 0644, "", (std::int64_t{1} << 30) + 1}}},
        {"200,000 entries", many},
    };
    int n = 0;
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = xdg.root() / ("hostile" + std::to_string(n++) + ".zip");
        writeZip(zip, c.entries);
        // Taken after the zip is written and before the check, so a difference between the lists
        // is the work of the check.
        const auto before = listing(xdg.root());
        const auto release = releaseFor(zip, "2.1");
        EXPECT_EQ(kindOf([&] { checkLocal(release, zip); }), UpdateError::Kind::extraction);
        auto after = listing(xdg.root());
        // find(...) == 0 is a prefix test on paths relative to the root. The work folder may
        // rightly change during a check, so it is left out here and searched separately below.
        std::erase_if(after, [](const std::string& p) { return p.find("cache/app.vantor.mac") == 0; });
        std::erase_if(after, [&](const std::string& p) { return p.find("hostile") == 0; });
        auto expected = before;
        std::erase_if(expected, [](const std::string& p) { return p.find("cache/app.vantor.mac") == 0; });
        std::erase_if(expected, [&](const std::string& p) { return p.find("hostile") == 0; });
        EXPECT_EQ(after, expected);
        // This path lies outside the temporary root, where the two listings cannot see it.
        EXPECT_FALSE(fs::exists("/tmp/escaped-by-zip"));
        // Whatever it unpacked stays under the staging folder.
        for (const auto& p : listing(updateWorkDirectory())) EXPECT_EQ(p.find("escaped"), std::string::npos) << p;
    }
}

TEST_F(UpdateInstallerTest, ModesKeepPermissionsButNoSpecialBits) {
    const fs::path zip = xdg.root() / "modes.zip";
    // The leading octal digit holds the special bits: 04755 is setuid on 0755, 02750 setgid on
    // 0750 and 01777 sticky on 0777. The modes expected below are the last three digits.
    writeZip(zip, {{"Vantor.app/", "", AE_IFDIR, 0755, "", -1},
                   {"Vantor.app/run", "x", AE_IFREG, 04755, "", -1},
                   {"Vantor.app/group", "x", AE_IFREG, 02750, "", -1},
                   {"Vantor.app/Resources/", "", AE_IFDIR, 01777, "", -1},
                   {"Vantor.app/inside", "", AE_IFLNK, 0777, "run", -1}});
    const auto release = releaseFor(zip, "2.1");
    EXPECT_EQ(kindOf([&] { checkLocal(release, zip); }), UpdateError::Kind::wrongBundle);  // unpacked, then judged
    // The staging folder outlives the refusal, which is what lets the unpacked modes be read here.
    const fs::path app = updateWorkDirectory() / "update-2.1/unpacked/Vantor.app";
    EXPECT_EQ(fs::status(app / "run").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(app / "group").permissions(), static_cast<fs::perms>(0750));
    // Also shows that the umask does not narrow the stored mode: with the common 022, a plainly
    // created folder would end up as 0755.
    EXPECT_EQ(fs::status(app / "Resources").permissions(), static_cast<fs::perms>(0777));
    // read_symlink returns the stored text without resolving it. A relative target that stays
    // inside the bundle is kept as it was, unlike the links that lead out.
    EXPECT_EQ(fs::read_symlink(app / "inside"), "run");
}

TEST_F(UpdateInstallerTest, ThePlacedCopyFailingRollsBackAndLstatAlwaysFindsAnApp) {
    const fs::path zip = zipOf("2.1");
    const fs::path staged = checkLocal(releaseFor(zip, "2.1"), zip);
    // Spoil the staged copy after its check: the placed copy fails verification.
    writeFile(staged / "Contents/Resources/notes.txt", "tampered\n");

    std::atomic<bool> done{false};
    std::atomic<int> misses{0}, looks{0};
    std::thread watcher([&] {
        // Polls without pause for the whole install, to catch even a short gap between moving the
        // old copy away and placing the new one.
        while (!done.load()) {
            struct stat st {};
            // lstat does not follow links, so a symbolic link standing in for the bundle counts as
            // a miss, just like an absent path.
            if (::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) ++misses;
            ++looks;
        }
    });
    // kindOf turns the expected error into a value, so control reaches the join below. Destroying
    // a thread that is still joinable would end the process.
    const auto kind = kindOf([&] { installer->install(staged, current, "2.1"); });
    done = true;
    watcher.join();
    EXPECT_EQ(kind, UpdateError::Kind::signature);
    EXPECT_EQ(misses.load(), 0) << "of " << looks.load();
    EXPECT_EQ(readFile(current / "Contents/Resources/notes.txt"), "version 2.0\n");
    EXPECT_FALSE(fs::exists(xdg.home() / "Applications/.Vantor-previous.app"));
    EXPECT_FALSE(fs::exists(xdg.home() / "Applications/.Vantor-failed.app"));
    EXPECT_FALSE(fs::exists(xdg.home() / "Applications/.Vantor-incoming.app"));
    // The listing is sorted and '.' comes before 'V', so a hidden leftover of whatever name would
    // be first instead of the bundle.
    EXPECT_EQ(listing(xdg.home() / "Applications").front(), "Vantor.app");
}

TEST_F(UpdateInstallerTest, RestoreAndConfirmTouchOnlyTheirOwnPaths) {
    const fs::path apps = xdg.home() / "Applications";
    const fs::path backup = apps / ".Vantor-previous.app";
    // No backup: the target stays, even broken.
    fs::remove_all(current / "Contents/MacOS");
    UpdateInstaller::restore(backup, current);
    EXPECT_TRUE(fs::exists(current / "Contents/Info.plist"));
    // A backup: it takes the place, the broken copy goes.
    makeBundle(backup, "1.9");
    UpdateInstaller::restore(backup, current);
    EXPECT_EQ(readFile(current / "Contents/Resources/notes.txt"), "version 1.9\n");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(apps / ".Vantor-failed.app"));

    // A record that names paths an install would not have made removes none of them.
    const fs::path precious = xdg.home() / "Documents";
    writeFile(precious / "thesis.txt", "years");
    const fs::path work = installer->workDir();
    fs::create_directories(work / "update-2.1");
    struct Case {
        const char* name;
        // Each case departs from what install records for this target. In the last, the marker
        // agrees with the version text, so the form of the version itself has to give it away.
        PendingInstall pending;
    } cases[] = {
        {"backup elsewhere", {"2.1", current, precious, work / "launched-2.1"}},
        {"marker elsewhere", {"2.1", current, backupPath(current), precious / "thesis.txt"}},
        {"version with a path", {"../../Documents", current, backupPath(current), work / "launched-../../Documents"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeBundle(backupPath(current), "1.8");
        // The record's own version is passed as the running one, so a version mismatch cannot be
        // what protects the files.
        UpdateInstaller::confirmLaunch(c.pending, c.pending.version, work);
        // Comparing the text, not just existence, also catches a marker's "ok" written over the
        // file.
        EXPECT_EQ(readFile(precious / "thesis.txt"), "years");
    }
    EXPECT_TRUE(fs::exists(backupPath(current)));

}

}  // namespace update_installer_test
