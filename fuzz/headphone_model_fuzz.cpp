// libFuzzer target for the headphone model choice: any bytes as an output's name, with any
// transport and known kind, give an answer without failing; a known kind of the family always
// wins; any title and symbol give a peek model; the turn's angles stay finite for any time.
// fuzz-libs: tolvin_core_Headphones
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Headphones/HeadphoneModel.h"

namespace headphone_model_fuzz {

using fuzzinput::check;
using namespace tolvin;

VANTOR_FUZZ_TARGET(headphone_model_fuzz) {
    fuzzinput::Reader in(data, size);
    const auto transport = OutputTransports::allCases[in.byte() % OutputTransports::allCases.size()];
    const std::uint8_t k = in.byte() % (HeadphoneKinds::allCases.size() + 1);
    const std::optional<HeadphoneKind> known =
        k < HeadphoneKinds::allCases.size() ? std::optional(HeadphoneKinds::allCases[k]) : std::nullopt;
    const std::string name = in.text();
    const auto model = HeadphoneModelKinds::detect(name, transport, known);
    if (known == HeadphoneKind::airPodsMax) check(model == HeadphoneModelKind::overEar);
    if (known == HeadphoneKind::overEar || known == HeadphoneKind::earbuds) check(model.has_value());
    (void)HeadphoneModelKinds::hint(name);

    const std::string symbol = in.text();
    const auto peek = HeadphoneModelKinds::forPeek(name, symbol);
    check(HeadphoneModelKinds::fromRawValue(HeadphoneModelKinds::rawValue(peek)) == peek);

    const double t = in.value<double>();
    check(std::isfinite(HeadphoneTurn::peekAngle(t)));
    check(std::isfinite(HeadphoneTurn::loopAngle(t, HeadphoneTurn::restAngle)));
    return 0;
}

}  // namespace headphone_model_fuzz
