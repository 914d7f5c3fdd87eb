/*
 * Writes restore records out as text, reads them back, and checks that decode gives an empty
 * optional for text that breaks a rule. Two valid records make the round trip first. A table of
 * bad texts then goes through decode alone, most of them a complete record with one thing wrong.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/Audio/EQRestoreRecord.h"

namespace tolvin::eq_restore_record_test {

// The accepted form of a sink name is the prefix dev.tolvin.eq. followed by an identifier. The
// table refuses the bare prefix, and also refuses this same name as the saved default.
const std::string ours = "dev.tolvin.eq.3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(EQRestoreRecord, ReadsBackOnlyWhatThisProgramCouldHaveWritten) {
    const EQRestoreRecord full{"alsa_output.pci-0000_00_1f.3.analog-stereo", 27, ours};
    // An absent default and module 0 are both legal values, so neither may be read back as a
    // missing field.
    const EQRestoreRecord noDefault{std::nullopt, 0, ours};
    EXPECT_EQ(EQRestoreRecord::decode(full.encoded()), full);
    EXPECT_EQ(EQRestoreRecord::decode(noDefault.encoded()), noDefault);

    struct Case {
        const char* name;
        std::string text;
    };
    // A valid sink member, shared by the rows that test something else, so that the sink can't be
    // what gets them refused.
    const std::string sink = "\"sink\":\"" + ours + "\"";
    // The module limits sit on the edge of 32 bits: 4294967295 is the largest unsigned value and
    // is refused as the invalid index. 4294967296 would wrap to 0 if it were narrowed before the
    // check, and 0 is a legal module.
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

}  // namespace tolvin::eq_restore_record_test
