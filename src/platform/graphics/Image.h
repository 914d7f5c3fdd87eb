#pragma once
// Immutable bitmap images: RGBA8 premultiplied pixels, shared by pointer, with an
// identity that is never reused so caches can compare covers cheaply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
public:
    // `pixels` holds width*height*4 bytes R,G,B,A premultiplied, rows top to bottom.
    // Returns nullptr when the size is not positive, the buffer is the wrong length,
    // or the pixel count is over kMaxPixels.
    static ImageRef make(int width, int height, std::vector<std::uint8_t> pixels, double scale = 1);
    // A transparent (or filled) image.
    static ImageRef filled(int width, int height, Color color, double scale = 1);

    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels per point.
    double scale() const { return scale_; }
    // Size in points.
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    std::size_t stride() const { return std::size_t(width_) * 4; }
    const std::uint8_t* pixels() const { return pixels_.data(); }
    std::span<const std::uint8_t> bytes() const { return pixels_; }
    // Unpremultiplied colour of one pixel; clear outside the image.
    Color pixel(int x, int y) const;
    // Distinct for every image ever made in this process, never 0.
    std::uint64_t identity() const { return identity_; }
    // The same pixels at another scale (a new identity).
    ImageRef withScale(double scale) const;

    // Cairo surface of these pixels (ARGB32), made once on first use; owned by the image.
    cairo_surface_t* cairoSurface() const;
    // Cairo surface of the alpha alone (A8), made once on first use; owned by the image. A mask
    // of this format takes the compositor's fast paths, which a colour mask never does.
    cairo_surface_t* cairoAlphaSurface() const;

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Largest number of pixels any image may have (decoding refuses more, from the header).
    static constexpr std::uint64_t kMaxPixels = 16384ull * 16384ull;

private:
    friend class Canvas;  // refreshes a window's kept image in place (Canvas::refreshImage)
    Image(int w, int h, std::vector<std::uint8_t> px, double scale);
    // After the pixels were rewritten in place: a new identity, and the Cairo copy dropped.
    void renew();
    int width_, height_;
    double scale_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t identity_;
    struct Native;
    std::unique_ptr<Native> native_;
};

// GIF is recognised (its size is read) but not decoded.
enum class ImageFormat { unknown, png, jpeg, heic, gif };

// libheif decodes only at full size: a HEIC over this many pixels is refused from its header.
inline constexpr std::uint64_t kMaxHEICPixels = 64'000'000;

enum class ImageError {
    none,
    unsupportedFormat,  // not a PNG, JPEG or HEIC
    corrupt,            // decoder stopped on bad or truncated data
    tooLarge,           // header announces more pixels than allowed
    ioError,            // file could not be read or written
};

struct ImageDecodeOptions {
    // Refuse, before decoding, any image whose header announces more pixels than this.
    std::uint64_t maxPixels = 40'000'000;
    // When > 0, scale down so the longer side is at most this many pixels (a thumbnail). JPEG
    // scales in the DCT and a non-interlaced PNG shrinks its rows as they are read, so neither
    // holds the full picture; an interlaced PNG over 40 MP is refused then.
    int maxPixelSize = 0;
    // Rotate/flip JPEGs as their EXIF orientation says.
    bool applyOrientation = true;
    double scale = 1;
};

struct ImageInfo {
    ImageFormat format = ImageFormat::unknown;
    int width = 0, height = 0;  // as stored, before orientation (HEIC: as shown, orientation 1)
    int orientation = 1;        // EXIF 1...8, 1 when absent
};

struct ImageResult {
    ImageRef image;
    ImageError error = ImageError::none;
    std::string message;  // for logs; never shown to users
    explicit operator bool() const { return image != nullptr; }
};

ImageFormat sniffImageFormat(std::span<const std::uint8_t> data);
// Header only: format, stored size and orientation; no pixel decoding.
std::optional<ImageInfo> probeImage(std::span<const std::uint8_t> data);
ImageResult decodeImage(std::span<const std::uint8_t> data, const ImageDecodeOptions& options = {});
ImageResult loadImage(const std::string& path, const ImageDecodeOptions& options = {});

// Empty on failure.
std::vector<std::uint8_t> encodePNG(const Image& image);
struct PNGEncodeOptions {
    int compressionLevel = 6;   // zlib's 0...9
    bool upFilterOnly = false;  // one filter for every row instead of the best of five per row
    bool opaque = false;        // the caller vouches every alpha is 255: written as RGB
    // With the "up" filter alone: the rows deflated in this many pieces at once, each on a thread
    // (0: one per core the process is given, up to 8; never more than one per 64 rows).
    int pieces = 0;
};
// A large picture with fine noise (grain) spends most of its time in zlib: level 1 with the "up"
// filter alone and no alpha wrote a 5120 x 2880 picture in a quarter of the defaults' time; its
// rows deflated in pieces on the cores given take a fraction of that again.
std::vector<std::uint8_t> encodePNG(const Image& image, const PNGEncodeOptions& options);
// quality 0...1. JPEG has no alpha: the image is composited over `background`.
std::vector<std::uint8_t> encodeJPEG(const Image& image, double quality = 0.9, Color background = Color::black());
// quality 0...1; x265's preset ("ultrafast" ... "placebo", empty for its default). No alpha: the
// colour is taken over black. Empty on failure or when no HEVC encoder is present.
std::vector<std::uint8_t> encodeHEIC(const Image& image, double quality = 0.9, const std::string& preset = "ultrafast");
// Atomic write (temp + rename). False on failure.
bool writePNG(const Image& image, const std::string& path);
// A picture kept only to be looked at (a test's or a developer's): the fastest deflate with the
// "up" filter alone, and no flush to the disk. The same pixels, a larger file, a fraction of the
// time. False on failure.
bool writeSnapshotPNG(const Image& image, const std::string& path);

// Scaled down (never up) so the longer side is at most maxPixelSize; good quality box filter.
ImageRef thumbnail(const Image& image, int maxPixelSize);
// Resampled to exactly this pixel size (bilinear/box as fits).
ImageRef resized(const Image& image, int width, int height);
// EXIF orientation 1...8 applied to pixels.
ImageRef oriented(const Image& image, int exifOrientation);
// Saturation scaled about each pixel's luma (1 leaves it, 0 greys it, above 1 strengthens),
// clamped to the displayable range; alpha unchanged.
ImageRef saturated(const Image& image, double amount);
// Sub-rectangle in pixels, clipped to the image; nullptr if empty.
ImageRef cropped(const Image& image, int x, int y, int width, int height);

}  // namespace platform
