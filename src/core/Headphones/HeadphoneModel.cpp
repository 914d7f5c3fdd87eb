/*
 * Decides which headphone model suits an audio output, from its name, its transport and an already
 * known kind, and computes the angles for turning that model. hint() splits the name into folded
 * words and runs an ordered list of tests in which the first match wins. detect() weighs that hint
 * against the known kind and the transport, and forPeek() works the known kind out from a symbol
 * before calling it. The look helpers convert a stored choice, and the turn functions depend only
 * on the time given.
 */
#include "core/Headphones/HeadphoneModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

using Hint = HeadphoneModelKinds::Hint;

// These are compared with whole words, so "car" matches "Car Audio" but not "Card".
constexpr std::array<std::string_view, 18> speakerWords{
    "speaker", "speakers", "homepod", "soundbar", "boombox", "soundlink", "flip", "charge", "megaboom",
    "wonderboom", "sonos", "echo", "tv", "hdmi", "display", "car", "receiver", "subwoofer"};

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The name's words after locale-free case and accent folding, split at everything that is
// neither a letter nor a number.
std::vector<std::string> words(std::string_view name) {
    // Repair comes first so that folding and the decoding loop below work on valid UTF-8.
    const std::string valid = platform::unicode::repairUTF8(name);
    const std::string folded =
        platform::unicode::fold(valid, {.caseInsensitive = true, .diacriticInsensitive = true});
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = 0; i < folded.size();) {
        // Decoding moves i past the character, so its start is kept to copy all of its bytes.
        const std::size_t start = i;
        const char32_t c = platform::unicode::decodeUTF8(folded, i);
        if (platform::unicode::isLetter(c) || platform::unicode::isNumber(c)) {
            word.append(folded, start, i - start);
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next word
            // begins.
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

Hint fromKind(HeadphoneModelKind k) {
    switch (k) {
    case HeadphoneModelKind::earbuds: return Hint::earbuds;
    case HeadphoneModelKind::earbudsWithTips: return Hint::earbudsWithTips;
    case HeadphoneModelKind::overEar: return Hint::overEar;
    case HeadphoneModelKind::generic: return Hint::generic;
    }
    return Hint::none;
}

}  // namespace

std::string HeadphoneModelKinds::rawValue(HeadphoneModelKind kind) {
    switch (kind) {
    case HeadphoneModelKind::earbuds: return "earbuds";
    case HeadphoneModelKind::earbudsWithTips: return "earbudsWithTips";
    case HeadphoneModelKind::overEar: return "overEar";
    case HeadphoneModelKind::generic: return "generic";
    }
    return "generic";
}

// Compares with rawValue itself, so the two directions cannot drift apart. Matching is exact,
// including case.
std::optional<HeadphoneModelKind> HeadphoneModelKinds::fromRawValue(std::string_view raw) {
    for (auto k : allCases)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

HeadphoneModelKind HeadphoneModelKinds::from(HeadphoneKind kind) {
    switch (kind) {
    case HeadphoneKind::airPods: return HeadphoneModelKind::earbuds;
    case HeadphoneKind::airPodsPro: return HeadphoneModelKind::earbudsWithTips;
    case HeadphoneKind::airPodsMax: return HeadphoneModelKind::overEar;
    // A known over-ear kind maps to the generic model here; only airPodsMax leads to the overEar
    // one. detect() follows the same mapping for a known kind when the name gives no model.
    case HeadphoneKind::overEar: return HeadphoneModelKind::generic;
    case HeadphoneKind::earbuds: return HeadphoneModelKind::earbudsWithTips;
    }
    return HeadphoneModelKind::generic;
}

std::vector<std::string> HeadphoneModelKinds::symbols(HeadphoneModelKind kind) {
    switch (kind) {
    case HeadphoneModelKind::earbuds: return {"airpods.gen3", "airpods", "earbuds"};
    case HeadphoneModelKind::earbudsWithTips: return {"airpods.pro", "airpodspro", "earbuds"};
    case HeadphoneModelKind::overEar: return {"airpods.max", "airpodsmax", "headphones"};
    case HeadphoneModelKind::generic: return {"headphones"};
    }
    return {"headphones"};
}

HeadphoneModelKinds::Hint HeadphoneModelKinds::hint(std::string_view name) {
    const auto w = words(name);
    const std::set<std::string, std::less<>> s(w.begin(), w.end());
    // A space on both sides of every word lets a phrase match whole words only: "Over-Ear" becomes
    // " over ear ", and " on ear " cannot match inside "salon ear".
    std::string p = " ";
    for (const auto& word : w) p += word + " ";
    const auto phrase = [&](std::string_view padded) { return p.find(padded) != std::string::npos; };
    const auto has = [&](std::string_view word) { return s.count(word) > 0; };
    const auto anyWord = [&](auto&& pred) { return std::any_of(w.begin(), w.end(), pred); };

    // The two longer phrases must come before the plain "airpods" test, which would otherwise take
    // them as earbuds.
    if (phrase(" airpods max ")) return Hint::overEar;
    if (phrase(" airpods pro ")) return Hint::earbudsWithTips;
    if (has("airpods")) return Hint::earbuds;
    // A speaker word wins over all the tests below, so "Headphone Receiver" is a speaker and not a
    // headphone.
    if (std::any_of(speakerWords.begin(), speakerWords.end(), has)) return Hint::speaker;
    // "buds" may stand anywhere in a word, while the other two must begin it.
    if (anyWord([](const std::string& x) {
            return x.find("buds") != std::string::npos || startsWith(x, "earbud") || startsWith(x, "earphone");
        }))
        return Hint::earbudsWithTips;
    // Splitting at hyphens is what lets a short code such as "wf" match as a word of its own:
    // "WF-12" gives "wf" and "12".
    if (phrase(" in ear ") || phrase(" fit pro ") || has("powerbeats") || has("wf")) return Hint::earbudsWithTips;
    // A lone "ear" means earbuds, but "over ear" and "on ear" have to fall through to their own
    // tests below.
    if (has("ear") && !phrase(" over ear ") && !phrase(" on ear ")) return Hint::earbudsWithTips;
    // The size limit allows at most three bytes after "qc": "qc35" matches, while a longer word
    // that merely starts with those letters does not.
    if (phrase(" over ear ") || has("wh") || has("quietcomfort") || has("momentum") ||
        anyWord([](const std::string& x) { return startsWith(x, "qc") && x.size() < 6; }) ||
        phrase(" beats studio ") || has("studio3"))
        return Hint::overEar;
    if (anyWord([](const std::string& x) { return startsWith(x, "headphone") || startsWith(x, "headset"); }))
        return Hint::generic;
    if (phrase(" on ear ")) return Hint::generic;
    return Hint::none;
}

// The sources are asked in order of how precise they are: a known AirPods kind, then the name,
// then the broader known kinds, and last the transport. An empty result means no headphone model
// applies.
std::optional<HeadphoneModelKind> HeadphoneModelKinds::detect(std::string_view outputName, OutputTransport transport,
                                                              std::optional<HeadphoneKind> known) {
    if (known == HeadphoneKind::airPods) return HeadphoneModelKind::earbuds;
    if (known == HeadphoneKind::airPodsPro) return HeadphoneModelKind::earbudsWithTips;
    if (known == HeadphoneKind::airPodsMax) return HeadphoneModelKind::overEar;
    const Hint h = hint(outputName);
    // Turns the hint back into a kind through fromKind. Hint::speaker and Hint::none equal no
    // kind's hint, so they go on to the tests below.
    for (auto k : allCases)
        if (fromKind(k) == h) return k;
    if (known == HeadphoneKind::overEar) return HeadphoneModelKind::generic;
    if (known == HeadphoneKind::earbuds) return HeadphoneModelKind::earbudsWithTips;
    // Only a name without any hint becomes generic over Bluetooth. A speaker hint is left out, so
    // with no known kind a Bluetooth speaker gets no model.
    if (h == Hint::none && transport == OutputTransport::bluetooth) return HeadphoneModelKind::generic;
    return std::nullopt;
}

HeadphoneModelKind HeadphoneModelKinds::forPeek(std::string_view title, std::string_view symbol) {
    std::optional<HeadphoneKind> known;
    for (auto k : HeadphoneKinds::allCases) {
        const auto symbols = HeadphoneKinds::symbols(k);
        // Only each kind's first symbol is compared, and the first kind that has it wins, so the
        // order of HeadphoneKinds::allCases matters if two share one.
        if (!symbols.empty() && symbols.front() == symbol) {
            known = k;
            break;
        }
    }
    // Bluetooth is assumed, so an unrecognised title already gives generic. The fallback covers a
    // title that reads as a speaker, for which detect() returns nothing.
    return detect(title, OutputTransport::bluetooth, known).value_or(HeadphoneModelKind::generic);
}

std::string HeadphoneLooks::rawValue(HeadphoneLook look) {
    return look == HeadphoneLook::model ? "model" : "symbol";
}

std::string HeadphoneLooks::title(HeadphoneLook look) {
    return look == HeadphoneLook::model ? "Turning model" : "Symbol";
}

HeadphoneLook HeadphoneLooks::fromStored(const std::optional<std::string>& stored) {
    // Anything but the exact text "model", including no stored value, means the symbol.
    return stored && *stored == "model" ? HeadphoneLook::model : HeadphoneLook::symbol;
}

namespace HeadphoneTurn {

double peekAngle(double t) {
    if (std::isnan(t)) t = 0;
    const double u = std::clamp(t / peekTurn, 0.0, 1.0);
    // This curve has zero speed and zero acceleration at both ends, so the turn starts and stops
    // without a jerk. Halfway gives 0.5, and a quarter of the time only about 0.10 of the turn.
    const double s = u * u * u * (u * (6 * u - 15) + 10);
    return restAngle + 2 * std::numbers::pi * s;
}

// A NaN time counts as finished. peekAngle() gives the rest angle for it, the same pose as after
// the full turn, so nothing jumps.
bool peekFinished(double t) { return std::isnan(t) || t >= peekTurn; }

double loopAngle(double t, double start) {
    if (!std::isfinite(t) || t <= 0) return start;
    const double u = t / loopPeriod;
    // Only the fraction of the current turn is used, so the angle does not grow with time: 2.25
    // periods give start plus a quarter turn.
    return start + 2 * std::numbers::pi * (u - std::floor(u));
}

}  // namespace HeadphoneTurn

}  // namespace tolvin
