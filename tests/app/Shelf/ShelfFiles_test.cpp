#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/Shelf/ShelfFiles.h"
#include "support/TempDir.h"

namespace shelffiles_test {

using namespace tolvin;
using platform::URL;

ShelfItem item(const std::string& path) {
    return ShelfItem{platform::UUID::random(), URL::fileURL(path), std::nullopt, platform::Date{1700000000}, std::nullopt};
}

TEST(ShelfFiles, ResolvingTellsMissingFromUnreadableAndNoticesReplacement) {
    testsupport::TempDir dir;
    const auto file = dir / "f.txt";
    std::ofstream(file) << "x";
    auto made = ShelfFiles::makeItem(URL::fileURL(file), platform::Date::now());
    ASSERT_TRUE(made.identity);
    auto r = ShelfFiles::resolve(made);
    EXPECT_EQ(r.status, ShelfResolution::Status::present);
    EXPECT_FALSE(r.replaced);

    // Moved away, the old file keeps its inode in use, so the new file under the old name cannot
    // be given it again (a removed file's inode may be handed out at once).
    std::filesystem::rename(file, dir / "moved.txt");
    EXPECT_EQ(ShelfFiles::resolve(made).status, ShelfResolution::Status::missing);
    std::ofstream(file) << "new";
    r = ShelfFiles::resolve(made);
    EXPECT_EQ(r.status, ShelfResolution::Status::present);
    EXPECT_TRUE(r.replaced);
    EXPECT_NE(r.item.identity, made.identity);

    // A path through a file (ENOTDIR) is an error other than "gone": the entry stays.
    auto odd = item((file / "inside").string());
    EXPECT_EQ(ShelfFiles::resolve(odd).status, ShelfResolution::Status::unknown);
}

TEST(ShelfFiles, SaveMakesAPrivateFolderAndFileAndLoadReportsWhy) {
    testsupport::TempDir dir;
    const auto file = dir / "Vantor" / "shelf.json";
    EXPECT_THROW(
        {
            try {
                ShelfFiles::load(file);
            } catch (const ShelfLoadError& e) {
                EXPECT_EQ(e.kind, ShelfLoadError::Kind::missing);
                throw;
            }
        },
        ShelfLoadError);
    ShelfFiles::save({}, file);
    struct stat st{};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ShelfFiles::load(file).empty());
}

}  // namespace shelffiles_test
