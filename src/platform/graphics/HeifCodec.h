#pragma once
// HEIC (HEVC in a HEIF box file) through libheif: header probe, decode, encode. Used by
// ImageCodecs.cpp; callers go through Image.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform::heif {

// A HEIF file whose brands name HEVC pictures ("heic", "heix", or "mif1"/"msf1" listing one).
bool looksLikeHEIC(std::span<const std::uint8_t> data);
// The primary picture's size as shown (rotation and mirroring applied); none when the box
// structure does not read.
std::optional<ImageInfo> probe(std::span<const std::uint8_t> data);
ImageResult decode(std::span<const std::uint8_t> data, const ImageDecodeOptions& options);
std::vector<std::uint8_t> encode(const Image& image, double quality, const std::string& preset);

}  // namespace platform::heif
