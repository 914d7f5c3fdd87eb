#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/CodeIdentity.h"
#include "support/TempDir.h"

namespace code_identity_test {

using namespace tolvin;
namespace fs = std::filesystem;
namespace cs = platform::codesign;

TEST(CodeIdentity, AnUnexaminedProgramIsNeverValid) {
    // This test program stands in no signed bundle: it cannot be examined, which is never 0.
    EXPECT_NE(CodeIdentity::ownValidity(), 0);
    EXPECT_FALSE(CodeIdentity::ownInfo());
}

TEST(CodeIdentity, PeerRequirementFallsBackToTheHostsHash) {
    testsupport::TempDir dir;
    const fs::path host = dir / "Vantor.app/Contents/Helpers/VantorBrowserHost";
    // Unsigned ourselves and no host there: no requirement, so every peer is refused.
    EXPECT_FALSE(CodeIdentity::peerRequirement(BrowserBridgeTrust::hostIdentifier, host));
    fs::create_directories(host.parent_path());
    std::ofstream(host) << "#!/bin/sh\n";
    fs::permissions(host, fs::perms(0755));
    EXPECT_FALSE(CodeIdentity::peerRequirement(BrowserBridgeTrust::hostIdentifier, host));  // there, unsigned
    cs::sign(dir / "Vantor.app", nullptr, {{"Contents/Helpers/VantorBrowserHost", std::string(BrowserBridgeTrust::hostIdentifier)}});
    const auto info = CodeIdentity::staticInfo(host);
    ASSERT_TRUE(info);
    EXPECT_EQ(CodeIdentity::peerRequirement(BrowserBridgeTrust::hostIdentifier, host),
              "identifier \"app.vantor.mac.browser-host\" and cdhash H\"" + *info->cdhash + "\"");
    // Changed after signing: not validly signed, no requirement.
    std::ofstream(host, std::ios::app) << "exit 0\n";
    EXPECT_FALSE(CodeIdentity::peerRequirement(BrowserBridgeTrust::hostIdentifier, host));
}

}  // namespace code_identity_test
