#pragma once
// The pipeline cache kept on disk between runs (`<caches>/<app>/GPU/pipelines.bin`).
//
// A driver handed cache data of another device, another driver version or a damaged file may
// refuse it, crash, or build wrong code from it, so nothing read is given to the driver unless it
// is whole and was written for this very device: the file carries its length and a checksum of
// the driver's data, and the driver's own header (its length, version, vendor, device and cache
// UUID) must match the device's. Anything else is ignored, and the next save writes the file anew.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::gpu {

// Who may read a cache: the fields of the driver's cache header (Vulkan's header version one).
struct PipelineCacheIdentity {
    std::uint32_t vendorID = 0;
    std::uint32_t deviceID = 0;
    std::array<std::uint8_t, 16> uuid{};
    friend bool operator==(const PipelineCacheIdentity&, const PipelineCacheIdentity&) = default;
};

namespace pipeline_cache {

// The driver's data in the file at `path` when it is whole and for `identity`; none otherwise,
// with the reason in `why` ("no file", "not a pipeline cache", "truncated", "damaged", "for another
// device", ...).
std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                                              std::string* why = nullptr);
// Writes `data` (the driver's cache) with its length and checksum, beside the file and renamed
// over it, so a reader never sees half a file. False when it could not be written.
bool write(const std::filesystem::path& path, std::span<const std::uint8_t> data);
// The file's bytes for `data` (tests build damaged files from them).
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> data);

}  // namespace pipeline_cache
}  // namespace platform::gpu
