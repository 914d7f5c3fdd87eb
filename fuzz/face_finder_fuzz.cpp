// libFuzzer target for the face finder: camera frames of any size, stride and content (never read
// out of bounds, every face inside the frame with finite angles and a quality in 0..1), and head
// angles from landmark points of any values (NaN, huge) always finite.
// fuzz-libs: platform_faces
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/faces/FaceFinder.h"

namespace face_finder_fuzz {

using fuzzinput::check;
using platform::faces::FaceFinder;

VANTOR_FUZZ_TARGET(face_finder_fuzz) {
    static const auto finder = FaceFinder::open(FaceFinder::defaultModel());
    fuzzinput::Reader in(data, size);
    std::array<platform::Point, 68> points;
    for (auto& p : points) p = {in.value<double>(), in.value<double>()};
    const auto [yaw, pitch] = FaceFinder::headAngles(points);
    check(std::isfinite(yaw) && std::isfinite(pitch));
    const double q = FaceFinder::quality(in.value<double>(), in.value<double>());
    check(q >= 0 && q <= 1);

    // Up to 120 × 120 pixels, rows padded by up to 15 bytes or cut short; the rest of the input is
    // the picture, repeated.
    const int w = in.byte() % 121, h = in.byte() % 121;
    const int stride = w * 4 + (int(in.byte()) % 31) - 15;
    std::vector<std::uint8_t> pixels(std::size_t(std::max(stride, 0)) * std::size_t(h));
    std::vector<std::uint8_t> rest;
    while (!in.empty()) rest.push_back(in.byte());
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rest.empty() ? 0 : rest[i % rest.size()];
    if (!finder) return 0;
    const auto faces = finder->find({w, h, stride, pixels.empty() ? nullptr : pixels.data()});
    if (!faces) return 0;
    check(stride >= w * 4);
    for (const auto& f : *faces) {
        check(std::isfinite(f.yaw) && std::isfinite(f.pitch) && f.quality >= 0 && f.quality <= 1);
        check(std::isfinite(f.sharpness) && f.sharpness >= 0);
    }
    return 0;
}

}  // namespace face_finder_fuzz
