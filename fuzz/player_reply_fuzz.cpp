// libFuzzer target for a player script's reply: any value tree an engine may hand back (lists
// nested without bound, texts of any bytes, numbers of any bit pattern) becomes a descriptor and
// is read as a status, extras and artwork reply for every player, without a crash or an
// unsound reading.
// fuzz-libs: tolvin_core_Media platform_scripting
// fuzz-sources: src/app/Media/ReplyDescriptor.cpp
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "app/Media/ReplyDescriptor.h"
#include "core/Media/PlayerScripts.h"
#include "platform/foundation/Data.h"

namespace player_reply_fuzz {

using fuzzinput::check;
using platform::ScriptDescriptor;

namespace {

ScriptDescriptor makeReply(fuzzinput::Reader& in, int depth) {
    switch (in.byte() % 9) {
    case 0: {
        std::vector<ScriptDescriptor> items;
        const int n = in.byte() % 12;
        for (int i = 0; i < n && !in.empty() && depth < 200; ++i) items.push_back(makeReply(in, depth + 1));
        return ScriptDescriptor::list(std::move(items));
    }
    case 1: return ScriptDescriptor::string(in.text());
    case 2: return ScriptDescriptor::int64(in.value<std::int64_t>());
    case 3: return ScriptDescriptor::number(in.value<double>());
    case 4: return ScriptDescriptor::boolValue(in.byte() & 1);
    case 5: return ScriptDescriptor::missingValue();
    case 6: {
        const std::string t = in.text();
        return ScriptDescriptor::rawData(platform::Data(t.begin(), t.end()), in.value<std::uint32_t>());
    }
    case 7: {
        ScriptDescriptor d;
        d.kind = ScriptDescriptor::Kind::typeCode;
        d.type = platform::scriptTypeCode("type");
        d.code = in.value<std::uint32_t>();
        return d;
    }
    default: return ScriptDescriptor{};
    }
}

}  // namespace

VANTOR_FUZZ_TARGET(player_reply_fuzz) {
    fuzzinput::Reader in(data, size);
    const platform::Date at = platform::Date::fromSeconds1970(1.7e9);
    const tolvin::Descriptor reply = tolvin::descriptorFromReply(makeReply(in, 0));
    if (const auto text = reply.stringValue()) check(platform::isValidUTF8(*text));
    for (tolvin::PlayerApp app : tolvin::PlayerApps::allCases()) {
        const auto status = tolvin::PlayerScripts::parseStatus(reply, app, at);
        if (status && status->value) {
            const tolvin::PlaybackSnapshot& s = *status->value;
            check(std::isfinite(s.position) && s.position >= 0);
            if (s.track) {
                check(std::isfinite(s.track->duration));
                check(platform::isValidUTF8(s.track->title) && platform::isValidUTF8(s.track->artist) &&
                      platform::isValidUTF8(s.track->album));
            }
            check(std::isfinite(s.positionAt(at + 10)));
        }
    }
    (void)tolvin::PlayerScripts::parseExtras(reply);
    (void)tolvin::PlayerScripts::parseArtwork(reply);
    return 0;
}

}  // namespace player_reply_fuzz
