#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Who a global hot key belongs to: a four-character signature and a number.
struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const HotKeyID&, const HotKeyID&) = default;
};

constexpr std::uint32_t fourCharCode(std::string_view s) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : ' ');
    return v;
}

// A registration that succeeded; pass it back to unregister.
struct HotKeyRef {
    std::uint64_t value = 0;
    friend bool operator==(const HotKeyRef&, const HotKeyRef&) = default;
};

enum class HotKeyError {
    taken,        // another program (or another registration of ours) holds the combination
    unsupported,  // the key code has no key on this server
};

}  // namespace platform
