/*
 * Creates, reads and prints 16-byte identifiers and hashes them for standard containers. Reading
 * and printing use the same byte order and dash positions, so printed text reads back to the same
 * bytes.
 */
#include "platform/foundation/UUID.h"

#include <array>
#include <random>
#include <sys/random.h>

namespace platform {

UUID UUID::random() {
    UUID u;
    std::size_t got = 0;
    while (got < u.bytes.size()) {
        // getrandom may deliver fewer bytes than asked for, so each call continues at got.
        ssize_t n = getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else {
            // getrandom only fails on exotic kernels; fall back to the library's device.
            std::random_device rd;
            // Refills the whole array, including bytes already received, so the loop can end at
            // once.
            for (auto& b : u.bytes) b = static_cast<std::uint8_t>(rd());
            break;
        }
    }
    // Done after either source has filled the array. The high half of byte 6 becomes 4 and the top
    // two bits of byte 8 become 10: 0xE3 turns into 0x43, and 0xFF into 0xBF.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    // The length test comes first, since the indexes below rely on 36 characters.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    // Each digit's value, or 16 and more for a byte that is not one: one test at the end.
    static constexpr auto value = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(0xFF);
        for (int c = 0; c < 10; ++c) t[std::size_t('0' + c)] = std::uint8_t(c);
        for (int c = 0; c < 6; ++c) t[std::size_t('a' + c)] = t[std::size_t('A' + c)] = std::uint8_t(10 + c);
        return t;
    }();
    // Where each byte's first digit stands, stepping over the dashes at 8, 13, 18 and 23.
    static constexpr std::uint8_t at[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    UUID u;
    unsigned bad = 0;
    for (std::size_t b = 0; b < 16; ++b) {
        const unsigned hi = value[static_cast<unsigned char>(text[at[b]])], lo = value[static_cast<unsigned char>(text[at[b] + 1])];
        // Values up to 15 never set a bit above the lowest four, while a single 0xFF does, and the
        // bit stays set until the final test.
        bad |= hi | lo;
        u.bytes[b] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (bad > 15) return std::nullopt;
    return u;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes go before these bytes, which puts them at text positions 8, 13, 18 and 23, where
        // parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace platform

// Mixes in one byte at a time with wrapping unsigned arithmetic. It reads the same bytes that
// equality compares, so equal identifiers have equal hashes.
std::size_t std::hash<platform::UUID>::operator()(const platform::UUID& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}
