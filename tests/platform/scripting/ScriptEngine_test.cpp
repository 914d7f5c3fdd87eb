/*
 * Checks the contract between script engines and their callers, mostly on a fake engine that
 * answers from player records held in memory. A source is compiled first, and the resulting script
 * is then executed to give a reply or an error. Setters on the fake decide the outcome: player
 * state, canned replies, compile or execute errors, permissions and hangs. Counters and logs on
 * the same engine show which calls were recorded. The process-wide default engine is also swapped
 * and then restored.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/scripting/ScriptEngine.h"
#include "support/doubles/FakeScriptEngine.h"

namespace scriptengine_test {

using namespace platform;

namespace {

// Builds a source whose text is derived from its parts unless given. Target com.apple.Music, op
// seek and argument 42.5 give com.apple.Music/seek/42.5; arguments after the first do not show in
// the text. Tests that key an outcome on the text pass it explicitly.
ScriptSource src(std::string target, std::string op, std::vector<std::string> args = {}, std::string text = "") {
    if (text.empty()) text = target + "/" + op + (args.empty() ? "" : "/" + args.front());
    // The moves come last because the derived text above still reads target, op and args.
    return {std::move(text), std::move(target), std::move(op), std::move(args)};
}

// Compiles and executes in one step, for sources expected to compile. A failed compile is reported
// as a test failure and gives an empty outcome instead of dereferencing a null script.
ExecuteOutcome runOnce(ScriptEngine& engine, const ScriptSource& s) {
    auto c = engine.compile(s);
    // EXPECT rather than ASSERT, since the fatal form returns void and cannot be used in a
    // function with a result.
    EXPECT_TRUE(c.created && c.script) << s.text;
    if (!c.script) return {};
    return engine.execute(*c.script);
}

ScriptDescriptor text(const char* s) { return ScriptDescriptor::string(s); }

}  // namespace

TEST(UnavailableScriptEngine, SaysSoInsteadOfPretending) {
    UnavailableScriptEngine engine;
    auto c = engine.compile(src("com.apple.Music", "status"));
    // The two results differ in meaning: created says a script object could be made, script says
    // it also compiled. Here the first holds and the second does not, and the error carries the
    // reason.
    EXPECT_TRUE(c.created);
    EXPECT_FALSE(c.script);
    ASSERT_TRUE(c.error);
    EXPECT_FALSE(c.error->number);
    EXPECT_EQ(c.error->message, UnavailableScriptEngine::message);
    // No value means the engine cannot tell, which is distinct from a numeric answer such as 0 for
    // granted.
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", true), std::nullopt);
    // The process default is that engine until a back end installs itself.
    EXPECT_NE(dynamic_cast<UnavailableScriptEngine*>(defaultScriptEngine().get()), nullptr);
    auto fake = std::make_shared<FakeScriptEngine>();
    setDefaultScriptEngine(fake);
    EXPECT_EQ(defaultScriptEngine(), fake);
    // Passing null brings the unavailable engine back, so the fake does not stay installed for
    // later tests.
    setDefaultScriptEngine(nullptr);
    EXPECT_NE(dynamic_cast<UnavailableScriptEngine*>(defaultScriptEngine().get()), nullptr);
}

TEST(FakeScriptEngine, StatusRepliesShapedPerPlayer) {
    FakeScriptEngine engine;
    FakeScriptEngine::Player p;
    p.duration = 215.5;
    p.position = 12;
    p.artworkURL = "https://i.scdn.co/image/x";
    engine.setPlayer("com.spotify.client", p);
    engine.setPlayer("com.apple.Music", p);

    auto spotify = runOnce(engine, src("com.spotify.client", "status")).reply;
    ASSERT_TRUE(spotify);
    ASSERT_EQ(spotify->items.size(), 8u);
    // Spotify reports duration in milliseconds, so 215.5 seconds becomes 215500 as an integer.
    // Position stays in seconds for the same player, as the next item shows.
    EXPECT_EQ(spotify->items[5], ScriptDescriptor::int64(215500));  // milliseconds
    EXPECT_EQ(spotify->items[6], ScriptDescriptor::number(12));
    EXPECT_EQ(spotify->items[7], text("https://i.scdn.co/image/x"));

    auto music = runOnce(engine, src("com.apple.Music", "status")).reply;
    ASSERT_TRUE(music);
    EXPECT_EQ(music->items[5], ScriptDescriptor::number(215.5));  // seconds
    EXPECT_EQ(music->items[7], text(""));                          // cover comes from the artwork script

    p.state = "stopped";
    // The engine keeps its own copy of the player, so a change to p has no effect until it is set
    // again.
    engine.setPlayer("com.apple.Music", p);
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "status")).reply, text("TOLVIN_STOPPED"));
    p.running = false;
    engine.setPlayer("com.apple.Music", p);
    // Not running takes precedence over stopped: the state is still stopped here, yet the reply
    // changes.
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "status")).reply, text("TOLVIN_NOT_RUNNING"));
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "artwork")).reply, text(""));
    EXPECT_EQ(runOnce(engine, src("org.example.none", "extras")).reply, text("TOLVIN_NOT_RUNNING"));
    EXPECT_EQ(runOnce(engine, src("", "returnText", {"TOLVIN_UNSUPPORTED"})).reply, text("TOLVIN_UNSUPPORTED"));

    // A malformed reply stands in for the status.
    FakeScriptEngine::Player odd;
    // Two items where a normal status has eight, one of them a missing value; the fake must hand
    // the list back untouched.
    odd.statusReply = ScriptDescriptor::list({text("playing"), ScriptDescriptor::missingValue()});
    engine.setPlayer("com.spotify.client", odd);
    EXPECT_EQ(runOnce(engine, src("com.spotify.client", "status")).reply, odd.statusReply);
}

TEST(FakeScriptEngine, CommandsChangeThePlayerAndExtrasFollow) {
    FakeScriptEngine engine;
    FakeScriptEngine::Player p;
    p.liked = false;
    engine.setPlayer("com.apple.Music", p);
    runOnce(engine, src("com.apple.Music", "playPause"));
    runOnce(engine, src("com.apple.Music", "seek", {"42.5"}));
    runOnce(engine, src("com.apple.Music", "setShuffle", {"true"}));
    runOnce(engine, src("com.apple.Music", "setRepeat", {"one"}));
    runOnce(engine, src("com.apple.Music", "setLiked", {"true"}));
    // A fresh snapshot is needed, since the commands changed the engine's copy and not p.
    auto now = engine.player("com.apple.Music");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->state, "paused");
    EXPECT_EQ(now->position, 42.5);
    EXPECT_TRUE(now->shuffle);
    EXPECT_EQ(now->repeat, "one");
    EXPECT_EQ(now->liked, true);
    // The extras list runs shuffle, repeat, liked, matching the values the commands have just set.
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "extras")).reply,
              ScriptDescriptor::list({ScriptDescriptor::boolValue(true), text("one"), ScriptDescriptor::boolValue(true)}));

    // The same state under the Spotify identifier reads differently: repeat one is reported as
    // all, and liked as the text none even though it is true.
    engine.setPlayer("com.spotify.client", *now);
    EXPECT_EQ(runOnce(engine, src("com.spotify.client", "extras")).reply,
              ScriptDescriptor::list({ScriptDescriptor::boolValue(true), text("all"), text("none")}));
    // A seek argument that is not a number leaves the position alone.
    runOnce(engine, src("com.apple.Music", "seek", {"inf"}));
    EXPECT_EQ(engine.player("com.apple.Music")->position, 42.5);
}

TEST(FakeScriptEngine, ArtworkBytes) {
    FakeScriptEngine engine;
    FakeScriptEngine::Player p;
    engine.setPlayer("com.apple.Music", p);
    // Without artwork bytes the reply is an empty text, not empty data, so readers must look at
    // the kind before using the bytes.
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "artwork")).reply, text(""));
    p.artwork = {0xFF, 0xD8, 0xFF};
    engine.setPlayer("com.apple.Music", p);
    auto r = runOnce(engine, src("com.apple.Music", "artwork")).reply;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ScriptDescriptor::Kind::data);
    EXPECT_EQ(r->bytes, p.artwork);
}

TEST(FakeScriptEngine, RefusedPermissionAndConsent) {
    FakeScriptEngine engine;
    FakeScriptEngine::Player p;
    p.permission = automationRefused;
    engine.setPlayer("com.spotify.client", p);
    // Reusing p is fine because the Spotify player was copied with the refused value before this
    // line.
    p.permission = automationNeedsConsent;
    engine.setPlayer("com.apple.Music", p);

    auto refused = runOnce(engine, src("com.spotify.client", "status"));
    EXPECT_FALSE(refused.reply);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->number, -1743);
    EXPECT_EQ(runOnce(engine, src("com.apple.Music", "status")).error->number, -1744);

    EXPECT_EQ(engine.permissionToAutomate("com.spotify.client", true), -1743);
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", false), -1744);  // no prompt: still not asked
    // After the prompt the answer is 0, while the same question without a prompt just above still
    // gave -1744.
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", true), 0);       // the prompt is answered
    // No player was set for this identifier, so the general answer for unknown targets applies
    // until it is replaced below.
    EXPECT_EQ(engine.permissionToAutomate("dev.tolvin.browser", false), -600);
    engine.setUnknownTargetPermission(std::nullopt);
    EXPECT_EQ(engine.permissionToAutomate("dev.tolvin.browser", false), std::nullopt);
    p.running = false;
    engine.setPlayer("com.apple.Music", p);
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", true), -600);
    // The six permissionToAutomate calls are logged, including the one answered with no value. The
    // two status scripts run earlier are not.
    EXPECT_EQ(engine.permissionRequests().size(), 6u);
}

TEST(FakeScriptEngine, CompileFailuresAndCounts) {
    FakeScriptEngine engine;
    engine.setCompileError("bad", ScriptErrorInfo{-2741, "Expected end of line."});
    engine.setCannotCreate("nothing");
    auto c = engine.compile(src("", "", {}, "bad"));
    EXPECT_TRUE(c.created);
    EXPECT_FALSE(c.script);
    EXPECT_EQ(c.error, (ScriptErrorInfo{-2741, "Expected end of line."}));
    EXPECT_FALSE(engine.compile(src("", "", {}, "nothing")).created);
    engine.compile(src("", "", {}, "bad"));
    // Both failed compiles of this text count, but the text that could not even be created stays
    // at 0.
    EXPECT_EQ(engine.compileCount("bad"), 2);
    EXPECT_EQ(engine.compileCount("nothing"), 0);

    engine.setExecuteError("boom", ScriptErrorInfo{-1728, std::nullopt});
    auto e = runOnce(engine, src("", "", {}, "boom"));
    EXPECT_EQ(e.error, (ScriptErrorInfo{-1728, std::nullopt}));
    engine.setReply("raw", ScriptDescriptor::int64(7));
    EXPECT_EQ(runOnce(engine, src("", "", {}, "raw")).reply, ScriptDescriptor::int64(7));
    // Just boom and raw were executed. The failing execute counts too, while sources that never
    // compiled do not.
    EXPECT_EQ(engine.executeCount(), 2);
}

TEST(FakeScriptEngine, HungPlayerBlocksUntilReleased) {
    FakeScriptEngine engine;
    FakeScriptEngine::Player p;
    p.hangs = true;
    engine.setPlayer("com.apple.Music", p);
    auto c = engine.compile(src("com.apple.Music", "status"));
    std::optional<ExecuteOutcome> out;
    // The call blocks inside the engine, so it needs its own thread. That thread writes out, and
    // the test reads it after join, which makes a lock unnecessary.
    std::thread t([&] { out = engine.execute(*c.script); });
    // Waiting for the hang first makes sure the release below finds a blocked call to let go.
    ASSERT_TRUE(engine.waitForHanging(1, 10));
    EXPECT_EQ(engine.hangingCount(), 1);
    engine.releaseHung();
    t.join();
    EXPECT_EQ(engine.hangingCount(), 0);
    ASSERT_TRUE(out && out->reply);
    // Once released, the call finishes with the ordinary eight-item status instead of an error.
    EXPECT_EQ(out->reply->items.size(), 8u);
}

}  // namespace scriptengine_test
