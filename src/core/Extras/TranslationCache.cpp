/*
 * Holds finished second-line tables in a small least-recently-used cache and puts the state of
 * that work into words. A key combines the track, the mode with the options that matter to it, and
 * a hash of the lines, so the same work finds the same entry. The tables live in entries_, while
 * order_ lists the same keys from the longest unused to the latest used; the two must change
 * together. Status values are turned into a fixed token or a sentence by visiting the variant.
 */
#include "core/Extras/TranslationCache.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "core/Extras/TranslationPairs.h"
#include "platform/text/Languages.h"

namespace tolvin {

// Options the mode does not use are blanked: the target counts only for translating, plain letters
// only for romanizing. Changing the target therefore still finds a romanized table. The
// initialisers read the parameters and not the members of the same names, so they do not depend on
// member order.
TranslationCacheKey::TranslationCacheKey(std::string track, const std::vector<std::string>& lines,
                                         LyricsTranslationMode mode, std::string target, bool plainLetters)
    : track(std::move(track)),
      mode(mode),
      target(mode == LyricsTranslationMode::translate ? std::move(target) : std::string()),
      plainLetters(plainLetters && mode == LyricsTranslationMode::romanize),
      fingerprint(fingerprintOf(lines)) {}

// This is 64-bit FNV-1a, where the multiplication wraps by design. Reading the bytes as unsigned
// keeps those above 0x7F from being sign-extended.
std::uint64_t TranslationCacheKey::fingerprintOf(const std::vector<std::string>& lines) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    for (const auto& line : lines) {
        for (unsigned char byte : line) h = (h ^ byte) * prime;
        // A line feed closes each line, so {"ab", "c"} and {"a", "bc"} feed different bytes into
        // the hash.
        h = (h ^ 0x0A) * prime;
    }
    return h;
}

std::string TranslationCacheKey::description() const {
    // Sixteen digits hold any 64-bit value, so to_chars cannot run out of room. It writes no
    // terminator, hence the string is built from the two pointers.
    char hex[17];
    auto end = std::to_chars(hex, hex + sizeof hex, fingerprint, 16).ptr;
    return track + "|" + lyrics_translation_mode::rawValue(mode) + "|" + target + "|" + (plainLetters ? "plain" : "marks") +
           "|" + std::string(hex, end);
}

std::size_t TranslationCacheKeyHash::operator()(const TranslationCacheKey& key) const {
    std::size_t h = std::hash<std::string>{}(key.track);
    // Each step depends on the hash so far, so the order of the fields matters. Equal keys must
    // hash alike: mix in only fields that take part in equality.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(lyrics_translation_mode::rawValue(key.mode)));
    mix(std::hash<std::string>{}(key.target));
    mix(std::hash<bool>{}(key.plainLetters));
    mix(std::hash<std::uint64_t>{}(key.fingerprint));
    return h;
}

// At least one entry must fit, or insert would drop the table it has just stored.
TranslationCache::TranslationCache(int capacity) : capacity_(capacity > 1 ? capacity : 1) {}

// Moves the key to the newest end, or adds it if it is new, so each key stands in order_ once. The
// argument must not refer into order_, because erasing shifts the elements.
void TranslationCache::touch(const TranslationCacheKey& key) {
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
    order_.push_back(key);
}

std::optional<TranslationTable> TranslationCache::value(const TranslationCacheKey& key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    // A hit counts as a use and delays eviction. The table is returned as a copy, so a later
    // eviction does not affect the caller.
    touch(key);
    return found->second;
}

// Leaves the order alone, so looking here does not keep an entry alive.
std::optional<TranslationTable> TranslationCache::peek(const TranslationCacheKey& key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void TranslationCache::insert(TranslationTable table, const TranslationCacheKey& key) {
    entries_.insert_or_assign(key, std::move(table));
    touch(key);
    // With a capacity of 2, inserting A and B, reading A and inserting C drops B. The map entry
    // goes first because its key is read from the front of order_.
    while (order_.size() > static_cast<std::size_t>(capacity_)) {
        entries_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

void TranslationCache::removeAll() {
    entries_.clear();
    order_.clear();
}

// ---- Status ------------------------------------------------------------------

namespace {

// Falls back to the bare identifier when no display name is found.
std::string nameOf(const std::string& identifier, std::string_view locale) {
    return platform::text::displayName(identifier, locale).value_or(identifier);
}

// Merges several lambdas into one visitor. std::visit needs a match for each alternative, so a new
// status type without a lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string LyricsTranslationStatus::token() const {
    return std::visit(Overloaded{
                          [](const Ready&) -> std::string { return "ready"; },
                          [](const NotInstalled&) -> std::string { return "not-installed"; },
                          [](const Unsupported&) -> std::string { return "unsupported"; },
                          [](const Failed&) -> std::string { return "failed"; },
                          [](Plain p) -> std::string {
                              switch (p) {
                              case Plain::off: return "off";
                              case Plain::idle: return "idle";
                              case Plain::working: return "working";
                              case Plain::notNeeded: return "not-needed";
                              case Plain::sameLanguage: return "same-language";
                              case Plain::unknownLanguage: return "unknown-language";
                              case Plain::noTranslator: return "no-translator";
                              }
                              // Reached only by a value outside the enumerators; leaving out a
                              // default case lets compilers warn when a new one is not handled.
                              return "idle";
                          },
                      },
                      value);
}

std::string LyricsTranslationStatus::label(std::string_view locale) const {
    return std::visit(
        Overloaded{
            [](const Ready& r) -> std::string {
                // Only a count of 1 takes the singular; 0 reads "0 lines."
                return r.count == 1 ? std::string("Ready: 1 line.") : "Ready: " + std::to_string(r.count) + " lines.";
            },
            [locale](const NotInstalled& n) -> std::string {
                std::string text = nameOf(n.source, locale) + " to " + nameOf(n.target, locale) + " is not installed.";
                // The install hint is added only when a package is found for this pair of
                // languages.
                if (auto package = TranslationPairs::package(n.source, n.target))
                    text += " Install the package " + *package + ".";
                return text;
            },
            [locale](const Unsupported& u) -> std::string {
                return nameOf(u.source, locale) + " to " + nameOf(u.target, locale) + " is not supported on this computer.";
            },
            [](const Failed& f) -> std::string { return "Translation failed: " + f.message; },
            [](Plain p) -> std::string {
                switch (p) {
                case Plain::off: return "Off.";
                case Plain::idle: return "Waiting for lyrics.";
                case Plain::working: return "Preparing this song\u2026";
                case Plain::notNeeded: return "This song is already in Latin letters.";
                case Plain::sameLanguage: return "This song is already in the target language.";
                case Plain::unknownLanguage: return "Could not tell which language this song is in.";
                case Plain::noTranslator: return "On-device translation needs Apertium (the apertium package).";
                }
                return "";
            },
        },
        value);
}

std::string LyricsTranslationStatus::label() const {
    // The list is kept in a local because the view passed on points into its first string.
    const auto preferred = platform::text::preferredLanguages();
    return label(preferred.empty() ? std::string_view("en") : std::string_view(preferred.front()));
}

}  // namespace tolvin
