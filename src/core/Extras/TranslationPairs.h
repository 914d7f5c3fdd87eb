#pragma once
// The translation directions the Debian 12 Apertium pair packages install, with the package of
// each: what can be offered as "not installed" with the package to add. Codes are Apertium's
// (mostly three letters); compare them through their canonical form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

struct TranslationPair {
    std::string_view source;
    std::string_view target;
    std::string_view package;
};

namespace TranslationPairs {
const std::vector<TranslationPair>& all();
// The package installing a direction between the two languages (any spelling of the codes);
// nothing when no package does.
std::optional<std::string> package(std::string_view source, std::string_view target);
// Whether the identifier and an Apertium code name the same language ("es" and "spa").
bool matches(std::string_view code, std::string_view identifier);
}  // namespace TranslationPairs

}  // namespace tolvin
