#pragma once
// Length-prefixed frames (4-byte little-endian length, then the payload) on every stream
// between the browser, the host program and the application.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace tolvin {

struct NativeMessageError : std::runtime_error {
    enum class Kind { tooLarge, empty };
    Kind kind;
    std::uint64_t length = 0;
    std::uint64_t limit = 0;

    static NativeMessageError tooLarge(std::uint64_t length, std::uint64_t limit);
    static NativeMessageError empty();
    // "tooLarge(length: 70000, limit: 65536)" or "empty".
    std::string text() const { return what(); }
    bool operator==(const NativeMessageError& o) const {
        return kind == o.kind && length == o.length && limit == o.limit;
    }

private:
    NativeMessageError(Kind k, std::uint64_t len, std::uint64_t lim, const std::string& text)
        : std::runtime_error(text), kind(k), length(len), limit(lim) {}
};

class NativeMessageFramer {
public:
    static constexpr std::size_t browserToAppLimit = 65536;
    static constexpr std::size_t hostToBrowserLimit = 1048576;

    explicit NativeMessageFramer(std::size_t limit) : limit_(limit) {}

    // Throws `empty` for no bytes and `tooLarge` above the limit (the limit itself is framed).
    static platform::Data frame(const std::uint8_t* payload, std::size_t size, std::size_t limit);
    static platform::Data frame(const platform::Data& payload, std::size_t limit) {
        return frame(payload.data(), payload.size(), limit);
    }

    // The payloads the bytes complete, in order; zero-length frames are skipped. A declared
    // length above the limit empties the buffer and throws at once (before its payload arrives);
    // payloads completed earlier in that call are lost with it.
    std::vector<platform::Data> append(const std::uint8_t* bytes, std::size_t size);
    std::vector<platform::Data> append(const platform::Data& bytes) { return append(bytes.data(), bytes.size()); }

    std::size_t pendingCount() const { return buffer_.size() - start_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    platform::Data buffer_;
    std::size_t start_ = 0;  // consumed bytes at the front, dropped lazily
};

}  // namespace tolvin
