// libheif 1.15 decodes only at full size, so the pixel limit is checked on the header before
// any decode; the encoder is x265 through libheif's plugin. HEVC is decoded by libde265 through a
// plugin of our own: libheif's starts libde265 with a single worker thread.
#include "platform/graphics/HeifCodec.h"

#include <sched.h>

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::heif {

namespace {

// ---- HEVC decoding on several threads. libde265 works rows in parallel when the stream has
// wavefronts (x265 writes them) or tiles; otherwise the workers idle and it decodes as before.

struct HevcDecoder {
    de265_decoder_context* context = nullptr;
};

constexpr heif_error kDecodeOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};

heif_error decodeFailed(const char* message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const char* hevcName() { return "libde265, threaded"; }
void hevcNothing() {}
// Above libheif's own libde265 plugin (100).
int hevcPriority(heif_compression_format format) { return format == heif_compression_HEVC ? 120 : 0; }

heif_error hevcNew(void** out) {
    auto* decoder = new HevcDecoder;
    decoder->context = de265_new_decoder();
    if (!decoder->context) {
        delete decoder;
        return decodeFailed("libde265 could not start");
    }
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    de265_start_worker_threads(decoder->context, threads);
    *out = decoder;
    return kDecodeOk;
}

void hevcFree(void* raw) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    de265_free_decoder(decoder->context);
    delete decoder;
}

// The item's data: NAL units, each after a 4-byte big-endian length.
heif_error hevcPush(void* raw, const void* data, size_t size) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4) return decodeFailed("truncated NAL length");
        const std::uint32_t length = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                                     (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
        at += 4;
        if (length > size - at || length > 0x7fffffffu) return decodeFailed("NAL beyond the data");
        if (de265_push_NAL(decoder->context, bytes + at, int(length), 0, nullptr) != DE265_OK)
            return decodeFailed("libde265 refused a NAL");
        at += length;
    }
    return kDecodeOk;
}

// The decoded planes copied into a libheif picture, as libheif's own plugin hands them over.
heif_error hevcPicture(const de265_image* decoded, heif_image** out) {
    const bool mono = de265_get_chroma_format(decoded) == de265_chroma_mono;
    heif_image* picture = nullptr;
    heif_error e = heif_image_create(de265_get_image_width(decoded, 0), de265_get_image_height(decoded, 0),
                                     mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                     heif_chroma(de265_get_chroma_format(decoded)), &picture);
    if (e.code != heif_error_Ok) return e;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int bits = de265_get_bits_per_pixel(decoded, 0);
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        int sourceStride = 0;
        const std::uint8_t* source = de265_get_image_plane(decoded, c, &sourceStride);
        const int w = de265_get_image_width(decoded, c), h = de265_get_image_height(decoded, c);
        if (!source || w <= 0 || h <= 0 || de265_get_bits_per_pixel(decoded, c) != bits) {
            heif_image_release(picture);
            return decodeFailed("libde265 gave an unusable picture");
        }
        e = heif_image_add_plane(picture, channels[c], w, h, bits);
        int stride = 0;
        std::uint8_t* plane = e.code == heif_error_Ok ? heif_image_get_plane(picture, channels[c], &stride) : nullptr;
        if (!plane) {
            heif_image_release(picture);
            return e.code != heif_error_Ok ? e : decodeFailed("no plane");
        }
        const std::size_t rowBytes = std::size_t(w) * std::size_t((bits + 7) / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(plane + std::size_t(y) * std::size_t(stride), source + std::size_t(y) * std::size_t(sourceStride),
                        rowBytes);
    }
    *out = picture;
    return kDecodeOk;
}

heif_error hevcDecode(void* raw, heif_image** out) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    *out = nullptr;
    de265_flush_data(decoder->context);
    int more = 1;
    while (more) {
        more = 0;
        const de265_error e = de265_decode(decoder->context, &more);
        if (e != DE265_OK && e != DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
        if (const de265_image* decoded = de265_get_next_picture(decoder->context)) {
            const heif_error copied = hevcPicture(decoded, out);
            de265_release_next_picture(decoder->context);
            return copied;
        }
    }
    return decodeFailed("libde265 gave no picture");
}

void hevcStrict(void*, int) {}

const heif_decoder_plugin kThreadedHevc{3,          hevcName,  hevcNothing, hevcNothing, hevcPriority, hevcNew,
                                        hevcFree,   hevcPush,  hevcDecode,  hevcStrict,  "libde265-threaded"};

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        heif_init(nullptr);
        heif_register_decoder_plugin(&kThreadedHevc);
    });
}

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Picture = std::unique_ptr<heif_image, ImageDeleter>;

bool isHevcBrand(const std::uint8_t* b) {
    return std::memcmp(b, "heic", 4) == 0 || std::memcmp(b, "heix", 4) == 0 || std::memcmp(b, "heim", 4) == 0 ||
           std::memcmp(b, "heis", 4) == 0 || std::memcmp(b, "hevc", 4) == 0 || std::memcmp(b, "hevx", 4) == 0;
}

// The primary picture, read from the bytes in place (they outlive the context).
struct Opened {
    Context context;
    Handle handle;
};

std::optional<Opened> open(std::span<const std::uint8_t> data) {
    if (!looksLikeHEIC(data)) return std::nullopt;
    initOnce();
    Opened o;
    o.context.reset(heif_context_alloc());
    if (!o.context) return std::nullopt;
    heif_error e = heif_context_read_from_memory_without_copy(o.context.get(), data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok) return std::nullopt;
    heif_image_handle* h = nullptr;
    e = heif_context_get_primary_image_handle(o.context.get(), &h);
    if (e.code != heif_error_Ok || !h) return std::nullopt;
    o.handle.reset(h);
    const int w = heif_image_handle_get_width(h), ht = heif_image_handle_get_height(h);
    if (w <= 0 || ht <= 0) return std::nullopt;
    return o;
}

ImageResult failed(ImageError e, std::string msg) { return {nullptr, e, std::move(msg)}; }

int coresGiven() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

heif_error writeToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool looksLikeHEIC(std::span<const std::uint8_t> d) {
    if (d.size() < 16 || std::memcmp(d.data() + 4, "ftyp", 4) != 0) return false;
    const std::uint64_t boxSize = (std::uint64_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
    if (isHevcBrand(d.data() + 8)) return true;
    if (std::memcmp(d.data() + 8, "mif1", 4) != 0 && std::memcmp(d.data() + 8, "msf1", 4) != 0) return false;
    // A generic HEIF major brand: one of the compatible brands must name HEVC.
    const std::size_t end = std::size_t(std::min<std::uint64_t>(boxSize, d.size()));
    for (std::size_t i = 16; i + 4 <= end; i += 4)
        if (isHevcBrand(d.data() + i)) return true;
    return false;
}

std::optional<ImageInfo> probe(std::span<const std::uint8_t> data) {
    auto o = open(data);
    if (!o) return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::heic;
    info.width = heif_image_handle_get_width(o->handle.get());
    info.height = heif_image_handle_get_height(o->handle.get());
    return info;
}

ImageResult decode(std::span<const std::uint8_t> data, const ImageDecodeOptions& options) {
    auto o = open(data);
    if (!o) return failed(ImageError::corrupt, "unreadable HEIF structure");
    const std::uint64_t w = std::uint64_t(heif_image_handle_get_width(o->handle.get()));
    const std::uint64_t h = std::uint64_t(heif_image_handle_get_height(o->handle.get()));
    // Checked again here for callers that reach the decoder directly; the ispe size is what the
    // decoder allocates before any rotation.
    const std::uint64_t iw = std::uint64_t(std::max(0, heif_image_handle_get_ispe_width(o->handle.get())));
    const std::uint64_t ih = std::uint64_t(std::max(0, heif_image_handle_get_ispe_height(o->handle.get())));
    const std::uint64_t limit = std::min({options.maxPixels, Image::kMaxPixels, kMaxHEICPixels});
    if (w * h > limit || iw * ih > limit) return failed(ImageError::tooLarge, "image too large");
    heif_decoding_options* decoding = heif_decoding_options_alloc();
    heif_image* raw = nullptr;
    heif_error e = heif_decode_image(o->handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, decoding);
    heif_decoding_options_free(decoding);
    Picture picture(raw);
    if (e.code != heif_error_Ok || !picture) return failed(ImageError::corrupt, e.message ? e.message : "heif decode failed");
    const int pw = heif_image_get_width(picture.get(), heif_channel_interleaved);
    const int ph = heif_image_get_height(picture.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    if (!plane || pw <= 0 || ph <= 0 || std::uint64_t(pw) * std::uint64_t(ph) > limit || stride < pw * 4)
        return failed(ImageError::corrupt, "heif decode gave no picture");
    std::vector<std::uint8_t> pixels(std::size_t(pw) * std::size_t(ph) * 4);
    for (int y = 0; y < ph; ++y) {
        std::uint8_t* dst = pixels.data() + std::size_t(y) * pw * 4;
        std::memcpy(dst, plane + std::size_t(y) * std::size_t(stride), std::size_t(pw) * 4);
        for (int x = 0; x < pw; ++x) {
            std::uint8_t* p = dst + x * 4;
            const unsigned a = p[3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a + 127) / 255);
        }
    }
    picture.reset();
    auto image = Image::make(pw, ph, std::move(pixels), options.scale);
    if (!image) return failed(ImageError::tooLarge, "image too large");
    return {image, ImageError::none, {}};
}

std::vector<std::uint8_t> encode(const Image& image, double quality, const std::string& preset) {
    initOnce();
    Context context(heif_context_alloc());
    if (!context) return {};
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok ||
        !rawEncoder)
        return {};
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    const int q = int(std::lround((std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.9) * 100));
    heif_encoder_set_lossy_quality(encoder.get(), q);
    if (!preset.empty()) heif_encoder_set_parameter_string(encoder.get(), "preset", preset.c_str());
    // libheif lays its own analysis over every preset (a transform tree of depth 2, 64-pixel coding
    // units); ultrafast's own (1, 32) code a photo no larger at the same fidelity (PSNR within
    // 0.01 dB) in a fifth less time, and give wavefront threads twice the rows.
    if (preset == "ultrafast") {
        heif_encoder_set_parameter_integer(encoder.get(), "tu-intra-depth", 1);
        // Coding units split by their transform cost instead of a full rate-distortion trial:
        // about an eighth less time for a still, at the same fidelity and size.
        heif_encoder_set_parameter_string(encoder.get(), "x265:rd", "1");
        // Smaller pictures already get smaller units from libheif, down to what x265 can code.
        if (std::min(image.width(), image.height()) >= 64)
            heif_encoder_set_parameter_string(encoder.get(), "x265:ctu", "32");
    }
    // x265's workers move themselves onto every core of the machine, whichever cores this process
    // was given (taskset, a container's share): as many workers as cores given, not as the machine has.
    if (const int given = coresGiven(); given > 0 && given < int(std::thread::hardware_concurrency()))
        heif_encoder_set_parameter_string(encoder.get(), "x265:pools", std::to_string(given).c_str());
    // No alpha plane: premultiplied colour alone is the picture over black.
    heif_image* raw = nullptr;
    if (heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code !=
            heif_error_Ok ||
        !raw)
        return {};
    Picture picture(raw);
    if (heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width(), image.height(), 8).code !=
        heif_error_Ok)
        return {};
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (!plane) return {};
    const std::uint8_t* src = image.pixels();
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* dst = plane + std::size_t(y) * std::size_t(stride);
        const std::uint8_t* s = src + std::size_t(y) * image.stride();
        for (int x = 0; x < image.width(); ++x) {
            dst[x * 3] = s[x * 4];
            dst[x * 3 + 1] = s[x * 4 + 1];
            dst[x * 3 + 2] = s[x * 4 + 2];
        }
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &handle).code != heif_error_Ok)
        return {};
    Handle kept(handle);
    picture.reset();
    std::vector<std::uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToVector;
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) return {};
    return out;
}

}  // namespace platform::heif
