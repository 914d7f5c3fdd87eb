// What other programs drop and paste: address lists and PNG images.
#include <gtest/gtest.h>

#include "platform/foundation/Logger.h"
#include "platform/graphics/Image.h"
#include "platform/windows/Pasteboard.h"
#include "platform/windows/UriList.h"

namespace pasteboard_test {

using namespace platform;

TEST(UriListParsing, OnlyLocalFilesComeThrough) {
    struct Case {
        const char* line;
        const char* path;    // null: refused
        const char* reason;
    } cases[] = {
        {"file:///tmp/a.txt", "/tmp/a.txt", nullptr},
        {"FILE:///tmp/A", "/tmp/A", nullptr},
        {"file://localhost/tmp/x", "/tmp/x", nullptr},
        {"file://thishost/tmp/y", "/tmp/y", nullptr},
        {"file://ThisHost/tmp/y", "/tmp/y", nullptr},
        {"file:///caf%C3%A9%20%E2%99%AA", "/caf\xC3\xA9 \xE2\x99\xAA", nullptr},
        {"file:///a%2Fb", "/a/b", nullptr},
        {"file://otherhost/tmp/z", nullptr, "another host"},
        {"file://thishost.evil/tmp/z", nullptr, "another host"},
        {"http://example.com/a", nullptr, "not a file address"},
        {"file:/tmp/a", nullptr, "not a file address"},
        {"file://", nullptr, "no path"},
        {"file:///tmp/%zz", nullptr, "bad percent code"},
        {"file:///tmp/%4", nullptr, "bad percent code"},
        {"file:///tmp/%", nullptr, "bad percent code"},
        {"file:///tmp/a%00b", nullptr, "NUL in path"},
        {"file:///tmp/%FF", nullptr, "path is not UTF-8"},
        {"file:///tmp/%C0%AF", nullptr, "path is not UTF-8"},
        {"file:///tmp/%ED%A0%80", nullptr, "path is not UTF-8"},
        {"file:///tmp/a?x=1", nullptr, "query or fragment"},
        {"file:///tmp/a#frag", nullptr, "query or fragment"},
        {"file:///tmp/a b", nullptr, "raw control character or space"},
    };
    for (const auto& c : cases) {
        auto r = parseUriList(std::string(c.line) + "\r\n", "thishost");
        if (c.path) {
            ASSERT_EQ(r.paths.size(), 1u) << c.line;
            EXPECT_EQ(r.paths[0], c.path) << c.line;
            EXPECT_TRUE(r.refused.empty()) << c.line;
        } else {
            EXPECT_TRUE(r.paths.empty()) << c.line;
            ASSERT_EQ(r.refused.size(), 1u) << c.line;
            EXPECT_EQ(r.refused[0].reason, c.reason) << c.line;
        }
    }
    // Comments, blank lines, LF-only endings and a missing last newline; lines are numbered.
    auto r = parseUriList("# from a file manager\n\nfile:///a\nnope\r\nfile:///b", "h");
    EXPECT_EQ(r.paths, (std::vector<std::string>{"/a", "/b"}));
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0].line, 4u);
    // Round trip through our own writer.
    std::vector<std::string> paths{"/tmp/a b", "/x/%/\xE2\x99\xAA", "/q?#"};
    EXPECT_EQ(parseUriList(makeUriList(paths), "h").paths, paths);
    // Too many entries: the rest refused at once.
    std::string many;
    for (std::size_t i = 0; i < kUriListMaxEntries + 10; ++i) many += "file:///f\n";
    auto big = parseUriList(many, "h");
    EXPECT_EQ(big.paths.size(), kUriListMaxEntries);
    ASSERT_EQ(big.refused.size(), 1u);
    EXPECT_EQ(big.refused[0].reason, "too many entries");
}

// The window servers hand a dropped or pasted list here: only checked local files come through,
// and each refusal is logged by its line and reason, never with the entry's text.
TEST(DroppedLists, RefusedEntriesAreCountedAndLoggedWithoutTheirText) {
    LogCapture capture;
    std::size_t refused = 99;
    auto paths = checkedDroppedPaths(
        "file:///home/u/a%20b.png\r\n"
        "file://elsewhere.example/etc/passwd\r\n"
        "file:///tmp/bad%zz\r\n"
        "file:///tmp/nul%00x\r\n"
        "https://example.com/x\r\n"
        "file://localhost/srv/ok.txt\r\n",
        &refused);
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/a b.png", "/srv/ok.txt"}));
    EXPECT_EQ(refused, 4u);
    std::vector<std::string> logged;
    for (const auto& line : capture.matching("refused dropped entry")) logged.push_back(line.message);
    EXPECT_EQ(logged, (std::vector<std::string>{"refused dropped entry on line 2: another host",
                                                "refused dropped entry on line 3: bad percent code",
                                                "refused dropped entry on line 4: NUL in path",
                                                "refused dropped entry on line 5: not a file address"}));
    for (const char* text : {"elsewhere", "passwd", "example.com"}) EXPECT_FALSE(capture.contains(text)) << text;
    // Nothing, or nothing but junk, gives no paths; the count is optional.
    EXPECT_TRUE(checkedDroppedPaths("").empty());
    EXPECT_TRUE(checkedDroppedPaths(std::string("\0\xff\r\n", 4)).empty());
}

// Text pasted in is cut at the limit and its bad bytes repaired, even where the cut splits a
// character.
TEST(PastedText, CutAtTheLimitAndRepaired) {
    MemoryPasteboard pb;
    pb.writeString(std::string("a\xff", 2) + std::string(1, '\0') + "b");
    EXPECT_EQ(pb.string(), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    std::string big(kPasteboardMaxBytes - 1, 'x');
    big += "\xC3\xA9 and more";
    pb.writeString(big);
    EXPECT_EQ(pb.string().size(), kPasteboardMaxBytes - 1 + 3);  // the half of é became U+FFFD
    EXPECT_EQ(pb.string().substr(kPasteboardMaxBytes - 1), "\xEF\xBF\xBD");
}

TEST(PastedImages, OnlyWholePngsWithinTheLimitsComeThrough) {
    auto png = [](int w, int h) {
        auto bytes = encodePNG(*Image::filled(w, h, Color(0.2, 0.4, 0.6)));
        return std::string(bytes.begin(), bytes.end());
    };
    std::string good = png(6, 4);
    auto image = decodePastedImage(good);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 6);
    EXPECT_EQ(image->height(), 4);
    // A header announcing more pixels than allowed is refused before decoding.
    std::string huge = good;
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) huge[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put32(16, 5000);
    put32(20, 5000);
    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"nothing", ""},
        {"not a PNG", "GIF89a......"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"too many pixels", huge},
    };
    for (const auto& c : refused) EXPECT_FALSE(decodePastedImage(c.bytes)) << c.what;
    // The in-memory pasteboard counts an image as a change, and clearing drops it.
    MemoryPasteboard pb;
    pb.writeImage(image);
    EXPECT_EQ(pb.changeCount(), 1);
    EXPECT_EQ(pb.image(), image);
    pb.clearContents();
    EXPECT_FALSE(pb.image());
    EXPECT_EQ(pb.changeCount(), 2);
}

}  // namespace pasteboard_test
