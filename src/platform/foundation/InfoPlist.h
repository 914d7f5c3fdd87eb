#pragma once
// The information property list of a bundle (Contents/Info.plist), in its XML form.
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// The string, integer and Boolean entries of the XML property list, as far as it reads; never
// throws. Other kinds of entries are skipped.
PlistDictionary parseInfo(const std::string& xml);

}  // namespace platform
