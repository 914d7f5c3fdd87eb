// libFuzzer target for what reaches the actions from outside: any bytes as a request line split
// into a verb and an argument that make the line again, and as the words of `Vantor intent`, give
// an action or none, and that action's raw value reads back as itself; any
// bytes as the instance's answer line decode to a printable reply or nothing; any bytes as a
// message encode to one line of at most 4 KiB that decodes again.
// fuzz-libs: tolvin_core_Extras
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Extras/IntentLogic.h"
#include "core/Extras/IntentReply.h"
#include "platform/application/SingleInstance.h"

namespace intent_fuzz {

using fuzzinput::check;
using namespace tolvin;

VANTOR_FUZZ_TARGET(intent_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto [verb, argument] = platform::SingleInstance::splitRequest(text);
    check(verb.find(' ') == std::string_view::npos);
    check(verb.size() == text.size() ? argument.empty() : std::string(verb) + " " + std::string(argument) == text);
    if (verb == "intent") {
        if (auto intent = TolvinIntents::fromRawValue(argument)) check(rawValue(*intent) == argument);
    }
    if (auto intent = TolvinIntents::fromName(text)) check(TolvinIntents::fromRawValue(rawValue(*intent)) == intent);
    if (auto reply = IntentReply::decode(text)) check(reply->message.size() <= text.size());
    const std::string line = IntentReply::encode(size % 2 == 0, text);
    check(line.size() <= IntentReply::maxLine && line.find('\n') == std::string::npos);
    const auto back = IntentReply::decode(line);
    check(back && back->ok == (size % 2 == 0) && IntentReply::printable(back->message) == back->message);
    return 0;
}

}  // namespace intent_fuzz
