/*
 * Wraps a driver's pipeline cache data in a checked envelope for the disk and unwraps it again.
 * encode builds the envelope, write saves it through a temporary file, and read checks the
 * envelope, then the length, the checksum and the driver's own header before handing back the bare
 * data. Each check relies on the ones before it, so their order matters.
 */
#include "platform/gpu/PipelineCacheFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::gpu::pipeline_cache {

namespace {

// The file: "VnPC", a format number, the data's length and its checksum, then the data.
constexpr std::uint8_t magic[4] = {'V', 'n', 'P', 'C'};
// read refuses any other number, so raising it makes existing files count as unusable.
constexpr std::uint32_t format = 1;
// Magic at 0, format at 4, length at 8, checksum at 16, data from 24. read uses these offsets as
// literals, so they change together with encode.
constexpr std::size_t fileHeader = 4 + 4 + 8 + 8;
// The driver's header (Vulkan's version one): length, version, vendor, device, UUID.
constexpr std::size_t driverHeader = 32;
constexpr std::uint32_t driverHeaderVersionOne = 1;

std::uint64_t checksum(std::span<const std::uint8_t> data) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (std::uint8_t b : data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Copies the bytes because `at` need not be aligned for T. The caller checks first that sizeof(T)
// bytes are there.
template <class T>
T load(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The type of `v` sets how many bytes are written, which is why encode casts the size to 64 bits.
template <class T>
void append(std::vector<std::uint8_t>& out, T v) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), bytes, bytes + sizeof v);
}

void because(std::string* why, const char* text) {
    if (why) *why = text;
}

}  // namespace

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(magic, magic + 4);
    out.reserve(fileHeader + data.size());
    append(out, format);
    append(out, std::uint64_t(data.size()));
    append(out, checksum(data));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                                              std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        because(why, "no file");
        return std::nullopt;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is tested first: it keeps the reads below inside the file and the subtraction after
    // them from wrapping.
    if (file.size() < fileHeader || std::memcmp(file.data(), magic, 4) != 0 ||
        load<std::uint32_t>(file.data() + 4) != format) {
        because(why, "not a pipeline cache");
        return std::nullopt;
    }
    const std::uint64_t length = load<std::uint64_t>(file.data() + 8);
    // A file of 124 bytes must state a length of 100.
    if (length != file.size() - fileHeader) {
        because(why, length > file.size() - fileHeader ? "truncated" : "longer than it says");
        return std::nullopt;
    }
    const std::span<const std::uint8_t> data(file.data() + fileHeader, file.size() - fileHeader);
    if (checksum(data) != load<std::uint64_t>(file.data() + 16)) {
        because(why, "damaged");
        return std::nullopt;
    }
    // Data too short for the header gives 0, so nothing is read past its end.
    const std::uint32_t headerLength = data.size() >= driverHeader ? load<std::uint32_t>(data.data()) : 0;
    if (data.size() < driverHeader || headerLength < driverHeader || headerLength > data.size() ||
        load<std::uint32_t>(data.data() + 4) != driverHeaderVersionOne) {
        because(why, "no driver header");
        return std::nullopt;
    }
    PipelineCacheIdentity from;
    from.vendorID = load<std::uint32_t>(data.data() + 8);
    from.deviceID = load<std::uint32_t>(data.data() + 12);
    // The UUID fills bytes 16 to 31, the last of the 32 checked above.
    std::memcpy(from.uuid.data(), data.data() + 16, from.uuid.size());
    if (!(from == identity)) {
        because(why, "for another device or driver");
        return std::nullopt;
    }
    // A copy, since `data` only points into the local `file`.
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

bool write(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> bytes = encode(data);
    std::filesystem::path temp = path;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
        // Closing flushes what is still buffered, so a full disk may show only here, before the
        // rename replaces the old file.
        out.close();
        if (!out) return false;
    }
    std::error_code ec;
    // With an error code, a failed rename returns false instead of throwing.
    std::filesystem::rename(temp, path, ec);
    if (!ec) return true;
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return false;
}

}  // namespace platform::gpu::pipeline_cache
