// libFuzzer target for the extension's messages: any bytes decode to a checked message or one of
// the eight errors, and a state always holds what its fields promise.
// fuzz-libs: tolvin_core_Browser
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "core/Browser/BrowserMessage.h"
#include "platform/text/Unicode.h"

namespace browser_message_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(browser_message_fuzz) {
    try {
        const auto message = tolvin::BrowserMessage::decode(data, size);
        if (const auto* s = message.state()) {
            check(!s->tab.empty() && s->tab.size() <= 32);
            check(!s->title.empty() && platform::unicode::graphemeCount(s->title) <= 300);
            check(platform::unicode::graphemeCount(s->artist) <= 200 && platform::unicode::graphemeCount(s->album) <= 200);
            check(platform::unicode::isValidUTF8(s->title) && platform::unicode::isValidUTF8(s->artist));
            check(std::isfinite(s->duration) && s->duration >= 0 && s->duration <= 86400);
            check(std::isfinite(s->position) && s->position >= 0 && s->position <= 86400);
            check(s->duration == 0 || s->position <= s->duration);
            check(!s->artworkURL || (s->artworkURL->scheme() && *s->artworkURL->scheme() == "https"));
            // A command for that tab always encodes.
            check(!tolvin::BrowserCommand{s->tab, tolvin::BrowserCommand::Action::seek, s->position}.encoded().empty());
        } else if (const auto* g = message.gone()) {
            check(!g->tab.empty() && g->tab.size() <= 32);
        }
    } catch (const tolvin::BrowserMessageError&) {
    }
    return 0;
}

}  // namespace browser_message_fuzz
