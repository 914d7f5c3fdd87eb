// libFuzzer target for what the updater reads from outside: any bytes as a manifest (with a fixed
// key) either verify to a release or fail with one of the three manifest errors; as a stored
// schedule or pending record they decode or are refused, and what decodes keeps its version;
// as Info.plist text they read without throwing; as two version texts the order is a strict one.
// fuzz-libs: tolvin_core_Update
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Update/PendingInstall.h"
#include "core/Update/UpdateManifest.h"
#include "core/Update/VersionOrder.h"
#include "platform/foundation/InfoPlist.h"

namespace update_records_fuzz {

using fuzzinput::check;

VANTOR_FUZZ_TARGET(update_records_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::Data bytes(data, data + size);
    static const std::string key = platform::base64Encode(platform::Data(32, 0x5a));
    try {
        tolvin::UpdateManifest::verify(bytes, key);
    } catch (const tolvin::UpdateError& e) {
        using K = tolvin::UpdateError::Kind;
        check(e.kind() == K::malformedManifest || e.kind() == K::badSignature || e.kind() == K::badKey);
    }

    const auto schedule = tolvin::UpdateSchedule::decode(text);
    check(tolvin::UpdateSchedule::decode(schedule.encode()).snoozedVersion == schedule.snoozedVersion);

    try {
        const auto pending = tolvin::PendingInstall::fromJSON(nlohmann::json::parse(text));
        check(tolvin::PendingInstall::fromJSON(pending.toJSON()).version == pending.version);
    } catch (const std::exception&) {
    }

    (void)platform::parseInfo(text);

    const auto half = text.size() / 2;
    const std::string a = text.substr(0, half), b = text.substr(half);
    const bool ab = tolvin::VersionOrder::isNewer(a, b), ba = tolvin::VersionOrder::isNewer(b, a);
    check(!(ab && ba));
    check(!tolvin::VersionOrder::isNewer(a, a));
    (void)tolvin::UpdateRelease::isSafeVersion(text);
    return 0;
}

}  // namespace update_records_fuzz
