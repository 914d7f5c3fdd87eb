#include "platform/gpu/CodePages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "platform/foundation/ProcessMappings.h"

namespace platform::gpu::detail {

namespace {

const Logger& log() {
    static const Logger l("dev.tolvin", "gpu");
    return l;
}

bool writeAll(int fd, const std::uint8_t* from, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, from, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        from += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

bool readAll(int fd, std::uint8_t* to, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pread(fd, to, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// Whether [begin, begin + size) still reads as the copy at `at` of `fd`.
bool sameAsCopy(std::uintptr_t begin, std::size_t size, int fd, off_t at) {
    std::vector<std::uint8_t> chunk(std::size_t(64) << 10);
    for (std::size_t done = 0; done < size; done += chunk.size()) {
        const std::size_t n = std::min(chunk.size(), size - done);
        if (!readAll(fd, chunk.data(), n, at + off_t(done)) ||
            std::memcmp(chunk.data(), reinterpret_cast<const void*>(begin + done), n) != 0)
            return false;
    }
    return true;
}

bool wholeRangeMapped(std::uintptr_t begin, std::size_t size, std::size_t page) {
    std::vector<unsigned char> pages(size / page);
    return mincore(reinterpret_cast<void*>(begin), size, pages.data()) == 0;
}

// Maps the copy at `at` of `fd` over [begin, begin + size). Kernels before 6.12 could unmap the
// old range and then fail; then the copy is read back into fresh memory, since the library still
// points there.
bool mapCopyInPlace(std::uintptr_t begin, std::size_t size, int fd, off_t at, std::size_t page) {
    void* want = reinterpret_cast<void*>(begin);
    if (mmap(want, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, at) == want) return true;
    const int error = errno;
    if (wholeRangeMapped(begin, size, page)) {
        log().notice("a library's relocated data stays where it is (", std::strerror(error), ")");
        return false;
    }
    void* fresh = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (fresh != want || !readAll(fd, static_cast<std::uint8_t*>(fresh), size, at) ||
        mprotect(fresh, size, PROT_READ) != 0) {
        log().error("a library's relocated data was lost while moving it (", std::strerror(error), ")");
        std::abort();
    }
    return false;
}

struct RelocatedDataMove {
    const std::vector<ProcessMapping>* mappings = nullptr;
    const std::set<std::string>* kept = nullptr;
    int fd = -1;
    std::size_t page = 4096;
    off_t end = 0;  // of the copies in the file
    struct Range {
        std::uintptr_t begin;
        std::size_t size, resident;
        off_t at;
    };
    std::vector<Range> copied;
    std::size_t moved = 0;
};

// The pages the loader made read-only in each of the object's relocated data segments.
template <typename Each>
void relocatedData(const dl_phdr_info* info, std::size_t page, Each&& each) {
    const std::uintptr_t mask = ~std::uintptr_t(page - 1);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_GNU_RELRO) continue;
        const std::uintptr_t begin = (info->dlpi_addr + header.p_vaddr) & mask;
        const std::uintptr_t end = (info->dlpi_addr + header.p_vaddr + header.p_memsz) & mask;
        if (end > begin) each(begin, end);
    }
}

// For each loaded object (the loader's lock held, so none of them is unmapped meanwhile): copies
// its read-only relocated data into the file where it is the only thing in a private read-only
// mapping of a file outside `kept` holding pages of its own.
int copyRelocatedData(dl_phdr_info* info, std::size_t, void* data) {
    auto& move = *static_cast<RelocatedDataMove*>(data);
    relocatedData(info, move.page, [&](std::uintptr_t begin, std::uintptr_t end) {
        for (const auto& m : *move.mappings) {
            if (m.begin != begin || m.end != end) continue;
            if (m.perms != "r--p" || m.anonymous == 0 || m.path.empty() || m.path.front() != '/' || move.kept->count(m.path))
                return;
            const std::size_t size = end - begin;
            if (writeAll(move.fd, reinterpret_cast<const std::uint8_t*>(begin), size, move.end)) {
                move.copied.push_back({begin, size, m.anonymous, move.end});
                move.end += off_t(size);
            }
            return;
        }
    });
    return 0;
}

// Maps each copy in place of the pages it was taken from, for the objects still loaded (the
// loader's lock held again).
int mapCopies(dl_phdr_info* info, std::size_t, void* data) {
    auto& move = *static_cast<RelocatedDataMove*>(data);
    relocatedData(info, move.page, [&](std::uintptr_t begin, std::uintptr_t end) {
        for (const auto& r : move.copied)
            if (r.begin == begin && r.size == end - begin) {
                if (sameAsCopy(r.begin, r.size, move.fd, r.at) && mapCopyInPlace(r.begin, r.size, move.fd, r.at, move.page)) move.moved += r.resident;
                return;
            }
    });
    return 0;
}

int copyOnDisk(const std::filesystem::path& folder) {
    if (!isLocalDisk(folder)) return -1;
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // No unnamed files there: a named one, unlinked at once.
    std::string name = (folder / ".relocated-XXXXXX").string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

bool isLocalDisk(const std::filesystem::path& folder) {
    struct statfs fs{};
    if (statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2fc12fc1UL:  // zfs
    case 0xca451a4eUL:  // bcachefs
        return true;
    default:
        return false;
    }
}

std::set<std::string> mappedFiles() {
    std::set<std::string> out;
    for (const auto& m : processMappings())
        if (!m.path.empty() && m.path.front() == '/') out.insert(m.path);
    return out;
}

std::size_t releaseCleanFilePages(const std::set<std::string>& kept) {
    std::size_t released = 0;
    for (const auto& m : processMappings()) {
        // Only the file's own pages: a writable mapping, or one with pages of its own (relocated
        // data made read-only afterwards), would lose what was written.
        const bool clean = m.perms.size() == 4 && m.perms[1] != 'w' && m.perms[3] == 'p' && m.anonymous == 0;
        if (!clean || m.rss == 0 || m.path.empty() || m.path.front() != '/' || kept.count(m.path)) continue;
        if (madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_DONTNEED) == 0) released += m.rss;
    }
    return released;
}

std::size_t moveRelocatedDataToFile(const std::set<std::string>& kept, const std::filesystem::path& folder) {
    const auto now = processMappings();
    RelocatedDataMove move;
    move.mappings = &now;
    move.kept = &kept;
    move.page = std::size_t(sysconf(_SC_PAGESIZE));
    bool any = false;
    for (const auto& m : now)
        any = any || (m.perms == "r--p" && m.anonymous > 0 && !m.path.empty() && m.path.front() == '/' && !kept.count(m.path));
    if (!any) return 0;
    move.fd = copyOnDisk(folder);
    if (move.fd < 0) return 0;
    // The pages are read-only: what was copied stays what is there until it is mapped in place.
    dl_iterate_phdr(copyRelocatedData, &move);
    // On the disk before the process's own pages go, so that a failed write costs nothing.
    if (!move.copied.empty() && fdatasync(move.fd) == 0) dl_iterate_phdr(mapCopies, &move);
    close(move.fd);  // the mappings keep the file
    return move.moved;
}

}  // namespace platform::gpu::detail
