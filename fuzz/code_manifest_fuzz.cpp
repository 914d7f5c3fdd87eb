// libFuzzer target for signature manifests and requirement texts: whatever parses writes back
// to the same text, and a parsed requirement reads back to itself. The first byte picks which.
// fuzz-libs: platform_security
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/security/CodeSignature.h"

namespace code_manifest_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(code_manifest_fuzz) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    namespace cs = platform::codesign;
    if (data[0] & 1) {
        if (const auto m = cs::Manifest::parse(text)) {
            check(m->text() == text);
            for (std::size_t i = 1; i < m->entries.size(); ++i) check(m->entries[i - 1].path < m->entries[i].path);
            for (const auto& e : m->entries) check(m->find(e.path) == &e);
        }
    } else {
        if (const auto r = cs::parseRequirement(text)) {
            check(!r->identifier.empty() && (r->teamID.has_value() != r->cdhash.has_value()));
            check(cs::parseRequirement(cs::requirementText(*r)) == r);
        }
    }
    return 0;
}

}  // namespace code_manifest_fuzz
