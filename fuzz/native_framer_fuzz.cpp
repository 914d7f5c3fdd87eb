// libFuzzer target for the native-message framer: however a stream is cut into chunks, the
// payloads that come out are the same, and an oversized length is refused at the same frame.
// The first byte picks the chunk size; the rest is the stream.
// fuzz-libs: tolvin_core_Browser
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "FuzzTarget.h"
#include "core/Browser/NativeMessageFramer.h"

namespace native_framer_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Outcome {
    std::vector<platform::Data> payloads;
    bool refused = false;
};

Outcome feed(const std::uint8_t* data, std::size_t size, std::size_t chunk, std::size_t limit) {
    tolvin::NativeMessageFramer framer(limit);
    Outcome out;
    for (std::size_t at = 0; at < size; at += chunk) {
        try {
            for (auto& p : framer.append(data + at, std::min(chunk, size - at))) out.payloads.push_back(std::move(p));
        } catch (const tolvin::NativeMessageError& e) {
            check(e.kind == tolvin::NativeMessageError::Kind::tooLarge && e.length > limit);
            check(framer.pendingCount() == 0);
            out.refused = true;
            return out;
        }
        check(framer.pendingCount() <= limit + 4 + chunk);
    }
    return out;
}
}  // namespace

VANTOR_FUZZ_TARGET(native_framer_fuzz) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::size_t limit = 1 + (data[0] >> 6) * 100;  // small limits so refusals happen
    ++data;
    --size;
    const Outcome bytewise = feed(data, size, 1, limit);
    const Outcome chunked = feed(data, size, chunk, limit);
    const Outcome whole = feed(data, size, size ? size : 1, limit);
    check(bytewise.refused == chunked.refused && chunked.refused == whole.refused);
    // A refusal loses what its own call had completed, so a coarser cut may see fewer payloads
    // before it, never others.
    auto isPrefix = [](const std::vector<platform::Data>& a, const std::vector<platform::Data>& b) {
        return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    if (bytewise.refused) {
        check(isPrefix(chunked.payloads, bytewise.payloads) && isPrefix(whole.payloads, bytewise.payloads));
    } else {
        check(chunked.payloads == bytewise.payloads && whole.payloads == bytewise.payloads);
    }
    for (const auto& p : bytewise.payloads) {
        check(!p.empty() && p.size() <= limit);
        // Framing a payload and reading it back gives it again.
        tolvin::NativeMessageFramer again(limit);
        const auto back = again.append(tolvin::NativeMessageFramer::frame(p, limit));
        check(back.size() == 1 && back[0] == p);
    }
    return 0;
}

}  // namespace native_framer_fuzz
