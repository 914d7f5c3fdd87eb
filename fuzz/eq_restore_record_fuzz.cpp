// libFuzzer target for the equalizer's restore record: whatever bytes are read back, a record is
// only ever one of ours (our sink's name, a 32-bit module index that is not the invalid one, a
// plausible saved default that is not ours) and writes back to the same record.
// fuzz-libs: tolvin_core_Audio
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Audio/EQRestoreRecord.h"

namespace eq_restore_record_fuzz {

VANTOR_FUZZ_TARGET(eq_restore_record_fuzz) {
    using fuzzinput::check;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = tolvin::EQRestoreRecord::decode(text);
    if (!record) return 0;
    check(tolvin::EQRestoreRecord::isOwnSinkName(record->sinkName));
    check(record->module != 0xFFFFFFFFu);
    if (record->savedDefault) {
        check(tolvin::EQRestoreRecord::isPlausibleSinkName(*record->savedDefault));
        check(!tolvin::EQRestoreRecord::isOwnSinkName(*record->savedDefault));
    }
    check(tolvin::EQRestoreRecord::decode(record->encoded()) == record);
    return 0;
}

}  // namespace eq_restore_record_fuzz
