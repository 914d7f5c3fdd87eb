// libFuzzer target for what Apertium gives back: any bytes as a batch's answer split into at most
// the expected paragraphs, none of them empty or with surrounding blanks; any bytes as a mode
// file's name either name a direction of two short lower-case codes or nothing.
// fuzz-libs: platform_translation
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/translation/Apertium.h"

namespace apertium_answer_fuzz {

using fuzzinput::check;
namespace apertium = platform::translation::Apertium;

VANTOR_FUZZ_TARGET(apertium_answer_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t expected = size ? data[0] % 6 : 0;
    if (auto paragraphs = apertium::readAnswer(text, expected)) {
        check(paragraphs->size() == expected);
        for (const auto& p : *paragraphs) {
            check(!p.empty() && p.front() != ' ' && p.back() != ' ' && p.find('\n') == std::string::npos);
        }
    }
    if (auto mode = apertium::readModeName(text)) {
        check(mode->source.size() >= 2 && mode->source.size() <= 3 && mode->target.size() >= 2 && mode->target.size() <= 3);
        check(mode->name() + ".mode" == text);
    }
    const std::string line = apertium::firstLine(text);
    check(line.find('\n') == std::string::npos);
    return 0;
}

}  // namespace apertium_answer_fuzz
