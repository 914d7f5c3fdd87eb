#pragma once
// Shared by the fuzz targets: a failed property check, and a reader that turns the fuzzer's
// bytes into structured values (numbers of any bit pattern, short texts of any bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzinput {

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    std::uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    template <typename T>
    T value() {
        T v{};
        const std::size_t n = size_ < sizeof v ? size_ : sizeof v;
        std::memcpy(&v, data_, n);
        data_ += n;
        size_ -= n;
        return v;
    }
    // Up to 255 bytes, as they come (valid UTF-8 or not).
    std::string text() {
        std::size_t n = byte();
        if (n > size_) n = size_;
        std::string s(reinterpret_cast<const char*>(data_), n);
        data_ += n;
        size_ -= n;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fuzzinput
