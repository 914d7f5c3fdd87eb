#include "platform/graphics/Text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/foundation/ProcessMappings.h"

namespace platform {

namespace {

// The libraries that shape and draw text, by the start of their file names.
constexpr std::array<std::string_view, 9> textLibraries = {
    "libharfbuzz", "libfreetype", "libpango", "libfontconfig", "libfribidi",
    "libthai", "libdatrie", "libgraphite2", "libexpat"};

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isTextLibrary(std::string_view path) {
    const auto name = fileName(path);
    for (auto prefix : textLibraries)
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// Font files and fontconfig's caches, which the font stack maps read-only.
bool isFontFile(std::string_view path) {
    const auto name = fileName(path);
    for (std::string_view end : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".woff", ".woff2"})
        if (name.size() > end.size() && name.substr(name.size() - end.size()) == end) return true;
    return path.find("/fontconfig/") != std::string_view::npos && name.find(".cache-") != std::string_view::npos;
}

// A library whose code the loader wrote (text relocations) holds pages of its own in segments
// that look read-only.
bool hasTextRelocations(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr); d->d_tag != DT_NULL;
             ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) return true;
    }
    return false;
}

// The segments of the text libraries nothing can write (the loader's lock held: none is
// unmapped meanwhile).
int releaseLibrary(dl_phdr_info* info, std::size_t, void*) {
    if (!info->dlpi_name || !isTextLibrary(info->dlpi_name) || hasTextRelocations(info)) return 0;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W)) continue;
        const std::uintptr_t begin = (info->dlpi_addr + header.p_vaddr) & ~(page - 1);
        const std::uintptr_t end = (info->dlpi_addr + header.p_vaddr + header.p_filesz) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
    return 0;
}

// Font files and caches mapped read-only (fontconfig shares its caches' mappings), with no page of
// the process's own in them.
void releaseFontFiles() {
    for (const auto& m : processMappings())
        if ((m.perms == "r--p" || m.perms == "r--s") && m.anonymous == 0 && isFontFile(m.path))
            madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_DONTNEED);
}

}  // namespace

void releaseTextPages() {
    // Under the fonts' lock no font file is closed, so the mappings read are the ones let go.
    auto fonts = lockFonts();
    dl_iterate_phdr(releaseLibrary, nullptr);
    releaseFontFiles();
}

}  // namespace platform
