// The lock space against two libraries of our own that stand in for the private space functions.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <limits>

#include "app/Lock/LockSpace.h"
#include "platform/foundation/Logger.h"

namespace lockspace_test {

using tolvin::LockSpace;

namespace {

// The stand-in's own controls and records (the handle is the one LockSpace opened).
struct Fake {
    // Opening a path that is already loaded returns the same library with its reference count
    // raised, so the counters read here are the ones LockSpace's own calls change.
    void* handle = dlopen(FULL_SPACE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    template <class F>
    F fn(const char* name) const {
        // F must be the exact pointer type of the exported function, because the cast checks
        // nothing. A name the library lacks comes back as null, and the helpers below call the
        // result at once.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void reset() const { fn<void (*)()>("fake_reset")(); }
    int count(const char* what) const { return fn<int (*)(const char*)>("fake_count")(what); }
    std::int32_t lastLevel() const { return fn<std::int32_t (*)()>("fake_last_level")(); }
    std::uint64_t lastShown() const { return fn<std::uint64_t (*)()>("fake_last_shown")(); }
    std::uint64_t lastAddSpace() const { return fn<std::uint64_t (*)()>("fake_last_add_space")(); }
    std::vector<std::int64_t> lastWindows() const {
        std::vector<std::int64_t> out(16);
        // The buffer offers room for 16 ids and is then cut to the count the function returns, so
        // comparing with a literal list checks the length as well as the ids.
        out.resize(fn<std::size_t (*)(std::int64_t*, std::size_t)>("fake_last_windows")(out.data(), out.size()));
        return out;
    }
    void failCreate(bool fail) const { fn<void (*)(int)>("fake_fail_create")(fail); }
    void moveResult(int r) const { fn<void (*)(int)>("fake_move_result")(r); }
    ~Fake() {
        if (handle) dlclose(handle);
    }
};

class LockSpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fatal assertion leaves SetUp before reset looks up names through a null handle, and
        // gtest then skips the test body.
        ASSERT_TRUE(fake.handle) << dlerror();
        // The tests compare absolute counts, so each must start from a reset library.
        fake.reset();
    }
    Fake fake;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
};

}  // namespace

// Covers three ways to end up without the functions. The third uses the complete library, which
// shows that the stored key alone is enough to turn the feature off.
TEST_F(LockSpaceTest, WithoutTheFunctionsNothingIsAttached) {
    struct Case {
        const char* name;
        std::string path;
        bool forceProbeFail;
    };
    const Case cases[] = {
        {"the framework's path (absent here)", LockSpace::frameworkPath, false},
        {"a library lacking one name", LACKING_SPACE_LIBRARY, false},
        {"forced probe failure", FULL_SPACE_LIBRARY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by the cases, so the key is written each time, false included, and
        // before the LockSpace is built.
        defaults->set(LockSpace::forceProbeFailKey, platform::PlistValue(c.forceProbeFail));
        LockSpace space(defaults, c.path);
        EXPECT_FALSE(space.api());
        EXPECT_FALSE(space.attach(std::vector<std::int64_t>{1, 2}));
        EXPECT_FALSE(space.space());
    }
    // The counters belong to the full library, so these zeros speak for the forced failure, the
    // one case given that path.
    EXPECT_EQ(fake.count("create"), 0);
    EXPECT_EQ(fake.count("add"), 0);
    // The default constructor looks at the framework's path only.
    EXPECT_FALSE(LockSpace(defaults).api());
}

// The space is made by the first attach that has windows and is then reused for the life of the
// instance.
TEST_F(LockSpaceTest, OneSpaceForEveryAttachOfAnInstance) {
    platform::LogCapture logs;
    LockSpace space(defaults, FULL_SPACE_LIBRARY);
    ASSERT_TRUE(space.api());
    EXPECT_FALSE(space.attach(std::vector<std::int64_t>{}));  // an empty list creates nothing
    EXPECT_EQ(fake.count("create"), 0);

    EXPECT_TRUE(space.attach(std::vector<std::int64_t>{11, 12}));
    ASSERT_TRUE(space.space());
    EXPECT_EQ(fake.lastShown(), *space.space());
    EXPECT_EQ(fake.lastWindows(), (std::vector<std::int64_t>{11, 12}));
    EXPECT_TRUE(space.attach(std::vector<std::int64_t>{13}));
    // Two attaches succeeded by now: the first created, levelled, showed and added, the second
    // only added. Hence one of each setup call but two adds.
    EXPECT_EQ(fake.count("create"), 1);
    EXPECT_EQ(fake.count("level"), 1);
    EXPECT_EQ(fake.count("show"), 1);
    EXPECT_EQ(fake.count("add"), 2);
    EXPECT_EQ(fake.lastAddSpace(), *space.space());
    EXPECT_EQ(fake.lastLevel(), 400);
    EXPECT_TRUE(logs.contains("Window moved to lock-screen space " + std::to_string(*space.space()) + ", result: 0"));

    // A refused move answers false and keeps the space.
    fake.moveResult(-5);
    // The count of creations stays at 1 after the refusal, so a failed move must not make the
    // instance drop its space and build another.
    EXPECT_FALSE(space.attach(std::vector<std::int64_t>{14}));
    EXPECT_TRUE(logs.contains("result: -5"));
    EXPECT_EQ(fake.count("create"), 1);

    // Another instance makes a space of its own.
    fake.moveResult(0);
    LockSpace other(defaults, FULL_SPACE_LIBRARY);
    EXPECT_TRUE(other.attach(std::vector<std::int64_t>{20}));
    EXPECT_NE(other.space(), space.space());
}

// A creation that returns 0 stops the attach before the level is set or a window added. Nothing is
// remembered, so the next attach creates again, which makes the count 2.
TEST_F(LockSpaceTest, AFailedCreationIsLoggedAndRetried) {
    platform::LogCapture logs;
    LockSpace space(defaults, FULL_SPACE_LIBRARY);
    fake.failCreate(true);
    EXPECT_FALSE(space.attach(std::vector<std::int64_t>{5}));
    EXPECT_FALSE(space.space());
    EXPECT_TRUE(logs.contains("SLSSpaceCreate returned 0"));
    EXPECT_EQ(fake.count("level"), 0);
    EXPECT_EQ(fake.count("add"), 0);
    fake.failCreate(false);
    EXPECT_TRUE(space.attach(std::vector<std::int64_t>{5}));
    EXPECT_EQ(fake.count("create"), 2);
    EXPECT_TRUE(space.space());
}

// Only a stored integer replaces the default of 400; the real 500.0 and the string "500" are
// ignored. An integer outside 32 bits is clamped rather than wrapped: 2^40 gives 2147483647, where
// plain truncation would give 0.
TEST_F(LockSpaceTest, TheStoredLevel) {
    struct Case {
        const char* name;
        std::optional<platform::PlistValue> stored;
        std::int32_t level;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 400},
        {"an integer", platform::PlistValue(std::int64_t(2147)), 2147},
        {"a real", platform::PlistValue(500.0), 400},
        {"a string", platform::PlistValue(std::string("500")), 400},
        {"above 32 bits", platform::PlistValue(std::int64_t(1) << 40), std::numeric_limits<std::int32_t>::max()},
        {"below 32 bits", platform::PlistValue(-(std::int64_t(1) << 40)), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        // A store of its own per case keeps one case's level out of the next, and lets the absent
        // case really hold no key.
        auto d = platform::UserDefaults::ephemeral();
        if (c.stored) d->set(LockSpace::levelKey, *c.stored);
        LockSpace space(d, FULL_SPACE_LIBRARY);
        ASSERT_TRUE(space.attach(std::vector<std::int64_t>{1}));
        EXPECT_EQ(fake.lastLevel(), c.level);
    }
}

}  // namespace lockspace_test
