// libFuzzer target for the first-run name parsers: never a crash; whatever a parser finds is
// found again from its raw value padded and in capitals; what the setup's or the tour's parser
// reads, the parser of any place reads too.
// fuzz-libs: tolvin_core_FirstRun
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/FirstRun/Tour.h"

namespace first_run_names_fuzz {

std::string shouted(std::string_view raw) {
    std::string s = " \t" + std::string(raw) + "\t ";
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

VANTOR_FUZZ_TARGET(first_run_names_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto step = tolvin::onboardingStepNamed(text))
        fuzzinput::check(tolvin::onboardingStepNamed(shouted(tolvin::rawValue(*step))) == step);
    const auto stop = tolvin::tourStepNamed(text);
    if (stop) fuzzinput::check(tolvin::tourStepNamed(shouted(tolvin::rawValue(*stop))) == stop);
    const auto place = tolvin::setupStopNamed(text);
    if (tolvin::onboardingStepNamed(text) || stop) fuzzinput::check(place.has_value());
    return 0;
}

}  // namespace first_run_names_fuzz
