/*
 * Holds the login password in one wipeable buffer and turns it into a timed list of keyboard
 * steps. make() is the way in and refuses unusable input; steps() then borrows the text through
 * withText() and cuts it into graphemes that still point into that buffer. typedText() goes the
 * other way, joining the character steps of a plan into a separate buffer.
 */
#include "core/FaceUnlock/FaceUnlockTyping.h"

#include <charconv>
#include <cstring>

#include "platform/text/Unicode.h"

namespace tolvin {

using platform::security::SecretBytes;

UnlockSecret::UnlockSecret(const std::uint8_t* bytes, std::size_t size) : storage_{SecretBytes(bytes, size)}, size_(size) {}

UnlockSecret::~UnlockSecret() { wipe(); }

std::shared_ptr<UnlockSecret> UnlockSecret::make(std::string_view text) {
    return make(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::shared_ptr<UnlockSecret> UnlockSecret::make(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0) return nullptr;
    if (!platform::unicode::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes), size))) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<UnlockSecret>(new UnlockSecret(bytes, size));
}

void UnlockSecret::wipe() {
    // Tests the buffer's size, not size_, so the destructor zeroes the buffer again even after an
    // earlier wipe(). Setting size_ to 0 is what makes bytes() and withText() come back empty.
    if (storage_.buffer.size()) explicit_bzero(storage_.buffer.data(), storage_.buffer.size());
    size_ = 0;
}

std::string KeystrokeStep::description() const {
    switch (kind) {
        case Kind::character: return "key";
        case Kind::nudge: return "nudge";
        case Kind::clearField: return "clear";
        case Kind::returnKey: return "return";
        case Kind::pause: {
            // The shortest form of a double takes at most 24 characters, so 64 always suffice and
            // the error code needs no check.
            char buffer[64];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, seconds);  // shortest form, no locale
            return "pause(" + std::string(buffer, r.ptr) + ")";
        }
    }
    return "";
}

namespace KeystrokePlan {

std::vector<KeystrokeStep> steps(const UnlockSecret& secret) {
    return secret.withText([](std::string_view text) {
        std::vector<KeystrokeStep> plan;
        // Without text there must be no plan at all, or the field would be cleared and Return
        // pressed on nothing.
        if (text.empty()) return plan;
        const auto characters = platform::unicode::graphemes(text);
        // Four steps lead in, each character takes two and two close the plan: "ab" gives 2 * 2 +
        // 6 = 10 steps, with pauses of 0.12 + 0.08 + 0.024 + 0.06 = 0.284 s.
        plan.reserve(2 * characters.size() + 6);
        plan.push_back(KeystrokeStep::nudge());
        plan.push_back(KeystrokeStep::pause(afterNudge));
        plan.push_back(KeystrokeStep::clearField());
        plan.push_back(KeystrokeStep::pause(afterClear));
        for (auto c : characters) {
            plan.push_back(KeystrokeStep::characterStep(c));
            plan.push_back(KeystrokeStep::pause(characterGap));
        }
        plan.push_back(KeystrokeStep::pause(beforeReturn));
        plan.push_back(KeystrokeStep::returnKey());
        return plan;
    });
}

SecretBytes typedText(std::span<const KeystrokeStep> steps) {
    // The first pass only adds up sizes, so the buffer is allocated once and never regrown with
    // password text in it.
    std::size_t size = 0;
    for (const auto& s : steps)
        if (s.kind == KeystrokeStep::Kind::character) size += s.character.size();
    SecretBytes out(size);
    std::size_t at = 0;
    for (const auto& s : steps)
        if (s.kind == KeystrokeStep::Kind::character && !s.character.empty()) {
            std::memcpy(out.data() + at, s.character.data(), s.character.size());
            at += s.character.size();
        }
    return out;
}

}  // namespace KeystrokePlan

}  // namespace tolvin
