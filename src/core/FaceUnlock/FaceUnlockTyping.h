#pragma once
// The login password in memory while it is needed, and the keyboard steps that type it.
//
// The password never lives in a std::string: UnlockSecret owns one buffer, its holders share the
// object (std::shared_ptr) rather than copy it, text is lent as a view, and every copy handed out
// is a buffer that wipes itself.
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/security/Crypto.h"

namespace tolvin {

class UnlockSecret {
public:
    // Null for empty text, or text that is not UTF-8 (the caller's text stays the caller's to wipe).
    static std::shared_ptr<UnlockSecret> make(std::string_view text);
    // Null for empty bytes or bytes that are not valid UTF-8.
    static std::shared_ptr<UnlockSecret> make(const std::uint8_t* bytes, std::size_t size);
    static std::shared_ptr<UnlockSecret> make(const platform::security::SecretBytes& bytes) {
        return make(bytes.data(), bytes.size());
    }

    ~UnlockSecret();
    UnlockSecret(const UnlockSecret&) = delete;
    UnlockSecret& operator=(const UnlockSecret&) = delete;

    std::span<const std::uint8_t> bytes() const { return {storage_.data(), size_}; }
    bool isEmpty() const { return size_ == 0; }

    // Lends the password as text for the body's duration; the view must not outlive the call.
    template <class Body>
    auto withText(Body&& body) const -> std::invoke_result_t<Body, std::string_view> {
        return std::forward<Body>(body)(std::string_view(reinterpret_cast<const char*>(storage_.data()), size_));
    }
    // A copy of the bytes that wipes itself when it goes.
    platform::security::SecretBytes utf8Data() const { return {storage_.data(), size_}; }

    // Overwrites every byte with zero (explicit_bzero, which the compiler may not drop) and leaves
    // no bytes. Releasing the object wipes it too.
    void wipe();

    static constexpr std::string_view description = "UnlockSecret(\u2022\u2022\u2022)";
    friend std::ostream& operator<<(std::ostream& out, const UnlockSecret&) { return out << description; }

private:
    friend class UnlockSecretProbe;  // tests look inside through it

    explicit UnlockSecret(const std::uint8_t* bytes, std::size_t size);

    // Kept allocated after a wipe (zeroed), so the wipe can be checked; freed, wiped again, at the end.
    struct Storage {
        platform::security::SecretBytes buffer;
        const std::uint8_t* data() const { return buffer.data(); }
        std::span<const std::uint8_t> view() const { return {buffer.data(), buffer.size()}; }
    } storage_;
    std::size_t size_ = 0;
};

// One keyboard step of typing the password.
struct KeystrokeStep {
    enum class Kind { character, pause, nudge, clearField, returnKey };
    Kind kind = Kind::nudge;
    // One grapheme cluster, viewed in the secret's buffer: a plan lives no longer than its secret.
    std::string_view character;
    double seconds = 0;  // pause

    static KeystrokeStep characterStep(std::string_view c) { return {Kind::character, c, 0}; }
    static KeystrokeStep pause(double s) { return {Kind::pause, {}, s}; }
    static KeystrokeStep nudge() { return {Kind::nudge, {}, 0}; }
    static KeystrokeStep clearField() { return {Kind::clearField, {}, 0}; }
    static KeystrokeStep returnKey() { return {Kind::returnKey, {}, 0}; }

    // "key" for a character (never the character), "pause(0.12)", "nudge", "clear", "return".
    std::string description() const;
    friend std::ostream& operator<<(std::ostream& out, const KeystrokeStep& s) { return out << s.description(); }
    friend bool operator==(const KeystrokeStep& a, const KeystrokeStep& b) {
        return a.kind == b.kind && a.character == b.character && a.seconds == b.seconds;
    }
};

namespace KeystrokePlan {
inline constexpr double afterNudge = 0.12;
inline constexpr double afterClear = 0.08;
inline constexpr double characterGap = 0.012;
inline constexpr double beforeReturn = 0.06;

// Nudge, clear, every character with its gap, then Return; empty for a wiped secret. The
// character steps view the secret's buffer: keep the secret alive and unwiped while using them.
std::vector<KeystrokeStep> steps(const UnlockSecret& secret);
// The characters of the steps, joined, in a buffer that wipes itself.
platform::security::SecretBytes typedText(std::span<const KeystrokeStep> steps);
}  // namespace KeystrokePlan

}  // namespace tolvin
