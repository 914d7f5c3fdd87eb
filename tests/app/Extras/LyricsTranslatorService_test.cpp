/*
 * Tests the service that finds a second line, translated or romanized, for each lyric line, along
 * with the small rules its views use. Scenes call follow on every frame; it plans the song when
 * the key changes, starts or shares a job, and picks the caption for the current time. The jobs
 * run a scripted coroutine on a virtual clock, so partial tables, failures and cancelled work come
 * at exact seconds. Settings live in a defaults store and the feature switch is reached through a
 * published bridge, so both must be in place before a translator is made.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/Extras/ExtrasBridge.h"
#include "app/Extras/ExtrasSettingsSection.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lyrics/SecondLineViews.h"
#include "app/Extras/TranslationSettingsCard.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"

namespace lyricstranslatorservice_test {

using namespace tolvin;
using Status = LyricsTranslationStatus;
using Mode = LyricsTranslationMode;
using WorkResult = LyricsTranslator::WorkResult;

// The work on the virtual clock: one second a batch of four, each line in angle brackets, a
// failure where the script says so.
struct Script {
    std::vector<std::vector<std::string>> plans;  // what each job was asked to do
    std::vector<int> failAtBatch;                 // per job, by order; -1 or missing: no failure
    // Time passes on the virtual clock only, so a job for n lines takes n / 4 seconds, rounded up,
    // when nothing fails.
    double batchSeconds = 1.0;
};

// The arguments are taken by value because the coroutine outlives the call that starts it: it
// sleeps between batches and still needs the script and the plan afterwards.
platform::Task<WorkResult> scripted(std::shared_ptr<Script> script, std::vector<std::string> plan,
                                    TranslationCacheKey, LyricsTranslator::Partial partial) {
    // The job's number is the count before its own plan is added, so the first job is 0 and reads
    // the first entry of the failure list.
    const std::size_t job = script->plans.size();
    script->plans.push_back(plan);
    const int failAt = job < script->failAtBatch.size() ? script->failAtBatch[job] : -1;
    TranslationTable table;
    int batch = 0;
    for (std::size_t start = 0; start < plan.size(); start += 4, ++batch) {
        // The wait comes before the result, so nothing of a batch is visible until its full second
        // has passed, and a failing batch takes its second too.
        co_await platform::sleepFor(script->batchSeconds);
        if (batch == failAt) {
            // A failure in the first batch returns no table at all, while a later one hands over
            // the lines translated up to then.
            std::optional<TranslationTable> sofar;
            if (table.count()) sofar = table;
            co_return WorkResult{sofar, Status::failed("batch " + std::to_string(batch) + " failed")};
        }
        for (std::size_t i = start; i < std::min(plan.size(), start + 4); ++i) table.lines[plan[i]] = "<" + plan[i] + ">";
        // Only an unfinished table is published on the way; the full one comes with the return
        // value. For six lines that means one partial table of four, then the result.
        if (table.count() < plan.size()) partial(table);
    }
    // The count is read first, because the table is moved away in the next statement.
    const int n = static_cast<int>(table.count());
    co_return WorkResult{std::move(table), Status::ready(n)};
}

Lyrics song(const std::vector<std::string>& texts, double lineSeconds = 2.0) {
    Lyrics l;
    l.kind = LyricsKind::synced;
    double t = 1.0;
    for (const auto& text : texts) {
        l.lines.push_back(LyricLine{text, t, t + lineSeconds * 0.75, {}, false});
        t += lineSeconds;
    }
    return l;
}

std::vector<std::string> numbered(const std::string& stem, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + " line " + std::to_string(i));
    return out;
}

struct Fixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<platform::UserDefaults> defaults =
        platform::UserDefaults::ephemeral("translator.test");
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<LyricsTranslator> translator;

    void SetUp() override {
        // The order matters: a translator reads its settings when it is made, so the bridge and
        // the stored mode and target have to be there before make is called.
        ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
        defaults->set(LyricsTranslationKeys::mode, platform::PlistValue(std::string("translate")));
        defaults->set(LyricsTranslationKeys::target, platform::PlistValue(std::string("en")));
        translator = make();
    }
    // The bridge is published for the whole process, so it is withdrawn here to keep this test's
    // registry out of the next one.
    void TearDown() override { ExtrasBridge::withdraw(); }

    // Can be called again within a test: the new translator shares the same defaults and script,
    // which is how saved settings are checked.
    std::shared_ptr<LyricsTranslator> make() {
        auto s = script;
        LyricsTranslator::Work work = [s](std::vector<std::string> plan, TranslationCacheKey key,
                                          LyricsTranslator::Partial partial) {
            return scripted(s, std::move(plan), std::move(key), std::move(partial));
        };
        // The list of languages is fixed, so the results do not depend on the machine the tests
        // run on.
        return LyricsTranslator::make(defaults, std::move(work), [] { return std::vector<std::string>{"en-GB"}; });
    }
};

// ---- Jobs and scenes --------------------------------------------------------------

TEST_F(Fixture, TwoScenesOnOneSongShareOneJobAndBothCaptionsFillIn) {
    const Lyrics lyrics = song(numbered("hola", 6));
    const auto a = LyricsTranslator::nextSceneID(), b = LyricsTranslator::nextSceneID();
    EXPECT_NE(a, b);
    translator->follow(a, lyrics, "T1", 1.1);
    translator->follow(b, lyrics, "T1", 3.1);
    // Starts the waiting work without moving the clock. The job exists, but its first batch is
    // still a second away and no caption can show.
    vt.runPending();
    EXPECT_EQ(translator->jobCount(), 1u);
    EXPECT_EQ(translator->status(), Status::working());
    EXPECT_FALSE(translator->caption(a));

    vt.advance(1.0);  // the first batch is published
    EXPECT_EQ(translator->caption(a), "<hola line 0>");
    EXPECT_EQ(translator->caption(b), "<hola line 1>");
    EXPECT_EQ(translator->status(), Status::working());
    // The remaining two of the six lines need a second batch, so the job ends at two seconds.
    vt.advance(1.0);
    EXPECT_EQ(script->plans.size(), 1u);
    EXPECT_EQ(translator->status(), Status::ready(6));
    EXPECT_EQ(translator->jobCount(), 0u);
}

TEST_F(Fixture, TwoSongsRunTwoJobsAndTheStatusFollowsTheLastPrepared) {
    // Two lines take one batch and nine take three, so the first song is ready while the second is
    // still working, and the last one prepared decides the overall status.
    const Lyrics first = song(numbered("uno", 2)), second = song(numbered("dos", 9));
    const auto a = LyricsTranslator::nextSceneID(), b = LyricsTranslator::nextSceneID();
    translator->follow(a, first, "T1", 1.1);
    translator->follow(b, second, "T2", 1.1);
    vt.runPending();
    EXPECT_EQ(translator->jobCount(), 2u);
    vt.advance(1.0);  // the first song is done, the second is not
    EXPECT_EQ(translator->status(), Status::working());
    // A song's own result stays available under its key even when the overall status is about
    // another song.
    EXPECT_EQ(translator->outcome(translator->key("T1", first)), Status::ready(2));
    vt.advance(2.0);
    EXPECT_EQ(translator->status(), Status::ready(9));
    EXPECT_EQ(translator->caption(a), "<uno line 0>");
    EXPECT_EQ(translator->caption(b), "<dos line 0>");
}

TEST_F(Fixture, ScenesReplanOnANewTrackALineCountOrASettingsChange) {
    Lyrics lyrics = song(numbered("hola", 3));
    const auto scene = LyricsTranslator::nextSceneID();
    // Reads the key the scene was last planned with, looked up afresh each time, because follow
    // replaces the record.
    auto keyOf = [&] { return translator->captions().at(scene).key; };
    translator->follow(scene, lyrics, "T1", 1.1);
    EXPECT_EQ(keyOf().track, "T1");

    translator->follow(scene, lyrics, "T2", 1.1);
    EXPECT_EQ(keyOf().track, "T2");

    // The track stays the same and only the number of lines grows, so the new plan must come from
    // the fingerprint.
    lyrics.lines.push_back(LyricLine{"otra", 20, 21, {}, false});
    const auto before = keyOf();
    translator->follow(scene, lyrics, "T2", 1.1);
    EXPECT_NE(keyOf().fingerprint, before.fingerprint);

    translator->setTarget("fr");
    // A change of target drops all captions at once, so no scene goes on showing the old language
    // until its next frame.
    EXPECT_TRUE(translator->captions().empty());
    translator->follow(scene, lyrics, "T2", 1.1);
    EXPECT_EQ(keyOf().target, "fr");
}

TEST_F(Fixture, SeventeenScenesEmptyTheRecordsOnTheNextReplan) {
    const Lyrics lyrics = song(numbered("hola", 2));
    std::vector<LyricsTranslator::SceneID> scenes;
    // The seventeenth scene is still recorded beside the other sixteen; the limit takes effect
    // when one more scene plans.
    for (int i = 0; i < 17; ++i) scenes.push_back(LyricsTranslator::nextSceneID());
    for (auto s : scenes) translator->follow(s, lyrics, "T1", 1.1);
    EXPECT_EQ(translator->followerCount(), 17u);

    const auto another = LyricsTranslator::nextSceneID();
    translator->follow(another, lyrics, "T1", 1.1);
    // The old records are dropped before the new scene is added, so it is the only one left.
    // Scenes that have closed cannot pile up this way.
    EXPECT_EQ(translator->followerCount(), 1u);
    // The others plan again on their next frame; still one job for the song.
    translator->follow(scenes[0], lyrics, "T1", 3.1);
    EXPECT_EQ(translator->followerCount(), 2u);
    vt.runPending();
    // A scene that plans again joins the job already running for its key, so clearing the records
    // does not translate the song twice.
    EXPECT_EQ(translator->jobCount(), 1u);
}

TEST_F(Fixture, WithoutACurrentLineTheCaptionIsEmpty) {
    const Lyrics lyrics = song(numbered("hola", 2));
    const auto scene = LyricsTranslator::nextSceneID();
    translator->follow(scene, lyrics, "T1", 1.1);
    vt.advance(1.0);
    ASSERT_EQ(translator->caption(scene), "<hola line 0>");
    struct Case {
        double time;
        std::optional<std::string> caption;
    };
    // The table is complete for all four times, so a missing caption is due to the time alone: 0.5
    // is before the first line, 2.8 in the pause between 2.5 and 3.0, and 9.0 after the last line
    // has ended.
    for (const Case& c : {Case{0.5, std::nullopt}, Case{2.8, std::nullopt}, Case{3.1, "<hola line 1>"}, Case{9.0, std::nullopt}}) {
        translator->follow(scene, lyrics, "T1", c.time);
        EXPECT_EQ(translator->caption(scene), c.caption) << c.time;
    }
    Lyrics plain = lyrics;
    // Plain lyrics have no times to follow, so the scene keeps its record but with an empty text.
    plain.kind = LyricsKind::plain;
    translator->follow(scene, plain, "T1", 1.1);
    EXPECT_EQ(translator->captions().at(scene).text, "");
}

TEST_F(Fixture, FollowChangesObservedStateOnlyWhenTheLineChanges) {
    const Lyrics lyrics = song(numbered("hola", 3));
    const auto scene = LyricsTranslator::nextSceneID();
    translator->follow(scene, lyrics, "T1", 1.1);
    int heard = 0;
    auto token = translator->captionsProperty().subscribe([&] { ++heard; });
    for (double t = 1.2; t < 2.5; t += 0.1) translator->follow(scene, lyrics, "T1", t);
    EXPECT_EQ(heard, 0);
    translator->follow(scene, lyrics, "T1", 3.2);
    EXPECT_EQ(heard, 1);
}

TEST_F(Fixture, EmptyPlansSettleWithoutAJobAndKeepTheirStatusThroughARetry) {
    struct Case {
        Mode mode;
        std::vector<std::string> lines;
        Status status;
    };
    // Both cases leave nothing to send to a job: letters that are already Latin need no
    // romanizing, and lines of dots and marks give no language to translate from.
    for (const Case& c : {Case{Mode::romanize, {"all latin here", "and here"}, Status::notNeeded()},
                          Case{Mode::translate, {"", "...", "!!"}, Status::unknownLanguage()}}) {
        translator->setMode(c.mode);
        const Lyrics lyrics = song(c.lines);
        // The key depends on the settings, so it is taken after the mode has been set for this
        // case.
        const auto k = translator->key("T1", lyrics);
        translator->prepare(lyrics, k);
        EXPECT_EQ(translator->status(), c.status);
        EXPECT_EQ(translator->jobCount(), 0u);
        // An empty table is stored although no job ran, so later frames find the song settled and
        // do not plan it again.
        ASSERT_TRUE(translator->cached(k));

        const int stamp = translator->stamp();
        translator->retryUnavailable();
        // The stamp goes up because the retry takes the outcome as open again, yet preparing the
        // song must settle it the same way and still start no job.
        EXPECT_EQ(translator->stamp(), stamp + 1);
        translator->prepare(lyrics, k);
        EXPECT_EQ(translator->status(), c.status) << "the empty table keeps its settled status";
        EXPECT_EQ(translator->jobCount(), 0u);
    }
    EXPECT_TRUE(script->plans.empty());
}

TEST_F(Fixture, ARetryWithOnlyReadyOutcomesChangesNothing) {
    const Lyrics lyrics = song(numbered("hola", 2));
    translator->prepare(lyrics, translator->key("T1", lyrics));
    vt.advance(1.0);
    ASSERT_EQ(translator->status(), Status::ready(2));
    // Both counters are noted first, since either one moving would make the scenes plan again with
    // nothing to gain.
    const int stamp = translator->stamp(), version = translator->version();
    translator->retryUnavailable();
    EXPECT_EQ(translator->stamp(), stamp);
    EXPECT_EQ(translator->version(), version);
}

TEST_F(Fixture, SwitchingASettingBackFindsTheTableWithoutAJob) {
    const Lyrics lyrics = song(numbered("hola", 3));
    translator->prepare(lyrics, translator->key("T1", lyrics));
    vt.advance(1.0);
    translator->setTarget("fr");
    translator->prepare(lyrics, translator->key("T1", lyrics));
    vt.advance(1.0);
    translator->setTarget("en");
    translator->prepare(lyrics, translator->key("T1", lyrics));
    EXPECT_EQ(translator->status(), Status::ready(3));
    EXPECT_EQ(translator->jobCount(), 0u);
    // Two plans for three prepares: one for each target. The return to the first target is
    // answered from its stored table.
    EXPECT_EQ(script->plans.size(), 2u);
    EXPECT_EQ(defaults->string(LyricsTranslationKeys::target), "en");
}

TEST_F(Fixture, OffOrWithoutTheFeatureNoSecondLineShows) {
    const Lyrics lyrics = song(numbered("hola", 2));
    const auto scene = LyricsTranslator::nextSceneID();
    translator->follow(scene, lyrics, "T1", 1.1);
    vt.advance(1.0);
    const auto k = translator->key("T1", lyrics);
    ASSERT_EQ(translator->secondLine("hola line 0", k), "<hola line 0>");

    // The table stays stored while the feature is off; only the answers are held back, even for a
    // key known to have a translation.
    features->setEnabled(FeatureCatalog::lyricTranslation, false);
    EXPECT_FALSE(translator->secondLine("hola line 0", k));
    translator->prepare(lyrics, k);
    EXPECT_EQ(translator->status(), Status::off());
    features->setEnabled(FeatureCatalog::lyricTranslation, true);

    // With no bridge published the feature cannot be looked up and counts as off, so the caption
    // vanishes instead of failing.
    ExtrasBridge::withdraw();
    EXPECT_FALSE(translator->caption(scene));
    // The same registry is published again, so the checks on the mode that follow are not passed
    // merely because the feature is missing.
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));

    translator->setMode(Mode::off);
    EXPECT_EQ(defaults->string(LyricsTranslationKeys::mode), "off");
    // The status changes with the setting itself, before any scene prepares a song.
    EXPECT_EQ(translator->status(), Status::off());
    EXPECT_FALSE(translator->caption(scene));
    EXPECT_FALSE(translator->secondLine("hola line 0", k));
    translator->prepare(lyrics, translator->key("T1", lyrics));
    EXPECT_EQ(translator->status(), Status::off());
    EXPECT_EQ(translator->jobCount(), 0u);
}

// ---- Partial tables ------------------------------------------------------------------

TEST_F(Fixture, AJobStoppedBySettingsRunsAgainForItsMissingLinesWhenTheSettingsComeBack) {
    const Lyrics lyrics = song(numbered("hola", 10));
    translator->prepare(lyrics, translator->key("T1", lyrics));
    vt.advance(1.0);  // four lines published
    const auto k = translator->key("T1", lyrics);
    ASSERT_EQ(translator->cached(k)->first.count(), 4u);
    translator->setTarget("fr");
    // Five seconds would be enough for the other six lines, so a count still at four shows that
    // the old job really stopped.
    vt.advance(5.0);  // the cancelled job publishes nothing more
    EXPECT_EQ(translator->cached(k)->first.count(), 4u);
    // The second value tells whether the table is complete. It must stay false here, or the song
    // would pass for finished with six lines missing.
    EXPECT_FALSE(translator->cached(k)->second);

    translator->setTarget("en");
    translator->prepare(lyrics, k);
    EXPECT_EQ(translator->status(), Status::working());
    // The six missing lines make batches of four and two, so the second job needs two seconds, not
    // the three of a full run.
    vt.advance(2.0);
    ASSERT_EQ(script->plans.size(), 2u);
    EXPECT_EQ(script->plans[1].size(), 6u) << "only the missing lines";
    // The lines kept from the first job count with the new ones: 4 + 6 = 10.
    EXPECT_EQ(translator->status(), Status::ready(10));
    EXPECT_TRUE(translator->cached(k)->second);
    EXPECT_EQ(translator->secondLine("hola line 9", k), "<hola line 9>");
}

TEST_F(Fixture, AFailureInTheThirdBatchShowsItsLinesAndARetryTranslatesTheRest) {
    // Only the first job has an entry, and it fails at its third batch. The retry is the second
    // job, has no entry and runs through.
    script->failAtBatch = {2};
    const Lyrics lyrics = song(numbered("hola", 11));
    const auto scene = LyricsTranslator::nextSceneID();
    translator->follow(scene, lyrics, "T1", 1.1);
    vt.advance(3.0);
    const auto k = translator->key("T1", lyrics);
    EXPECT_EQ(translator->status(), Status::failed("batch 2 failed"));
    EXPECT_EQ(translator->secondLine("hola line 7", k), "<hola line 7>");
    EXPECT_FALSE(translator->secondLine("hola line 8", k));

    // The scene goes on following as it would on each frame. That alone must not start a job, or a
    // lasting failure would be tried again without end.
    translator->follow(scene, lyrics, "T1", 1.2);
    vt.advance(5.0);
    EXPECT_EQ(script->plans.size(), 1u) << "a failure is not retried on its own";

    // The retry only marks the failed outcome as open; the next follow plans the three lines still
    // missing and starts the job.
    translator->retryUnavailable();
    translator->follow(scene, lyrics, "T1", 1.3);
    EXPECT_EQ(translator->status(), Status::working());
    vt.advance(1.0);
    ASSERT_EQ(script->plans.size(), 2u);
    EXPECT_EQ(script->plans[1], (std::vector<std::string>{"hola line 8", "hola line 9", "hola line 10"}));
    EXPECT_EQ(translator->status(), Status::ready(11));
    EXPECT_EQ(translator->secondLine("hola line 10", k), "<hola line 10>");
}

TEST_F(Fixture, SettingsPersistAndAreReadAtCreation) {
    translator->setMode(Mode::romanize);
    translator->setPlainLetters(true);
    // A second translator on the same store stands for the next start of the app. It takes over
    // mode, letters and target, but begins idle because no song has been prepared.
    auto again = make();
    EXPECT_EQ(again->settings().mode, Mode::romanize);
    EXPECT_TRUE(again->settings().plainLetters);
    EXPECT_EQ(again->status(), Status::idle());
    EXPECT_EQ(again->target(), "en");
}

// ---- The views' rules -------------------------------------------------------------------

TEST(SecondLineCaption, SizeAndPlaceFollowTheArea) {
    struct Case {
        double height;
        std::optional<double> size;
        double font, below;
    };
    // The font is 4.5 % of the height, held between 11 and 24: 300 gives 13.5, 200 would give 9
    // and becomes 11, 800 would give 36 and becomes 24. The space below is 5 %, so 15, 10 and 40.
    // A size set by the caller is used as it is, without space below. A height that is not a
    // number or is negative gives the smallest font and no space.
    for (const Case& c : {Case{300, std::nullopt, 13.5, 15}, Case{200, std::nullopt, 11, 10}, Case{800, std::nullopt, 24, 40},
                          Case{300, 20.0, 20, 0}, Case{std::nan(""), std::nullopt, 11, 0}, Case{-50, std::nullopt, 11, 0}}) {
        const auto f = CaptionForm::of(c.height, c.size, std::nullopt, false, LyricsBackdrop::cover);
        EXPECT_DOUBLE_EQ(f.fontSize, c.font) << c.height;
        EXPECT_DOUBLE_EQ(f.bottomPadding, c.below) << c.height;
    }
}

TEST(SecondLineCaption, DarkTextOnlyOverAWhiteBackdrop) {
    struct Case {
        std::optional<bool> dark;
        bool clear;
        LyricsBackdrop backdrop;
        bool darkText;
    };
    // An explicit choice beats the backdrop in both directions. Without one, only a white backdrop
    // gives dark text, and a clear background turns that off again.
    for (const Case& c : {Case{std::nullopt, false, LyricsBackdrop::white, true}, Case{std::nullopt, false, LyricsBackdrop::black, false},
                          Case{std::nullopt, false, LyricsBackdrop::cover, false}, Case{std::nullopt, true, LyricsBackdrop::white, false},
                          Case{true, false, LyricsBackdrop::black, true}, Case{false, false, LyricsBackdrop::white, false}})
        EXPECT_EQ(CaptionForm::of(300, std::nullopt, c.dark, c.clear, c.backdrop).darkText, c.darkText);
    EXPECT_DOUBLE_EQ(CaptionForm::fade, 0.2);
}

TEST(TranslationCards, StatusMarksAndTargetRows) {
    using Tone = StatusMark::Tone;
    struct Case {
        Status status;
        StatusMark mark;
    };
    // Green stands for nothing left to do, orange for states in which no full translation could be
    // made, and the secondary colour for work under way or not wanted.
    for (const Case& c : {Case{Status::ready(3), {"checkmark.circle.fill", Tone::green}},
                          Case{Status::notNeeded(), {"checkmark.circle.fill", Tone::green}},
                          Case{Status::notInstalled("ja", "en"), {"exclamationmark.circle.fill", Tone::orange}},
                          Case{Status::failed("x"), {"exclamationmark.circle.fill", Tone::orange}},
                          Case{Status::unknownLanguage(), {"exclamationmark.circle.fill", Tone::orange}},
                          Case{Status::working(), {"hourglass", Tone::secondary}},
                          Case{Status::sameLanguage(), {"circle.dashed", Tone::secondary}},
                          Case{Status::off(), {"circle.dashed", Tone::secondary}}})
        EXPECT_EQ(statusMark(c.status), c.mark) << c.status.token();

    // A chosen target that is not on the list is put in front, so the current choice stays visible
    // in the picker. One already listed is not repeated, and an empty target adds no row.
    EXPECT_EQ(targetRows({"en", "es"}, "de"), (std::vector<std::string>{"de", "en", "es"}));
    EXPECT_EQ(targetRows({"en", "es"}, "es"), (std::vector<std::string>{"en", "es"}));
    EXPECT_EQ(targetRows({}, ""), std::vector<std::string>{});
    EXPECT_EQ(ExtrasSettingsSection::key(FeatureID("demo")), "feature.demo.enabled");
    // The settings section builds its key from the id, while the catalogue carries its own. If the
    // two differed, a switch would write where the feature does not read.
    for (const auto& d : FeatureCatalog::all()) EXPECT_EQ(ExtrasSettingsSection::key(d.id), d.defaultsKey);
}

}  // namespace lyricstranslatorservice_test
