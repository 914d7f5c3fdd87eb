#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/Audio/EQRestoreRecord.h"
#include "support/TempDir.h"

namespace tolvin::eq_restore_record_test {

namespace fs = std::filesystem;

const std::string ours = "dev.tolvin.eq.3F2504E0-4F89-11D3-9A0C-0305E82C3301";

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(EQRestoreRecord, ReadsBackOnlyWhatThisProgramCouldHaveWritten) {
    const EQRestoreRecord full{"alsa_output.pci-0000_00_1f.3.analog-stereo", 27, ours};
    const EQRestoreRecord noDefault{std::nullopt, 0, ours};
    EXPECT_EQ(EQRestoreRecord::decode(full.encoded()), full);
    EXPECT_EQ(EQRestoreRecord::decode(noDefault.encoded()), noDefault);

    struct Case {
        const char* name;
        std::string text;
    };
    const std::string sink = "\"sink\":\"" + ours + "\"";
    const std::vector<Case> bad{
        {"empty", ""},
        {"not JSON", "module 3"},
        {"an array", "[1,2]"},
        {"no version", "{\"savedDefault\":null,\"module\":3," + sink + "}"},
        {"another version", "{\"version\":2,\"savedDefault\":null,\"module\":3," + sink + "}"},
        {"no module", "{\"version\":1,\"savedDefault\":null," + sink + "}"},
        {"a real module", "{\"version\":1,\"savedDefault\":null,\"module\":3.5," + sink + "}"},
        {"a negative module", "{\"version\":1,\"savedDefault\":null,\"module\":-1," + sink + "}"},
        {"the invalid index", "{\"version\":1,\"savedDefault\":null,\"module\":4294967295," + sink + "}"},
        {"a module beyond 32 bits", "{\"version\":1,\"savedDefault\":null,\"module\":4294967296," + sink + "}"},
        {"a foreign sink", "{\"version\":1,\"savedDefault\":null,\"module\":3,\"sink\":\"alsa_output.usb\"}"},
        {"the bare prefix", "{\"version\":1,\"savedDefault\":null,\"module\":3,\"sink\":\"dev.tolvin.eq.\"}"},
        {"a sink with a space", "{\"version\":1,\"savedDefault\":null,\"module\":3,\"sink\":\"dev.tolvin.eq.a b\"}"},
        {"a sink with a slash", "{\"version\":1,\"savedDefault\":null,\"module\":3,\"sink\":\"dev.tolvin.eq.a/b\"}"},
        {"a sink as a number", "{\"version\":1,\"savedDefault\":null,\"module\":3,\"sink\":5}"},
        {"no saved default key", "{\"version\":1,\"module\":3," + sink + "}"},
        {"a saved default of ours", "{\"version\":1,\"savedDefault\":\"" + ours + "\",\"module\":3," + sink + "}"},
        {"an empty saved default", "{\"version\":1,\"savedDefault\":\"\",\"module\":3," + sink + "}"},
        {"a saved default with a newline", "{\"version\":1,\"savedDefault\":\"a\\nb\",\"module\":3," + sink + "}"},
        {"a saved default as a number", "{\"version\":1,\"savedDefault\":7,\"module\":3," + sink + "}"},
        {"trailing text", full.encoded() + "x"},
        {"invalid UTF-8", "{\"version\":1,\"savedDefault\":\"\xff\",\"module\":3," + sink + "}"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EQRestoreRecord::decode(c.text), std::nullopt);
    }
}

TEST(EQRestoreStore, WritesPrivatelyAndAtomicallyAndSetsAsideWhatItCannotTrust) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "data" / "Vantor" / "Equalizer" / "route.json";
    EQRestoreStore store(file);
    EXPECT_EQ(store.read(), std::nullopt);  // nothing there yet

    const EQRestoreRecord record{"speakers", 12, ours};
    store.write(record);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(store.read(), record);
    EXPECT_EQ(store.read(), record);  // reading leaves it in place

    const EQRestoreRecord next{std::nullopt, 13, ours};
    store.write(next);
    EXPECT_EQ(store.read(), next);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "route.json") << "a temporary file stayed behind";

    store.clear();
    EXPECT_FALSE(fs::exists(file));
    store.clear();  // twice is fine

    // A malformed record and then a foreign one: each is renamed, kept for a look, never read.
    dir.write("data/Vantor/Equalizer/route.json", "{\"version\":1,");
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testsupport::TempDir::read(fs::path(file.string() + ".bad-1")), "{\"version\":1,");
    dir.write("data/Vantor/Equalizer/route.json",
              "{\"version\":1,\"savedDefault\":null,\"module\":0,\"sink\":\"alsa_output.usb\"}");
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_TRUE(fs::exists(file.string() + ".bad-2"));
    EXPECT_FALSE(fs::exists(file));

    // A symlink in the record's place is not followed.
    const auto elsewhere = dir.write("elsewhere.json", record.encoded());
    fs::create_symlink(elsewhere, file);
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::exists(elsewhere));

    // An oversized file is not read whole.
    dir.write("data/Vantor/Equalizer/route.json", std::string(EQRestoreStore::maxBytes + 1, ' '));
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

TEST(EQRestoreStore, StandardPlaceIsUnderTheDataFolder) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "share").string());
    const auto store = EQRestoreStore::standard();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file(), dir.path() / "share" / "Vantor" / "Equalizer" / "route.json");
}

}  // namespace tolvin::eq_restore_record_test
