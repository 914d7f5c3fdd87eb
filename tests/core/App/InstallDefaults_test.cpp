/*
 * Pins the decisions InstallDefaults makes from a snapshot of stored preferences: whether an
 * install is new, earlier or settled already, and which values must then be written. The migration
 * test feeds literal dictionaries through migration() and compares the whole returned map, so an
 * extra write fails as surely as a missing one. Expected maps for earlier installs start from
 * legacyOnly(), and single cases add to or erase from that base.
 */
#include <gtest/gtest.h>

#include "core/App/InstallDefaults.h"

namespace installdefaults_test {

using namespace tolvin;
using platform::PlistDictionary;
using platform::PlistValue;
using V = InstallDefaults::Value;

namespace {
// Writes expected for an earlier install that stored none of the four switched keys: the
// generation marker plus true for each. Entries in extra are assigned last, so they would replace
// a base entry with the same key.
std::map<std::string, V> legacyOnly(std::map<std::string, V> extra = {}) {
    std::map<std::string, V> out{{"defaults.generation", V::integer(2)},
                                 {"peeks.focus", V::boolean(true)},
                                 {"peeks.charging", V::boolean(true)},
                                 {"peeks.airpods", V::boolean(true)},
                                 {"feature.diary.enabled", V::boolean(true)}};
    for (auto& [k, v] : extra) out[k] = v;
    return out;
}
}  // namespace

TEST(InstallDefaults, TableAndKeys) {
    EXPECT_EQ(InstallDefaults::changes().size(), 4u);
    EXPECT_EQ(InstallDefaults::Key::diary(), "feature.diary.enabled");
    EXPECT_EQ(InstallDefaults::Key::cameraMirror(), "feature.cameraMirror.enabled");
    // fresh() gives the value for a new install, which is false here although legacyOnly() expects
    // true for the same keys. A key outside the table gives nullopt, which differs from a false
    // default.
    EXPECT_EQ(InstallDefaults::fresh("peeks.focus"), false);
    EXPECT_EQ(InstallDefaults::fresh("feature.diary.enabled"), false);
    EXPECT_EQ(InstallDefaults::fresh("island.look"), std::nullopt);
    for (const char* k : {"NSWindow Frame", "AppleLanguages", "com.apple.foo", "defaults.generation",
                          "migration.tolvin.done", "migration.tolvin.carriedOver"})
        EXPECT_TRUE(InstallDefaults::isBookkeeping(k)) << k;
    // Near misses: matching is case-sensitive, so "ns.lower" and "apple" count as user settings
    // although "NSWindow Frame" and "AppleLanguages" do not.
    for (const char* k : {"peeks", "hoverDelay", "ns.lower", "apple"}) EXPECT_FALSE(InstallDefaults::isBookkeeping(k)) << k;
    EXPECT_FALSE(InstallDefaults::isExistingInstall({}));
}

TEST(InstallDefaults, MigrationTable) {
    struct Case {
        const char* name;
        PlistDictionary stored;
        std::map<std::string, V> expected;
    };
    const auto strings = [](std::vector<std::string> s) { return PlistValue::strings(s); };
    // An empty expected map means nothing is written, not even the marker. In the page cases,
    // missing pages are appended after the stored ones: {"timer"} with shelf hidden becomes
    // {"timer", "tools"}. "tools" is left out only where mirror and notes are both stored as
    // Boolean false.
    const Case cases[] = {
        {"empty is a new install", {}, {{"defaults.generation", V::integer(2)}}},
        {"bookkeeping only is a new install",
         {{"NSWindow Frame main", PlistValue("0 0 10 10")}, {"AppleLanguages", strings({"en"})},
          {"com.apple.x", PlistValue(true)}, {"migration.tolvin.done", PlistValue(true)}},
         {{"defaults.generation", V::integer(2)}}},
        {"settled already (any value)", {{"defaults.generation", PlistValue("two")}, {"peeks", PlistValue(true)}}, {}},
        {"earlier install keeps what it stored",
         {{"peeks.focus", PlistValue(false)}},
         [&] {
             auto m = legacyOnly({{"shownPages", V::strings({"shelf", "tools"})}});
             // The stored false must survive, so the result may not mention this key at all.
             m.erase("peeks.focus");
             return m;
         }()},
        {"hidden shelf, shown timer",
         {{"shownPages", strings({"timer"})}, {"hiddenPages", strings({"shelf"})}},
         legacyOnly({{"shownPages", V::strings({"timer", "tools"})}})},
        {"no page lists", {{"hoverDelay", PlistValue(0.2)}}, legacyOnly({{"shownPages", V::strings({"shelf", "tools"})}})},
        {"mirror and notes both off",
         {{"feature.cameraMirror.enabled", PlistValue(false)}, {"feature.notes.enabled", PlistValue(false)}},
         legacyOnly({{"shownPages", V::strings({"shelf"})}})},
        {"only one of them off",
         {{"feature.cameraMirror.enabled", PlistValue(false)}, {"feature.notes.enabled", PlistValue(true)}},
         legacyOnly({{"shownPages", V::strings({"shelf", "tools"})}})},
        {"off as a number is not a Boolean false",
         {{"feature.cameraMirror.enabled", PlistValue(0)}, {"feature.notes.enabled", PlistValue(false)}},
         legacyOnly({{"shownPages", V::strings({"shelf", "tools"})}})},
        {"both pages shown already", {{"shownPages", strings({"tools", "shelf"})}}, legacyOnly()},
        {"page lists of another type count as empty",
         {{"shownPages", PlistValue("shelf")}, {"hiddenPages", PlistValue(3)}},
         legacyOnly({{"shownPages", V::strings({"shelf", "tools"})}})},
        {"a stored value of another type is left alone",
         {{"feature.diary.enabled", PlistValue("yes")}, {"shownPages", strings({"shelf", "tools"})}},
         [&] {
             auto m = legacyOnly();
             // Presence alone decides: "yes" is no Boolean, yet the key counts as stored and gets
             // no write.
             m.erase("feature.diary.enabled");
             return m;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallDefaults::migration(c.stored), c.expected) << c.name;
}

}  // namespace installdefaults_test
