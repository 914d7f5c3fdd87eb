#pragma once
// What the translator keeps and tells: the key of one song under one second-line setting, the
// most recently used tables by key, and the translator's status with its sentence.
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/Extras/LyricsTranslation.h"

namespace tolvin {

struct TranslationCacheKey {
    std::string track;
    LyricsTranslationMode mode = LyricsTranslationMode::off;
    std::string target;         // empty unless translating
    bool plainLetters = false;  // false unless romanizing
    std::uint64_t fingerprint = 0;

    TranslationCacheKey(std::string track, const std::vector<std::string>& lines, LyricsTranslationMode mode,
                        std::string target, bool plainLetters);
    // FNV-1a 64 over the lines' UTF-8, each followed by a line feed.
    static std::uint64_t fingerprintOf(const std::vector<std::string>& lines);
    // "T1|romanize||plain|fc17b183ee074373"
    std::string description() const;

    bool operator==(const TranslationCacheKey&) const = default;
};

struct TranslationCacheKeyHash {
    std::size_t operator()(const TranslationCacheKey& key) const;
};

class TranslationCache {
public:
    explicit TranslationCache(int capacity);

    int capacity() const { return capacity_; }
    std::size_t count() const { return entries_.size(); }
    // A hit makes the key the most recently used.
    std::optional<TranslationTable> value(const TranslationCacheKey& key);
    bool contains(const TranslationCacheKey& key) const { return entries_.count(key) != 0; }
    std::optional<TranslationTable> peek(const TranslationCacheKey& key) const;
    void insert(TranslationTable table, const TranslationCacheKey& key);
    void removeAll();
    // Least recently used first.
    const std::vector<TranslationCacheKey>& order() const { return order_; }

private:
    void touch(const TranslationCacheKey& key);
    int capacity_;
    std::unordered_map<TranslationCacheKey, TranslationTable, TranslationCacheKeyHash> entries_;
    std::vector<TranslationCacheKey> order_;
};

struct LyricsTranslationStatus {
    struct Ready {
        int count = 0;
        bool operator==(const Ready&) const = default;
    };
    struct NotInstalled {
        std::string source, target;
        bool operator==(const NotInstalled&) const = default;
    };
    struct Unsupported {
        std::string source, target;
        bool operator==(const Unsupported&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    enum class Plain { off, idle, working, notNeeded, sameLanguage, unknownLanguage, noTranslator };
    using Value = std::variant<Ready, NotInstalled, Unsupported, Failed, Plain>;

    Value value = Plain::idle;

    static LyricsTranslationStatus ready(int n) { return {Ready{n}}; }
    static LyricsTranslationStatus notInstalled(std::string s, std::string t) { return {NotInstalled{std::move(s), std::move(t)}}; }
    static LyricsTranslationStatus unsupported(std::string s, std::string t) { return {Unsupported{std::move(s), std::move(t)}}; }
    static LyricsTranslationStatus failed(std::string m) { return {Failed{std::move(m)}}; }
    static LyricsTranslationStatus off() { return {Plain::off}; }
    static LyricsTranslationStatus idle() { return {Plain::idle}; }
    static LyricsTranslationStatus working() { return {Plain::working}; }
    static LyricsTranslationStatus notNeeded() { return {Plain::notNeeded}; }
    static LyricsTranslationStatus sameLanguage() { return {Plain::sameLanguage}; }
    static LyricsTranslationStatus unknownLanguage() { return {Plain::unknownLanguage}; }
    static LyricsTranslationStatus noTranslator() { return {Plain::noTranslator}; }

    std::string token() const;
    // The sentence under the translation settings; language names in `displayLocale`.
    std::string label(std::string_view displayLocale) const;
    // The same in the user's first preferred language.
    std::string label() const;

    bool operator==(const LyricsTranslationStatus&) const = default;
};

}  // namespace tolvin
