// PNG and JPEG through libpng and libjpeg (HEIC in HeifCodec.cpp). Both report errors by longjmp; every
// setjmp frame below holds only trivially destructible locals and keeps its
// results in a heap-free state struct whose address never changes, so a jump
// back is an ordinary failure.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/graphics/HeifCodec.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Processors.h"

namespace platform {

namespace {

// Turns PNG and JPEG bytes into premultiplied RGBA images and back, and hands HEIC to the heif
// functions. Decoding runs from loadImage to decodeImage, which sniffs the format, reads the size
// from the header, refuses what is too large and only then starts a decoder; a thumbnail is shrunk
// roughly inside the decoder and finished by thumbnail. Encoding undoes the premultiplying for PNG
// or blends onto a background for JPEG. The PNG encoder uses libpng, or deflates bands of rows on
// several threads and assembles the file itself. State structs live in the calling function,
// outside the setjmp frames, so their buffers are still destroyed normally after a jump.
constexpr std::uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Two 32-bit sides cannot overflow the 64-bit product. An empty side counts as too many, and a
// caller's limit can lower kMaxPixels but not raise it.
bool tooMany(std::uint64_t w, std::uint64_t h, std::uint64_t limit) {
    return w == 0 || h == 0 || w * h > std::min(limit, Image::kMaxPixels);
}

// Rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100. A colour of 255
// comes out exactly equal to alpha, so no colour ends above its alpha. Running it twice over the
// same row would darken translucent pixels, so each decoding path does it once.
void premultiplyRow(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a + 127) / 255);
    }
}

ImageResult fail(ImageError e, std::string msg) { return {nullptr, e, std::move(msg)}; }

// ---------------------------------------------------------------- EXIF

std::uint16_t rd16(const std::uint8_t* p, bool le) { return le ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]; }
// The top byte is widened before its shift because a byte promotes to int, where shifting 0x80 or
// more by 24 would reach the sign bit.
std::uint32_t rd32(const std::uint8_t* p, bool le) {
    return le ? std::uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)
              : (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Orientation tag from an APP1 payload; 1 when absent or malformed.
int exifOrientation(const std::uint8_t* d, std::size_t n) {
    // Six bytes of signature and the eight-byte TIFF header must be there before the fixed-offset
    // reads below.
    if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return 1;
    // Offsets inside EXIF count from the TIFF header, not from the start of the payload, so the
    // checks below use t and len.
    const std::uint8_t* t = d + 6;
    std::size_t len = n - 6;
    bool le;
    if (t[0] == 'I' && t[1] == 'I') le = true;
    else if (t[0] == 'M' && t[1] == 'M') le = false;
    else return 1;
    if (rd16(t + 2, le) != 42) return 1;
    std::uint32_t ifd = rd32(t + 4, le);
    // The first test keeps the subtraction in the second from wrapping round; together they leave
    // two bytes for the entry count.
    if (ifd > len || len - ifd < 2) return 1;
    unsigned count = rd16(t + ifd, le);
    for (unsigned i = 0; i < count; ++i) {
        // The directory is a two-byte count followed by 12-byte entries, so entry 3 starts at ifd
        // + 2 + 36. The check below stops a count larger than the data from reading past the end.
        std::size_t off = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (off + 12 > len) return 1;
        if (rd16(t + off, le) == 0x0112) {
            // An entry is tag (2 bytes), type (2), count (4) and value (4). A 16-bit value sits at
            // the start of its four-byte field in both byte orders, so reading two bytes at offset
            // 8 is right for either.
            unsigned v = rd16(t + off + 8, le);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

// Walks JPEG markers up to the first frame header for size and orientation.
std::optional<ImageInfo> probeJPEG(std::span<const std::uint8_t> d) {
    ImageInfo info;
    info.format = ImageFormat::jpeg;
    // Starts after the two-byte start-of-image marker, which sniffImageFormat has already matched.
    std::size_t i = 2;
    bool haveSize = false;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) return std::nullopt;
        std::uint8_t m = d[i + 1];
        // A marker may be preceded by extra 0xFF fill bytes; step over one and look again.
        if (m == 0xFF) { ++i; continue; }
        // These markers stand alone with no length field, so reading one would take unrelated
        // bytes as a length.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) { i += 2; continue; }
        // Compressed data follows the start of scan, and its bytes cannot be walked as segments.
        // The walk runs on past the frame header to this point, so an EXIF segment placed after
        // the frame header still counts.
        if (m == 0xD9 || m == 0xDA) break;
        // The length includes its own two bytes, so less than 2 is malformed and the payload is
        // len - 2 bytes long.
        std::size_t len = (std::size_t(d[i + 2]) << 8) | d[i + 3];
        if (len < 2 || i + 2 + len > d.size()) return std::nullopt;
        const std::uint8_t* seg = d.data() + i + 4;
        std::size_t segLen = len - 2;
        if (m == 0xE1) {
            int o = exifOrientation(seg, segLen);
            // APP1 segments also carry other data, such as XMP, for which exifOrientation gives 1.
            // Storing only other values keeps such a segment from undoing an orientation already
            // found.
            if (o != 1) info.orientation = o;
        }
        // Frame headers share the range 0xC0 to 0xCF with three markers that are not frames:
        // Huffman tables (C4), a reserved one (C8) and arithmetic coding conditions (CC).
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof && segLen >= 5) {
            // The payload opens with the sample precision, then height before width, big-endian:
            // 08 0B 40 14 00 reads as height 2880 and width 5120.
            info.height = (seg[1] << 8) | seg[2];
            info.width = (seg[3] << 8) | seg[4];
            haveSize = true;
        }
        i += 2 + len;
    }
    if (!haveSize) return std::nullopt;
    return info;
}

// ---------------------------------------------------------------- PNG

struct PngReader {
    // A view only: the caller's bytes must outlive the decode.
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    // Filled by pngError; still empty when a decode failed without a libpng message, and decodePNG
    // then supplies its own.
    char message[200] = {0};
};

// pos never passes the end of data, so the subtraction cannot wrap. png_error does not return, so
// a short read copies nothing.
void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->data.size() - r->pos < n) png_error(png, "unexpected end of data");
    std::memcpy(out, r->data.data() + r->pos, n);
    r->pos += n;
}

// Must not return to libpng. The text is copied out before the jump because libpng may have built
// it in a stack frame that the jump discards.
void pngError(png_structp png, png_const_charp msg) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    if (r) std::snprintf(r->message, sizeof r->message, "%s", msg ? msg : "png error");
    png_longjmp(png, 1);
}
// Replaces libpng's default handler, which prints warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Filled by decodePNGInto and read by decodePNG. When shrunk is set, width and height are those of
// the reduced picture and rows stays empty.
struct PngDecodeState {
    std::vector<std::uint8_t> pixels;  // premultiplied once `shrunk`
    // Pointers into pixels, so pixels must not be resized once these are set.
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    bool tooLarge = false;
    bool shrunk = false;
    // Streaming box filter: one source row, one row of sums, the count of pixels in each sum.
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> sums;
};

// A full decode of a large picture asked for small is never held: beyond this many pixels an
// interlaced PNG (which needs the whole picture to deinterlace) is refused.
constexpr std::uint64_t kMaxFullDecodeForThumbnail = 40'000'000;

// Averages each factor x factor block while the rows arrive (premultiplied, so transparent
// pixels add no colour); edge blocks average what they hold.
void shrinkRows(png_structp png, PngDecodeState& st, png_uint_32 w, png_uint_32 h, unsigned factor) {
    // Rounds up so the leftover pixels get a block of their own: 10 columns at factor 4 make 3
    // blocks, the last averaging 2 columns.
    const std::size_t ow = (w + factor - 1) / factor, oh = (h + factor - 1) / factor;
    st.pixels.assign(ow * oh * 4, 0);
    st.row.resize(std::size_t(w) * 4);
    st.sums.assign(ow * 4, 0);
    for (png_uint_32 y = 0; y < h; ++y) {
        // An error here jumps straight to the setjmp in decodePNGInto and skips this function's
        // destructors, so its buffers belong to st and not to locals.
        png_read_row(png, st.row.data(), nullptr);
        // Has to come before the summing: averaging straight colours would let the hidden colour
        // of transparent pixels show.
        premultiplyRow(st.row.data(), w);
        for (png_uint_32 x = 0; x < w; ++x) {
            std::uint32_t* sum = &st.sums[std::size_t(x / factor) * 4];
            const std::uint8_t* p = &st.row[std::size_t(x) * 4];
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            sum[3] += p[3];
        }
        const bool last = y + 1 == h;
        // A band of blocks is written out after its last row, or at the bottom of the picture when
        // the band is incomplete.
        if ((y + 1) % factor != 0 && !last) continue;
        // Rows really added to this band: with 10 rows at factor 4, the last one is y = 9, giving
        // 2, so a full-width block there averages 8 pixels.
        const std::size_t rowsIn = (y % factor) + 1;
        std::uint8_t* out = &st.pixels[std::size_t(y / factor) * ow * 4];
        for (std::size_t ox = 0; ox < ow; ++ox) {
            const std::size_t cols = std::min<std::size_t>(factor, w - ox * factor);
            const std::uint32_t n = std::uint32_t(cols * rowsIn);
            // Adding n / 2 rounds to nearest. Each colour sum is at most the alpha sum and is
            // divided the same way, so colours stay at or below alpha.
            for (int c = 0; c < 4; ++c) out[ox * 4 + c] = std::uint8_t((st.sums[ox * 4 + c] + n / 2) / n);
        }
        std::fill(st.sums.begin(), st.sums.end(), 0);
    }
    st.width = png_uint_32(ow);
    st.height = png_uint_32(oh);
    // Tells decodePNG that the pixels are already premultiplied and must not be multiplied again.
    st.shrunk = true;
}

// Returns false on failure, with st.tooLarge telling a refused size from bad data. The order is
// fixed by libpng: header, size check, transformations, update, rows, end. Each exit destroys the
// read struct.
bool decodePNGInto(std::uint64_t limit, int maxPixelSize, PngDecodeState& st, PngReader& reader) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // libpng errors raised from here on come back to this point. png and info are not changed
    // after it, so their values are still good after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, pngRead);
    // Raises libpng's own limits on each side to the most PNG allows, leaving the decision to the
    // pixel count check below.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (tooMany(w, h, limit)) {
        st.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int color = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    // These steps bring each PNG colour type to four 8-bit samples in R, G, B, A order: 16-bit
    // samples are cut to 8, palettes and greys become RGB, and a tRNS chunk becomes alpha.
    if (depth == 16) png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Applies only to pixels that still have no alpha, which become opaque.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Integer division rounds down, so the shrunk picture is never smaller than asked: 4000 x 3000
    // for 512 gives factor 7 and 572 x 429, which decodeImage then reduces to 512 x 384. A picture
    // already small enough divides to 0 and is raised to 1.
    const unsigned factor = maxPixelSize > 0 ? std::max(1u, std::max(w, h) / unsigned(maxPixelSize)) : 1;
    if (interlaced && factor > 1 && std::uint64_t(w) * h > kMaxFullDecodeForThumbnail) {
        st.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_interlace_handling(png);
    // Makes the transformations above take effect; the row size is right only after this call.
    png_read_update_info(png, info);
    // The row buffers hold w * 4 bytes, so another layout would write past them. The error lands
    // in the setjmp branch, which cleans up.
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4) png_error(png, "unexpected row layout");
    if (factor > 1 && !interlaced) {
        shrinkRows(png, st, w, h, factor);
        // Reads the chunks after the picture through to the end marker, so a file cut off there
        // fails too.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    st.width = w;
    st.height = h;
    st.pixels.resize(std::size_t(w) * h * 4);
    st.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) st.rows[y] = st.pixels.data() + std::size_t(y) * w * 4;
    png_read_image(png, st.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

ImageResult decodePNG(std::span<const std::uint8_t> data, const ImageDecodeOptions& opt) {
    PngReader reader;
    reader.data = data;
    PngDecodeState st;
    if (!decodePNGInto(opt.maxPixels, opt.maxPixelSize, st, reader)) {
        if (st.tooLarge) return fail(ImageError::tooLarge, "image too large");
        return fail(ImageError::corrupt, reader.message[0] ? reader.message : "png decode failed");
    }
    // Rows from a full decode are still straight. This must run before pixels is moved out below,
    // as the row pointers lead into it.
    if (!st.shrunk)
        for (png_uint_32 y = 0; y < st.height; ++y) premultiplyRow(st.rows[y], st.width);
    auto img = Image::make(int(st.width), int(st.height), std::move(st.pixels), opt.scale);
    if (!img) return fail(ImageError::tooLarge, "image too large");
    return {img, ImageError::none, {}};
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and the callbacks cast it
    // to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = {0};
};

// libjpeg requires that this never return. The message is formatted first, while cinfo is still
// intact.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings come with a negative level and trace messages with zero or more; apart from the one
// flagged here, both are dropped without output.
void jpegEmit(j_common_ptr cinfo, int level) {
    // A premature end is only a warning to libjpeg (it pads with grey); we treat it as corrupt.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

struct JpegDecodeState {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> row;
    int width = 0, height = 0;
    bool tooLarge = false;
};

bool decodeJPEGInto(std::span<const std::uint8_t> data, const ImageDecodeOptions& opt, JpegDecodeState& st,
                    JpegError& err) {
    jpeg_decompress_struct cinfo;
    // Zeroed so that the cleanup after a jump finds null pointers if creating the decompressor
    // itself fails. The error manager is installed before creation for the same reason, since
    // creation may already report through it.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegEmit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (tooMany(cinfo.image_width, cinfo.image_height, opt.maxPixels)) {
        st.tooLarge = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Let the DCT shrink by 1/2, 1/4 or 1/8 while the result stays at least the thumbnail size.
    if (opt.maxPixelSize > 0) {
        unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
        // For a longer side of 4000 and a limit of 512, 2000 and 1000 are large enough but 500 is
        // not, so the scale stays at 1/4 and thumbnail does the rest.
        unsigned denom = 1;
        while (denom < 8 && longer / (denom * 2) >= unsigned(opt.maxPixelSize)) denom *= 2;
        cinfo.scale_num = 1;
        cinfo.scale_denom = denom;
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so the loop below does that step. For
    // the other files, the RGBA output has alpha 255 and needs no premultiplying.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    st.width = int(cinfo.output_width);
    st.height = int(cinfo.output_height);
    st.pixels.resize(std::size_t(st.width) * st.height * 4);
    // Files with the Adobe marker store CMYK inverted, 255 meaning no ink, which is the form the
    // multiplication below needs.
    bool inverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t* dst = st.pixels.data() + std::size_t(cinfo.output_scanline) * st.width * 4;
        JSAMPROW row = dst;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            for (int x = 0; x < st.width; ++x) {
                std::uint8_t* p = dst + x * 4;
                // All four samples are read before the first is overwritten, since the RGBA result
                // takes the same four bytes.
                unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                // Plain ink values are flipped to match: 0, 255, 255, 0 becomes 255, 0, 0, 255,
                // which multiplies out to pure red.
                if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
                p[0] = std::uint8_t(c * k / 255);
                p[1] = std::uint8_t(m * k / 255);
                p[2] = std::uint8_t(y * k / 255);
                p[3] = 255;
            }
        }
        if (err.truncated) break;
    }
    if (err.truncated) {
        // The padding is only a warning to libjpeg, so there is no text yet. Here the object is
        // destroyed without jpeg_finish_decompress, which raises an error when rows are left
        // unread.
        std::snprintf(err.message, sizeof err.message, "premature end of JPEG data");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !err.truncated;
}

ImageResult decodeJPEG(std::span<const std::uint8_t> data, const ImageDecodeOptions& opt) {
    JpegError err;
    JpegDecodeState st;
    if (!decodeJPEGInto(data, opt, st, err)) {
        if (st.tooLarge) return fail(ImageError::tooLarge, "image too large");
        return fail(ImageError::corrupt, err.message[0] ? err.message : "jpeg decode failed");
    }
    auto img = Image::make(st.width, st.height, std::move(st.pixels), opt.scale);
    if (!img) return fail(ImageError::corrupt, "jpeg decode failed");
    if (opt.applyOrientation) {
        // Orientation is read again from the original bytes, since the decoder state does not
        // carry it. It is applied after the DCT scaling, so fewer pixels are moved; 5 to 8 swap
        // width and height.
        auto info = probeJPEG(data);
        if (info && info->orientation != 1) img = oriented(*img, info->orientation);
    }
    return {img, ImageError::none, {}};
}

// ---------------------------------------------------------------- encoders

struct PngWriter {
    std::vector<std::uint8_t> out;
    char message[200] = {0};
};

void pngWrite(png_structp png, png_bytep d, png_size_t n) {
    auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    w->out.insert(w->out.end(), d, d + n);
}
// There is nothing to flush in memory, but the function is needed: given null, libpng would use
// its own, which treats the I/O pointer as a FILE.
void pngFlush(png_structp) {}

// Expects four bytes per pixel in each row, with straight alpha, or alpha to be dropped when
// options.opaque is set. The finished file is in w.out only when this returns true.
bool encodePNGInto(const Image& image, const std::vector<png_bytep>& rows, PngWriter& w,
                   const PNGEncodeOptions& options = {}) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // pngError takes its pointer for a PngReader, which a PngWriter is not. With null it skips the
    // message and only jumps.
    png_set_error_fn(png, nullptr, pngError, pngWarning);
    png_set_write_fn(png, &w, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 options.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, std::clamp(options.compressionLevel, 0, 9));
    // Without this libpng tries its filters on each row and picks one, which costs time.
    if (options.upFilterOnly) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    // The fourth byte of each pixel is dropped as the rows are written (set after the header).
    if (options.opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// With the "up" filter each row depends only on the one above it, so the rows can be cut into
// pieces that are filtered and deflated at once, each on a thread: every piece is a raw deflate
// stream ending on a byte boundary (a sync flush; the last one finishes), the pieces follow one
// another inside one zlib stream and its checksum is combined from theirs. A reader sees one
// ordinary stream.
struct DeflatedPiece {
    std::unique_ptr<std::uint8_t[]> out;  // left uninitialised: only what deflate writes is touched
    std::size_t size = 0, room = 0;
    // 1 is the Adler-32 value of no data, the start from which the checksum is built up.
    uLong adler = 1;
    std::size_t length = 0;  // filtered bytes in
    bool ok = false;
};

// The first piece leaves room for the stream's two-byte header, the last for its checksum.
void deflatePiece(const std::uint8_t* pixels, std::size_t stride, int width, int first, int last, int channels,
                  const PNGEncodeOptions& options, bool isFirst, bool isLast, DeflatedPiece& piece) {
    z_stream z{};
    // Negative window bits ask for raw deflate with neither header nor checksum, so the pieces can
    // be joined end to end. An early return leaves ok false.
    if (deflateInit2(&z, std::clamp(options.compressionLevel, 0, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const std::size_t bytes = std::size_t(width) * std::size_t(channels);
    // The leading byte of row is the filter type. above starts as zeros, which is what PNG defines
    // as the row over the first one.
    std::vector<std::uint8_t> row(bytes + 1), above(bytes, 0), here(bytes);
    auto take = [&](int y, std::vector<std::uint8_t>& into) {
        const std::uint8_t* from = pixels + std::size_t(y) * stride;
        if (channels == 4) {
            std::memcpy(into.data(), from, bytes);
            return;
        }
        for (std::size_t x = 0; x < std::size_t(width); ++x) std::memcpy(into.data() + x * 3, from + x * 4, 3);
    };
    // The row above belongs to the neighbouring piece, but it is read from the source pixels, so
    // no thread waits for another.
    if (first > 0) take(first - 1, above);
    const std::size_t head = isFirst ? 2 : 0;
    // The bound covers the rows with their filter bytes: 720 rows of 5120 RGBA pixels are 720 *
    // 20481 bytes. The last 4 bytes are kept for the checksum.
    piece.room = head + deflateBound(&z, uLong(row.size()) * uLong(last - first)) + 16 + 4;
    piece.out.reset(new (std::nothrow) std::uint8_t[piece.room]);
    if (!piece.out) {
        deflateEnd(&z);
        return;
    }
    if (isFirst) {
        // A zlib header read as one 16-bit number must be a multiple of 31: 0x7801 is 30721, or 31
        // * 991.
        piece.out[0] = 0x78;  // deflate, 32 KiB window
        piece.out[1] = 0x01;  // fastest; the header's check bits
    }
    z.next_out = piece.out.get() + head;
    z.avail_out = uInt(piece.room - head - 4);
    bool ok = true;
    for (int y = first; y < last && ok; ++y) {
        take(y, here);
        row[0] = 2;  // up
        // The difference wraps modulo 256: 3 under 250 is stored as 9, and the reader's 250 + 9
        // wraps back to 3.
        for (std::size_t i = 0; i < bytes; ++i) row[i + 1] = std::uint8_t(here[i] - above[i]);
        // Makes the unfiltered row the next one's above without a copy. It has to follow the
        // subtraction; the old buffer is overwritten by the next take.
        std::swap(here, above);
        // The checksum covers what a reader gets from inflating, so it runs over the filtered
        // bytes, filter type included.
        piece.adler = adler32(piece.adler, row.data(), uInt(row.size()));
        piece.length += row.size();
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        // Middle rows let deflate buffer freely. The last row of a piece is flushed to a byte
        // boundary, and only the last piece marks the end of the stream.
        const int r = deflate(&z, y + 1 < last ? Z_NO_FLUSH : isLast ? Z_FINISH : Z_SYNC_FLUSH);
        // Input left over means the output ran out of room; the piece is then reported as failed.
        ok = z.avail_in == 0 && (isLast && y + 1 == last ? r == Z_STREAM_END : r == Z_OK);
    }
    // Counts the header bytes but not the reserved 4: with room 100 and a 2-byte header, 94 are
    // available, and 30 written leave 64, so size is 32.
    piece.size = piece.room - 4 - z.avail_out;
    deflateEnd(&z);
    piece.ok = ok;
}

// The length counts the data alone, while the CRC covers type and data; start is therefore taken
// after the length is written.
void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t n) {
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
    };
    be32(std::uint32_t(n));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), data, data + n);
    be32(std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Empty when a piece failed (the caller falls back to libpng).
std::vector<std::uint8_t> encodePNGInPieces(const std::uint8_t* pixels, std::size_t stride, int width, int height,
                                            int channels, const PNGEncodeOptions& options, int pieces) {
    // Sized once before the threads start, so the elements never move and each thread writes only
    // its own.
    std::vector<DeflatedPiece> parts(static_cast<std::size_t>(pieces));
    // Neighbouring pieces share an edge, so no row is missed or done twice: 1000 rows in 3 pieces
    // split at 0, 333, 666 and 1000. The product is taken in 64 bits to avoid overflow.
    const auto edge = [&](int i) { return int(std::int64_t(height) * i / pieces); };
    const auto work = [&](int i) {
        deflatePiece(pixels, stride, width, edge(i), edge(i + 1), channels, options, i == 0, i + 1 == pieces,
                     parts[std::size_t(i)]);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < pieces; ++i) {
        try {
            helpers.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: this one does it
        }
    }
    work(0);
    // The parts may be read only after all helpers have finished.
    for (auto& t : helpers) t.join();

    uLong adler = 1;
    std::size_t total = 0;
    for (const auto& part : parts) {
        if (!part.ok) return {};
        // Combining depends on order and on the number of filtered bytes in the later piece, not
        // its compressed size.
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
        total += part.size;
    }
    DeflatedPiece& last = parts.back();
    // The zlib checksum is big-endian and goes into the 4 bytes deflatePiece held back. last
    // refers to an element of parts, so the loop below writes it out with the rest.
    for (int shift = 24; shift >= 0; shift -= 8) last.out[last.size++] = std::uint8_t(adler >> shift);

    std::vector<std::uint8_t> out(std::begin(kPngSig), std::end(kPngSig));
    // Only an estimate to avoid regrowing: 12 bytes is each chunk's length, type and CRC.
    out.reserve(total + 4 + 64 + 12 * (total >> 20));
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = std::uint8_t(std::uint32_t(width) >> (24 - 8 * i));
        header[4 + i] = std::uint8_t(std::uint32_t(height) >> (24 - 8 * i));
    }
    header[8] = 8;                                                              // bits per channel
    header[9] = channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;  // no palette, no interlace
    putChunk(out, "IHDR", header, sizeof header);
    // The stream may be cut anywhere between chunks: each piece goes out in chunks of at most 1 MiB,
    // and is let go once written.
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    // A piece of 2.5 MiB becomes chunks of 1, 1 and 0.5 MiB. Readers join the IDAT contents in
    // file order, so the pieces must go out in order.
    for (auto& part : parts) {
        for (std::size_t at = 0; at < part.size; at += kChunk)
            putChunk(out, "IDAT", part.out.get() + at, std::min(kChunk, part.size - at));
        part.out.reset();
    }
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

struct JpegEncodeState {
    // Null with size 0 makes jpeg_mem_dest allocate the buffer itself; encodeJPEG copies it and
    // releases it with free.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
};

bool encodeJPEGInto(const std::vector<std::uint8_t>& rgb, int width, int height, int quality, JpegEncodeState& st,
                    JpegError& err) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &st.buf, &st.size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Chooses its settings from in_color_space, so that must be set before, and the quality after,
    // or the defaults would replace it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what is still buffered and sets the final st.buf and st.size, which are not to be
    // read before.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

// Looks only at the leading bytes, each comparison guarded by a length check. Recognising GIF lets
// decodeImage call it unsupported even though its size can be read.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> d) {
    if (d.size() >= 8 && std::memcmp(d.data(), kPngSig, 8) == 0) return ImageFormat::png;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::jpeg;
    if (heif::looksLikeHEIC(d)) return ImageFormat::heic;
    if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
        return ImageFormat::gif;
    return ImageFormat::unknown;
}

std::optional<ImageInfo> probeImage(std::span<const std::uint8_t> d) {
    switch (sniffImageFormat(d)) {
    case ImageFormat::png: {
        // IHDR is always the first chunk.
        if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        ImageInfo info;
        info.format = ImageFormat::png;
        // Eight bytes of signature, four of chunk length and four of type put the width at 16 and
        // the height at 20.
        std::uint32_t w = rd32(d.data() + 16, false), h = rd32(d.data() + 20, false);
        // PNG allows sides up to 2^31 - 1, which is also what lets them fit the int fields below.
        if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
        info.width = int(w);
        info.height = int(h);
        return info;
    }
    case ImageFormat::jpeg: return probeJPEG(d);
    case ImageFormat::heic: return heif::probe(d);
    case ImageFormat::gif: {
        // The logical screen size, little-endian after the signature.
        if (d.size() < 10) return std::nullopt;
        ImageInfo info;
        info.format = ImageFormat::gif;
        // Low byte first: 40 01 gives 64 + 256 = 320.
        info.width = d[6] | (d[7] << 8);
        info.height = d[8] | (d[9] << 8);
        if (info.width == 0 || info.height == 0) return std::nullopt;
        return info;
    }
    default: return std::nullopt;
    }
}

ImageResult decodeImage(std::span<const std::uint8_t> data, const ImageDecodeOptions& options) {
    ImageResult r;
    // The size in the header decides before any decoder allocates for the pixels, so a PNG or
    // JPEG whose header cannot be read (a PNG not opening with IHDR, which libpng would let
    // pass) is refused rather than decoded unchecked.
    const ImageFormat format = sniffImageFormat(data);
    const auto info = probeImage(data);
    // An unknown format also has no info, but goes on to the switch, where it is reported as
    // unsupported.
    if (format != ImageFormat::unknown && !info) return fail(ImageError::corrupt, "unreadable image header");
    const std::uint64_t limit = format == ImageFormat::heic ? std::min(options.maxPixels, kMaxHEICPixels)
                                                            : options.maxPixels;
    // GIF is left out so that it is reported as unsupported whatever its size.
    if (info && format != ImageFormat::gif &&
        tooMany(std::uint64_t(info->width), std::uint64_t(info->height), limit))
        return fail(ImageError::tooLarge, "image too large");
    switch (format) {
    case ImageFormat::png: r = decodePNG(data, options); break;
    case ImageFormat::jpeg: r = decodeJPEG(data, options); break;
    case ImageFormat::heic: r = heif::decode(data, options); break;
    default: return fail(ImageError::unsupportedFormat, "not a PNG, JPEG or HEIC");
    }
    // The decoders stop at or above the size asked for; this brings the longer side down to it
    // exactly.
    if (r.image && options.maxPixelSize > 0 && std::max(r.image->width(), r.image->height()) > options.maxPixelSize)
        r.image = thumbnail(*r.image, options.maxPixelSize);
    return r;
}

ImageResult loadImage(const std::string& path, const ImageDecodeOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(ImageError::ioError, "cannot open file");
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // No supported image needs more than this; stops a huge file being read whole.
    if (size < 0 || size > (std::streamoff(1) << 30)) return fail(ImageError::tooLarge, "file too large");
    in.seekg(0);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    // An empty file skips the read. A file that became shorter since its size was taken fails
    // here.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return fail(ImageError::ioError, "read failed");
    return decodeImage(data, options);
}

std::vector<std::uint8_t> encodePNG(const Image& image) { return encodePNG(image, PNGEncodeOptions{}); }

std::vector<std::uint8_t> encodePNG(const Image& image, const PNGEncodeOptions& options) {
    // Big pictures are deflated in pieces at once, each of at least 64 rows (fewer are not worth
    // a thread).
    const int wanted = options.pieces > 0 ? options.pieces : std::min(availableProcessors(), 8);
    // Only the "up" filter is written by the threaded path. A height of 2880 allows 45 pieces, so
    // the wanted number decides; below 128 rows the result is 1 and libpng does the work.
    const int pieces = options.upFilterOnly ? std::clamp(std::min(wanted, image.height() / 64), 1, 64) : 1;
    if (pieces > 1 && options.opaque) {
        auto out = encodePNGInPieces(image.pixels(), image.stride(), image.width(), image.height(), 3, options, pieces);
        // An empty result means that a piece failed; control then falls through to libpng with the
        // same options.
        if (!out.empty()) return out;
    }
    if (options.opaque) {
        // Every alpha is 255: the rows go out as they are, without their fourth byte.
        std::vector<png_bytep> rows(std::size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            rows[std::size_t(y)] = const_cast<png_bytep>(image.pixels()) + std::size_t(y) * image.stride();
        PngWriter w;
        if (!encodePNGInto(image, rows, w, options)) return {};
        return std::move(w.out);
    }
    // PNG stores straight alpha.
    std::vector<std::uint8_t> straight(image.bytes().begin(), image.bytes().end());
    // Undoes the premultiplying with rounding, which can lose a little: 200 at alpha 128 was
    // stored as 100 and comes back as 199. Alpha 0 would divide by zero and 255 needs no change;
    // the cap at 255 covers a colour above its alpha.
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        unsigned a = straight[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) straight[i + c] = std::uint8_t(std::min(255u, (straight[i + c] * 255u + a / 2) / a));
    }
    if (pieces > 1) {
        auto out = encodePNGInPieces(straight.data(), std::size_t(image.width()) * 4, image.width(), image.height(), 4,
                                     options, pieces);
        if (!out.empty()) return out;
    }
    std::vector<png_bytep> rows(image.height());
    for (int y = 0; y < image.height(); ++y) rows[y] = straight.data() + std::size_t(y) * image.width() * 4;
    PngWriter w;
    if (!encodePNGInto(image, rows, w, options)) return {};
    // A member of a local is not moved on return by itself; without the move the whole file would
    // be copied.
    return std::move(w.out);
}

std::vector<std::uint8_t> encodeJPEG(const Image& image, double quality, Color background) {
    std::uint8_t bg[3] = {std::uint8_t(std::lround(std::clamp(background.r, 0.0, 1.0) * 255)),
                          std::uint8_t(std::lround(std::clamp(background.g, 0.0, 1.0) * 255)),
                          std::uint8_t(std::lround(std::clamp(background.b, 0.0, 1.0) * 255))};
    std::vector<std::uint8_t> rgb(std::size_t(image.width()) * image.height() * 3);
    const std::uint8_t* s = image.pixels();
    // The colours already carry their alpha, so only the background is weighted: 100 at alpha 128
    // over white gives 100 + 127 = 227.
    for (std::size_t i = 0, n = std::size_t(image.width()) * image.height(); i < n; ++i) {
        unsigned a = s[i * 4 + 3];
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = std::uint8_t(std::min(255u, s[i * 4 + c] + (bg[c] * (255 - a) + 127) / 255));
    }
    // Maps 0...1 to libjpeg's 0 to 100, taking 0.9 for a value that is not finite; the call below
    // raises 0 to 1.
    int q = int(std::lround((std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.9) * 100));
    JpegError err;
    JpegEncodeState st;
    bool ok = encodeJPEGInto(rgb, image.width(), image.height(), std::max(1, q), st, err);
    std::vector<std::uint8_t> out;
    if (ok && st.buf) out.assign(st.buf, st.buf + st.size);
    std::free(st.buf);
    return out;
}

std::vector<std::uint8_t> encodeHEIC(const Image& image, double quality, const std::string& preset) {
    return heif::encode(image, quality, preset);
}

namespace {
bool writePNGBytes(const std::vector<std::uint8_t>& bytes, const std::string& path, bool durable) {
    // Empty bytes mean the encoding failed; an existing file at path is left as it was.
    if (bytes.empty()) return false;
    // Placed beside the target so that the rename stays within one file system. mkstemp replaces
    // the six X's in tmp, which then holds the real name.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // The rename carries this mode along, so the file ends up readable and writable by its owner
    // alone, whatever the mode of one it replaces.
    fchmod(fd, 0600);
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        off += std::size_t(n);
    }
    // Flushed before the rename, so that after a crash path does not name a file whose contents
    // never reached the disk.
    bool ok = !durable || ::fsync(fd) == 0;
    // close stands first so that it runs even when the flush failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
}  // namespace

bool writePNG(const Image& image, const std::string& path) { return writePNGBytes(encodePNG(image), path, true); }

bool writeSnapshotPNG(const Image& image, const std::string& path) {
    // pieces is 1 because 0 would ask for a thread per core. opaque stays false, as nothing here
    // vouches for the alpha.
    return writePNGBytes(encodePNG(image, PNGEncodeOptions{.compressionLevel = 1, .upFilterOnly = true, .pieces = 1}), path, false);
}

}  // namespace platform
