// libFuzzer target for finding meeting links in event text: never a crash; every URL found is an
// http(s) address with a host that begins at an "http" of the text, and its text (with what the
// strict parser refused encoded) parses strictly again; a link found classifies.
// fuzz-libs: tolvin_core_Calendar
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Calendar/MeetingLink.h"

namespace meeting_links_fuzz {

VANTOR_FUZZ_TARGET(meeting_links_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& url : tolvin::MeetingLinkParser::urls(text)) {
        fuzzinput::check(url.scheme() && (*url.scheme() == "http" || *url.scheme() == "https"));
        fuzzinput::check(url.host() && !url.host()->empty());
        const auto again = platform::URL::parse(url.absoluteString());
        fuzzinput::check(again && again->host() == url.host() && again->path() == url.path());
        (void)tolvin::MeetingLinkParser::classify(tolvin::MeetingLinkParser::unwrap(url));
    }
    if (auto link = tolvin::MeetingLinkParser::find(text)) {
        const auto again = tolvin::MeetingLinkParser::classify(link->url);
        fuzzinput::check(again && again->service == link->service);
    }
    return 0;
}

}  // namespace meeting_links_fuzz
