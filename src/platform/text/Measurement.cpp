#include "platform/text/Measurement.h"

#include <cstdlib>

#include <unicode/ulocdata.h>

namespace platform::unicode {

bool usesUSMeasurement(std::string_view localeID) {
    // "de_DE.UTF-8@euro" -> "de_DE"; ICU reads the rest as variants.
    std::string id(localeID.substr(0, localeID.find_first_of(".@")));
    // No locale at all: ICU would read the empty name as the process default and guess a region
    // for the others, but these have none, so the metric system holds.
    if (id.empty() || id == "C" || id == "POSIX" || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(id.c_str(), &status);
    return U_SUCCESS(status) && system == UMS_US;
}

std::string measurementLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

}  // namespace platform::unicode
