/*
 * Exercises a key-value store that keeps each domain in one JSON file under the XDG config
 * directory. Tests that touch disk first redirect that directory, then usually make an instance
 * through held(), whose long delay leaves synchronize() or the release of the last instance to
 * store the changes. Instances of one domain share their values, so a test imitates a restart by
 * letting the last instance go out of scope before making another. readDomainFile() looks at the
 * file itself, because an instance answers from memory before anything reaches disk. The temporary
 * folder is declared before the instances, so a write made on their release still finds it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace userdefaultstest {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TempXDG;
namespace fs = std::filesystem;

namespace {

// The store uses this string as the file's base name and appends .json, so the literal paths
// spelled out in the tests below must change together with it.
constexpr const char* kDomain = "app.vantor.mac";

// lstat reports on the entry itself, not on what a symbolic link points to. The mask drops the
// file type bits and keeps the permission bits, so a regular file's 0100600 comes back as 0600.
mode_t modeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Defaults whose background writer never fires within a test: only synchronize() writes.
std::shared_ptr<UserDefaults> held(const std::string& domain = kDomain,
                                   std::function<void(const fs::path&)> didWrite = {}) {
    UserDefaults::Options o;
    o.domain = domain;
    o.writeDelay = 3600;
    o.didWriteFile = std::move(didWrite);
    return UserDefaults::make(std::move(o));
}

// The values stored in a domain file, read without the defaults machinery.
PlistDictionary readDomainFile(const fs::path& file) {
    auto doc = json::parse(TempDir::read(file));
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // A parse failure is therefore recorded here, and the empty dictionary lets the caller carry
    // on to its own comparison.
    EXPECT_TRUE(doc) << file;
    if (!doc) return {};
    EXPECT_EQ(json::integer(*doc, "version"), 1);
    // Decoding the typed form turns tagged objects back into their kinds, for example {"$real": 2}
    // into the real 2.0, so callers can compare with PlistValues directly.
    return PlistValue::dictionaryFromTypedJSON((*doc)["values"]);
}

std::vector<fs::path> corruptFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist gives an empty range and so an
    // empty result, instead of an exception that would end the test.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
    return out;
}

TEST(UserDefaults, RegistrationDomainAnswersButIsNeverStored) {
    TempXDG xdg;
    auto d = held();
    d->registerDefaults({{"hoverDelay", PlistValue(0.12)}, {"peeks", PlistValue(true)}});
    EXPECT_EQ(d->doubleValue("hoverDelay"), 0.12);
    EXPECT_EQ(d->boolValue("peeks"), true);
    // Registered values answer lookups but do not count as stored, so the domain is still reported
    // as absent.
    EXPECT_FALSE(d->persistentDomain(kDomain));
    EXPECT_TRUE(d->synchronize());
    EXPECT_FALSE(fs::exists(*d->filePath()));  // nothing pending, nothing written

    d->set("peeks", PlistValue(false));
    EXPECT_EQ(d->boolValue("peeks"), false);
    ASSERT_TRUE(d->synchronize());
    // Only the explicit override reaches the file. The registered hoverDelay is not copied along
    // with it.
    EXPECT_EQ(readDomainFile(*d->filePath()), (PlistDictionary{{"peeks", PlistValue(false)}}));
    d->removeObject("peeks");
    EXPECT_EQ(d->boolValue("peeks"), true);  // the registered value shows again
    d->registerDefaults({{"peeks", PlistValue(false)}});
    EXPECT_EQ(d->boolValue("peeks"), false);  // later registration wins
    // With nothing stored any more, what remains is hoverDelay and peeks. Registering peeks a
    // second time replaced its value and left hoverDelay registered.
    EXPECT_EQ(d->dictionaryRepresentation().size(), 2u);
}

// A typed getter gives an empty optional both for a missing key and for a value of another kind.
// Callers that must tell the two apart ask kind(), which is empty only for the missing key here.
TEST(UserDefaults, TypedGettersTellAbsentFromMistyped) {
    auto d = UserDefaults::ephemeral();
    d->set("hoverDelay", PlistValue(1));  // an integer where a real is expected
    d->set("names", PlistValue::strings({"a", "b"}));
    d->set("mixed", PlistValue(PlistArray{PlistValue("a"), PlistValue(2)}));
    EXPECT_FALSE(d->doubleValue("hoverDelay"));
    EXPECT_EQ(d->kind("hoverDelay"), PlistKind::integer);
    // number() accepts the stored integer and widens it to 1.0, whereas doubleValue() above
    // refuses it.
    EXPECT_EQ(d->number("hoverDelay"), 1.0);
    EXPECT_EQ(d->integer("hoverDelay"), 1);
    EXPECT_FALSE(d->kind("missing"));
    EXPECT_FALSE(d->string("hoverDelay"));
    EXPECT_FALSE(d->boolValue("hoverDelay"));
    EXPECT_EQ(d->stringArray("names"), (std::vector<std::string>{"a", "b"}));
    // A single element that is not a string makes the whole array unavailable as strings; it is
    // not filtered down to {"a"}. array() still returns both elements.
    EXPECT_FALSE(d->stringArray("mixed"));
    EXPECT_EQ(d->array("mixed")->size(), 2u);
    EXPECT_FALSE(d->dictionary("names"));
}

TEST(UserDefaults, EveryKindSurvivesARestart) {
    TempXDG xdg;
    // Several entries are chosen because plain JSON would lose them: 2.0 can print like the
    // integer 2, infinity has no JSON number, bytes and dates have no JSON type, and the key "$x"
    // looks like one of the format's own type tags.
    PlistDictionary values{
        {"bool", PlistValue(true)},
        {"int", PlistValue(42)},
        {"wholeReal", PlistValue(2.0)},
        {"real", PlistValue(-0.5)},
        {"huge", PlistValue(1e300)},
        {"inf", PlistValue(HUGE_VAL)},
        {"string", PlistValue("\xC3\xA9t\xC3\xA9 / \"x\"")},
        {"data", PlistValue(Data{0, 1, 255})},
        {"date", PlistValue(Date{1715000000.5})},
        {"array", PlistValue(PlistArray{PlistValue("a"), PlistValue(1.5)})},
        {"dict", PlistValue(PlistDictionary{{"$x", PlistValue(Date{0})}})},
    };
    fs::path file;
    {
        // The instance must be gone before the second one is made. While it lived, the new one
        // could answer from the shared values without reading the file.
        auto d = held();
        for (const auto& [k, v] : values) d->set(k, v);
        ASSERT_TRUE(d->synchronize());
        file = *d->filePath();
    }
    EXPECT_EQ(file, xdg.config() / "vantor" / "app.vantor.mac.json");
    // Both the folder and the file are open to their owner alone, whatever the format of the
    // contents.
    EXPECT_EQ(modeOf(xdg.config() / "vantor"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    auto again = held();
    EXPECT_EQ(again->persistentDomain(kDomain), values);
    // This also proves the kind survived, since doubleValue() gives nothing for an integer. Had
    // 2.0 come back as 2, the optional would be empty.
    EXPECT_EQ(again->doubleValue("wholeReal"), 2.0);
    EXPECT_EQ(again->integer("int"), 42);
    EXPECT_EQ(again->date("date"), Date{1715000000.5});
}

TEST(UserDefaults, NoValueCanPoisonTheDomainFile) {
    TempXDG xdg;
    auto d = held();
    d->set("good", PlistValue(1));
    // Non-finite dates and reals are stored like any other value.
    d->set("nanDate", PlistValue(Date{NAN}));
    d->set("infDate", PlistValue(Date{HUGE_VAL}));
    // A value nested deeper than a reader accepts is refused instead of breaking the file.
    PlistValue deep(1);
    // Each pass wraps the previous value in one more array, so the integer ends up 300 arrays
    // deep.
    for (int i = 0; i < 300; ++i) deep = PlistValue(PlistArray{deep});
    LogCapture capture;
    d->set("deep", deep);
    // The refusal happens at set(), before the value reaches memory, so the instance and its file
    // cannot disagree about the key.
    EXPECT_FALSE(d->object("deep"));
    EXPECT_TRUE(capture.contains("nested"));
    // Replacing a domain is all or nothing: one value nested too deeply refuses the whole
    // dictionary. That is why "other" stays absent and "good" is still there after the write.
    d->setPersistentDomain({{"deep", deep}, {"other", PlistValue(2)}}, kDomain);
    EXPECT_FALSE(d->object("other"));
    ASSERT_TRUE(d->synchronize());
    auto stored = readDomainFile(*d->filePath());
    EXPECT_EQ(stored.at("good"), PlistValue(1));
    // NaN compares unequal to itself, so this entry needs isnan, while the infinite date below can
    // be compared directly.
    EXPECT_TRUE(std::isnan(stored.at("nanDate").asDate()->secondsSince1970));
    EXPECT_EQ(stored.at("infDate"), PlistValue(Date{HUGE_VAL}));
    EXPECT_FALSE(stored.count("deep"));
}

TEST(UserDefaults, DomainFileLayout) {
    TempXDG xdg;
    auto d = held();
    d->set("hoverDelay", PlistValue(0.12));
    d->set("scale", PlistValue(2.0));
    d->set("player", PlistValue("a/b"));
    d->set("count", PlistValue(3));
    d->set("stamp", PlistValue(Date{10}));
    ASSERT_TRUE(d->synchronize());
    // The exact text pins the format. Keys come out sorted although they were set in another
    // order, and the slash is not escaped. 0.12 needs no tag because its fraction already marks it
    // as a real, but 2.0 is written as {"$real" : 2}, since a bare 2 would read back as an
    // integer.
    EXPECT_EQ(TempDir::read(*d->filePath()),
              "{\n"
              "  \"values\" : {\n"
              "    \"count\" : 3,\n"
              "    \"hoverDelay\" : 0.12,\n"
              "    \"player\" : \"a/b\",\n"
              "    \"scale\" : {\n      \"$real\" : 2\n    },\n"
              "    \"stamp\" : {\n      \"$date\" : 10\n    }\n"
              "  },\n"
              "  \"version\" : 1\n"
              "}\n");
}

TEST(UserDefaults, DroppingTheLastInstanceStoresPendingChanges) {
    TempXDG xdg;
    fs::path file;
    {
        auto d = held();
        d->set("k", PlistValue("v"));
        // The path is taken while the instance exists, because the file is examined only after the
        // closing brace has released it and triggered the write.
        file = *d->filePath();
        EXPECT_FALSE(fs::exists(file));  // coalesced: not yet on disk
    }
    EXPECT_EQ(readDomainFile(file), (PlistDictionary{{"k", PlistValue("v")}}));
}

TEST(UserDefaults, WritesAreCoalesced) {
    TempXDG xdg;
    // Declared before the instance, so the counter is still alive if releasing the instance calls
    // the callback once more.
    std::atomic<int> writes{0};
    auto d = held(kDomain, [&](const fs::path&) { writes.fetch_add(1); });
    // The last pass stores 999 / 1000.0, so 0.999 is the value expected both in memory and, after
    // the single write, in the file.
    for (int i = 0; i < 1000; ++i) d->set("slider", PlistValue(i / 1000.0));
    EXPECT_EQ(writes.load(), 0);
    EXPECT_FALSE(fs::exists(*d->filePath()));
    EXPECT_EQ(d->doubleValue("slider"), 0.999);  // memory is current at once
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(writes.load(), 1);
    // Having nothing to store counts as success, so true does not mean that a write took place.
    EXPECT_TRUE(d->synchronize());  // nothing pending: no second write
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(readDomainFile(*d->filePath()).at("slider"), PlistValue(0.999));
}

TEST(UserDefaults, BackgroundWriterStoresWithoutBeingAsked) {
    TempXDG xdg;
    // The mutex, condition variable and counter are captured by reference and used from the
    // writer's thread. They are declared before the instance so that they outlive it.
    std::mutex m;
    std::condition_variable cv;
    int writes = 0;
    UserDefaults::Options o;
    o.domain = kDomain;
    o.writeDelay = 0.05;
    o.didWriteFile = [&](const fs::path&) {
        std::lock_guard lock(m);
        ++writes;
        cv.notify_all();
    };
    auto d = UserDefaults::make(o);
    // A burst of writes from a "slider" costs far fewer disk writes than changes.
    for (int i = 0; i < 1000; ++i) d->set("slider", PlistValue(static_cast<std::int64_t>(i)));
    {
        std::unique_lock lock(m);
        // The predicate is checked before waiting, so a write that finished before this line is
        // not missed, and a spurious wakeup does not end the wait. The 20 seconds are only an
        // upper bound for a slow machine.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return writes > 0; }));
    }
    // The block above has released the mutex by now. That matters because synchronize() can run
    // didWriteFile, which locks the same mutex; holding it here could deadlock. The call also
    // stores changes made after the first background write.
    d->synchronize();
    std::lock_guard lock(m);
    EXPECT_LT(writes, 100);
    EXPECT_EQ(readDomainFile(*d->filePath()).at("slider"), PlistValue(999));
}

TEST(UserDefaults, ConcurrentWritersAndFlushesLoseNothing) {
    TempXDG xdg;
    fs::path file;
    {
        UserDefaults::Options o;
        o.domain = kDomain;
        // A very short delay makes background writes likely to overlap with the flusher and the
        // six writers.
        o.writeDelay = 0.001;
        auto d = UserDefaults::make(o);
        auto other = held();  // a second instance of the same domain shares the values
        file = *d->filePath();
        std::atomic<bool> done{false};
        std::thread flusher([&] {
            while (!done.load()) other->synchronize();
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < 6; ++t)
            writers.emplace_back([&, t] {
                // Each thread has 50 keys of its own and writes each one four times. Key k
                // receives k, k + 50, k + 100 and finally k + 150, so t0.k7 ends at 157. Six
                // threads with 50 keys give the 300 entries expected below.
                for (int i = 0; i < 200; ++i) {
                    auto key = "t" + std::to_string(t) + ".k" + std::to_string(i % 50);
                    (i % 2 ? d : other)->set(key, PlistValue(static_cast<std::int64_t>(i)));
                    (void)d->object(key);
                }
            });
        // The writers are joined before the flag is raised, so the flusher keeps calling
        // synchronize() for as long as values are being set.
        for (auto& w : writers) w.join();
        done = true;
        flusher.join();
        ASSERT_TRUE(d->synchronize());
        EXPECT_EQ(other->persistentDomain(kDomain)->size(), 300u);
    }
    auto stored = readDomainFile(file);
    ASSERT_EQ(stored.size(), 300u);
    // Since no key is shared between threads, its final value is certain whatever the
    // interleaving. A smaller number here would mean that an older snapshot had replaced a newer
    // one.
    for (int t = 0; t < 6; ++t)
        for (int k = 0; k < 50; ++k)
            EXPECT_EQ(stored.at("t" + std::to_string(t) + ".k" + std::to_string(k)), PlistValue(150 + k));
}

TEST(UserDefaults, CorruptFilesAreKeptAsideNeverOverwritten) {
    struct Case {
        const char* name;
        std::string contents;
    };
    // The cases fail at different stages: as text, as JSON, by shape or by version. The newer
    // version is well formed, yet it is set aside too, because its meaning is not known to this
    // reader.
    const Case cases[] = {
        {"not JSON", "{\"version\": 1, \"values\": {"},
        {"empty file", ""},
        {"wrong shape", "[1, 2]"},
        {"newer version", R"({"version": 2, "values": {}})"},
        {"values not an object", R"({"version": 1, "values": []})"},
        {"bad UTF-8", "{\"version\": 1, \"values\": {\"a\": \"\xFF\"}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempXDG xdg;
        auto file = xdg.config() / "vantor" / "app.vantor.mac.json";
        fs::create_directories(file.parent_path());
        { std::ofstream(file, std::ios::binary) << c.contents; }
        // Capturing starts before the instance is made, so a message logged while the file is
        // loaded is not missed.
        LogCapture capture;
        auto d = held();
        EXPECT_FALSE(d->persistentDomain(kDomain));
        EXPECT_FALSE(d->object("a"));
        EXPECT_TRUE(capture.contains("kept as"));
        auto aside = corruptFiles(file.parent_path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(TempDir::read(aside[0]), c.contents);
        // The damaged file was renamed and not copied, which leaves its old name free for the next
        // write.
        EXPECT_FALSE(fs::exists(file));
        // New values go to a new file; the kept copy stays as it was.
        d->set("fresh", PlistValue(1));
        ASSERT_TRUE(d->synchronize());
        EXPECT_EQ(readDomainFile(file), (PlistDictionary{{"fresh", PlistValue(1)}}));
        EXPECT_EQ(TempDir::read(aside[0]), c.contents);
    }
}

// A user's settings with one value the reader cannot take, written by hand or by another program.
std::string settingsWith(const std::string& badKey, const std::string& badValue) {
    // The key and value are pasted in as raw JSON text, so a string value must bring its own
    // quotes. They sit between good entries, so the reader has to go on past the bad one to reach
    // timer.state.
    return R"({"version": 1, "values": {"eq.enabled": true, "glow.intensity": 0.75, "peeks.trackChange": false, )" +
           std::string("\"") + badKey + "\": " + badValue + R"(, "timer.state": {"seconds": 300, "label": "tea"}}})";
}

TEST(UserDefaults, OneUnreadableValueCostsOnlyItsKey) {
    struct Case {
        const char* name;
        std::string key;    // as written in the file
        std::string value;  // as written in the file
    };
    // Loss is counted in whole top-level keys: a null inside an array or dictionary drops all of
    // lock.sounds and not just the element. The integer case is 2^64 - 1, while int64 ends at 2^63
    // - 1.
    const Case cases[] = {
        {"null", "lock.sounds", "null"},
        {"null inside a dictionary", "lock.sounds", R"({"volume": 0.5, "name": null})"},
        {"null inside an array", "lock.sounds", R"([1, 2, null])"},
        {"bad base64", "lock.sounds", R"({"$data": "!!"})"},
        {"bad real tag", "lock.sounds", R"({"$real": "lots"})"},
        {"bad date tag", "lock.sounds", R"({"$date": [1]})"},
        {"unknown tag inside", "lock.sounds", R"({"$color": "red"})"},
        {"integer beyond int64", "lock.sounds", "18446744073709551615"},
        {"unknown tag as a key", "$lock.sounds", "true"},
    };
    const PlistDictionary kept{
        {"eq.enabled", PlistValue(true)},
        {"glow.intensity", PlistValue(0.75)},
        {"peeks.trackChange", PlistValue(false)},
        {"timer.state", PlistValue(PlistDictionary{{"seconds", PlistValue(300)}, {"label", PlistValue("tea")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempXDG xdg;
        auto file = xdg.config() / "vantor" / "app.vantor.mac.json";
        fs::create_directories(file.parent_path());
        const std::string contents = settingsWith(c.key, c.value);
        { std::ofstream(file, std::ios::binary) << contents; }
        LogCapture capture;
        auto d = held();
        EXPECT_EQ(d->persistentDomain(kDomain), kept);
        EXPECT_FALSE(d->object("lock.sounds"));
        // One bad value gives exactly one log line, and the file is not treated as corrupt, so no
        // copy is set aside.
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_TRUE(capture.contains("left out key \"" + c.key + "\""));
        EXPECT_TRUE(corruptFiles(file.parent_path()).empty());
        EXPECT_EQ(TempDir::read(file), contents);  // nothing is written until something changes

        // The next write stores what was read, and the fresh value.
        d->set("fresh", PlistValue(1));
        ASSERT_TRUE(d->synchronize());
        // The rewritten file is built from the values that could be read, so the unreadable entry
        // disappears from disk with the first change.
        auto expected = kept;
        expected.emplace("fresh", PlistValue(1));
        EXPECT_EQ(readDomainFile(file), expected);
    }
}

TEST(UserDefaults, AnOutsideWriteWithOneUnreadableValueStillApplies) {
    TempXDG xdg;
    auto d = held();
    d->set("eq.enabled", PlistValue(true));
    d->set("glow.intensity", PlistValue(0.75));
    ASSERT_TRUE(d->synchronize());
    auto file = *d->filePath();
    const std::string outside = R"({"version": 1, "values": {"eq.enabled": false, "glow.intensity": null}})";
    { std::ofstream(file.parent_path() / "outside.tmp", std::ios::binary) << outside; }
    // The new contents are written under another name and then renamed over the file, so a reader
    // finds either the old file or the complete new one.
    fs::rename(file.parent_path() / "outside.tmp", file);
    LogCapture capture;
    auto changed = d->reloadFromFile();
    std::sort(changed.begin(), changed.end());
    // glow.intensity counts as changed because it held 0.75 and is now left out. The old value is
    // not kept for it, even though the file still names the key.
    EXPECT_EQ(changed, (std::vector<std::string>{"eq.enabled", "glow.intensity"}));
    EXPECT_EQ(d->boolValue("eq.enabled"), false);
    EXPECT_FALSE(d->object("glow.intensity"));
    EXPECT_TRUE(capture.contains("left out key \"glow.intensity\""));
}

TEST(UserDefaults, UnreadableDomainPathIsKeptAside) {
    TempXDG xdg;
    auto file = xdg.config() / "vantor" / "app.vantor.mac.json";
    // The extra inner folder makes the obstacle non-empty, so it has to be moved aside with its
    // contents, which is checked further down.
    fs::create_directories(file / "inner");  // a folder where the file should be
    LogCapture capture;
    auto d = held();
    EXPECT_FALSE(d->persistentDomain(kDomain));
    auto aside = corruptFiles(file.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0] / "inner"));
    d->set("k", PlistValue(true));
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(readDomainFile(file).size(), 1u);
}

TEST(UserDefaults, OtherDomainsAreReadAndWrittenByName) {
    TempXDG xdg;
    {
        auto legacy = held("dev.tolvin.mac");
        legacy->set("hoverDelay", PlistValue(0.3));
        legacy->set("migration.tolvin.done", PlistValue(true));
    }  // stored on release
    auto d = held();
    auto old = d->persistentDomain("dev.tolvin.mac");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->at("hoverDelay"), PlistValue(0.3));
    EXPECT_FALSE(d->persistentDomain("never.written"));
    // A name that would lead out of the folder, or that is empty, is answered like a domain that
    // does not exist, without an exception.
    EXPECT_FALSE(d->persistentDomain("../../etc/passwd"));
    EXPECT_FALSE(d->persistentDomain(""));

    // Another domain is stored at once: its file is expected below without any synchronize(),
    // unlike values set in the instance's own domain.
    d->setPersistentDomain({{"x", PlistValue(1)}}, "other.domain");
    d->setPersistentDomain({{"x", PlistValue(1)}}, "../escape");
    EXPECT_TRUE(fs::exists(xdg.config() / "vantor" / "other.domain.json"));
    // Joined to the vantor folder, "../escape" would land one level up, which is why this path is
    // checked.
    EXPECT_FALSE(fs::exists(xdg.config() / "escape.json"));
    EXPECT_EQ(held("other.domain")->integer("x"), 1);

    // Asking for a suite is stricter than reading by name: an unusable name throws here, where
    // persistentDomain() just returns nothing.
    EXPECT_THROW(UserDefaults::forSuite("a/b"), std::invalid_argument);
    EXPECT_THROW(UserDefaults::forSuite(".hidden"), std::invalid_argument);
}

TEST(UserDefaults, ReplacingAndRemovingTheOwnDomainNotifiesChangedKeys) {
    TempXDG xdg;
    auto d = held();
    d->set("a", PlistValue(1));
    d->set("b", PlistValue(2));
    ASSERT_TRUE(d->synchronize());
    std::vector<std::string> keys;
    auto token = d->addObserver([&](const std::string& k) { keys.push_back(k); });
    d->setPersistentDomain({{"a", PlistValue(1)}, {"c", PlistValue(3)}}, kDomain);
    std::sort(keys.begin(), keys.end());
    // Only real differences are reported: a keeps the value 1 and stays silent, b has vanished,
    // and c is new. The keys are sorted first because their order of arrival is not part of the
    // expectation.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "c"}));
    keys.clear();
    d->removePersistentDomain(kDomain);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
    // Removing the domain deletes its file right away, with no synchronize() in between.
    EXPECT_FALSE(fs::exists(*d->filePath()));
    EXPECT_FALSE(d->persistentDomain(kDomain));
    EXPECT_FALSE(d->object("a"));
}

TEST(UserDefaults, ObserversHearEveryWriteOfTheDomain) {
    TempXDG xdg;
    auto a = held();
    auto b = held();
    std::vector<std::string> direct;
    std::thread::id seenOn;
    // Without an executor the callback runs inside set(), on the thread that called it. Reading
    // the same key there must therefore not block, and it already sees the new value.
    auto t1 = a->addObserver([&](const std::string& key) {
        direct.push_back(key + "=" + std::to_string(*a->integer(key)));  // reading inside is allowed
        seenOn = std::this_thread::get_id();
    });
    std::deque<std::function<void()>> queue;
    std::vector<std::string> queued;
    // The second argument receives the notification as a function to run later. Nothing reaches
    // queued until the test drains the queue itself.
    auto t2 = a->addObserver([&](const std::string& key) { queued.push_back(key); },
                             [&](std::function<void()> fn) { queue.push_back(std::move(fn)); });
    int centre = 0;
    auto t3 = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification, {}, [&](const Notification& n) {
            if (plistString(n.userInfo, "domain") == kDomain) ++centre;
        });

    b->set("x", PlistValue(1));  // through the other instance
    // Joining at once makes it sound to read direct and seenOn here afterwards, and it fixes the
    // order x before y.
    std::thread([&] { a->set("y", PlistValue(2)); }).join();
    EXPECT_EQ(direct, (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_NE(seenOn, std::this_thread::get_id());  // told on the writing thread
    EXPECT_TRUE(queued.empty());
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"x", "y"}));
    // Each write is announced once at the centre, not once per instance, although two instances of
    // the domain exist.
    EXPECT_EQ(centre, 2);

    t1.cancel();
    a->set("x", PlistValue(5));
    t2.cancel();  // cancelled before its queue ran
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    // The last write came after t1 was cancelled, so direct did not grow. It was made while t2 was
    // still registered, but running its queued function after cancel() has no effect.
    EXPECT_EQ(direct.size(), 2u);
    EXPECT_EQ(queued.size(), 2u);
}

TEST(UserDefaults, EphemeralTouchesNoFiles) {
    TempXDG xdg;
    // The redirected config directory is still needed, since it lets the last check notice any
    // folder created by mistake.
    auto d = UserDefaults::ephemeral();
    d->set("k", PlistValue(1));
    d->setPersistentDomain({{"old", PlistValue(true)}}, "dev.tolvin.mac");
    EXPECT_TRUE(d->synchronize());
    EXPECT_FALSE(d->filePath());
    // Other domains work too, but they are held in this instance's memory.
    EXPECT_EQ(d->persistentDomain("dev.tolvin.mac")->at("old"), PlistValue(true));
    EXPECT_FALSE(fs::exists(xdg.config() / "vantor"));
}

// A death test in "threadsafe" style runs the test again in a fresh process, so the folder is
// handed to the child through the environment instead of being made anew there.
struct ExitFolder {
    // Filled only in the process that creates the folder. A child that inherits the path leaves it
    // empty and so does not own the folder the parent will read.
    std::optional<TempDir> owned;
    fs::path dir;
    std::optional<ScopedEnv> handOver, config;
    ExitFolder() {
        if (const char* inherited = std::getenv("VANTOR_TEST_EXIT_DIR")) {
            dir = inherited;
        } else {
            owned.emplace();
            dir = owned->path();
        }
        // Both variables have to be set before the death test starts its child, which inherits the
        // environment and finds the folder through the first one.
        handOver.emplace("VANTOR_TEST_EXIT_DIR", dir.string());
        config.emplace("XDG_CONFIG_HOME", dir.string());
    }
    fs::path file() const { return dir / "vantor" / "app.vantor.mac.json"; }
};

TEST(UserDefaultsExit, PendingWritesAreFlushedAtExit) {
    ExitFolder folder;
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, as a real program would be
    // std::exit does not unwind the stack, so d is never destroyed and its release cannot store
    // the value. The write has to come from work done during process exit.
    EXPECT_EXIT(
        {
            auto d = held();
            d->set("written.before.exit", PlistValue(true));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readDomainFile(folder.file()), (PlistDictionary{{"written.before.exit", PlistValue(true)}}));
}

TEST(UserDefaultsExit, StandardDefaultsAreFlushedAtExit) {
    ExitFolder folder;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here no local instance exists at all. The shared one must resolve to the same domain file
    // that folder.file() names.
    EXPECT_EXIT(
        {
            UserDefaults::standard()->set("k", PlistValue("v"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readDomainFile(folder.file()), (PlistDictionary{{"k", PlistValue("v")}}));
}

TEST(UserDefaultsExit, AForkedChildExitsWithoutTouchingTheParentsWriter) {
    TempXDG xdg;
    auto d = held();
    d->set("k", PlistValue(1));  // the writer thread and exit hook exist in this process now
    // The fast style forks without starting the program afresh. The child inherits the memory and
    // the exit hook, but only the forking thread, so a hook that waited for the writer thread
    // would never finish.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace

}  // namespace userdefaultstest
