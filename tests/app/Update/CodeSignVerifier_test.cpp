/*
 * Signs small app bundles on disk with freshly generated keys and checks what the verifier says
 * when one is offered as the replacement for another. A helper turns the verifier's exception into
 * an optional text, so acceptance and refusal are compared the same way. The first test keeps the
 * running copy fixed and spoils the candidate one way per table row. The second varies the
 * configured team and the state of the running copy; its steps reuse the same two bundles, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include "app/Update/CodeSignVerifier.h"
#include "core/Update/UpdateManifest.h"
#include "support/TempDir.h"
#include "UpdateBundles.h"

namespace code_sign_verifier_test {

using namespace update_bundles;
using platform::security::SigningKey;
using tolvin::CodeSignVerifier;
using tolvin::UpdateError;

// Returns the error's detail, or nullopt when verify returns normally. An exception of another
// type is not caught here and fails the calling test.
std::optional<std::string> refusal(const CodeSignVerifier& verifier, const fs::path& candidate, const fs::path& replacing) {
    try {
        verifier.verify(candidate, replacing);
    } catch (const UpdateError& e) {
        // Non-fatal, so a wrong kind is reported and the detail is still returned for the caller's
        // comparison.
        EXPECT_EQ(e.kind(), UpdateError::Kind::signature);
        return e.detail();
    }
    return std::nullopt;
}

TEST(CodeSignVerifier, SignedBundlesAndTheirFaults) {
    testsupport::TempDir dir;
    const SigningKey maker = SigningKey::generate(), other = SigningKey::generate();
    const fs::path running = dir / "running/Vantor.app";
    makeBundle(running, "2.0");
    sign(running, &maker);

    // Each candidate starts as a signed 2.1 and is then spoilt (or not) by its case.
    struct Case {
        const char* name;
        // Runs on the candidate after it has been signed; nullopt in the next field means the
        // bundle must still be accepted.
        std::function<void(const fs::path&)> spoil;
        std::optional<std::string> refusal;
    } cases[] = {
        {"valid", [](const fs::path&) {}, std::nullopt},
        {"a byte changed", [](const fs::path& a) { writeFile(a / "Contents/Resources/notes.txt", "version 2.2\n"); },
         "signature check failed (-67054)"},
        {"the program changed", [](const fs::path& a) { writeFile(a / "Contents/MacOS/Vantor", "#!/bin/sh\nexit 1\n", 0755); },
         "signature check failed (-67061)"},
        {"a file added", [](const fs::path& a) { writeFile(a / "Contents/Resources/extra", "x"); },
         "signature check failed (-67054)"},
        {"a file removed", [](const fs::path& a) { fs::remove(a / "Contents/Resources/notes.txt"); },
         "signature check failed (-67054)"},
        {"a mode changed", [](const fs::path& a) { fs::permissions(a / "Contents/Resources/notes.txt", static_cast<fs::perms>(0666)); },
         "signature check failed (-67054)"},
        {"a link out", [](const fs::path& a) { fs::create_symlink("/etc", a / "Contents/Resources/etc"); },
         "signature check failed (-67054)"},
        {"setuid", [](const fs::path& a) { fs::permissions(a / "Contents/Resources/notes.txt", static_cast<fs::perms>(04644)); },
         "signature check failed (-67054)"},
        {"another key", [&](const fs::path& a) { sign(a, &other); }, "signature check failed (-67050)"},
        {"unsigned", [](const fs::path& a) { fs::remove_all(a / "Contents/_CodeSignature"); }, "signature check failed (-67062)"},
        {"ad hoc", [](const fs::path& a) { sign(a, nullptr); }, "signature check failed (-67050)"},
        {"nothing there", [](const fs::path& a) { fs::remove_all(a); }, "unsigned"},
        {"no program named", [](const fs::path& a) { writeFile(a / "Contents/Info.plist", "<plist/>"); }, "unsigned"},
    };
    // Expects the team of the key that signed the running copy, so the unspoilt row satisfies both
    // the requirement and the team.
    const CodeSignVerifier verifier(teamOf(maker));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row (candidate0, candidate1, ...) keeps an added file or link from reaching
        // later rows, while the bundle's own name stays the same.
        const fs::path candidate = dir / ("candidate" + std::to_string(n++)) / "Vantor.app";
        makeBundle(candidate, "2.1");
        // Signing has to come before spoiling, or the signature would cover the change. The rows
        // for another key and ad hoc replace this signature with their own.
        sign(candidate, &maker);
        c.spoil(candidate);
        EXPECT_EQ(refusal(verifier, candidate, running), c.refusal);
    }
}

TEST(CodeSignVerifier, TeamIdsOnEitherSide) {
    testsupport::TempDir dir;
    const SigningKey maker = SigningKey::generate(), other = SigningKey::generate();
    const fs::path running = dir / "running/Vantor.app", candidate = dir / "candidate/Vantor.app";
    makeBundle(running, "2.0");
    makeBundle(candidate, "2.1");
    // Both signed alike by a key that is not the configured team's: the requirement holds, the team does not.
    sign(running, &other);
    sign(candidate, &other);
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(maker)), candidate, running), "team id does not match");
    // Same bundles, different configured team: this shows that the refusal above came from the
    // team alone.
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(other)), candidate, running), std::nullopt);
    // Exact comparison: lower case is another team.
    std::string lower = teamOf(other);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(refusal(CodeSignVerifier(lower), candidate, running), "team id does not match");

    // The running copy unsigned: nothing to require.
    fs::remove_all(running / "Contents/_CodeSignature");
    // The candidate and the configured team are those accepted above, so only the running copy can
    // cause this refusal.
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(other)), candidate, running), "the running app has no designated requirement");
    // The running copy ad hoc: it requires its own build, and has no team.
    sign(running, nullptr);
    // Offering the running copy as its own replacement meets that requirement, so the check gets
    // as far as the team.
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(other)), running, running), "team id does not match");
    // A missing bundle on either side gives this detail, unlike the table's candidate without its
    // signature folder, which fails the signature check.
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(other)), dir / "missing.app", running), "unsigned");
    EXPECT_EQ(refusal(CodeSignVerifier(teamOf(other)), candidate, dir / "missing.app"), "unsigned");
}

}  // namespace code_sign_verifier_test
