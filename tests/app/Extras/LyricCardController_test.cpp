// The card controller without a window: when a card can be made, which model an open keeps,
// the PNG and its cache, the clipboard item, the drag file and the end of a card. Encoding runs
// on the worker pool: each test runs the main loop until the result it waits for arrives.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Extras/LyricCardController.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/TIFF.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/Pasteboard.h"
#include "support/TempDir.h"
#include "app/Extras/LyricCardWindow.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace lyriccardcontroller_test {

using namespace tolvin;
using Bytes = std::vector<std::uint8_t>;

Lyrics lyricsOf(std::vector<std::string> texts) {
    Lyrics l;
    l.kind = LyricsKind::synced;
    for (std::size_t i = 0; i < texts.size(); ++i) l.lines.push_back({texts[i], 10.0 * double(i + 1), 10.0 * double(i + 1) + 8});
    return l;
}

LyricCardSource playing(std::string id, Lyrics lyrics) {
    LyricCardSource s;
    s.featureActive = true;
    PlaybackSnapshot snapshot;
    snapshot.state = PlaybackState::paused;
    snapshot.position = 21;
    Track t;
    t.id = id;
    t.title = "Tiny Dancer";
    t.artist = "The Night Owls";
    snapshot.track = t;
    s.current = snapshot;
    s.lyrics = std::move(lyrics);
    return s;
}

platform::ImageRef cover() {
    platform::Canvas c(64, 64, 1);
    c.fillRect({0, 0, 64, 64}, platform::Color(0.9, 0.3, 0.2));
    return c.makeImage();
}

template <class T>
std::optional<T> await(platform::Task<T> task) {
    auto box = std::make_shared<std::optional<T>>();
    bool done = false;
    // The task sits behind a shared_ptr because a lambda that is not mutable sees its captures as
    // const, and a const task could not be moved from.
    platform::spawn([&box, &done, t = std::make_shared<platform::Task<T>>(std::move(task))]() -> platform::Task<> {
        box->emplace(co_await std::move(*t));
        done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done; }, 60);
    return *box;
}

struct LyricCardControllerTest : ::testing::Test {
    testsupport::TempDir temp;
    std::shared_ptr<LyricCardController> controller;
    // A cover that was started but not finished was cancelled during its sleep or is still waiting
    // there.
    int coversStarted = 0, coversFinished = 0;
    void SetUp() override {
        LyricCardController::Environment e;
        e.makeWindows = false;
        e.temporaryFolder = temp.path();
        // Fresh defaults for each test, so a look stored by one card cannot decide how another
        // test's card starts.
        e.model.defaults = platform::UserDefaults::ephemeral();
        // A cover is ready one loop turn after it was asked for, unless cancelled first.
        e.model.processCover = [this](platform::ImageRef image) -> platform::Task<LockArt> {
            ++coversStarted;
            co_await platform::sleepFor(0.05);
            ++coversFinished;
            LockArt art;
            art.sharp = image;
            art.blurred = image;
            art.samples.assign(576, PaletteColor(0.9, 0.3, 0.2));
            co_return art;
        };
        controller = LyricCardController::make(e);
    }
};

// Begins with a source that passes and takes one thing away per variant, so each refusal has a
// single cause. Lyrics made only of blank lines count as having nothing to put on a card.
TEST_F(LyricCardControllerTest, CanOpenNeedsAllFourConditions) {
    auto s = playing("a", lyricsOf({"one", "two"}));
    EXPECT_TRUE(LyricCardController::canOpen(s));
    auto off = s;
    off.featureActive = false;
    auto nothing = s;
    nothing.current.reset();
    auto noLyrics = s;
    noLyrics.lyrics.reset();
    auto blank = s;
    blank.lyrics = lyricsOf({"", "  \t"});
    for (const auto* c : {&off, &nothing, &noLyrics, &blank}) {
        EXPECT_FALSE(LyricCardController::canOpen(*c));
        // open must apply the same conditions as canOpen and refuse by itself, without relying on
        // the caller to have asked.
        EXPECT_FALSE(controller->open(*c));
    }
    EXPECT_FALSE(controller->model());
}

TEST_F(LyricCardControllerTest, OpenKeepsTheModelForTheSameSongAndReplacesItForAnother) {
    auto s = playing("a", lyricsOf({"one", "two", "three"}));
    s.artwork = cover();
    s.artworkTrack = "other";  // the cover has not arrived for this song yet
    ASSERT_TRUE(controller->open(s));
    auto first = controller->model();
    EXPECT_EQ(first->selection.peek().lines, (std::vector<int>{1}));  // 21 s: the second line
    // The image belongs to another track, so it is not even prepared: otherwise this card would
    // show a different song's cover.
    EXPECT_EQ(coversStarted, 0);
    first->toggle(2);
    ASSERT_TRUE(controller->open(s));
    EXPECT_EQ(controller->model(), first);
    EXPECT_EQ(first->selection.peek().lines, (std::vector<int>{1, 2}));

    // A drag leaves its file; a new song empties the folder.
    auto item = controller->dragItem();
    ASSERT_EQ(item.filePaths.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(item.filePaths[0]));
    auto next = playing("b", lyricsOf({"one", "two", "three"}));
    ASSERT_TRUE(controller->open(next));
    // first still owns the old model, so its address cannot be reused and comparing the pointers
    // is conclusive.
    EXPECT_NE(controller->model(), first);
    EXPECT_FALSE(std::filesystem::exists(*controller->dragFolder()));
    // Changed lyrics for the same song are a new card too.
    auto second = controller->model();
    // Same track id, but the third line differs: a model is kept only when both the song and its
    // lyrics match.
    ASSERT_TRUE(controller->open(playing("b", lyricsOf({"one", "two", "four"}))));
    EXPECT_NE(controller->model(), second);
}

TEST_F(LyricCardControllerTest, PngWaitsForTheCoverAndIsCachedByContent) {
    auto s = playing("a", lyricsOf({"one", "two"}));
    s.artwork = cover();
    s.artworkTrack = "a";
    ASSERT_TRUE(controller->open(s));
    // Makes sure the cover is still on its way, or the wait inside png would not be put to the
    // test.
    ASSERT_TRUE(controller->model()->isPreparingArt());
    auto png = await(controller->png());
    // The first check is for the timeout of await, the second for a card that gave no image.
    ASSERT_TRUE(png && *png);
    EXPECT_TRUE(controller->model()->art.peek());  // rendered with the cover
    auto image = platform::decodeImage(**png).image;
    ASSERT_TRUE(image);
    // 1080 by 1350 pixels is the card's 4:5 shape at full size, whatever the size of the cover.
    EXPECT_EQ(image->width(), 1080);
    EXPECT_EQ(image->height(), 1350);
    ASSERT_TRUE(controller->model()->pngCache);
    EXPECT_EQ(controller->model()->pngCache->data, **png);

    // A look changed while the image is encoded: the caller gets the old card, the cache stays.
    controller->model()->setStyle(LyricCardStyle::paper);
    auto task = controller->png();
    bool done = false;
    std::optional<Bytes> result;
    // Written out instead of calling await, which would run the loop to the end and leave no
    // moment to post the change of look.
    platform::spawn([&, t = std::make_shared<decltype(task)>(std::move(task))]() -> platform::Task<> {
        result = co_await std::move(*t);
        done = true;
    });
    // Posted after the task's start: it runs once the task has drawn and handed the encoding
    // to the pool, and before the pool's answer, which can only be posted after it.
    platform::RunLoop::main().post([&] { controller->model()->setStyle(LyricCardStyle::poster); });
    platform::RunLoop::main().runUntil([&] { return done; }, 60);
    ASSERT_TRUE(result);
    EXPECT_EQ(controller->model()->style.peek(), LyricCardStyle::poster);
    // Three looks are in play: aura is cached, paper is what the task drew and poster is what the
    // model shows now. The finished paper image no longer fits the model, so it goes to the caller
    // alone and the aura entry stays.
    EXPECT_EQ(controller->model()->pngCache->content.style, LyricCardStyle::aura);
    EXPECT_NE(*result, **png);
    EXPECT_EQ(platform::decodeImage(*result).image->width(), 1080);
}

TEST_F(LyricCardControllerTest, CopyPutsOnePngAndTiffItemDragRewritesAndCloseCancelsTheCover) {
    ASSERT_TRUE(controller->open(playing("a", lyricsOf({"one", "two"}))));
    auto board = std::make_shared<platform::MemoryPasteboard>();
    // Something for the copy to displace: the empty string further down shows that the old content
    // was replaced, not added to.
    board->writeString("old text");
    ASSERT_TRUE(*await(controller->copy(board)));
    EXPECT_EQ(board->string(), "");
    const auto types = board->types();
    EXPECT_EQ(types, (std::vector<std::string>{"image/png", "image/tiff"}));
    const auto png = board->data("image/png");
    ASSERT_TRUE(controller->model()->pngCache);
    // The clipboard gets the very bytes held in the cache, so a copy followed by a drag needs no
    // second encoding.
    EXPECT_EQ(Bytes(png.begin(), png.end()), controller->model()->pngCache->data);
    const auto tiffBytes = board->data("image/tiff");
    auto tiff = platform::decodeTIFF({reinterpret_cast<const std::uint8_t*>(tiffBytes.data()), tiffBytes.size()});
    ASSERT_TRUE(tiff);
    auto fromPng = board->image();
    ASSERT_TRUE(fromPng);
    EXPECT_EQ(tiff->width(), 1080);
    // A point near the top left corner, the exact centre of 1080 by 1350 and one near the bottom
    // right corner. The tolerance is one step of an 8-bit channel, to allow for rounding in the
    // two formats.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{540, 675}, std::pair{1000, 1300}}) {
        const auto a = tiff->pixel(x, y), b = fromPng->pixel(x, y);
        EXPECT_NEAR(a.r, b.r, 1.0 / 255);
        EXPECT_NEAR(a.g, b.g, 1.0 / 255);
    }

    // Two drags of one card write the same file again.
    auto first = controller->dragItem();
    ASSERT_EQ(first.filePaths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(first.filePaths[0]).filename(), "The Night Owls - Tiny Dancer (lyric card).png");
    // With the file gone, the second drag has to write it again; returning the remembered path
    // would not be enough.
    std::filesystem::remove(first.filePaths[0]);
    auto second = controller->dragItem();
    ASSERT_EQ(second.filePaths, first.filePaths);
    // The same length as the copied PNG: the drag file holds the card's encoded image.
    EXPECT_EQ(std::filesystem::file_size(second.filePaths[0]), png.size());

    // A cover still being prepared when the card closes never lands.
    auto withCover = playing("b", lyricsOf({"one"}));
    withCover.artwork = cover();
    withCover.artworkTrack = "b";
    ASSERT_TRUE(controller->open(withCover));
    // Keeps the model alive past the close, so that its art can still be looked at after the
    // controller has let go.
    auto model = controller->model();
    controller->windowWillClose();
    EXPECT_FALSE(controller->model());
    // Four times the 0.05 s a cover takes, so one that had not been cancelled would have landed by
    // now.
    platform::RunLoop::main().runFor(0.2);
    EXPECT_EQ(coversFinished, 0);
    EXPECT_FALSE(model->art.peek());
    EXPECT_TRUE(controller->dragItem().isEmpty());
    // The task itself finishes, which fills the outer optional; the inner one is empty because
    // there is no card.
    EXPECT_FALSE(await(controller->png())->has_value());
}

}  // namespace lyriccardcontroller_test

namespace lyriccardwindow_test {

using namespace tolvin;
using lyriccardcontroller_test::LyricCardControllerTest;
using lyriccardcontroller_test::lyricsOf;
using lyriccardcontroller_test::playing;

// The card is as large as the area allows at 4:5. In 540 by 450 the height decides and the width
// is 450 * 4 / 5 = 360; in 200 by 900 the width decides and the height is 200 * 5 / 4 = 250. An
// area without width gives an empty size.
TEST(LyricCardWindowView, PreviewKeepsFourToFive) {
    const std::pair<platform::Size, platform::Size> cases[] = {
        {{540, 450}, {360, 450}}, {{200, 900}, {200, 250}}, {{1080, 1350}, {1080, 1350}}, {{0, 100}, {0, 0}}};
    for (const auto& [area, shown] : cases) {
        const auto s = LyricCardWindowView::previewSize(area);
        EXPECT_NEAR(s.width, shown.width, 1e-9);
        EXPECT_NEAR(s.height, shown.height, 1e-9);
    }
}

TEST_F(LyricCardControllerTest, WindowCountsListsAndBannersInLightAndDark) {
    // Line 2 is blank: never listed.
    ASSERT_TRUE(controller->open(playing("a", lyricsOf({"Hold me closer", "tiny dancer", " ", "count the headlights", "on the highway"}))));
    auto model = controller->model();
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/lyriccards");
    for (auto scheme : {platform::ui::ColorScheme::light, platform::ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ui::ColorScheme::light ? "light" : "dark");
        platform::ui::ViewHost host(LyricCardWindowView::make(model, controller).colorScheme(scheme), platform::Size{940, 660});
        EXPECT_TRUE(host.findText("1 of 4"));
        // Rows are named by their index in the lyrics, not by their place in the list: the blank
        // line leaves a gap at 2 and the last line keeps the number 4.
        EXPECT_FALSE(host.find("lyricCard.row.2"));
        EXPECT_TRUE(host.find("lyricCard.row.4"));
        EXPECT_TRUE(host.findText("Playing now") || host.find("lyricCard.row.1"));
        // A different line in each scheme, both unpicked at this point, so the count goes up by
        // one either way.
        model->toggle(scheme == platform::ui::ColorScheme::light ? 0 : 3);
        host.render();
        EXPECT_TRUE(host.findText("2 of 4"));
        // The only picked line clicked: it stays, and the banner says why.
        model->selection.set(LyricCardSelection(std::vector<int>{1}));
        model->toggle(1);
        host.render();
        EXPECT_TRUE(host.findText("1 of 4"));
        EXPECT_TRUE(host.findText("A card needs at least one line"));
        auto image = host.render();
        const auto preview = host.find("lyricCard.card");
        ASSERT_TRUE(preview);
        // 0.8 is 4:5; the margin leaves room for a frame rounded to whole points or pixels.
        EXPECT_NEAR(preview->frame.width() / preview->frame.height(), 0.8, 0.01);
        ASSERT_TRUE(platform::writePNG(*image, std::string(VANTOR_BINARY_DIR) + "/lyriccards/window-" +
                                                   (scheme == platform::ui::ColorScheme::light ? "light" : "dark") + ".png"));
        model->toggle(0);  // a pick takes the banner away
        host.render();
        EXPECT_FALSE(host.findText("A card needs at least one line"));
        model->selection.set(LyricCardSelection(std::vector<int>{1}));
    }
}

TEST_F(LyricCardControllerTest, ALongSongBuildsOnlyTheRowsInViewAndOpensCentredOnThePlayingLine) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back("line number " + std::to_string(i));
    auto source = playing("long", lyricsOf(texts));
    source.current->position = 10.0 * 121 + 3;  // line 120 plays
    ASSERT_TRUE(controller->open(source));
    ASSERT_EQ(controller->model()->currentLine, 120);
    platform::ui::ViewHost host(LyricCardWindowView::make(controller->model(), controller), platform::Size{940, 660});
    host.render();
    const auto list = host.find("lyricCard.lines");
    const auto playingRow = host.find("lyricCard.row.120");
    ASSERT_TRUE(list && playingRow);
    // The list must already be scrolled on its first drawing: at the top, row 120 would be far out
    // of view.
    EXPECT_NEAR(playingRow->frame.midY(), list->frame.midY(), 20);
    int built = 0;
    // rfind with position 0 matches only at the start, so this adds 1 for each identifier that
    // begins with the prefix.
    for (const auto& e : host.elements()) built += e.identifier.rfind("lyricCard.row.", 0) == 0;
    EXPECT_LT(built, 30) << "only the rows in view are built";
    EXPECT_FALSE(host.find("lyricCard.row.299"));
    // A click on a row in view picks it as before.
    host.click(host.find("lyricCard.row.121")->frame.center());
    EXPECT_EQ(controller->model()->selection.peek().lines, (std::vector<int>{120, 121}));
}

// As the window repaints a click: the damaged rectangles apart, into the picture it keeps. In
// every look, with a cover, that picture shows what a whole drawing shows, with the preview
// changed and well short of the whole window repainted.
TEST_F(LyricCardControllerTest, AClickRepaintsWhatAWholeDrawingShows) {
    ASSERT_TRUE(controller->open(playing("a", lyricsOf({"Hold me closer", "tiny dancer", "count the headlights", "on the highway"}))));
    auto model = controller->model();
    // An off-centre circle on a plain ground: with a single flat colour, a part of the cover
    // repainted in the wrong place would look right.
    platform::Canvas big(600, 600, 1);
    big.fillRect({0, 0, 600, 600}, platform::Color(0.1, 0.2, 0.5));
    big.fill(platform::Path::circle({380, 260}, 170), platform::Color(0.9, 0.5, 0.2));
    const auto sharp = big.makeImage();
    // Set directly, so the test neither waits for processCover nor depends on what it makes of the
    // image.
    model->art.set(LyricCardArt::make(sharp, sharp, std::vector<PaletteColor>(576, PaletteColor(0.1, 0.2, 0.5))));
    const platform::Size size{940, 660};
    platform::ui::ViewHost host(LyricCardWindowView::make(model, controller), size, 2);
    // Plays the window's lasting picture. It is carried through all the looks, while whole() draws
    // each reference on a new canvas.
    platform::Canvas kept(size, 2);
    auto whole = [&] {
        platform::Canvas canvas(size, 2);
        host.draw(canvas);
        return canvas.makeImage();
    };
    for (auto style : lyric_card_style::allCases) {
        SCOPED_TRACE(lyric_card_style::rawValue(style));
        model->setStyle(style);
        // Brings the kept picture fully up to date. The damage is then taken and dropped, so what
        // is reported after the toggle comes from the toggle alone.
        host.draw(kept);
        (void)host.takeDamageRects();
        const auto card = host.find("lyricCard.card");
        ASSERT_TRUE(card);
        const auto before = kept.makeImage();
        model->toggle(2);  // picked in one look, taken away in the next
        double area = 0;
        for (const auto& part : host.takeDamageRects()) {
            kept.save();
            // Widened to whole pixels at scale 2, since a clip edge inside a pixel would clear it
            // only in part. The clearing matters because anything translucent would otherwise
            // blend with the old pixels.
            kept.clipToRect(part.integral(2));
            kept.clear();
            // Ends the clip before drawing, so it does not narrow this draw or the parts that
            // follow.
            kept.restore();
            host.draw(kept, part);
            area += part.width() * part.height();
        }
        // At most 0.7 of 940 * 660, about 434,000 square points. Parts that overlap are counted
        // twice, which makes the limit stricter.
        EXPECT_LT(area, 0.7 * size.width * size.height);
        const auto repainted = kept.makeImage(), drawn = whole();
        ASSERT_TRUE(before && repainted && drawn);
        // The loops below index all the pictures by the size of one, so the lengths have to agree
        // first.
        ASSERT_EQ(repainted->bytes().size(), drawn->bytes().size());
        std::size_t differ = 0, changed = 0;
        const auto a = repainted->bytes(), b = drawn->bytes(), c = before->bytes();
        for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
        // The frame is in points and the canvas has two pixels per point, hence the doubling.
        const int x0 = int(card->frame.minX() * 2), x1 = int(card->frame.maxX() * 2);
        const int y0 = int(card->frame.minY() * 2), y1 = int(card->frame.maxY() * 2);
        // Compares the first of the four bytes of each pixel within the card. A pixel that differs
        // only in its other bytes is not counted, so the number can come out too low but not too
        // high.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) changed += a[(std::size_t(y) * repainted->width() + x) * 4] != c[(std::size_t(y) * repainted->width() + x) * 4];
        EXPECT_EQ(differ, 0u);
        // Without this, a click that changed nothing would pass: both pictures would be equally
        // out of date.
        EXPECT_GT(changed, 500u) << "the preview shows the new pick";
    }
}

// The window server of a desktop whose clipboard refuses every write when `refuse` is set.
class RefusingClipboardServer final : public platform::HeadlessWindowServer {
public:
    struct Board final : platform::MemoryPasteboard {
        bool refuse = false;
        bool writeData(const std::vector<platform::PasteboardData>& item) override {
            // A refusal returns before the base class is reached, so the board keeps what it held.
            return refuse ? false : platform::MemoryPasteboard::writeData(item);
        }
    };
    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::shared_ptr<platform::Pasteboard> pasteboard(platform::PasteboardName name) override {
        // Only the general pasteboard can refuse; other names get the ordinary one from the base
        // class.
        return name == platform::PasteboardName::general ? board : platform::HeadlessWindowServer::pasteboard(name);
    }
};

TEST_F(LyricCardControllerTest, CopiedShowsForOneAndAHalfSecondsAndAFailedCopyChangesNothing) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        // Two clocks are at work: the label's time is virtual and moves with advance, while the
        // encoding takes real time on the worker pool and needs the main loop to run.
        platform::VirtualTime time;
        auto server = std::make_shared<RefusingClipboardServer>();
        LyricCardController::Environment e;
        e.windowServer = server;
        e.makeWindows = false;
        e.temporaryFolder = temp.path();
        e.model.defaults = platform::UserDefaults::ephemeral();
        // A controller of its own, because the one from SetUp was made without this window server.
        auto cards = LyricCardController::make(e);
        ASSERT_TRUE(cards->open(playing("a", lyricsOf({"Hold me closer", "tiny dancer"}))));
        platform::ui::ViewHost host(LyricCardWindowView::make(cards->model(), cards).reduceMotion(reduceMotion), platform::Size{940, 660});
        host.render();
        auto press = [&] {
            // Looked up again for each press, as the label changes and the button's frame may
            // change with it.
            const auto button = host.find("lyricCard.copy");
            ASSERT_TRUE(button);
            host.click({button->frame.midX(), button->frame.midY()});
        };
        auto shows = [&](const char* text) {
            // Text is searched in the last rendering, so a new one is needed before asking.
            host.render();
            return host.findText(text).has_value();
        };

        // Refused by the clipboard: the button never says "Copied".
        server->board->refuse = true;
        press();
        // The condition is never true, so the loop runs for the full 0.3 s. Waiting for a sign of
        // success would not work here, since a refused copy shows none.
        platform::RunLoop::main().runUntil([&] { return false; }, 0.3);  // the encode on the worker pool comes back
        time.advance(0.1);
        EXPECT_FALSE(shows("Copied"));
        server->board->refuse = false;

        // Copied: the label for 1.6 s of the virtual clock, then "Copy" again.
        press();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return shows("Copied"); }, 30));
        EXPECT_EQ(server->board->types(), (std::vector<std::string>{"image/png", "image/tiff"}));
        // Stops 0.05 s before the label's end. The next step of 0.1 s then goes 0.05 s past it,
        // which pins the duration from both sides.
        time.advance(LyricCardWindowView::copiedDuration - 0.05);
        EXPECT_TRUE(shows("Copied"));
        time.advance(0.1 + (reduceMotion ? 0 : 0.5));  // past the end, and any fade
        EXPECT_FALSE(shows("Copied"));
        EXPECT_TRUE(shows("Copy"));
    }
}

}  // namespace lyriccardwindow_test
