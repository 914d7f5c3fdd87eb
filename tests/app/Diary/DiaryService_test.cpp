/*
 * Drives a fake Spotify and a virtual clock through the now-playing service and checks what the
 * diary records from it: plays, likes, cover files and the log on disk. The player's state is
 * changed first, the service turns it into a reading, and the diary credits listening time from
 * that reading with its own tick. Work that runs elsewhere is settled after each step, so
 * assertions see a finished state. Log writes are counted, which lets the tests tell "nothing
 * changed" from "the same content was written again". The later tests start from logs that are too
 * new, damaged or unreadable and check that their contents survive.
 */
#include "app/Diary/DiaryService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/Media/NowPlayingFixture.h"
#include "platform/graphics/Image.h"
#include "support/TempDir.h"

namespace diaryservice_test {

using namespace tolvin;
using tolvin::testing::kSpotify;

const std::string kCover = "https://i.scdn.co/image/cover";

// Real files, with reads that fail (EIO) while told to, and every write counted.
class Files final : public platform::FileManager {
public:
    // Makes reads through this object throw before the disk is touched; the file itself stays
    // intact.
    bool failReads = false;
    mutable std::atomic<int> writes{0};
    mutable std::vector<platform::Data> written;  // the log's writes, in order (main thread)
    platform::Data readFile(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
        if (failReads) throw platform::FileError("read", path, std::make_error_code(std::errc::io_error));
        return FileManager::readFile(path, maxBytes);
    }
    // Counts by file name, so anything other than the log passes through uncounted. The count goes
    // up before the real write, and the bytes are kept so that a test can decode an earlier state
    // of the log.
    void atomicWrite(const std::filesystem::path& path, const platform::Data& data, mode_t mode) const override {
        if (path.filename() == "diary.json") {
            ++writes;
            written.push_back(data);
        }
        FileManager::atomicWrite(path, data, mode);
    }
};

// Stands in for a browser: an empty reading means there is no tab to report, and commands sent to
// it have no effect.
class FakeBrowser final : public NowPlayingBrowserSource {
public:
    std::optional<PlaybackSnapshot> reading;
    std::optional<PlaybackSnapshot> snapshot() const override { return reading; }
    void send(const PlayerCommand&, const PlaybackSnapshot&) override {}
    void focus(const PlaybackSnapshot&) override {}
};

class DiaryServiceTest : public tolvin::testing::NowPlayingFixture {
protected:
    // Declared before the diary, so the temporary folders are removed after the fixture's own
    // reference to the diary is gone.
    testsupport::TempXDG xdg;
    std::shared_ptr<Files> files = std::make_shared<Files>();
    std::shared_ptr<DiaryService> diary;

    std::filesystem::path logFile() const { return xdg.data() / "Vantor/Diary/diary.json"; }
    std::filesystem::path coverFolder() const { return xdg.data() / "Vantor/Diary/Covers"; }

    // Spotify playing a 200 s song from `position`, its cover served (blue) unless told not to.
    void begin(double position = 0, bool withCover = true, std::string trackID = "t1") {
        // The player and its cover are in place before the services start, so the first reading
        // already has the song.
        auto p = playing(trackID, position);
        if (withCover) {
            covers[kCover] = platform::encodePNG(*platform::Image::filled(64, 64, platform::Color(0.1, 0.1, 0.6)));
            p.artworkURL = kCover;
        }
        run(kSpotify, p);
        // The diary is built on the service, so that comes first. Both are started before
        // settling, which lets the first reading, the cover and the log's loading land together.
        makeService();
        diary = DiaryService::make(service, {files, platform::text::Calendar::make("en_GB", "UTC")});
        service->start();
        diary->start();
        settleAll();
    }

    // What the now-playing service and the diary have running elsewhere, landed.
    void settleAll() {
        // Work that lands can start more, for example a recorded play that leads to a cover
        // capture, so one idle moment before settling proves little. Each round settles first and
        // then checks again, up to 50 times.
        auto& loop = platform::RunLoop::main();
        auto idle = [&] { return diary->capturing().empty() && diary->tidying() == 0 && !loop.hasPostedWork(); };
        for (int round = 0; round < 50; ++round) {
            settle();
            if (idle()) return;
            loop.runUntil(idle, 20);
        }
        FAIL() << "the diary never settled";
    }

    // The player plays on for `seconds`, its position following the clock.
    void listen(double seconds) {
        // Moves in whole seconds, dropping a fraction (2.5 gives 2 steps). Position and clock
        // advance together, and each second is settled before the next. While the player is paused
        // just the clock moves.
        for (int i = 0; i < int(seconds); ++i) {
            update(kSpotify, [](auto& p) {
                if (p.state == "playing") p.position += 1;
            });
            vt.advance(1);
            settleAll();
        }
    }

    // Reads the log without going through the counting file manager, so its read failures do not
    // apply here.
    DiaryStore onDisk() const { return DiaryStore::load(logFile()); }

    // What the player's extras say next: shuffle, and its like state (none: it has no like).
    void extras(bool shuffle, std::optional<bool> liked) {
        using D = platform::ScriptDescriptor;
        update(kSpotify, [&](auto& p) {
            p.extrasReply = D::list({D::boolValue(shuffle), D::string("off"), liked ? D::boolValue(*liked) : D::string("none")});
        });
        // The new reply has no effect until it is asked for, hence the explicit refresh.
        service->refreshExtras();
        settleAll();
    }
};

TEST_F(DiaryServiceTest, ASongCountsOnceAtHalfByTheTickAndIsRecolouredFromItsThumbnail) {
    begin(0);
    ASSERT_TRUE(service->artwork());
    const platform::Color tint = service->tint();
    // Half of 200 s is 100 s, so at 99 s nothing may be stored or written yet, though the tick is
    // running.
    listen(99);
    EXPECT_TRUE(diary->store().plays().empty());
    EXPECT_EQ(files->writes, 0);
    EXPECT_TRUE(diary->isTicking());
    // The reading stays the one from the start (every poll continues it): only the tick counts.
    listen(16);
    // 99 + 16 = 115 s, past the half.
    ASSERT_EQ(diary->store().plays().size(), 1u);
    const DiaryPlay play = diary->store().plays()[0];
    EXPECT_EQ(play.trackID, "t1");
    // Stored with the tint, then once the thumbnail is written, its own colour: two writes.
    ASSERT_EQ(files->writes, 2);
    // The first write is decoded from the kept bytes, because by now the file on disk already
    // holds the second one.
    EXPECT_EQ(DiaryStore::decode(files->written[0]).plays().at(0).colour, CoverColour(tint.r, tint.g, tint.b));
    EXPECT_NE(play.colour, CoverColour(tint.r, tint.g, tint.b));
    EXPECT_EQ(onDisk(), diary->store());
    EXPECT_TRUE(std::filesystem::exists(coverFolder() / (play.coverKey() + ".jpg")));
    EXPECT_EQ(diary->lastError(), std::nullopt);
    // The rest of the song adds nothing.
    listen(60);
    // 175 s heard in all; passing the half once must not count the song again.
    EXPECT_EQ(diary->store().plays().size(), 1u);
}

TEST_F(DiaryServiceTest, WithoutItsCoverAPlayIsNeutralAndAnEarlierPlayLendsItsColour) {
    begin(0, false);
    listen(115);
    ASSERT_EQ(diary->store().plays().size(), 1u);
    EXPECT_EQ(diary->store().plays()[0].colour, CoverColour::neutral());
    // Without a cover there is no thumbnail to take a colour from, so the second, recolouring
    // write does not happen.
    EXPECT_EQ(files->writes, 1);

    // With a thumbnail of that cover on disk, the next play takes the newest earlier play's colour.
    const std::string key = diary->store().plays()[0].coverKey();
    DiaryStore seeded = diary->store();
    seeded.recolour(key, CoverColour(0.2, 0.7, 0.3));
    // Stopped before the log is replaced from outside and started again below, so that the diary
    // loads the seeded version instead of continuing with its own.
    diary->stop();
    seeded.save(logFile());
    // The thumbnail is red and the seeded play green, and neither is neutral, so the colour of the
    // next play shows which source was used.
    diary->artwork()->files().save(*platform::Image::filled(64, 64, platform::Color(0.9, 0.2, 0.2)), key);
    // Back to the beginning of the song, so that what follows is a new listen and not the rest of
    // the counted one.
    update(kSpotify, [](auto& p) { p.position = 0; });
    service->refresh();
    settleAll();
    diary->start();
    settleAll();
    listen(115);
    ASSERT_EQ(diary->store().plays().size(), 2u);
    EXPECT_EQ(diary->store().plays()[1].colour, CoverColour(0.2, 0.7, 0.3));
}

TEST_F(DiaryServiceTest, PauseBrowserAndStopEachEndTheTick) {
    begin(0, false);
    listen(30);
    {
        SCOPED_TRACE("a pause stops the tick, playing again starts one");
        update(kSpotify, [](auto& p) { p.state = "paused"; });
        service->refresh();
        settleAll();
        EXPECT_FALSE(diary->isTicking());
        // Twice the time needed to count passes on the clock, yet the total must stay at 30 s.
        listen(200);  // paused time is not heard
        EXPECT_TRUE(diary->store().plays().empty());
        update(kSpotify, [](auto& p) { p.state = "playing"; });
        service->refresh();
        settleAll();
        EXPECT_TRUE(diary->isTicking());
    }
    {
        SCOPED_TRACE("a browser tab is no reading: the open listen goes uncounted");
        listen(50);  // 80 s heard
        auto browser = std::make_shared<FakeBrowser>();
        service->setBrowser(browser);
        // With Spotify gone, the browser's tab becomes the current reading.
        workspace->terminate(kSpotify, false);
        PlaybackSnapshot tab;
        tab.app = PlayerApp::browser;
        tab.state = PlaybackState::playing;
        tab.track = Track{"tab-1", "Video", "Channel", "", 300, std::nullopt};
        tab.capturedAt = vt.date();
        browser->reading = tab;
        service->browserChanged();
        settleAll();
        ASSERT_EQ(service->current()->app, PlayerApp::browser);
        EXPECT_FALSE(diary->isTicking());
        browser->reading.reset();
        workspace->launch(kSpotify, false);
        service->browserChanged();
        service->refresh();
        settleAll();
        // Carried on, the old listen would now stand at 80 + 40 = 120 s and would have counted.
        // The new one has just 40 s.
        listen(40);  // the old listen would have counted at 100 s
        EXPECT_TRUE(diary->store().plays().empty());
    }
    {
        SCOPED_TRACE("a stop 20 s before the song counts records nothing");
        listen(40);  // 80 s of the new listen
        diary->stop();
        EXPECT_FALSE(diary->isTicking());
        // Had the stopped diary gone on listening, 80 + 60 = 140 s would have recorded a play.
        listen(60);
        EXPECT_TRUE(diary->store().plays().empty());
        EXPECT_EQ(files->writes, 0);
    }
}

TEST_F(DiaryServiceTest, LikesFollowThePlayerOnceEach) {
    begin(10);
    auto like = [&](std::optional<bool> state) { extras(false, state); };
    // A player that reports no like state is not the same as one reporting "not liked"; neither
    // the list nor the file changes.
    like(std::nullopt);
    EXPECT_TRUE(diary->store().liked().empty());
    EXPECT_EQ(files->writes, 0);

    like(true);
    ASSERT_EQ(diary->store().liked().size(), 1u);
    const platform::Date first = diary->store().liked()[0].likedAt;
    // The liked song's cover is captured: the thumbnail's colour is a second write.
    EXPECT_EQ(files->writes, 2);
    EXPECT_EQ(onDisk().liked(), diary->store().liked());
    const std::string key = DiaryCovers::key("Artist", "Album", "t1");
    EXPECT_TRUE(diary->referenced().count(key));
    EXPECT_TRUE(std::filesystem::exists(coverFolder() / (key + ".jpg")));
    const int afterLike = files->writes;

    // Seen again (another pass, a shuffle change): nothing.
    extras(true, true);
    // The like state is still true and just the shuffle value differs, so there is no change to
    // record.
    EXPECT_EQ(files->writes, afterLike);

    like(false);
    EXPECT_TRUE(diary->store().liked().empty());
    EXPECT_EQ(files->writes, afterLike + 1);
    EXPECT_TRUE(diary->referenced().count(key));  // unliking leaves the key referenced

    // The clock has to move, or the new like would carry the same time as the first and the
    // comparison below could not tell them apart.
    vt.advance(5);
    like(true);
    ASSERT_EQ(diary->store().liked().size(), 1u);
    EXPECT_GT(diary->store().liked()[0].likedAt, first);
    // One write for the unlike and one for the new like. The cover was captured the first time, so
    // no recolouring write follows.
    EXPECT_EQ(files->writes, afterLike + 2);
}

TEST_F(DiaryServiceTest, ALikeAlreadyInTheLogWritesNothing) {
    LikedSong song{"t1", "Song", "Artist", std::string("Album"), CoverColour::neutral(), platform::Date{1.7e9}};
    DiaryStore seeded;
    seeded.setLiked(song, true);
    // Saved without the counting file manager, so the seed does not show up in the write count.
    seeded.save(logFile());
    begin(10, false);
    extras(false, true);
    ASSERT_TRUE(service->extras() && service->extras()->liked == true);
    // Comparing the whole store also covers the time of the like: the player's report must not
    // replace the older date.
    EXPECT_EQ(diary->store(), seeded);
    EXPECT_EQ(files->writes, 0);
}

// A pass re-run at 110 s of a 200 s song played from 0, after it counted, hands the counter the
// reading from the start again: that must neither open a new listen nor credit time twice.
TEST_F(DiaryServiceTest, PassesOverTheSameReadingLeaveOnePlay) {
    // The cover lands after the song counted at 100 s and before the checks at 110 s, so its
    // arrival causes another pass over a reading that has already been counted.
    coverDelay[kCover] = 105;  // the cover loads late
    begin(0);
    listen(110);
    ASSERT_EQ(diary->store().plays().size(), 1u);
    const auto reading = service->current();
    extras(true, std::nullopt);
    extras(true, true);
    ASSERT_TRUE(service->artwork());
    EXPECT_EQ(service->current(), reading);  // the same reading throughout
    // Ends at 110 + 89 = 199 s, just inside the song. If one of the passes had credited the first
    // 110 s again, a second play would have passed the 100 s mark by now.
    listen(89);
    EXPECT_EQ(diary->store().plays().size(), 1u);
    EXPECT_EQ(diary->store().liked().size(), 1u);
}

TEST_F(DiaryServiceTest, AFileOfANewerVersionIsNeverWrittenOver) {
    std::filesystem::create_directories(logFile().parent_path());
    // Well-formed JSON, so the version number alone is what keeps the diary from writing here.
    const std::string newer = R"({"liked":[],"plays":[],"version":2})";
    { std::ofstream(logFile()) << newer; }
    std::filesystem::create_directories(coverFolder());
    { std::ofstream(coverFolder() / "0123456789abcdef.jpg") << "unused"; }
    begin(0, false);
    // The problem is reported at the start, before there is anything to save.
    ASSERT_TRUE(diary->lastError());
    listen(115);
    EXPECT_EQ(diary->store().plays().size(), 1u);  // kept in memory
    // Compared as text, so even rewriting the same content in another layout would fail.
    EXPECT_EQ(testsupport::TempDir::read(logFile()), newer);
    EXPECT_EQ(files->writes, 0);
    EXPECT_TRUE(std::filesystem::exists(coverFolder() / "0123456789abcdef.jpg"));  // no pruning
}

TEST_F(DiaryServiceTest, AnUndecodableFileIsSetAsideBeforeTheFirstSave) {
    std::filesystem::create_directories(logFile().parent_path());
    { std::ofstream(logFile()) << "{\"plays\": [tru"; }
    // The log breaks off in the middle of a value. Starting reports that but leaves the file under
    // its own name, and it is moved when the first play has to be saved.
    begin(0, false);
    ASSERT_TRUE(diary->lastError());
    EXPECT_TRUE(std::filesystem::exists(logFile()));  // nothing happens before a change
    listen(115);
    ASSERT_EQ(diary->store().plays().size(), 1u);
    EXPECT_EQ(onDisk(), diary->store());
    EXPECT_EQ(diary->lastError(), std::nullopt);
    // The end of the name varies, so files are matched by prefix. There must be exactly one,
    // holding the damaged text byte for byte.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(logFile().parent_path()))
        if (e.path().filename().string().rfind("diary.json.corrupt-", 0) == 0) {
            ++aside;
            EXPECT_EQ(testsupport::TempDir::read(e.path()), "{\"plays\": [tru");
        }
    EXPECT_EQ(aside, 1);
}

TEST_F(DiaryServiceTest, AnUnreadableFileIsReadAgainAtEachSaveAndLosesNothing) {
    DiaryStore seeded;
    seeded.add(DiaryPlay(platform::UUID::random(), "old", "Old", "Band", "LP", 180, platform::Date{1.7e9},
                         CoverColour::neutral()));
    // The seed is saved while reads still work; they are made to fail before the diary starts, so
    // its first load is the one that breaks.
    seeded.save(logFile());
    std::filesystem::create_directories(coverFolder());
    { std::ofstream(coverFolder() / "0123456789abcdef.jpg") << "unused"; }
    files->failReads = true;
    begin(0, false);
    ASSERT_TRUE(diary->lastError());
    // The old play is on disk but unknown to the diary. Pruning now would go by an incomplete list
    // of covers in use, so the unused file must stay.
    EXPECT_TRUE(diary->store().plays().empty());
    EXPECT_TRUE(std::filesystem::exists(coverFolder() / "0123456789abcdef.jpg"));  // no pruning
    {
        SCOPED_TRACE("still unreadable at the save: memory only, the file as it was");
        listen(115);
        // Saving tries the read again first. While that fails nothing is written, because the
        // diary's store lacks the old play and would replace the log without it.
        EXPECT_EQ(diary->store().plays().size(), 1u);
        EXPECT_TRUE(diary->lastError());
        EXPECT_EQ(files->writes, 0);
    }
    {
        SCOPED_TRACE("readable at the next save: the file's plays, the one recorded meanwhile, the like");
        files->failReads = false;
        // The like triggers the next save. The read now succeeds, so the file's contents are
        // joined with what was gathered in memory, the older play first.
        extras(false, true);
        const DiaryStore disk = onDisk();
        ASSERT_EQ(disk.plays().size(), 2u);
        EXPECT_EQ(disk.plays()[0].trackID, "old");
        EXPECT_EQ(disk.plays()[1].trackID, "t1");
        EXPECT_EQ(disk.liked().size(), 1u);
        // The joined result must also become the diary's own state, or its next save would drop
        // the old play.
        EXPECT_EQ(disk, diary->store());
        EXPECT_EQ(diary->lastError(), std::nullopt);
    }
}

}  // namespace diaryservice_test
