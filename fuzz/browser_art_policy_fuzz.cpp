// libFuzzer target for the artwork rules: any URL text, address literal or MIME type is either
// passed or refused with one BrowserArtError, and what passes keeps the rules' promises.
// fuzz-libs: tolvin_core_Browser
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzTarget.h"
#include "core/Browser/BrowserArtPolicy.h"

namespace browser_art_policy_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(browser_art_policy_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using tolvin::BrowserArtError;
    using tolvin::BrowserArtPolicy;
    using tolvin::IPAddress;

    // Every name resolves to one private address: a URL passes only with a public literal host.
    const BrowserArtPolicy policy([](const std::string&) { return std::vector<IPAddress>{*IPAddress::literal("10.0.0.1")}; });
    if (auto url = platform::URL::parse(text)) {
        try {
            const auto addresses = policy.check(BrowserArtPolicy::Target::of(*url));
            check(addresses.size() == 1 && addresses[0].isPublic());
            check(url->scheme() == std::string("https"));
            check(!url->user() && !url->password());
        } catch (const BrowserArtError&) {
        }
    }

    if (auto address = IPAddress::literal(text)) {
        check(address->bytes.size() == (address->kind == IPAddress::Kind::v4 ? 4u : 16u));
        // The description is itself a literal of the same address.
        check(IPAddress::literal(address->description()) == address);
        try {
            BrowserArtPolicy::checkConnected(text);
            check(address->isPublic());
        } catch (const BrowserArtError& e) {
            check(e.kind() == BrowserArtError::Kind::privateAddress && !address->isPublic());
        }
    }

    try {
        BrowserArtPolicy::checkMIME(text);
        check(BrowserArtPolicy::normalisedMIME(text).rfind("image/", 0) == 0);
    } catch (const BrowserArtError& e) {
        check(e.kind() == BrowserArtError::Kind::notImage && e.text() == BrowserArtPolicy::normalisedMIME(text));
    }
    return 0;
}

}  // namespace browser_art_policy_fuzz
