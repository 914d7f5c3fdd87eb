// libFuzzer target for the lyrics stage's saved frame: any bytes read as a frame give none or a
// finite rectangle of positive size within the limit, whose text reads back as the same frame.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Lyrics/LyricsStageFrame.h"

namespace lyrics_stage_frame_fuzz {

using fuzzinput::check;
namespace Frame = tolvin::LyricsStageFrame;

VANTOR_FUZZ_TARGET(lyrics_stage_frame_fuzz) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto frame = Frame::parse(text)) {
        const double values[] = {frame->minX(), frame->minY(), frame->size.width, frame->size.height};
        for (double v : values) check(std::isfinite(v) && std::abs(v) <= Frame::limit);
        check(frame->size.width > 0 && frame->size.height > 0);
        check(Frame::parse(Frame::string(*frame)) == frame);
    }
    return 0;
}

}  // namespace lyrics_stage_frame_fuzz
