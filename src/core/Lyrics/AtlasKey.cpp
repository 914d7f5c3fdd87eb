/*
 * Builds picture keys by looking a word up in the icon and emoji tables, spells keys out as single
 * strings, and turns a set of words into keys.
 */
#include "core/Lyrics/AtlasKey.h"

#include "core/Lyrics/WordPictures.h"

namespace tolvin {

std::optional<AtlasKey> AtlasKey::iconFor(std::string_view word) {
    auto name = WordIcons::symbol(word);
    if (!name) return std::nullopt;
    return icon(std::move(*name));
}

std::optional<AtlasKey> AtlasKey::emojiFor(std::string_view word) {
    auto e = WordGlyphs::emoji(word);
    if (!e) return std::nullopt;
    return emoji(std::move(*e));
}

std::string AtlasKey::spelling() const {
    switch (kind) {
    case AtlasKeyKind::word: return text;
    case AtlasKeyKind::phrase: {
        // The variant is stored as a plain number, so one that matches no type variant is spelled
        // as heavy.
        auto v = KineticType::variant(variant);
        return KineticType::atlasKey(text, v ? *v : KineticType::Variant::heavy);
    }
    case AtlasKeyKind::icon: return WordIcons::atlasPrefix + text;
    case AtlasKeyKind::emoji: return WordGlyphs::atlasPrefix + text;
    }
    return text;
}

// The kind and variant are the same for every key here, so distinct words stay distinct keys.
AtlasKeySet wordKeys(const std::set<std::string>& words) {
    AtlasKeySet out;
    for (const auto& w : words) out.insert(AtlasKey::word(w));
    return out;
}

}  // namespace tolvin
