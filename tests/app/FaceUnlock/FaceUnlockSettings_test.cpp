/*
 * These tests pin how the face-unlock settings travel between memory and the defaults store. Each
 * one builds its own ephemeral store, puts a settings object over it, and then looks at both
 * sides: the getters for what is in memory, the raw keys for what was written. The stored forms
 * are checked literally, because a change to them would make settings that are already saved fall
 * back to their defaults.
 */
#include "app/FaceUnlock/FaceUnlockSettings.h"

#include <gtest/gtest.h>

#include "platform/foundation/JSON.h"

using namespace tolvin;
namespace Keys = FaceUnlockKeys;

namespace {

std::string k(std::string_view v) { return std::string(v); }

FaceListEntry entry(const char* id, const char* name, double created) {
    // The parse result is dereferenced unchecked, so id has to be a well-formed UUID. created is
    // the same number the stored JSON carries: 5.5 in the list becomes fromReferenceDate(5.5).
    return FaceListEntry(*platform::UUID::parse(id), name, platform::Date::fromReferenceDate(created));
}

}  // namespace

TEST(FaceUnlockSettings, StartsFromWhatIsStoredAndFallsBackOnAnythingElse) {
    struct Case {
        const char* name;
        std::function<void(platform::UserDefaults&)> store;
        std::function<void(const FaceUnlockSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"empty store gives the defaults", [](auto&) {},
         [](const FaceUnlockSettings& s) {
             EXPECT_EQ(s.matchStrictness(), FaceMatchStrictness::standard);
             EXPECT_EQ(s.livenessStrictness(), LivenessStrictness::standard);
             EXPECT_EQ(s.sessionLength(), FaceUnlockSessionLength::eightHours);
             EXPECT_TRUE(s.showBadge());
             EXPECT_TRUE(s.scanOnLock());
             EXPECT_FALSE(s.riskAccepted());
             EXPECT_TRUE(s.faces().empty());
             EXPECT_FALSE(s.passwordSaved());
         }},
        {"stored forms are read back",
         [](platform::UserDefaults& d) {
             d.set(k(Keys::matchStrictness), std::string("strict"));
             d.set(k(Keys::livenessStrictness), std::string("relaxed"));
             // The length is kept as a plain number of hours, so 24 comes back as oneDay.
             d.set(k(Keys::sessionHours), std::int64_t{24});
             d.set(k(Keys::showBadge), false);
             d.set(k(Keys::passwordSaved), true);
             d.set(k(Keys::faceList),
                   platform::dataFromString(R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"Ada","created":5.5}])"));
         },
         [](const FaceUnlockSettings& s) {
             EXPECT_EQ(s.matchStrictness(), FaceMatchStrictness::strict);
             EXPECT_EQ(s.livenessStrictness(), LivenessStrictness::relaxed);
             EXPECT_EQ(s.sessionLength(), FaceUnlockSessionLength::oneDay);
             EXPECT_FALSE(s.showBadge());
             EXPECT_TRUE(s.passwordSaved());
             ASSERT_EQ(s.faces().size(), 1u);
             EXPECT_EQ(s.faces()[0], entry("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "Ada", 5.5));
         }},
        {"values that name no case or have another type",
         [](platform::UserDefaults& d) {
             // Names are matched by exact spelling: "Strict" is not "strict" and gives the
             // default, standard.
             d.set(k(Keys::matchStrictness), std::string("Strict"));
             d.set(k(Keys::livenessStrictness), std::int64_t{2});
             // No session length has three hours; the answer is the default of eight, not some
             // nearest length.
             d.set(k(Keys::sessionHours), std::int64_t{3});
             d.set(k(Keys::showBadge), std::string("no"));
             // The JSON itself is valid here, but "x" is not a UUID, so the entry cannot become a
             // face and the list ends up empty.
             d.set(k(Keys::faceList), platform::dataFromString(R"([{"id":"x","name":"Ada","created":1}])"));
         },
         [](const FaceUnlockSettings& s) {
             EXPECT_EQ(s.matchStrictness(), FaceMatchStrictness::standard);
             EXPECT_EQ(s.livenessStrictness(), LivenessStrictness::standard);
             EXPECT_EQ(s.sessionLength(), FaceUnlockSessionLength::eightHours);
             EXPECT_TRUE(s.showBadge());
             EXPECT_TRUE(s.faces().empty());
         }},
        {"a face list that is not JSON, or not UTF-8",
         [](platform::UserDefaults& d) { d.set(k(Keys::faceList), platform::Data{0xff, 0xfe, '[', ']'}); },
         [](const FaceUnlockSettings& s) { EXPECT_TRUE(s.faces().empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = platform::UserDefaults::ephemeral();
        // The store is filled before the settings object is built, since what a case checks is the
        // state that construction picks up.
        c.store(*defaults);
        FaceUnlockSettings settings(defaults);
        c.check(settings);
    }
}

TEST(FaceUnlockSettings, EveryAssignmentIsWrittenButOnlyAChangeIsTold) {
    auto defaults = platform::UserDefaults::ephemeral();
    FaceUnlockSettings s(defaults);
    int told = 0;
    auto watch = s.matchStrictnessObservable().subscribe([&] { ++told; });

    // The store held no key until now, so finding "standard" in it afterwards proves that an
    // assignment without a change is written too, while the observer stays silent.
    s.setMatchStrictness(FaceMatchStrictness::standard);  // same as now
    EXPECT_EQ(told, 0);
    EXPECT_EQ(defaults->string(k(Keys::matchStrictness)), "standard");
    s.setMatchStrictness(FaceMatchStrictness::relaxed);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(defaults->string(k(Keys::matchStrictness)), "relaxed");

    s.setLivenessStrictness(LivenessStrictness::relaxed);
    EXPECT_EQ(defaults->string(k(Keys::livenessStrictness)), "relaxed");
    s.setSessionLength(FaceUnlockSessionLength::oneDay);
    EXPECT_EQ(defaults->integer(k(Keys::sessionHours)), 24);
    s.setRiskAccepted(true);
    EXPECT_EQ(defaults->boolValue(k(Keys::riskAccepted)), true);
}

TEST(FaceUnlockSettings, FaceListIsCompactJSONAndComparedByEveryField) {
    auto defaults = platform::UserDefaults::ephemeral();
    FaceUnlockSettings s(defaults);
    int told = 0;
    auto watch = s.facesObservable().subscribe([&] { ++told; });

    // Going from empty to empty is no change, so nobody is told, yet the key now exists and holds
    // an empty array.
    s.setFaces({});
    EXPECT_EQ(platform::stringFromData(*defaults->data(k(Keys::faceList))), "[]");  // stored, not removed
    EXPECT_EQ(told, 0);

    const auto ada = entry("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "Ada", 10);
    s.setFaces({ada});
    EXPECT_EQ(told, 1);
    // The text is compared byte for byte: no spaces, the order id, name, created, and the date 10
    // written as 10.0. Reordering the fields or formatting numbers differently fails here.
    EXPECT_EQ(platform::stringFromData(*defaults->data(k(Keys::faceList))),
              R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"Ada","created":10.0}])");
    // A comparison by id alone would take this for the same list and leave told at 1.
    s.setFaces({entry("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "Ada L.", 10)});  // same id, new name
    EXPECT_EQ(told, 2);

    // A second object over the same store sees the new name only if it really went through the
    // stored JSON.
    FaceUnlockSettings again(defaults);
    EXPECT_EQ(again.faces()[0].name, "Ada L.");
}

TEST(FaceUnlockSettings, ResetLeavesNoKeyAndTheDefaultsInMemory) {
    auto defaults = platform::UserDefaults::ephemeral();
    FaceUnlockSettings s(defaults);
    s.setMatchStrictness(FaceMatchStrictness::strict);
    // Scanning on lock is on by default, so it is turned off here to make the reset visible.
    s.setScanOnLock(false);
    s.setPasswordSaved(true);
    s.setFaces({entry("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "Ada", 1)});

    s.reset();
    // Looked up without a type, so a leftover value of whatever kind is caught, and the key is
    // printed to show which one stayed behind.
    for (auto key : Keys::all) EXPECT_FALSE(defaults->object(k(key))) << key;
    EXPECT_EQ(s.matchStrictness(), FaceMatchStrictness::standard);
    EXPECT_TRUE(s.scanOnLock());
    EXPECT_FALSE(s.passwordSaved());
    EXPECT_TRUE(s.faces().empty());

    s.setShowBadge(true);  // a later assignment writes again
    EXPECT_EQ(defaults->boolValue(k(Keys::showBadge)), true);
}
