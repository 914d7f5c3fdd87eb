/*
 * Checks how wallpapers are applied, followed, undone and stored, using an in-memory desktop in
 * place of the real one. follow() and undo() work from the record that apply() leaves, so the
 * history tests apply first and then edit the fake's screens directly, acting as a user who
 * changes a picture or unplugs a display. Outcomes are read from the returned lists, the fake's
 * screen map and the record. The other tests need no screens: they cover which paths count as
 * ours, which files may be pruned, and the search for file URLs inside a serialized property list.
 */
#include <gtest/gtest.h>

#include "core/Wallpaper/WallpaperHistory.h"
#include "platform/foundation/PropertyList.h"
#include "support/TempDir.h"

namespace wallpaperhistory_test {

using namespace tolvin;
using platform::URL;

URL file(const std::string& path) { return URL::fileURL(path); }

// Screens with their pictures; a screen can be made to refuse a set, or go away.
class FakeSetter final : public WallpaperSetting {
public:
    // The desktop itself: a test reads it to see what a set did and writes to it to act as the
    // user. Being an ordered map, it makes screenIDs() return the ids in the same order on each
    // run.
    std::map<std::string, WallpaperState> screens;
    std::set<std::string> refusing;
    std::set<std::string> unreadable;  // attached, but what they show cannot be read
    std::vector<std::string> asked;  // state() calls
    // Counts attempts, including those that throw, so a zero proves that set() was never reached.
    int sets = 0;

    std::vector<std::string> screenIDs() override {
        std::vector<std::string> ids;
        for (const auto& [id, s] : screens) ids.push_back(id);
        return ids;
    }
    std::optional<WallpaperState> state(const std::string& id) override {
        // Logged before the early return, so a question about an unreadable or unknown screen
        // leaves a trace too.
        asked.push_back(id);
        // An unreadable screen and a detached one look the same here. screenIDs() still lists the
        // unreadable one, and that is how a caller can tell them apart without trying a set.
        if (unreadable.count(id)) return std::nullopt;
        const auto it = screens.find(id);
        return it == screens.end() ? std::nullopt : std::optional(it->second);
    }
    void set(const WallpaperState& s, const std::string& id) override {
        ++sets;
        // Thrown before the map is touched, so a refused screen keeps its old picture. It also
        // comes before the attachment check, so a refusing id gives this message whether or not it
        // has a screen.
        if (refusing.count(id)) throw std::runtime_error("the desktop said no");
        if (!screens.count(id)) throw WallpaperSetterError(WallpaperSetterError::Kind::noScreen);
        // Can only replace an entry, never add one, because an unknown id has already thrown.
        screens[id] = s;
    }
};

const WallpaperFill grey{0.5, 0.5, 0.5, 1};
const WallpaperOwnership ours(WallpaperOwnership::foldersIn("/home/u/.local/share"));
const std::string wp = "/home/u/.local/share/Vantor/Wallpapers/";

// A starts with scaling and clipping that differ from what apply() sets, so a change or a restore
// of its options shows. B already has those options but has no fill colour.
FakeSetter twoScreens() {
    FakeSetter s;
    s.screens["A"] = {file("/pics/beach.jpg"), WallpaperScaling::none, false, grey};
    s.screens["B"] = {file("/pics/hills.jpg"), WallpaperScaling::proportionallyUpOrDown, true, std::nullopt};
    return s;
}

TEST(WallpaperHistory, ApplyKeepsWhatWasThereAndFillsTheScreen) {
    auto setter = twoScreens();
    setter.refusing = {"B"};
    WallpaperHistory h;
    // One id for each outcome: A accepts the picture, B throws from set(), and Z is not attached
    // at all.
    const auto r = h.apply({{"A", file(wp + "oil-1x1-a.png")}, {"B", file(wp + "oil-1x1-b.png")}, {"Z", file(wp + "z.png")}},
                           setter, platform::Date::fromReferenceDate(10));
    EXPECT_EQ(r.applied, std::vector<std::string>{"A"});
    // B's reason is the text of the exception the fake threw. One failing screen does not stop the
    // others, and none is dropped without a report.
    EXPECT_EQ(r.failed, (std::map<std::string, std::string>{{"B", "the desktop said no"}, {"Z", "screen not attached"}}));
    EXPECT_EQ(std::count(setter.asked.begin(), setter.asked.end(), "Z"), 0);  // not asked for a screen not attached
    // Of the earlier state only the grey fill survives. Scaling goes from none to
    // proportionallyUpOrDown and clipping from false to true.
    EXPECT_EQ(setter.screens["A"], (WallpaperState{file(wp + "oil-1x1-a.png"), WallpaperScaling::proportionallyUpOrDown, true, grey}));
    ASSERT_TRUE(h.canUndo());
    // Only A was really changed, so B must not be in the record, or an undo would touch a screen
    // that was never set.
    EXPECT_EQ(h.record->previous.size(), 1u);
    // The value from before the set, not the one now on the screen.
    EXPECT_EQ(h.record->previous.at("A").scaling, WallpaperScaling::none);

    // An apply that sets nothing keeps the earlier record.
    setter.refusing = {"A", "B"};
    // Taken by value, because the next apply() works on the same history object.
    const auto kept = h.record;
    EXPECT_TRUE(h.apply({{"A", file(wp + "x.png")}}, setter, platform::Date::fromReferenceDate(20)).applied.empty());
    EXPECT_EQ(h.record, kept);
}

// A bare X root has no picture to read: the screen is attached all the same and takes the new one.
TEST(WallpaperHistory, AnAttachedScreenWithNoReadablePictureStillTakesTheNewOne) {
    auto setter = twoScreens();
    setter.unreadable = {"A", "B"};
    WallpaperHistory h;
    const auto r = h.apply({{"A", file(wp + "a.png")}}, setter, platform::Date::fromReferenceDate(10));
    EXPECT_EQ(r.applied, std::vector<std::string>{"A"});
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(setter.screens["A"].url, file(wp + "a.png"));
    EXPECT_EQ(setter.screens["A"].scaling, WallpaperScaling::proportionallyUpOrDown);  // the filling default
    // The record exists although it holds nothing to restore: the applied picture is remembered
    // separately from the previous state.
    ASSERT_TRUE(h.record);
    EXPECT_EQ(h.record->applied.at("A"), file(wp + "a.png"));
    EXPECT_FALSE(h.canUndo());  // nothing of the bare screen to put back

    // Once ours shows, the song is followed there.
    setter.unreadable.clear();
    const auto f = h.follow({{"A", file(wp + "a2.png")}}, setter, ours, platform::Date::fromReferenceDate(20));
    EXPECT_EQ(f.applied, std::vector<std::string>{"A"});
}

TEST(WallpaperHistory, FollowNeverOverwritesTheUsersChoiceAndUndoPutsBackWhatWasBefore) {
    auto setter = twoScreens();
    WallpaperHistory none;
    // Without a record, A still shows beach.jpg, which lies outside our folders, so it is treated
    // as the user's own choice.
    const auto without = none.follow({{"A", file(wp + "c.png")}}, setter, ours, platform::Date::fromReferenceDate(1));
    EXPECT_EQ(without.failed, (std::map<std::string, std::string>{{"A", "changed since"}}));
    // The refusal comes from reading the screen, before any set is tried.
    EXPECT_EQ(setter.sets, 0);

    WallpaperHistory h;
    h.apply({{"A", file(wp + "a1.png")}, {"B", file(wp + "b1.png")}}, setter, platform::Date::fromReferenceDate(1));
    // Copied now, because the follow below moves the applied URL and the date inside the record.
    const auto before = *h.record;
    // The user put a picture of their own on B; A shows our file through a doubled separator.
    setter.screens["B"].url = file("/home/u/Pictures/cat.png");
    // Comparing raw text would report A as changed. "Vantor//Wallpapers/./a1.png" and
    // "Vantor/Wallpapers/a1.png" name the same file, so A must still be followed.
    setter.screens["A"].url = *URL::parse("file:///home/u/.local/share/Vantor//Wallpapers/./a1.png");
    const auto r = h.follow({{"A", file(wp + "a2.png")}, {"B", file(wp + "b2.png")}}, setter, ours,
                            platform::Date::fromReferenceDate(5));
    EXPECT_EQ(r.applied, std::vector<std::string>{"A"});
    EXPECT_EQ(r.failed, (std::map<std::string, std::string>{{"B", "changed since"}}));
    EXPECT_EQ(h.record->previous, before.previous);  // a follow never changes what an undo puts back
    // The applied URL moves on with each successful follow, while the previous state stays that of
    // the first apply.
    EXPECT_EQ(h.record->applied.at("A"), file(wp + "a2.png"));
    EXPECT_EQ(h.record->date, platform::Date::fromReferenceDate(5));

    // Back to the very picture from before the apply: followed again.
    setter.screens["B"].url = file("/pics/hills.jpg");
    // hills.jpg is not in our folders. It is accepted because it equals the picture recorded for B
    // before the apply.
    EXPECT_EQ(h.follow({{"B", file(wp + "b3.png")}}, setter, ours, platform::Date::fromReferenceDate(6)).applied,
              std::vector<std::string>{"B"});

    // Undo: A goes back to the beach with its own options; B now shows a foreign picture again.
    setter.screens["B"].url = file("/home/u/Pictures/dog.png");
    const auto u = h.undo(setter, ours);
    EXPECT_EQ(u.restored, std::vector<std::string>{"A"});
    // dog.png is neither ours nor recorded for B, so undo leaves it on the screen and only reports
    // it.
    EXPECT_EQ(u.changedSince, std::vector<std::string>{"B"});
    // The whole state is compared, so scaling none and clipping off must come back together with
    // the picture.
    EXPECT_EQ(setter.screens["A"], before.previous.at("A"));
    // The record goes even though B was not restored, so a second undo finds nothing to do and
    // returns an empty result.
    EXPECT_FALSE(h.record);
    EXPECT_EQ(h.undo(setter, ours), WallpaperUndoResult{});
}

TEST(WallpaperHistory, UndoWithADetachedScreen) {
    auto setter = twoScreens();
    WallpaperHistory h;
    h.apply({{"A", file(wp + "a.png")}, {"B", file(wp + "b.png")}}, setter, platform::Date::fromReferenceDate(1));
    setter.screens.erase("B");
    const auto u = h.undo(setter, ours);
    EXPECT_EQ(u.restored, std::vector<std::string>{"A"});
    // A detached screen is listed apart from one the user changed, and it does not keep A from
    // being restored.
    EXPECT_EQ(u.missing, std::vector<std::string>{"B"});
    // Nothing is kept for the time when B is attached again.
    EXPECT_FALSE(h.canUndo());
}

TEST(WallpaperOwnership, OursReplaceableAndPruned) {
    EXPECT_TRUE(ours.isOurs(file(wp + "x.png")));
    // foldersIn() gives more than one folder for a data root, and the file's extension plays no
    // part.
    EXPECT_TRUE(ours.isOurs(file("/home/u/.local/share/Tolvin/Wallpapers/old.heic")));
    // Dots and doubled slashes are resolved first: "Vantor/x/../Wallpapers//y.png" becomes
    // "Vantor/Wallpapers/y.png".
    EXPECT_TRUE(ours.isOurs(*URL::parse("file:///home/u/.local/share/Vantor/x/../Wallpapers//y.png")));
    // Only files directly inside a folder count, not those in its subfolders.
    EXPECT_FALSE(ours.isOurs(file(wp + "sub/x.png")));
    EXPECT_FALSE(ours.isOurs(file("/home/u/Pictures/x.png")));
    EXPECT_FALSE(WallpaperOwnership::none().isOurs(file(wp + "x.png")));
    EXPECT_TRUE(WallpaperOwnership::none().exists(file("/nowhere")));
    // A picture outside our folders may still be replaced if it equals the second or the third
    // argument once paths are normalised: "/p/./a.png" matches "/p/a.png", and "/p//b.png" matches
    // "/p/b.png".
    EXPECT_TRUE(ours.mayReplace(file("/p/a.png"), file("/p/./a.png"), std::nullopt));
    EXPECT_TRUE(ours.mayReplace(file("/p/b.png"), std::nullopt, file("/p//b.png")));
    EXPECT_FALSE(ours.mayReplace(file("/p/c.png"), file("/p/a.png"), file("/p/b.png")));

    const std::vector<URL> files{file(wp + "a.png"), file(wp + "b.png"), file(wp + "c.png")};
    // The file in use is spelled "./b.png" and must still protect b.png. The rest come back in
    // their given order.
    EXPECT_EQ(WallpaperPruning::removable(files, {*URL::parse("file://" + wp + "./b.png")}),
              (std::vector<URL>{file(wp + "a.png"), file(wp + "c.png")}));
}

TEST(WallpaperHistory, StoredFormRoundTripsAndBadDataReadsAsNone) {
    testsupport::TempDir dir;
    platform::UserDefaults::Options o;
    o.domain = "app.vantor.mac";
    o.directory = dir.path();
    auto defaults = platform::UserDefaults::make(o);
    const std::string key(WallpaperHistory::defaultsKey);
    auto setter = twoScreens();
    WallpaperHistory h;
    // The space in "a b.png" must survive being written as a URL and read back. 12.25 has an exact
    // binary form, so the dates can be compared for equality.
    h.apply({{"A", file(wp + "a b.png")}, {"B", file(wp + "b.png")}}, setter, platform::Date::fromReferenceDate(12.25));
    h.save(*defaults, key);
    // Written out before the store is made again from the same options, so that the load below can
    // find the value.
    platform::UserDefaults::synchronizeAll();
    EXPECT_EQ(WallpaperHistory::load(*platform::UserDefaults::make(o), key), h);

    // Saving an empty history removes the key instead of storing an empty value.
    WallpaperHistory{}.save(*defaults, key);
    EXPECT_FALSE(defaults->object(key).has_value());

    const std::string good = R"({"record": {"previous": {"A": {"url": "file:///p/a.png", "scaling": 3, "allowClipping": true}},
                                            "applied": {"A": "file:///w/a.png"}, "date": 5.5}})";
    ASSERT_TRUE(WallpaperHistory::decoded(good));
    EXPECT_EQ(WallpaperHistory::decoded(good)->record->date, platform::Date::fromReferenceDate(5.5));
    // One fault for each text: scaling 4 where 3 passes above, an applied value that is no URL, a
    // date given as text, a missing date, a date too large for a double, a missing allowClipping,
    // an array at the top, and text that is no JSON.
    for (const std::string bad : {
             R"({"record": {"previous": {"A": {"url": "file:///p/a.png", "scaling": 4, "allowClipping": true}}, "applied": {}, "date": 1}})",
             R"({"record": {"previous": {}, "applied": {"A": "not a url"}, "date": 1}})",
             R"({"record": {"previous": {}, "applied": {}, "date": "1"}})",
             R"({"record": {"previous": {}, "applied": {}}})",
             R"({"record": {"previous": {}, "applied": {}, "date": 1e999}})",
             R"({"record": {"previous": {"A": {"url": "file:///p", "scaling": 3}}, "applied": {}, "date": 1}})",
             R"([1])", "garbage"}) {
        EXPECT_EQ(WallpaperHistory::decoded(bad), std::nullopt) << bad;
        defaults->set(key, platform::PlistValue(platform::Data(bad.begin(), bad.end())));
        // decoded() reports bad data as nullopt, whereas load() turns it into an empty history, so
        // its caller needs no error path.
        EXPECT_FALSE(WallpaperHistory::load(*defaults, key).record) << bad;
        EXPECT_TRUE(defaults->data(key).has_value());  // left as it was
    }
}

TEST(WallpaperSystemStore, EveryFileURLAnywhereInTheIndex) {
    auto bytes = [](const nlohmann::ordered_json& j) {
        const std::string s = j.dump();
        return platform::Data(s.begin(), s.end());
    };
    // A nested property list held as data, itself holding a file URL.
    const auto inner = platform::PlistValue(platform::PlistDictionary{{"u", platform::PlistValue("file:///w/inner.png")}});
    const std::string innerText = inner.toTypedJSON().dump();
    platform::PlistDictionary top{{"a", platform::PlistValue("file:///w/./a.png")},
                                  {"b", platform::PlistValue("FILE:///w/caps.png")},
                                  {"c", platform::PlistValue("https://w/x.png")},
                                  {"d", platform::PlistValue(platform::Data(innerText.begin(), innerText.end()))},
                                  {"e", platform::PlistValue(platform::Data{1, 2, 3})}};
    const auto found = WallpaperSystemStore::referencedFileURLs(bytes(platform::PlistValue(top).toTypedJSON()));
    ASSERT_TRUE(found);
    // Only "a" and "d" contribute. The upper-case scheme, the https URL and the three bytes that
    // hold no property list are passed over without failing the search, and "/w/./a.png" comes
    // back normalised.
    EXPECT_EQ(*found, (std::set<URL>{file("/w/a.png"), file("/w/inner.png")}));

    // 31 levels of nesting are walked, 32 are not.
    auto nested = [](int levels) {
        platform::PlistValue v("file:///w/deep.png");
        // Dictionaries and arrays alternate, beginning with a dictionary around the string, so
        // both kinds of container count towards the depth.
        for (int i = 0; i < levels; ++i) v = (i % 2) ? platform::PlistValue(platform::PlistArray{v}) : platform::PlistValue(platform::PlistDictionary{{"k", v}});
        return v;
    };
    EXPECT_EQ(WallpaperSystemStore::referencedFileURLs(bytes(nested(31).toTypedJSON()))->size(), 1u);
    // Going too deep gives an empty set, not nullopt. nullopt is for data that cannot be read at
    // all, like the single byte below.
    EXPECT_TRUE(WallpaperSystemStore::referencedFileURLs(bytes(nested(32).toTypedJSON()))->empty());
    EXPECT_EQ(WallpaperSystemStore::referencedFileURLs(platform::Data{'x'}), std::nullopt);
}

}  // namespace wallpaperhistory_test
