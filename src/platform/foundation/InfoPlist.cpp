/*
 * Picks the simple entries out of an XML property list by searching its text, without building an
 * XML tree. parseInfo goes from one key element to the next, looks at the tag that follows it, and
 * stores strings, integers and Booleans under the decoded key. One position, handed to infoElement
 * by reference, carries the progress from call to call.
 */
#include "platform/foundation/InfoPlist.h"

#include <string>
#include <utility>

namespace platform {

namespace {

std::string infoUnescape(std::string s) {
    // The ampersand comes last: decoded first, "&amp;lt;" would become "&lt;" and then "<", though
    // it stands for the text "&lt;".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        std::string out;
        std::size_t pos = 0, hit;
        const std::string f(from);
        while ((hit = s.find(f, pos)) != std::string::npos) {
            out.append(s, pos, hit - pos);
            out += to;
            pos = hit + f.size();
        }
        out.append(s, pos);
        s = std::move(out);
    }
    return s;
}

// The text between <tag> and </tag> starting at `pos`, moving pos past it.
std::optional<std::string> infoElement(const std::string& xml, std::size_t& pos, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    auto start = xml.find(open, pos);
    if (start == std::string::npos) return std::nullopt;
    start += open.size();
    auto end = xml.find(close, start);
    if (end == std::string::npos) return std::nullopt;
    // Moves only on success, so after a failed read the caller searches on from the same place.
    pos = end + close.size();
    return xml.substr(start, end - start);
}

}  // namespace

PlistDictionary parseInfo(const std::string& xml) {
    PlistDictionary out;
    std::size_t pos = 0;
    for (;;) {
        auto key = infoElement(xml, pos, "key");
        if (!key) break;
        const auto next = xml.find_first_not_of(" \t\r\n", pos);
        if (next == std::string::npos) break;
        if (xml.compare(next, 8, "<string>") == 0) {
            if (auto value = infoElement(xml, pos, "string")) out[infoUnescape(*key)] = PlistValue(infoUnescape(*value));
        } else if (xml.compare(next, 9, "<integer>") == 0) {
            if (auto value = infoElement(xml, pos, "integer")) {
                // stoll throws when it finds no number or one past 64 bits; that entry is dropped
                // and reading goes on.
                try {
                    out[infoUnescape(*key)] = PlistValue(static_cast<std::int64_t>(std::stoll(*value)));
                } catch (...) {
                }
            }
        } else if (xml.compare(next, 7, "<true/>") == 0) {
            // pos still lies before this tag, which is enough, as the next search is for a key
            // element.
            out[infoUnescape(*key)] = PlistValue(true);
        } else if (xml.compare(next, 8, "<false/>") == 0) {
            out[infoUnescape(*key)] = PlistValue(false);
        }
    }
    return out;
}

}  // namespace platform
