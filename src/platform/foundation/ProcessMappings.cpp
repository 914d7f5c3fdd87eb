/*
 * Reads the kernel's text listing line by line, starting an entry at each address-range line and
 * filling its sizes from the field lines that follow.
 */
#include "platform/foundation/ProcessMappings.h"

#include <fstream>
#include <sstream>

namespace platform {

std::vector<ProcessMapping> processMappings() {
    std::vector<ProcessMapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first.empty()) continue;
        // A first word ending in a colon marks a field line, such as "Rss: 12 kB", which gives
        // 12288 bytes.
        if (first.back() == ':') {
            if (out.empty()) continue;
            std::size_t kb = 0;
            in >> kb;
            if (first == "Rss:") out.back().rss = kb * 1024;
            else if (first == "Anonymous:") out.back().anonymous = kb * 1024;
            continue;
        }
        ProcessMapping m;
        const auto dash = first.find('-');
        if (dash == std::string::npos) continue;
        try {
            m.begin = std::stoull(first.substr(0, dash), nullptr, 16);
            m.end = std::stoull(first.substr(dash + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        std::string offset, device, inode;
        in >> m.perms >> offset >> device >> inode;
        // Takes the rest of the line, so a path with spaces stays whole; an anonymous mapping
        // leaves it empty.
        std::getline(in >> std::ws, m.path);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace platform
