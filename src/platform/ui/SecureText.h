#pragma once
// What a password field holds: the typed characters in one buffer of fixed size inside this
// object, never grown into a copy, zeroed (explicit_bzero) when cleared, where bytes are removed
// and when the object goes. Its bytes are lent as a view for the length of a call; nothing in
// the view layer keeps a copy. Main thread, like the field that edits it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::ui {

class SecureText {
public:
    // Bytes the buffer holds at most: 1,024 characters of four bytes.
    static constexpr std::size_t capacity = 4096;

    SecureText() = default;
    ~SecureText();
    SecureText(const SecureText&) = delete;
    SecureText& operator=(const SecureText&) = delete;

    std::string_view view() const { return {bytes_.data(), size_}; }
    std::span<const std::uint8_t> bytes() const { return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t characterCount() const;
    // Byte offset of the character at `index` (the end when past it).
    std::size_t offsetOf(std::size_t character) const;

    // Inserts at character `at` the printable characters of `typed` (invalid UTF-8, control
    // characters and line breaks are dropped), as many as fit `maxCharacters` and the buffer.
    // Returns the characters inserted.
    std::size_t insert(std::size_t at, std::string_view typed, std::size_t maxCharacters);
    // Removes `count` characters from character `at`; the freed tail is zeroed.
    void erase(std::size_t at, std::size_t count);
    // Zeroes every byte.
    void clear();
    // Bumped by every change: how a view tells that the text changed without reading it.
    std::uint64_t generation() const { return generation_; }

private:
    friend class SecureTextProbe;  // tests look inside through it
    std::array<char, capacity> bytes_{};
    std::size_t size_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace platform::ui
