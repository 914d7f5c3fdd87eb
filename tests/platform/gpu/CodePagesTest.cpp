// Once the device ends, the pages of files mapped since it came are let go where that loses
// nothing (read-only, nothing written into them), and kept everywhere else.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gpu/CodePages.h"

namespace gpu_code_pages_test {

namespace detail = platform::gpu::detail;
constexpr std::size_t mapSize = 64 * 4096;

struct Resident {
    std::size_t bytes = 0, own = 0;  // all resident bytes, and the process's own among them
    std::string path;                // what the mapping maps
};

// The mapping that holds `at`, as /proc/self/smaps lists it.
Resident mappingAt(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    Resident out;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        const auto dash = first.find('-');
        if (!first.empty() && first.back() != ':' && dash != std::string::npos) {
            if (inside) break;
            inside = address >= std::stoull(first.substr(0, dash), nullptr, 16) &&
                     address < std::stoull(first.substr(dash + 1), nullptr, 16);
            if (inside) {
                std::string perms, offset, device, inode;
                in >> perms >> offset >> device >> inode;
                std::getline(in >> std::ws, out.path);
            }
        } else if (inside && (first == "Rss:" || first == "Anonymous:")) {
            std::size_t kb = 0;
            in >> kb;
            (first == "Rss:" ? out.bytes : out.own) = kb * 1024;
        }
    }
    return out;
}

std::size_t residentAt(const void* at) { return mappingAt(at).bytes; }

struct TempFile {
    std::string path;
    explicit TempFile(const std::string& name) {
        path = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < mapSize; ++i) out.put(char(i * 7 % 251));
    }
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(GPUCodePages, OnlyCleanReadOnlyPagesOfNewFilesAreLetGo) {
    const auto before = detail::mappedFiles();
    enum class Kind { readOnly, writtenThenReadOnly, writable, kept };
    struct Case {
        const char* name;
        Kind kind;
        bool letGo;
    };
    const Case cases[] = {
        {"code-like", Kind::readOnly, true},
        // Relocated data the loader makes read-only afterwards holds pages of its own.
        {"relro-like", Kind::writtenThenReadOnly, false},
        {"data-like", Kind::writable, false},
        {"mapped-before", Kind::kept, false},
    };
    struct Mapped {
        std::unique_ptr<TempFile> file;
        std::uint8_t* at = nullptr;
    };
    std::vector<Mapped> mapped;
    auto kept = before;
    for (const auto& c : cases) {
        Mapped m;
        m.file = std::make_unique<TempFile>(std::string("vantor-code-pages-") + c.name);
        const int fd = open(m.file->path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const int prot = c.kind == Kind::writtenThenReadOnly || c.kind == Kind::writable ? PROT_READ | PROT_WRITE : PROT_READ;
        void* at = mmap(nullptr, mapSize, prot, MAP_PRIVATE, fd, 0);
        close(fd);
        ASSERT_NE(at, MAP_FAILED);
        m.at = static_cast<std::uint8_t*>(at);
        volatile std::uint32_t sum = 0;
        for (std::size_t i = 0; i < mapSize; i += 4096) sum = sum + m.at[i];
        if (c.kind == Kind::writtenThenReadOnly || c.kind == Kind::writable) m.at[4096] = 0xEE;
        if (c.kind == Kind::writtenThenReadOnly) ASSERT_EQ(mprotect(at, mapSize, PROT_READ), 0);
        if (c.kind == Kind::kept) kept.insert(m.file->path);
        ASSERT_GT(residentAt(m.at), mapSize / 2) << c.name;
        mapped.push_back(std::move(m));
    }

    EXPECT_GE(detail::releaseCleanFilePages(kept), mapSize / 2);

    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        const auto* at = mapped[k].at;
        if (c.letGo) EXPECT_EQ(residentAt(at), 0u);
        else EXPECT_GT(residentAt(at), mapSize / 2);
        // Whatever was let go reads back as the file, and what was written is still there.
        const bool written = c.kind == Kind::writtenThenReadOnly || c.kind == Kind::writable;
        for (std::size_t i = 0; i < mapSize; i += 4093) ASSERT_EQ(at[i], std::uint8_t(i * 7 % 251)) << i;
        EXPECT_EQ(at[4096], written ? 0xEE : std::uint8_t(4096 * 7 % 251));
        munmap(mapped[k].at, mapSize);
    }
}

struct RelocatedLibrary {
    void* handle = nullptr;
    int* const* (*table)() = nullptr;
    long (*sum)() = nullptr;
    int* marker = nullptr;
    explicit RelocatedLibrary(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        table = reinterpret_cast<int* const* (*)()>(dlsym(handle, "relocated_table"));
        sum = reinterpret_cast<long (*)()>(dlsym(handle, "relocated_sum"));
        marker = static_cast<int*>(dlsym(handle, "relocated_marker"));
    }
    ~RelocatedLibrary() {
        if (handle) dlclose(handle);
    }
    // Every entry of the table, read where the library reads it.
    bool readsAsLoaded() const {
        for (int i = 0; i < 4096; ++i)
            if (table()[i] != marker + (i / 512) % 4) return false;
        return sum() == 2 * 512 * (0 + 1 + 2 + 3);
    }
};

// A library that stays loaded keeps the data its loader wrote; the copy mapped in its place reads
// the same, holds none of the process's own pages, and is dropped like the library's code.
TEST(GPUCodePages, RelocatedDataOfNewLibrariesBecomesAFilesPages) {
    const std::filesystem::path onDisk = std::filesystem::path(VANTOR_BINARY_DIR) / "Testing";
    std::filesystem::create_directories(onDisk);
    if (!detail::isLocalDisk(onDisk)) GTEST_SKIP() << "the build tree is not on a local disk";

    RelocatedLibrary before(RELOCATED_LIBRARY_A);
    ASSERT_TRUE(before.handle && before.table && before.sum && before.marker) << dlerror();
    const auto kept = detail::mappedFiles();
    RelocatedLibrary after(RELOCATED_LIBRARY_B);
    ASSERT_TRUE(after.handle && after.table && after.sum && after.marker) << dlerror();
    ASSERT_TRUE(before.readsAsLoaded() && after.readsAsLoaded());
    const void* table[] = {before.table(), after.table()};
    for (const void* t : table) {
        ASSERT_GE(mappingAt(t).own, std::size_t(4) * 4096) << "the fixture's table is not relocated data";
    }

    // Where the folder is held in memory, nothing is moved.
    if (std::filesystem::is_directory("/dev/shm") && !detail::isLocalDisk("/dev/shm")) {
        EXPECT_EQ(detail::moveRelocatedDataToFile({}, "/dev/shm"), 0u);
        EXPECT_GT(mappingAt(table[1]).own, 0u);
    }

    const auto folder = onDisk / ("vantor-code-pages-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_GE(detail::moveRelocatedDataToFile(kept, folder), std::size_t(4) * 4096);
    // The library loaded before keeps its own pages; the new one's are a file's now, in the folder.
    EXPECT_GE(mappingAt(table[0]).own, std::size_t(4) * 4096);
    const auto moved = mappingAt(table[1]);
    EXPECT_EQ(moved.own, 0u);
    EXPECT_EQ(moved.path.rfind(folder.string(), 0), 0u) << moved.path;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the copy has no name";
    EXPECT_TRUE(before.readsAsLoaded());
    EXPECT_TRUE(after.readsAsLoaded());
    EXPECT_GT(residentAt(table[1]), 0u);

    // Dropped as clean pages, and read back the same from the copy; nothing left to move.
    EXPECT_GT(detail::releaseCleanFilePages(kept), 0u);
    EXPECT_EQ(residentAt(table[1]), 0u);
    EXPECT_TRUE(after.readsAsLoaded());
    EXPECT_EQ(detail::moveRelocatedDataToFile(kept, folder), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace gpu_code_pages_test
