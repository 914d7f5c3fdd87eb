#include "core/App/ProductIdentity.h"

#include <cstdio>
#include <cstdlib>

namespace tolvin {

namespace {

// The texts are fixed; one that does not parse is a programming error.
platform::URL fixedURL(const std::string& text) {
    auto url = platform::URL::parse(text);
    if (!url || !url->isAbsolute()) {
        std::fprintf(stderr, "Fatal error: invalid built-in URL %s\n", text.c_str());
        std::abort();
    }
    return *url;
}

}  // namespace

platform::URL ProductInfo::supportURL() { return fixedURL("mailto:" + supportEmail); }

const platform::URL& ProductInfo::website() {
    static const platform::URL url = fixedURL("https://vantor.app");
    return url;
}

const platform::URL& ProductInfo::downloadURL() {
    static const platform::URL url = website().withPercentEncodedPath("/download/Vantor.dmg");
    return url;
}

}  // namespace tolvin
