/*
 * Tests lyric translation through LyricsTranslator::work, against scripted replies and against an
 * installed Apertium. The run helper starts the work as a task on the main run loop, turns that
 * loop until a result arrives, and hands back its status and table. In the scripted tests the
 * test, backend and session share one Script, which supplies the answer to each batch and keeps
 * the requests, so a test can read them after the run. The Apertium tests go through a shell
 * wrapper that records program starts, and are skipped where the program is not installed.
 * Romanising is run with no backend.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/Lyrics/LyricsTranslator.h"
#include "platform/runtime/RunLoop.h"
#include "platform/text/Languages.h"
#include "support/TempDir.h"

namespace lyricstranslator_test {

using namespace tolvin;
using Result = LyricsTranslator::WorkResult;
using Status = LyricsTranslationStatus;

// Runs the work to its end on the main loop; `cancelAfterPartials` cancels the task once that
// many partial tables were published.
Result run(std::vector<std::string> lines, TranslationCacheKey key, std::shared_ptr<const TranslationBackend> backend,
           std::vector<TranslationTable>* partials = nullptr, int cancelAfterPartials = -1) {
    std::optional<Result> result;
    // Allocated empty before the spawn because the callback below has to hold the handle of the
    // very task it is passed to; the assignment from spawn fills this same shared object.
    auto handle = std::make_shared<platform::TaskHandle>();
    LyricsTranslator::Partial partial = [partials, cancelAfterPartials, handle](const TranslationTable& t) {
        if (partials) partials->push_back(t);
        // The count is compared after the push, so 1 cancels from inside the first partial.
        // Without a partials vector nothing is cancelled, and the default of -1 matches no size.
        if (partials && static_cast<int>(partials->size()) == cancelAfterPartials) handle->cancel();
    };
    *handle = platform::spawn([&result, lines = std::move(lines), key = std::move(key), backend = std::move(backend),
                               partial]() -> platform::Task<void> {
        result = co_await LyricsTranslator::work(lines, key, partial, backend);
    });
    // The task shares this thread's loop, so the loop has to be turned here for the work to
    // advance at all.
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 120.0);
    EXPECT_TRUE(result.has_value());
    // The expectation above does not stop the helper, so a run that ran out of time still returns
    // an idle status with no table instead of reading an empty optional.
    return result.value_or(Result{std::nullopt, Status::idle()});
}

TranslationCacheKey translating(const std::string& target) { return {"track", {}, LyricsTranslationMode::translate, target, false}; }

// ---- The batch loop against a scripted session ----------------------------------

struct Script {
    // One entry per batch: the responses to give (position → text, or a raw identifier), or an error.
    struct Batch {
        // Each entry is the text first and then the identifier, which may be absent.
        std::vector<TranslationResponse> responses;
        // Checked before the other two fields, so a batch with an error throws whatever else it
        // holds.
        std::optional<std::string> error;
        bool echo = false;  // answer every request with its text upper-cased
    };
    std::vector<Batch> batches;
    // Its size also selects the next entry of batches, so clearing it would restart the script.
    std::vector<std::vector<TranslationRequest>> seen;
};

class ScriptedSession final : public TranslationSession {
public:
    explicit ScriptedSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    platform::Task<std::vector<TranslationResponse>> translations(std::vector<TranslationRequest> requests) override {
        // Suspends once before answering, so the caller goes through a real suspension as it would
        // with a slow translator.
        co_await platform::yieldNow();
        // Read before the push below: the first call gets 0 and so the first batch. The position
        // lives in the script, so a new session over the same script carries on where the last one
        // stopped.
        const std::size_t index = script_->seen.size();
        // Recorded before a scripted error is thrown, which is why a failing batch still counts in
        // seen.
        script_->seen.push_back(requests);
        // Calls past the end of the script echo, so a test with an empty script gets an answer for
        // each request.
        const Script::Batch batch = index < script_->batches.size() ? script_->batches[index] : Script::Batch{{}, {}, true};
        if (batch.error) throw TranslationError(*batch.error);
        if (!batch.echo) co_return batch.responses;
        std::vector<TranslationResponse> out;
        for (const auto& r : requests) {
            std::string upper = r.sourceText;
            // toupper is undefined for negative values, and the bytes of letters such as í are
            // negative where char is signed.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back({upper, r.clientIdentifier});
        }
        co_return out;
    }

private:
    std::shared_ptr<Script> script_;
};

class ScriptedBackend final : public TranslationBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<Script> s) : script(std::move(s)) {}
    bool isAvailable() const override { return true; }
    // Ignores the language pair, so the tests decide the outcome by their lines and script and not
    // by what is installed.
    SessionLookup installedSession(const std::string&, const std::string&) const override {
        return {std::make_shared<ScriptedSession>(script), true};
    }
    std::vector<std::string> supportedLanguages() const override { return {}; }
    std::shared_ptr<Script> script;
};

// Twelve Spanish lines, so the recogniser places the song.
std::vector<std::string> spanishLines(int n) {
    const char* words[] = {"el coche rojo es mío", "la casa es grande", "me gusta la música", "el perro come pan",
                           "hoy hace buen tiempo", "la noche es larga", "quiero bailar contigo", "el mar está en calma",
                           "tengo un libro nuevo", "la ciudad duerme", "vamos a la playa", "el sol brilla"};
    std::vector<std::string> out;
    // From the thirteenth line on a suffix keeps the texts distinct: index 12 gives "el coche rojo
    // es mío otra vez". Tables are keyed by line text, so repeats, which begin at index 24, would
    // lower the counts.
    for (int i = 0; i < n; ++i) out.push_back(words[i % 12] + std::string(i >= 12 ? " otra vez" : ""));
    return out;
}

TEST(LyricsTranslatorBatches, OddIdentifiersAreIgnored) {
    auto script = std::make_shared<Script>();
    // Four lines make positions 0 to 3 valid. Not a number, negative, one past the end, absent, or
    // padded with a space on either side: each of these is dropped without failing the batch,
    // leaving 0 and 2.
    script->batches.push_back({{{"uno", "0"}, {"tres", "2"}, {"x", "x"}, {"neg", "-1"}, {"far", "4"}, {"none", std::nullopt},
                                {"dos", " 1"}, {"dos", "1 "}},
                               {}, false});
    const auto lines = spanishLines(4);
    Result r = run(lines, translating("en"), std::make_shared<ScriptedBackend>(script));
    EXPECT_EQ(r.status, Status::ready(2));
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.table->lines, (std::map<std::string, std::string>{{lines[0], "uno"}, {lines[2], "tres"}}));
    ASSERT_EQ(script->seen.size(), 1u);
    ASSERT_EQ(script->seen[0].size(), 4u);
    EXPECT_EQ(script->seen[0][3].clientIdentifier, "3");
}

TEST(LyricsTranslatorBatches, AnErrorInTheThirdBatchKeepsTheFirstTwo) {
    auto script = std::make_shared<Script>();
    // Twelve lines go out four at a time, so the error meets the third batch after two echoes. Its
    // message is longer than the 120 bytes kept in the status.
    script->batches = {{{}, {}, true}, {{}, {}, true}, {{}, std::string(200, 'e') + "\u00e9", false}};
    std::vector<TranslationTable> partials;
    Result r = run(spanishLines(12), translating("en"), std::make_shared<ScriptedBackend>(script), &partials);
    ASSERT_TRUE(r.table);
    // The failed status and the eight finished lines come back together; an error does not discard
    // the table.
    EXPECT_EQ(r.table->count(), 8u);
    EXPECT_EQ(r.status, Status::failed(std::string(120, 'e')));
    ASSERT_EQ(partials.size(), 2u);
    EXPECT_EQ(partials[0].count(), 4u);
    EXPECT_EQ(script->seen.size(), 3u);
}

TEST(LyricsTranslatorBatches, CancelledBetweenBatchesReturnsWhatIsDone) {
    auto script = std::make_shared<Script>();
    std::vector<TranslationTable> partials;
    // The cancel arrives while the first partial is being published, so the second batch is never
    // requested and the four finished lines count as ready, not as a failure.
    Result r = run(spanishLines(12), translating("en"), std::make_shared<ScriptedBackend>(script), &partials, 1);
    EXPECT_EQ(r.status, Status::ready(4));
    EXPECT_EQ(script->seen.size(), 1u);
}

TEST(LyricsTranslatorBatches, NonLatinSongsTranslateOnlyTheirNonLatinLines) {
    auto script = std::make_shared<Script>();
    // Three Cyrillic lines and one Latin line: the Latin one is left out of the request and so has
    // no entry in the table.
    std::vector<std::string> lines{"Я люблю тебя, моя дорогая", "Ты моё солнце и моя луна", "oh baby baby",
                                   "Мы будем вместе навсегда"};
    Result r = run(lines, translating("en"), std::make_shared<ScriptedBackend>(script));
    EXPECT_EQ(r.status, Status::ready(3));
    ASSERT_EQ(script->seen.size(), 1u);
    EXPECT_EQ(script->seen[0].size(), 3u);
    EXPECT_FALSE(r.table->lines.count("oh baby baby"));
}

TEST(LyricsTranslatorRomanize, ReadyOrNotNeeded) {
    TranslationCacheKey key{"track", {}, LyricsTranslationMode::romanize, "", true};
    // Romanising needs no session, hence the null backend. Han characters without kana are read as
    // Chinese here, which gives "dong jing".
    Result r = run({"Привет", "東京"}, key, nullptr);
    EXPECT_EQ(r.status, Status::ready(2));
    EXPECT_EQ(r.table->lines.at("Привет"), "Privet");
    EXPECT_EQ(r.table->lines.at("東京"), "dong jing");
    // A line already in Latin letters gives a table that is present but empty, unlike the
    // failures, which may have none.
    Result none = run({"Hello"}, key, nullptr);
    EXPECT_EQ(none.status, Status::notNeeded());
    ASSERT_TRUE(none.table);
    EXPECT_EQ(none.table->count(), 0u);
}

// ---- Apertium end to end ----------------------------------------------------------

class LyricsTranslatorApertium : public ::testing::Test {
protected:
    void SetUp() override {
        auto program = platform::translation::Apertium::findProgram("/usr/bin");
        // A skip in SetUp also keeps the test body from running, so the tests may rely on backend
        // being set.
        if (!program) GTEST_SKIP() << "apertium is not installed";
        // A wrapper that notes each start, so a test can tell that none happened.
        wrapper = dir.write("bin/apertium", "#!/bin/sh\necho started >> '" + (dir / "starts").string() +
                                                "'\nexec /usr/bin/apertium \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        backend = std::make_shared<ApertiumBackend>(platform::translation::ApertiumSetup{wrapper, std::nullopt});
    }
    int starts() const {
        // Before the first start the file does not exist; the stream then fails to open, no line
        // is read and the count is 0.
        std::ifstream in(dir / "starts");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    testsupport::TempDir dir;
    std::filesystem::path wrapper;
    std::shared_ptr<ApertiumBackend> backend;
};

TEST_F(LyricsTranslatorApertium, ASpanishSongComesOutInEnglish) {
    const std::vector<std::string> song{"el coche", "rojo es mío", "me gusta la música", "el coche", "rojo es mío",
                                        "quiero bailar contigo", "la noche es larga"};
    // Seven lines hold two repeated ones, so five remain, which makes one batch of four and one of
    // a single line.
    const auto plan = TranslationPlan::lines(song, LyricsTranslationMode::translate);
    ASSERT_EQ(plan.size(), 5u);  // the chorus once
    std::vector<TranslationTable> partials;
    Result r = run(plan, translating("en"), backend, &partials);
    EXPECT_EQ(r.status, Status::ready(5));
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.table->secondLine("el coche"), "The car");
    // Lines without end punctuation stay apart: no word moves to the next line.
    EXPECT_EQ(r.table->secondLine("rojo es mío"), "Red is mine");
    EXPECT_EQ(starts(), 2);  // two batches
    // The last batch arrives with the result and is not published as a partial.
    EXPECT_EQ(partials.size(), 1u);
}

TEST_F(LyricsTranslatorApertium, OutcomesWithoutTranslating) {
    // Each outcome here is settled from the recognised language and the installed pairs, before
    // any text is sent; the start count at the end proves it.
    Result same = run({"I love you more than words can ever say", "and I will stay with you tonight"}, translating("en"), backend);
    EXPECT_EQ(same.status, Status::sameLanguage());
    Result unknown = run({"zzkq xqw prr"}, translating("en"), backend);
    EXPECT_EQ(unknown.status, Status::unknownLanguage());
    Result japanese = run({"東京へ行きたい", "今日は良い天気ですね"}, translating("en"), backend);
    EXPECT_EQ(japanese.status, Status::unsupported("ja", "en"));
    // A pair that is known but lacks its package is told apart from one that is not offered, as
    // Japanese to English above. This needs a machine without that package.
    Result russian = run({"Я люблю тебя, моя дорогая", "Ты моё солнце и моя луна"}, translating("uk"), backend);
    EXPECT_EQ(russian.status, Status::notInstalled("ru", "uk"));
    EXPECT_EQ(russian.status.label("en"), "Russian to Ukrainian is not installed. Install the package apertium-rus-ukr.");
    EXPECT_EQ(starts(), 0);
}

TEST_F(LyricsTranslatorApertium, AModeWhoseProgramIsMissingFails) {
    // In a shell a pipeline ends with the status of its last command, so the cat hides the missing
    // first program from a check of that status alone. The long path pushes the message past 120
    // bytes.
    dir.write("data/modes/spa-eng.mode", "/nonexistent/" + std::string(150, 'p') + "/lt-proc -w x | cat\n");
    auto broken = std::make_shared<ApertiumBackend>(platform::translation::ApertiumSetup{wrapper, dir / "data"});
    Result r = run(spanishLines(4), translating("en"), broken);
    ASSERT_TRUE(std::holds_alternative<Status::Failed>(r.status.value));
    const std::string message = std::get<Status::Failed>(r.status.value).message;
    EXPECT_EQ(message.size(), 120u);
    EXPECT_NE(message.find("/nonexistent/"), std::string::npos);
    // The first batch fails, so there are no finished lines to keep and no table.
    EXPECT_FALSE(r.table);
}

TEST_F(LyricsTranslatorApertium, WithoutTheProgram) {
    auto none = std::make_shared<ApertiumBackend>(std::nullopt);
    Result r = run(spanishLines(4), translating("en"), none);
    EXPECT_EQ(r.status, Status::noTranslator());
    EXPECT_TRUE(LyricsTranslator::targetLanguages(*none, "en").empty());

    const auto targets = LyricsTranslator::targetLanguages(*backend, "en");
    ASSERT_FALSE(targets.empty());
    std::vector<std::string> names;
    for (const auto& t : targets) {
        SCOPED_TRACE(t);
        EXPECT_EQ(std::count(targets.begin(), targets.end(), t), 1);
        // Order is checked on the names shown, not on the codes: "de" precedes "en", but "English"
        // precedes "German". A code without a name stands for itself.
        names.push_back(platform::text::displayName(t, "en").value_or(t));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(targets.begin(), targets.end(), "en"), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), "es"), targets.end());
}

}  // namespace lyricstranslator_test
