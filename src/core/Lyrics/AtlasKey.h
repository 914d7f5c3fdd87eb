#pragma once
// What a cell of the glyph atlas holds: a sung word, a kinetic phrase in one of its type
// variants, a symbol picture or an emoji. The kind travels beside the text, so a sung word is
// always drawn as its own text, whatever characters it holds (lyrics are outside text).
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/Lyrics/KineticType.h"

namespace tolvin {

// Declaration order breaks ties between keys of the same spelling.
enum class AtlasKeyKind : std::uint8_t { word, phrase, icon, emoji };

struct AtlasKeyView {
    AtlasKeyKind kind = AtlasKeyKind::word;
    int variant = 0;  // a phrase's type variant, else 0
    std::string_view text;
};

struct AtlasKey {
    AtlasKeyKind kind = AtlasKeyKind::word;
    int variant = 0;
    std::string text;  // the word, the phrase, the symbol name or the emoji

    static AtlasKey word(std::string text) { return {AtlasKeyKind::word, 0, std::move(text)}; }
    static AtlasKey phrase(KineticType::Variant v, std::string text) {
        return {AtlasKeyKind::phrase, static_cast<int>(v), std::move(text)};
    }
    static AtlasKey icon(std::string symbolName) { return {AtlasKeyKind::icon, 0, std::move(symbolName)}; }
    static AtlasKey emoji(std::string emoji) { return {AtlasKeyKind::emoji, 0, std::move(emoji)}; }

    // The picture keys of a sung word, when its tables give one.
    static std::optional<AtlasKey> iconFor(std::string_view word);
    static std::optional<AtlasKey> emojiFor(std::string_view word);

    AtlasKeyView view() const { return {kind, variant, text}; }
    // The key as one string: the word; U+F8FF "icon:" name; U+F8FF "emoji:" emoji; U+F8BE,
    // the variant digit and the phrase. Only for ordering and display, never read back.
    std::string spelling() const;

    friend bool operator==(const AtlasKey&, const AtlasKey&) = default;
};

struct AtlasKeyLess {
    using is_transparent = void;
    static std::strong_ordering order(const AtlasKeyView& a, const AtlasKeyView& b) {
        if (auto c = a.kind <=> b.kind; c != 0) return c;
        if (auto c = a.variant <=> b.variant; c != 0) return c;
        return a.text.compare(b.text) <=> 0;
    }
    bool operator()(const AtlasKey& a, const AtlasKey& b) const { return order(a.view(), b.view()) < 0; }
    bool operator()(const AtlasKey& a, const AtlasKeyView& b) const { return order(a.view(), b) < 0; }
    bool operator()(const AtlasKeyView& a, const AtlasKey& b) const { return order(a, b.view()) < 0; }
};

using AtlasKeySet = std::set<AtlasKey, AtlasKeyLess>;

// The keys of sung words, one each.
AtlasKeySet wordKeys(const std::set<std::string>& words);

}  // namespace tolvin
