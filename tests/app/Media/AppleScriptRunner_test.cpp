/*
 * Drives AppleScriptRunner against a fake engine whose replies, errors, refusals and hangs are set
 * up beforehand, then checks what comes back. Each callback run takes a script, a flag that allows
 * caching, a parser and a sink: the parser works on the runner's own queue, the sink on the main
 * thread. Outcomes therefore arrive only while the main run loop is pumped, and a test must wait
 * for them before reading any. In an outcome, alternative 0 holds the parsed value and alternative
 * 1 the ScriptFailure. The last test leaves the runner aside and checks how engine replies are
 * converted to Descriptor values.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/Media/AppleScriptRunner.h"
#include "core/Media/PlayerScripts.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "support/doubles/FakeScriptEngine.h"

namespace applescriptrunner_test {

using namespace tolvin;
using platform::FakeScriptEngine;
using platform::ScriptErrorInfo;

namespace {

constexpr double kWait = 20;  // real seconds; only reached when something is broken

// Gathers outcomes in the order they are delivered. The sink captures `this`, so a collector has
// to stay alive and in place until its runs have reported.
template <class T>
struct Collector {
    std::vector<ScriptOutcome<T>> outcomes;
    auto sink() {
        return [this](ScriptOutcome<T> o) {
            // The vector has no lock. That works because the sink appends on the main thread, the
            // same thread that pumps the loop and reads the results.
            EXPECT_TRUE(platform::isMainThread());
            outcomes.push_back(std::move(o));
        };
    }
    // Pumps the main loop instead of sleeping, since a blocked main thread would keep the sink
    // from being called. `n` is the total since the collector was made, not the number of new
    // arrivals: after waitFor(1), the next outcome is awaited with waitFor(2).
    bool waitFor(std::size_t n) {
        return platform::RunLoop::main().runUntil([&] { return outcomes.size() >= n; }, kWait);
    }
};

PlayerScript plain(std::string text) {
    PlayerScript s;
    s.text = std::move(text);
    return s;
}

// Passes the reply through unparsed, so a test can compare the whole descriptor.
auto identity = [](const Descriptor& d) { return d; };

class RunnerTest : public ::testing::Test {
protected:
    // Declared before `runner` because members are initialised in declaration order and the
    // runner's initialiser uses this pointer.
    std::shared_ptr<FakeScriptEngine> engine = std::make_shared<FakeScriptEngine>();
    AppleScriptRunner runner{engine};
};

}  // namespace

// The flag governs both reading and filling the cache: an uncached run leaves nothing behind for a
// later cached one.
TEST_F(RunnerTest, CachedTextsCompileOnceUncachedEveryTime) {
    Collector<Descriptor> c;
    engine->setReply("a", platform::ScriptDescriptor::int64(1));
    engine->setReply("b", platform::ScriptDescriptor::int64(2));
    runner.run(plain("a"), true, identity, c.sink());
    runner.run(plain("a"), true, identity, c.sink());
    runner.run(plain("b"), false, identity, c.sink());
    runner.run(plain("b"), false, identity, c.sink());
    runner.run(plain("b"), true, identity, c.sink());  // stored only now
    runner.run(plain("b"), true, identity, c.sink());
    ASSERT_TRUE(c.waitFor(6));
    EXPECT_EQ(engine->compileCount("a"), 1);
    // Four runs, three compiles: two uncached runs, then the first cached run, which finds nothing
    // stored. The fourth reuses that script.
    EXPECT_EQ(engine->compileCount("b"), 3);
    EXPECT_EQ(engine->executeCount(), 6);
    // Outcomes come in submission order, so indexes 0 and 1 belong to "a" with reply 1, and 2 to 5
    // to "b" with reply 2.
    for (std::size_t i = 0; i < 6; ++i) {
        ASSERT_EQ(c.outcomes[i].index(), 0u);
        EXPECT_EQ(std::get<0>(c.outcomes[i]), Descriptor::int64(i < 2 ? 1 : 2));
    }
}

TEST_F(RunnerTest, CompileFailuresAreReportedAndNeverCached) {
    Collector<Descriptor> c;
    engine->setCompileError("syntax", ScriptErrorInfo{-2741, "Expected end of line but found identifier."});
    // No error information at all, unlike "numberless" below, where the information exists but
    // both its fields are empty. The two cases end in different fallback messages.
    engine->setCompileError("silent", std::nullopt);
    engine->setCompileError("numberless", ScriptErrorInfo{std::nullopt, std::nullopt});
    engine->setCannotCreate("uncreatable");
    runner.run(plain("syntax"), true, identity, c.sink());
    runner.run(plain("syntax"), true, identity, c.sink());
    runner.run(plain("silent"), true, identity, c.sink());
    runner.run(plain("numberless"), true, identity, c.sink());
    runner.run(plain("uncreatable"), true, identity, c.sink());
    ASSERT_TRUE(c.waitFor(5));
    const auto syntax = ScriptFailure::failed(-2741, "Expected end of line but found identifier.");
    EXPECT_EQ(std::get<1>(c.outcomes[0]), syntax);
    EXPECT_EQ(std::get<1>(c.outcomes[1]), syntax);
    EXPECT_EQ(engine->compileCount("syntax"), 2);  // tried again, not taken from a cache
    EXPECT_EQ(std::get<1>(c.outcomes[2]), ScriptFailure::failed(0, "Compile failed"));
    EXPECT_EQ(std::get<1>(c.outcomes[3]), ScriptFailure::failed(0, "Unknown AppleScript error"));
    EXPECT_EQ(std::get<1>(c.outcomes[4]), ScriptFailure::failed(0, "Could not create script"));
    // A failed compile or creation ends the run before anything is executed.
    EXPECT_EQ(engine->executeCount(), 0);
}

// The number alone decides whether a failure counts as missing authorisation; a message is not
// needed for it. For other numbers the number is kept, and an absent message or number is replaced
// by a default text or 0.
TEST_F(RunnerTest, ErrorNumbersMapToFailures) {
    struct Case { const char* text; int number; const char* message; ScriptFailure expected; };
    // Can serve as a marker because the real numbers in the table are all negative.
    constexpr int none = 1;  // no number in the dictionary
    const Case cases[] = {
        {"refused", -1743, "Not authorized to send Apple events to Music.", ScriptFailure::notAuthorized()},
        {"consent", -1744, nullptr, ScriptFailure::notAuthorized()},
        {"other", -1728, "Can't get current track.", ScriptFailure::failed(-1728, "Can't get current track.")},
        {"timeout", -1712, nullptr, ScriptFailure::failed(-1712, "Unknown AppleScript error")},
        {"nothing", none, nullptr, ScriptFailure::failed(0, "Unknown AppleScript error")},
    };
    const std::size_t count = std::size(cases);
    Collector<Descriptor> c;
    for (const auto& k : cases) {
        ScriptErrorInfo info;
        // Fields left unset stay empty optionals, which is how the fallbacks are reached:
        // "timeout" keeps -1712 but gets the default text, while "nothing" gets 0 and the default
        // text.
        if (k.number != none) info.number = k.number;
        if (k.message) info.message = k.message;
        engine->setExecuteError(k.text, info);
        runner.run(plain(k.text), true, identity, c.sink());
    }
    ASSERT_TRUE(c.waitFor(count));
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(std::get<1>(c.outcomes[i]), cases[i].expected) << cases[i].text;
    // A failed run still keeps its compiled script.
    runner.run(plain("other"), true, identity, c.sink());
    // The collector already holds one outcome per case, so one more is awaited. "other" has then
    // run twice on a single compile.
    ASSERT_TRUE(c.waitFor(count + 1));
    EXPECT_EQ(engine->compileCount("other"), 1);
}

TEST_F(RunnerTest, PlayersThatRefuseAreNotAuthorized) {
    FakeScriptEngine::Player p;
    p.permission = platform::automationRefused;
    engine->setPlayer("com.spotify.client", p);
    p.permission = platform::automationNeedsConsent;
    engine->setPlayer("com.apple.Music", p);
    Collector<std::optional<PlayerScripts::StatusReply>> c;
    for (auto app : PlayerApps::allCases())
        runner.run(PlayerScripts::statusScript(app), true,
                   [app](const Descriptor& d) { return PlayerScripts::parseStatus(d, app, platform::Date{1}); }, c.sink());
    ASSERT_TRUE(c.waitFor(2));
    // A refusal and a consent still to be given lead to the same failure, so the order of the
    // players does not matter here.
    EXPECT_EQ(std::get<1>(c.outcomes[0]), ScriptFailure::notAuthorized());
    EXPECT_EQ(std::get<1>(c.outcomes[1]), ScriptFailure::notAuthorized());
}

// Three scripts go in while the first one's player hangs. The parsers record where they run and
// whether they overlap, and the outcomes show the order.
TEST_F(RunnerTest, OneSerialQueueInSubmissionOrderBehindAHungPlayer) {
    FakeScriptEngine::Player stuck;
    stuck.hangs = true;
    engine->setPlayer("com.apple.Music", stuck);
    engine->setPlayer("com.spotify.client", FakeScriptEngine::Player{});

    std::vector<std::string> order;
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    auto tracking = [&](std::string name) {
        // Only `name` is copied, since it belongs to the finished call of `tracking`. The counters
        // are held by reference and outlive the parsers because the test waits for all three
        // outcomes.
        return [&, name](const Descriptor&) {
            EXPECT_EQ(platform::currentQueueLabel(), "dev.tolvin.applescript");
            EXPECT_FALSE(platform::isMainThread());
            // Overlapping parsers would raise this to 2 or more; a serial queue keeps the maximum
            // at 1.
            const int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            --concurrent;
            return name;
        };
    };
    Collector<std::string> c;
    runner.run(PlayerScripts::statusScript(PlayerApp::music), true, tracking("music"), c.sink());
    runner.run(PlayerScripts::statusScript(PlayerApp::spotify), true, tracking("spotify"), c.sink());
    runner.run(PlayerScripts::extrasScript(PlayerApp::spotify), true, tracking("extras"), c.sink());

    // Waits until the first script is really stuck. Otherwise the check below could pass simply
    // because the queue had not started yet.
    ASSERT_TRUE(engine->waitForHanging(1, kWait));
    // Everything behind the hung script waits for it: nothing else has run.
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return !c.outcomes.empty(); }, 0.05));
    // The hung script already counts as executed, so 1 means the two behind it have not begun.
    EXPECT_EQ(engine->executeCount(), 1);

    engine->releaseHung();
    ASSERT_TRUE(c.waitFor(3));
    std::vector<std::string> names;
    for (auto& o : c.outcomes) names.push_back(std::get<0>(o));
    EXPECT_EQ(names, (std::vector<std::string>{"music", "spotify", "extras"}));
    EXPECT_EQ(maxConcurrent.load(), 1);
}

TEST_F(RunnerTest, PlayerScriptsEndToEnd) {
    FakeScriptEngine::Player spotify;
    spotify.trackID = "spotify:track:4";
    spotify.duration = 215;
    spotify.position = 30;
    spotify.artworkURL = "https://i.scdn.co/image/abc";
    engine->setPlayer("com.spotify.client", spotify);
    FakeScriptEngine::Player music;
    music.running = false;
    music.artwork = {1, 2, 3};
    engine->setPlayer("com.apple.Music", music);

    Collector<std::optional<PlayerScripts::StatusReply>> status;
    const platform::Date at{1000};
    for (auto app : PlayerApps::allCases())
        runner.run(PlayerScripts::statusScript(app), true,
                   [app, at](const Descriptor& d) { return PlayerScripts::parseStatus(d, app, at); }, status.sink());
    ASSERT_TRUE(status.waitFor(2));
    // allCases() gives Spotify first and Music second, and the outcomes keep that order.
    auto s = std::get<0>(status.outcomes[0]);
    // Checks every optional layer before the fields are read: the parsed reply, its value, and the
    // track inside.
    ASSERT_TRUE(s && s->value && s->value->track);
    EXPECT_EQ(s->value->track->id, "spotify:track:4");
    EXPECT_EQ(s->value->track->duration, 215);
    EXPECT_EQ(s->value->position, 30);
    EXPECT_EQ(s->value->track->artworkURL, platform::URL::parse("https://i.scdn.co/image/abc"));
    // A player that is not running is a successful reading with its own reply, not a
    // ScriptFailure.
    EXPECT_EQ(std::get<0>(status.outcomes[1]), PlayerScripts::StatusReply::notRunning());

    // A command changes the player; a command script parses nothing.
    Collector<std::monostate> command;
    runner.run(PlayerScripts::commandScript(PlayerCommand::seek(75.25), PlayerApp::spotify), false,
               [](const Descriptor&) {}, command.sink());
    runner.run(PlayerScripts::commandScript(PlayerCommand::setLiked(true), PlayerApp::spotify), true,
               [](const Descriptor&) {}, command.sink());
    ASSERT_TRUE(command.waitFor(2));
    // Exact comparison works because 75.25 is a sum of powers of two and has no rounding error as
    // a double.
    EXPECT_EQ(engine->player("com.spotify.client")->position, 75.25);
    // Building the script again from the same command and player has to give the same text, as the
    // engine counts compiles by text.
    EXPECT_EQ(engine->compileCount(PlayerScripts::commandScript(PlayerCommand::seek(75.25), PlayerApp::spotify).text), 1);

    // Artwork bytes come back only while Music runs.
    Collector<std::optional<platform::Data>> art;
    runner.run(PlayerScripts::musicArtworkScript(), true, PlayerScripts::parseArtwork, art.sink());
    music.running = true;
    // The first run must report before setPlayer makes Music running; it works on another thread
    // and could otherwise already see the artwork.
    ASSERT_TRUE(art.waitFor(1));
    engine->setPlayer("com.apple.Music", music);
    runner.run(PlayerScripts::musicArtworkScript(), true, PlayerScripts::parseArtwork, art.sink());
    ASSERT_TRUE(art.waitFor(2));
    EXPECT_EQ(std::get<0>(art.outcomes[0]), std::nullopt);
    EXPECT_EQ(std::get<0>(art.outcomes[1]), (platform::Data{1, 2, 3}));

    // Malformed replies give no value rather than a failure.
    FakeScriptEngine::Player odd = spotify;
    // A list with one item where a full status is expected. `odd` starts as a copy of `spotify`,
    // so only the two replies differ from the working player.
    odd.statusReply = platform::ScriptDescriptor::list({platform::ScriptDescriptor::string("playing")});
    odd.extrasReply = platform::ScriptDescriptor::list({platform::ScriptDescriptor::boolValue(true)});
    engine->setPlayer("com.spotify.client", odd);
    Collector<std::optional<PlayerScripts::StatusReply>> bad;
    runner.run(PlayerScripts::statusScript(PlayerApp::spotify), true,
               [at](const Descriptor& d) { return PlayerScripts::parseStatus(d, PlayerApp::spotify, at); }, bad.sink());
    Collector<std::optional<PlayerExtras>> extras;
    runner.run(PlayerScripts::extrasScript(PlayerApp::spotify), true, PlayerScripts::parseExtras, extras.sink());
    ASSERT_TRUE(bad.waitFor(1));
    ASSERT_TRUE(extras.waitFor(1));
    EXPECT_EQ(std::get<0>(bad.outcomes[0]), std::nullopt);
    EXPECT_EQ(std::get<0>(extras.outcomes[0]), std::nullopt);
}

// Covers the coroutine form of run, which hands back the outcome through co_await instead of a
// sink.
TEST(AppleScriptRunner, TaskFormResumesOnTheMainLoop) {
    auto engine = std::make_shared<FakeScriptEngine>();
    engine->setReply("x", platform::ScriptDescriptor::string("hello"));
    auto runner = std::make_shared<AppleScriptRunner>(engine);
    std::optional<ScriptOutcome<std::string>> got;
    bool onMain = false;
    auto handle = platform::spawn([&]() -> platform::Task<> {
        auto out = co_await runner->run(std::string("x"), true,
                                        [](const Descriptor& d) { return d.stringValue().value_or(""); });
        onMain = platform::isMainThread();
        // Set last, because the loop below stops once `got` has a value; `onMain` is then already
        // written.
        got = std::move(out);
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return got.has_value(); }, kWait));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(std::get<0>(*got), "hello");
}

// The runner is destroyed with one script hanging and another queued behind it, and both must
// still deliver.
TEST(AppleScriptRunner, SubmittedRunsFinishAfterTheRunnerIsGone) {
    auto engine = std::make_shared<FakeScriptEngine>();
    FakeScriptEngine::Player stuck;
    stuck.hangs = true;
    engine->setPlayer("com.apple.Music", stuck);
    Collector<std::optional<PlayerExtras>> c;
    {
        AppleScriptRunner runner(engine);
        runner.run(PlayerScripts::extrasScript(PlayerApp::music), true, PlayerScripts::parseExtras, c.sink());
        runner.run(PlayerScripts::extrasScript(PlayerApp::music), true, PlayerScripts::parseExtras, c.sink());
        // Makes sure the first script has started before the scope ends, so that destruction meets
        // a run in progress.
        ASSERT_TRUE(engine->waitForHanging(1, kWait));
    }
    // Hanging is switched off before the release; otherwise the second run would get stuck in its
    // turn and waitFor(2) would time out.
    stuck.hangs = false;
    engine->setPlayer("com.apple.Music", stuck);
    engine->releaseHung();
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(engine->executeCount(), 2);
    EXPECT_EQ(std::get<0>(c.outcomes[0]), (PlayerExtras{false, RepeatMode::off, std::nullopt}));
}

// With no engine behind it the runner still answers through the sink, with number 0 and the
// engine's own message.
TEST(AppleScriptRunner, WithoutAnEngineBackEndEveryRunFailsHonestly) {
    AppleScriptRunner runner(std::make_shared<platform::UnavailableScriptEngine>());
    Collector<std::optional<PlayerScripts::StatusReply>> c;
    runner.run(PlayerScripts::statusScript(PlayerApp::music), true,
               [](const Descriptor& d) { return PlayerScripts::parseStatus(d, PlayerApp::music, platform::Date{}); },
               c.sink());
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(std::get<1>(c.outcomes[0]), ScriptFailure::failed(0, platform::UnavailableScriptEngine::message));
}

// Conversion keeps the order and kind of every item, including missing value and the empty
// descriptor, which becomes null, but cuts off deep nesting.
TEST(ReplyDescriptor, KeepsShapeAndBoundsDepth) {
    using SD = platform::ScriptDescriptor;
    auto reply = SD::list({SD::string("a"), SD::int64(-3), SD::number(2.5), SD::boolValue(true), SD::missingValue(),
                           SD::rawData({9}, platform::scriptTypeCode("PNGf")), SD{}});
    auto d = descriptorFromReply(reply);
    EXPECT_EQ(d, Descriptor::list({Descriptor::string("a"), Descriptor::int64(-3), Descriptor::number(2.5),
                                   Descriptor::boolValue(true), Descriptor::missingValue(),
                                   Descriptor::rawData({9}, fourCharCode("PNGf")), Descriptor::null()}));
    SD deep = SD::string("leaf");
    for (int i = 0; i < 1000; ++i) {
        std::vector<SD> items;
        // Moved in through a vector because an initializer list would copy its element, and with
        // it the whole chain built so far, on each of the 1000 turns.
        items.push_back(std::move(deep));
        deep = SD::list(std::move(items));
    }
    auto bounded = descriptorFromReply(deep);
    int depth = 0;
    const Descriptor* p = &bounded;
    // Follows the single child of each list. The walk ends at the first descriptor that does not
    // hold exactly one item, such as the leaf or whatever stands at the cut.
    while (p->numberOfItems() == 1) {
        p = p->item(1);
        ++depth;
    }
    EXPECT_LE(depth, replyMaxDepth + 1);
}

}  // namespace applescriptrunner_test
