/*
 * Turns the bytes of a WAV file into interleaved float samples. decodeWAV walks the chunks after
 * the 12-byte header, remembers what "fmt " says, and converts and returns at the first "data"
 * chunk. "fmt " must therefore come before "data". Lengths are checked against the bytes present
 * before anything is read, and the RIFF size field is not consulted.
 */
#include <algorithm>
#include <cstring>

#include "platform/audio/Sound.h"

namespace platform {

namespace {

// The top byte is widened to unsigned first, since shifting it as an int could run into the sign
// bit. Bytes 44 AC 00 00 give 0xAC44, or 44100.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::optional<DecodedSound> decodeWAV(const Data& bytes) {
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= size) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = le32(chunk + 4);
        const std::size_t body = at + 8;
        // Cannot wrap below zero: the loop condition guarantees that the 8-byte chunk header fits.
        const std::size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16) return std::nullopt;
            const std::uint8_t* f = bytes.data() + body;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            // The extensible form names the real format in its sub-format's first two bytes.
            if (format == 0xFFFE) {
                if (length < 40 || available < 40) return std::nullopt;
                format = le16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == 3 && bits == 32;
            if ((!pcm && !flt) || channels < 1 || channels > 8 || rate < 1 || rate > 768000) return std::nullopt;
            // A writer that streamed its output may leave the size too large: take what is there.
            const std::size_t dataSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, available));
            const std::size_t frameBytes = std::size_t(bits / 8) * std::size_t(channels);
            // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 10 / 4 = 2
            // frames, so 4 samples. An empty chunk yields a sound with no frames, not a failure.
            const std::size_t frames = dataSize / frameBytes;
            DecodedSound out;
            out.sampleRate = static_cast<int>(rate);
            out.channels = channels;
            out.samples.resize(frames * std::size_t(channels));
            const std::uint8_t* p = bytes.data() + body;
            for (std::size_t i = 0; i < out.samples.size(); ++i, p += bits / 8) {
                float v = 0;
                if (flt) {
                    std::uint32_t raw = le32(p);
                    std::memcpy(&v, &raw, 4);
                    // NaN passes both comparisons of the clamp below unchanged, so it is caught
                    // here.
                    if (!(v == v)) v = 0;  // NaN
                    v = v > 1 ? 1 : v < -1 ? -1 : v;
                } else if (bits == 8) {
                    // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 255 becomes
                    // about 0.992.
                    v = (float(p[0]) - 128.f) / 128.f;
                } else if (bits == 16) {
                    v = float(std::int16_t(le16(p))) / 32768.f;
                } else if (bits == 24) {
                    // The three bytes fill the top of the word, so the shift back down by 8 copies
                    // the sign: FF FF FF becomes 0xFFFFFF00 and then -1.
                    std::int32_t s = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24) >> 8;
                    v = float(s) / 8388608.f;
                } else {
                    v = float(double(std::int32_t(le32(p))) / 2147483648.0);
                }
                out.samples[i] = v;
            }
            return out;
        }
        // Chunks are padded to an even size.
        const std::uint64_t next = std::uint64_t(body) + length + (length & 1);
        // Only "data" may claim more bytes than there are; another chunk that does ends the
        // decoding.
        if (next > size) return std::nullopt;
        at = static_cast<std::size_t>(next);
    }
    return std::nullopt;
}

}  // namespace platform
