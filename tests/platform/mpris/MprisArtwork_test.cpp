// Covers named by a player: local files read only when they are plain files of this user within
// the limit; every other address handed to the caller's fetch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/mpris/MprisArtwork.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "support/TempDir.h"

namespace mprisartwork_test {

using platform::Data;
using platform::URL;

namespace {

URL fileURL(const std::filesystem::path& p) { return URL::fileURL(p); }

// Blocks the test until the coroutine has finished, by running the main loop for up to 5 seconds.
// The outer optional says whether the fetch has answered, the inner one is the answer itself, so a
// timeout and a fetch without data both come back as none.
std::optional<Data> fetchNow(const platform::ArtworkFetch& fetch, URL url) {
    std::optional<std::optional<Data>> result;
    auto handle = platform::spawn([&]() -> platform::Task<void> {
        auto task = fetch(url);
        result = co_await std::move(task);
    });
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 5);
    return result.value_or(std::nullopt);
}

}  // namespace

TEST(MprisArtwork, ReadsOnlyPlainFilesWithinTheLimit) {
    testsupport::TempDir dir;
    const auto cover = dir.write("cover.png", "PNGDATA");
    // 100 bytes against the limit of 64 passed below, while the cover has 7.
    const auto big = dir.write("big.png", std::string(100, 'x'));
    const auto empty = dir.write("empty.png", "");
    std::filesystem::create_symlink(cover, dir / "link.png");
    std::filesystem::create_directory(dir / "folder");
    // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
    // here, so a plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::optional<URL> url;
        bool readable;
    };
    // The last case names the path of the readable cover, so its host alone has to make the
    // difference.
    const std::vector<Case> cases = {
        {"plain file", fileURL(cover), true},
        {"over the limit", fileURL(big), false},
        {"empty", fileURL(empty), false},
        {"symbolic link", fileURL(dir / "link.png"), false},
        {"folder", fileURL(dir / "folder"), false},
        {"pipe (never waits)", fileURL(dir / "pipe"), false},
        {"missing", fileURL(dir / "nothing.png"), false},
        {"web address", URL::parse("https://i.scdn.co/image/x"), false},
        {"remote host file URL", URL::parse("file://example.com" + cover.string()), false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.url) << c.name;
        auto bytes = platform::readLocalArtwork(*c.url, 64);
        EXPECT_EQ(bytes.has_value(), c.readable) << c.name;
        if (bytes) {
            EXPECT_EQ(platform::stringFromData(*bytes), "PNGDATA");
        }
    }
}

TEST(MprisArtwork, FilesOfAnotherUserAreNotRead) {
    // Changing a file's owner normally takes root, so the test is skipped for ordinary users.
    if (geteuid() != 0) GTEST_SKIP() << "needs to be able to give a file away";
    testsupport::TempDir dir;
    const auto cover = dir.write("cover.png", "PNGDATA");
    // Root can normally read this file whatever its mode, so the refusal has to come from
    // comparing the owner, not from a failed open.
    ASSERT_EQ(chown(cover.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(platform::readLocalArtwork(fileURL(cover)));
}

TEST(MprisArtwork, FetchReadsFilesAndHandsOtherAddressesOn) {
    testsupport::TempDir dir;
    const auto cover = dir.write("cover.jpg", "JPEG");
    std::vector<std::string> asked;
    auto remote = [&](URL url) -> platform::Task<std::optional<Data>> {
        asked.push_back(url.absoluteString());
        co_return platform::dataFromString("REMOTE");
    };
    auto fetch = platform::mprisArtworkFetch(remote);

    auto local = fetchNow(fetch, fileURL(cover));
    ASSERT_TRUE(local);
    EXPECT_EQ(platform::stringFromData(*local), "JPEG");
    EXPECT_TRUE(asked.empty());  // a file is never handed on

    auto web = fetchNow(fetch, *URL::parse("https://i.scdn.co/image/abc"));
    ASSERT_TRUE(web);
    EXPECT_EQ(platform::stringFromData(*web), "REMOTE");
    // Comparing the whole list also shows that the remote fetch ran exactly once, with the address
    // unchanged.
    EXPECT_EQ(asked, std::vector<std::string>{"https://i.scdn.co/image/abc"});

    // Without a remote fetch, web covers are none.
    auto alone = platform::mprisArtworkFetch({});
    // An empty function is a valid argument: web addresses then give none, and files are still
    // read.
    EXPECT_FALSE(fetchNow(alone, *URL::parse("https://i.scdn.co/image/abc")));
    EXPECT_TRUE(fetchNow(alone, fileURL(cover)));
}

}  // namespace mprisartwork_test
