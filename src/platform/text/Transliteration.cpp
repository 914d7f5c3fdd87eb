/*
 * Runs a whole text through one of a fixed set of ICU transliterators. Each thread builds a
 * transliterator when it first needs it and keeps it for later calls.
 */
#include "platform/text/Transliteration.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace platform::text {

namespace {

const char* transformID(Transform t) {
    switch (t) {
    case Transform::toLatin: return "Any-Latin";
    // Splitting first turns "é" into "e" and a separate mark, which can then be removed; the last
    // step recomposes what is left.
    case Transform::stripDiacritics: return "NFD; [:Nonspacing Mark:] Remove; NFC";
    case Transform::katakanaToLatin: return "Katakana-Latin";
    }
    return "Any-Latin";
}

icu::Transliterator* threadTransliterator(Transform t) {
    struct Slot {
        std::unique_ptr<icu::Transliterator> instance;
        bool tried = false;
    };
    // Indexed by the enum's value, so the size has to grow with each new Transform.
    thread_local std::array<Slot, 3> slots;
    Slot& slot = slots[static_cast<std::size_t>(t)];
    if (!slot.tried) {
        // Marked before the attempt, so a transform that cannot be built is not tried again on
        // this thread.
        slot.tried = true;
        UErrorCode error = U_ZERO_ERROR;
        slot.instance.reset(icu::Transliterator::createInstance(transformID(t), UTRANS_FORWARD, error));
        if (U_FAILURE(error)) slot.instance.reset();
    }
    return slot.instance.get();
}

}  // namespace

std::optional<std::string> transliterate(std::string_view text, Transform transform) {
    icu::Transliterator* t = threadTransliterator(transform);
    if (!t) return std::nullopt;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    // An empty input ends here too, so nothing need not mean that the transform failed.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace platform::text
