#pragma once
// Video-meeting addresses in free event text: finding URLs, unwrapping one level of mail or
// search redirect, and telling which meeting service an address belongs to. Pure: no network.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace tolvin {

enum class MeetingService { zoom, meet, teams, webex };

struct MeetingServices {
    static constexpr std::array<MeetingService, 4> allCases{MeetingService::zoom, MeetingService::meet,
                                                             MeetingService::teams, MeetingService::webex};
    static std::string rawValue(MeetingService service);
    static std::optional<MeetingService> fromRawValue(std::string_view raw);
    // Shown to the user: "Zoom", "Google Meet", "Teams", "Webex".
    static std::string title(MeetingService service);
};

struct MeetingLink {
    MeetingService service = MeetingService::zoom;
    platform::URL url;  // the address to open: the one found, or the one inside a wrapper
    friend bool operator==(const MeetingLink&, const MeetingLink&) = default;
};

namespace MeetingLinkParser {
// The first meeting link among the text's URLs (each unwrapped once, then classified).
std::optional<MeetingLink> find(std::string_view text);
// Every http(s) URL with a host in the text, in order; trailing sentence punctuation is cut. Links
// are taken as pasted: raw JSON in a query ({"Tid":"…"}) stays in, a markdown "[a](b)" gives a and
// b, and what the strict parser refuses after the host is percent-encoded, as a browser does. The
// scheme and host keep the case they were written in.
std::vector<platform::URL> urls(std::string_view text);
// The address inside an Outlook Safe Links or Google redirect wrapper, else the URL itself.
platform::URL unwrap(const platform::URL& url);
// The meeting service whose host and path rules the URL meets.
std::optional<MeetingLink> classify(const platform::URL& url);
}  // namespace MeetingLinkParser

}  // namespace tolvin
