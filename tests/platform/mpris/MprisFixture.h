/*
 * Sets up what the tests in this folder share: a bus of their own, a script engine, and a way to
 * start a test player. A script goes through runScript, which compiles and executes it, and the
 * reply is turned by toCore into the core's descriptor so that the core's own parsers can judge
 * it. Whatever is delivered on the main loop arrives only while a test pumps it with pumpUntil.
 */
#pragma once
// A private session bus per test, the engine and watcher on it, and helpers to run the
// players' scripts and read the replies with the media core's parsers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Media/Descriptor.h"
#include "core/Media/PlayerScripts.h"
#include "platform/mpris/MprisScriptEngine.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/runtime/RunLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/doubles/MprisTestPlayer.h"

namespace mpristest {

// Converts lists recursively and keeps item order, which the parsers rely on. A type code becomes
// the missing value whichever code it holds.
inline tolvin::Descriptor toCore(const platform::ScriptDescriptor& d) {
    using K = platform::ScriptDescriptor::Kind;
    switch (d.kind) {
        case K::list: {
            std::vector<tolvin::Descriptor> items;
            for (const auto& i : d.items) items.push_back(toCore(i));
            return tolvin::Descriptor::list(std::move(items));
        }
        case K::text: return tolvin::Descriptor::string(d.text, d.type);
        case K::integer: return tolvin::Descriptor::int64(d.integer);
        case K::real: return tolvin::Descriptor::number(d.real);
        case K::boolean: return tolvin::Descriptor::boolValue(d.boolean, d.type);
        case K::typeCode: return tolvin::Descriptor::missingValue();
        case K::data: return tolvin::Descriptor::rawData(d.bytes, d.type);
        case K::null: break;
    }
    return tolvin::Descriptor::null();
}

inline platform::ScriptSource source(const tolvin::PlayerScript& s) {
    return {s.text, s.target, std::string(tolvin::rawValue(s.operation)), s.arguments};
}

// A script that does not compile yields the same kind of outcome as one that fails while running:
// no reply, and an error that may be empty.
inline platform::ExecuteOutcome runScript(platform::ScriptEngine& engine, const tolvin::PlayerScript& script) {
    auto compiled = engine.compile(source(script));
    if (!compiled.script) return {std::nullopt, compiled.error.value_or(platform::ScriptErrorInfo{})};
    return engine.execute(*compiled.script);
}

// The reply's text when it is a single text ("" otherwise).
inline std::string replyText(const platform::ExecuteOutcome& o) {
    return o.reply && o.reply->kind == platform::ScriptDescriptor::Kind::text ? o.reply->text : "";
}

inline bool pumpUntil(const std::function<bool()>& predicate, double seconds = 5) {
    return platform::RunLoop::main().runUntil(predicate, seconds);
}

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started"; }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers check
    // the pointer themselves before using it.
    std::unique_ptr<platform::MprisTestPlayer> startPlayer(platform::MprisTestPlayer::State state = {}) {
        auto p = platform::MprisTestPlayer::start(std::move(state));
        EXPECT_TRUE(p) << "the test player could not take its name";
        return p;
    }
    // None when the script failed to run. The fixed date keeps the parsed result independent of
    // the clock.
    std::optional<tolvin::PlayerScripts::StatusReply> status(tolvin::PlayerApp app = tolvin::PlayerApp::spotify) {
        auto o = runScript(engine, tolvin::PlayerScripts::statusScript(app));
        if (!o.reply) return std::nullopt;
        return tolvin::PlayerScripts::parseStatus(toCore(*o.reply), app, platform::Date{1000});
    }

    // Declared before the engine, so the bus exists when the engine is built and outlives it.
    testsupport::PrivateSessionBus bus;
    platform::MprisScriptEngine engine;
};

}  // namespace mpristest
