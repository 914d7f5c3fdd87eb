#include "platform/gpu/CodePages.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/mman.h>

namespace platform::gpu::detail {

namespace {

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    std::string perms, path;
    std::size_t rss = 0, anonymous = 0;  // bytes
};

// The process's mappings as /proc/self/smaps lists them.
std::vector<Mapping> mappings() {
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first.empty()) continue;
        if (first.back() == ':') {
            if (out.empty()) continue;
            std::size_t kb = 0;
            in >> kb;
            if (first == "Rss:") out.back().rss = kb * 1024;
            else if (first == "Anonymous:") out.back().anonymous = kb * 1024;
            continue;
        }
        Mapping m;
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
        std::getline(in >> std::ws, m.path);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

std::set<std::string> mappedFiles() {
    std::set<std::string> out;
    for (const auto& m : mappings())
        if (!m.path.empty() && m.path.front() == '/') out.insert(m.path);
    return out;
}

std::size_t releaseCleanFilePages(const std::set<std::string>& kept) {
    std::size_t released = 0;
    for (const auto& m : mappings()) {
        // Only the file's own pages: a writable mapping, or one with pages of its own (relocated
        // data made read-only afterwards), would lose what was written.
        const bool clean = m.perms.size() == 4 && m.perms[1] != 'w' && m.perms[3] == 'p' && m.anonymous == 0;
        if (!clean || m.rss == 0 || m.path.empty() || m.path.front() != '/' || kept.count(m.path)) continue;
        if (madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_DONTNEED) == 0) released += m.rss;
    }
    return released;
}

}  // namespace platform::gpu::detail
