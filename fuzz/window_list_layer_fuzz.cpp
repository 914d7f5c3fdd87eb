// libFuzzer target for the window list's reading of other programs' EWMH properties: any reply,
// however its type, format, length and bytes disagree, reads without a crash or sanitizer report;
// what reads has exactly the claimed items, and every rank is one of the six layers.
// fuzz-libs: platform_windows_input
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/windows/WindowListLayer.h"

namespace window_list_layer_fuzz {

using namespace platform;

VANTOR_FUZZ_TARGET(window_list_layer_fuzz) {
    if (size < 12) return 0;
    auto word = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    // Two replies (types, states) cut from the input: type, format, items, bytes after, value.
    const std::uint32_t head = word(0);
    const std::size_t rest = size - 12;
    const std::size_t cut = rest == 0 ? 0 : word(4) % (rest + 1);
    const std::uint8_t* body = data + 12;
    PropertyReply types{head & 7u, int((head >> 3) & 3u) * 8 + 8, word(8) & 0x3f, (head >> 5) & 1u,
                        std::span<const std::uint8_t>(body, cut)};
    PropertyReply states{(head >> 6) & 7u, int((head >> 9) & 3u) * 8 + 8, (word(8) >> 6) & 0x3f, (head >> 11) & 1u,
                         std::span<const std::uint8_t>(body + cut, rest - cut)};
    const WindowListAtoms atoms{1, 2, 3, 4, 5, 6, 7, 0, 1, 2};
    for (const PropertyReply* r : {&types, &states}) {
        auto items = decodeItems32(*r, 4, WindowListLayer::maxAtoms);
        if (items) fuzzinput::check(items->size() == r->items && items->size() * 4 == r->value.size());
    }
    const auto layer = WindowListLayer::rank((head >> 12) & 1u, decodeItems32(types, 4, WindowListLayer::maxAtoms),
                                             decodeItems32(states, 4, WindowListLayer::maxAtoms), atoms);
    const std::int64_t known[] = {WindowListLayer::desktop, WindowListLayer::below, WindowListLayer::normal,
                                  WindowListLayer::above, WindowListLayer::dock, WindowListLayer::overrideRedirect};
    fuzzinput::check(std::find(std::begin(known), std::end(known), layer) != std::end(known));
    return 0;
}

}  // namespace window_list_layer_fuzz
