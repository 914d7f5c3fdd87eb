// Once the device ends, the pages of files mapped since it came are let go where that loses
// nothing (read-only, nothing written into them), and kept everywhere else.
#include <gtest/gtest.h>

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

// Resident bytes of the mapping that holds `at`.
std::size_t residentAt(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        const auto dash = first.find('-');
        if (!first.empty() && first.back() != ':' && dash != std::string::npos) {
            inside = address >= std::stoull(first.substr(0, dash), nullptr, 16) &&
                     address < std::stoull(first.substr(dash + 1), nullptr, 16);
        } else if (inside && first == "Rss:") {
            std::size_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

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

}  // namespace gpu_code_pages_test
