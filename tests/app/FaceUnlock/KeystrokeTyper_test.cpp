/*
 * These tests check the order of key events a typing run produces and the conditions that stop it.
 * A recorder stands in for the keyboard, and virtual time moves the run through its pauses, so a
 * test can halt it at a chosen moment, change the lock hint or cancel the task, and let it go on.
 * In each stopped run the rule is the same: no Return is sent.
 */
#include "app/FaceUnlock/KeystrokeTyper.h"

#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"

using namespace tolvin;

namespace {

class Recorder final : public KeystrokeTyper::Keys {
public:
    std::vector<std::string> events;
    std::string typed;
    int grabChecks = 0;
    int grabFailsAt = -1;  // the check that answers "no grab"
    // Compares the zero-based number of this check and then counts it. With -1 no check fails;
    // with 4 the first four succeed and the fifth fails.
    bool grab() { return grabChecks++ != grabFailsAt; }
    bool keyboardGrabbedByOther() override { return grab(); }
    bool begin(std::string_view) override {
        events.push_back("begin");
        return true;
    }
    bool typeCharacter(std::string_view c) override {
        typed += c;
        events.push_back("key");
        return true;
    }
    bool tapShift() override { return push("shift"); }
    bool clearLine() override { return push("clear"); }
    bool tapReturn() override { return push("return"); }
    void finish() override { events.push_back("finish"); }
    bool push(const char* e) {
        events.push_back(e);
        return true;
    }
};

// The typer reads locked through this object, so a test can flip it in the middle of a run. It is
// declared last and therefore destroyed first, while the members it was built on are still there.
struct TypingRun {
    platform::VirtualTime time;
    std::shared_ptr<Recorder> keys = std::make_shared<Recorder>();
    bool locked = true;
    std::optional<bool> result;
    platform::TaskHandle handle;
    std::optional<KeystrokeTyper> typer;

    void start(std::shared_ptr<UnlockSecret> secret) {
        typer.emplace(keys, [this] { return locked; });
        handle = platform::spawn([this, secret]() -> platform::Task<> { result = co_await typer->type(secret); });
        // Runs only what is due now; the pauses between keys need the test to advance the clock.
        time.runPending();
    }
};

}  // namespace

TEST(KeystrokeTyper, TypesEveryCharacterThenReturnAndKeepsTheKeysUntilTheRunEnds) {
    TypingRun r;
    // Eight bytes but three characters: three bytes for the A with its ring, four for the emoji,
    // one for z. Three "key" events show that the ring is not typed apart from its letter.
    const std::string text = "A\xCC\x8A\xF0\x9F\x94\x91z";  // A + combining ring, an emoji, z
    r.start(UnlockSecret::make(text));
    r.time.advance(1);
    ASSERT_EQ(r.result, true);
    EXPECT_EQ(r.keys->typed, text);
    // The map stays for a locker that reads it late.
    EXPECT_EQ(r.keys->events, (std::vector<std::string>{"begin", "shift", "clear", "key", "key", "key", "return"}));
    EXPECT_EQ(r.keys->grabChecks, 4);  // before each character and before Return
    // Ending a run twice must finish the keys once.
    r.typer->endRun();
    r.typer->endRun();
    EXPECT_EQ(r.keys->events.back(), "finish");
    EXPECT_EQ(std::count(r.keys->events.begin(), r.keys->events.end(), "finish"), 1);

    r.start(UnlockSecret::make("b"));  // a typer that goes ends its open run
    r.time.advance(1);
    ASSERT_EQ(r.keys->events.back(), "return");
    r.typer.reset();
    EXPECT_EQ(r.keys->events.back(), "finish");
}

TEST(KeystrokeTyper, StopsWithoutReturnWhenTheLockOrTheGrabGoesOrTheTaskIsCancelled) {
    {
        SCOPED_TRACE("the hint drops mid-way");
        TypingRun r;
        r.start(UnlockSecret::make("abcd"));
        r.time.advance(0.21);  // nudge and clear done, first character typed
        r.locked = false;
        r.time.advance(1);
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(std::count(r.keys->events.begin(), r.keys->events.end(), "return"), 0);
        EXPECT_EQ(r.keys->events.back(), "finish");
    }
    {
        SCOPED_TRACE("nobody holds the keyboard before Return");
        TypingRun r;
        // Checks 0 to 3 come before the four characters, so number 4 is the one before Return: the
        // whole text is typed but not submitted.
        r.keys->grabFailsAt = 4;
        r.start(UnlockSecret::make("abcd"));
        r.time.advance(1);
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.keys->typed, "abcd");
        EXPECT_EQ(std::count(r.keys->events.begin(), r.keys->events.end(), "return"), 0);
    }
    {
        SCOPED_TRACE("cancelled between characters");
        TypingRun r;
        r.start(UnlockSecret::make("abcd"));
        r.time.advance(0.21);
        r.handle.cancel();
        r.time.advance(1);
        // How far the run got is left open; it just must not have typed everything.
        EXPECT_NE(r.keys->typed, "abcd");
        EXPECT_EQ(std::count(r.keys->events.begin(), r.keys->events.end(), "return"), 0);
        EXPECT_EQ(r.keys->events.back(), "finish");
    }
    {
        SCOPED_TRACE("a wiped secret types nothing");
        TypingRun r;
        auto secret = UnlockSecret::make("abcd");
        secret->wipe();
        r.start(secret);
        // No time is advanced here: the refusal comes at once, before even "begin".
        EXPECT_EQ(r.result, false);
        EXPECT_TRUE(r.keys->events.empty());
    }
}
