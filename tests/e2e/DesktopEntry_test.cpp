// The built bundle's icon and desktop entry, installed for a user as scripts/run does: the entry
// validates, starts this build's program and names the icon, and the icon lies in the hicolor
// theme at every size it claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace desktopentry_e2e_test {

namespace {

namespace fs = std::filesystem;

const fs::path kBundle = fs::path(VANTOR_BUNDLE_DIR);
const fs::path kInstaller = fs::path(VANTOR_SOURCE_DIR) / "src/programs/vantor/InstallDesktopEntry.cmake";

// Width and height from a PNG's header, or zeros.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int at) { return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 | std::uint32_t(h[at + 2]) << 8 | h[at + 3]; };
    return {be(16), be(20)};
}

// The value of `key` in the entry's main group.
std::string entryValue(const std::string& text, const std::string& key) {
    std::size_t at = 0;
    while ((at = text.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            const auto end = text.find('\n', at);
            return text.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
        }
        ++at;
    }
    return {};
}

int install(const std::vector<std::string>& env) {
    return testsupport::runChild({"cmake", "-DBUNDLE=" + kBundle.string(), "-P", kInstaller.string()}, env);
}

}  // namespace

TEST(DesktopEntry, InstallsAValidEntryAndTheIconAtEverySizeForTheUser) {
    if (!testsupport::onPath("cmake")) GTEST_SKIP() << "cmake is needed";
    testsupport::TempDir dir;
    const fs::path data = dir / "data";
    ASSERT_EQ(install({"PATH=/usr/bin:/bin:/usr/local/bin", "HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + data.string()}), 0);

    const fs::path entry = data / "applications/vantor.desktop";
    ASSERT_TRUE(fs::exists(entry));
    if (testsupport::onPath("desktop-file-validate")) {
        testsupport::ChildOutput out;
        out.path = (dir / "validate.log").string();
        out.errorsToo = true;
        EXPECT_EQ(testsupport::runChild({"desktop-file-validate", entry.string()}, {"PATH=/usr/bin:/bin"}, out), 0)
            << testsupport::TempDir::read(out.path);
    }
    const std::string text = testsupport::TempDir::read(entry);
    EXPECT_EQ(entryValue(text, "Exec"), "\"" + e2e::kAppPath.string() + "\"");
    EXPECT_EQ(entryValue(text, "Icon"), "vantor");
    EXPECT_EQ(entryValue(text, "Name"), "Vantor");
    // The window manager matches our windows' class to the entry.
    EXPECT_EQ(entryValue(text, "StartupWMClass"), "Vantor");

    for (std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        SCOPED_TRACE(size);
        const fs::path icon = data / "icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/vantor.png";
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size));
    }
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/scalable/apps/vantor.svg"));
    // The bundle's own icon, the one the settings sidebar draws.
    EXPECT_EQ(pngSize(kBundle / "Contents/Resources/AppIcon.png"), std::make_pair(512u, 512u));

    // Without XDG_DATA_HOME it goes under ~/.local/share; with neither it refuses.
    ASSERT_EQ(install({"PATH=/usr/bin:/bin:/usr/local/bin", "HOME=" + (dir / "home").string()}), 0);
    EXPECT_TRUE(fs::exists(dir / "home/.local/share/applications/vantor.desktop"));
    EXPECT_NE(install({"PATH=/usr/bin:/bin:/usr/local/bin", "XDG_DATA_HOME=relative/path"}), 0);
}

}  // namespace desktopentry_e2e_test
