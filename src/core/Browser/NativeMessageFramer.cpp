/*
 * Writes and reads messages that carry their length in front. frame builds one message in a single
 * buffer, while append takes stream pieces of any size, keeps what is incomplete in buffer_ and
 * hands out payloads once they are whole. start_ marks how far buffer_ is consumed and is 0 again
 * when append returns or throws tooLarge.
 */
#include "core/Browser/NativeMessageFramer.h"

#include <cstring>

namespace tolvin {

NativeMessageError NativeMessageError::tooLarge(std::uint64_t length, std::uint64_t limit) {
    return {Kind::tooLarge, length, limit,
            "tooLarge(length: " + std::to_string(length) + ", limit: " + std::to_string(limit) + ")"};
}

NativeMessageError NativeMessageError::empty() { return {Kind::empty, 0, 0, "empty"}; }

platform::Data NativeMessageFramer::frame(const std::uint8_t* payload, std::size_t size, std::size_t limit) {
    if (size == 0) throw NativeMessageError::empty();
    // The second test holds even under a larger limit, since the length must fit the four prefix
    // bytes.
    if (size > limit || size > 0xFFFFFFFFu) throw NativeMessageError::tooLarge(size, limit);
    platform::Data out(4 + size);
    const auto n = static_cast<std::uint32_t>(size);
    out[0] = static_cast<std::uint8_t>(n);
    out[1] = static_cast<std::uint8_t>(n >> 8);
    out[2] = static_cast<std::uint8_t>(n >> 16);
    out[3] = static_cast<std::uint8_t>(n >> 24);
    std::memcpy(out.data() + 4, payload, size);
    return out;
}

std::vector<platform::Data> NativeMessageFramer::append(const std::uint8_t* bytes, std::size_t size) {
    std::vector<platform::Data> out;
    if (size) buffer_.insert(buffer_.end(), bytes, bytes + size);
    while (buffer_.size() - start_ >= 4) {
        const std::uint8_t* p = buffer_.data() + start_;
        // Bytes 2C 01 00 00 give 44 + 1 × 256 = 300. Widening before the shift keeps the top byte
        // out of a sign bit.
        const std::uint64_t length = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 |
                                     std::uint64_t(p[3]) << 24;
        if (length > limit_) {
            platform::Data().swap(buffer_);
            start_ = 0;
            throw NativeMessageError::tooLarge(length, limit_);
        }
        // The prefix stays unconsumed, so the next call reads it again.
        if (buffer_.size() - start_ < 4 + length) break;
        if (length > 0) out.emplace_back(p + 4, p + 4 + length);
        start_ += 4 + length;
    }
    if (start_ == buffer_.size()) {
        platform::Data().swap(buffer_);  // give back what a large frame grew
        start_ = 0;
    } else if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return out;
}

}  // namespace tolvin
