// One 1280 × 720 camera frame holding a face: found by dlib's detector on the scaled copy, its 68
// points marked on the whole frame, the sharpness and the head angles worked out (one core).
#include <benchmark/benchmark.h>

#include "OneCore.h"
#include "platform/faces/FaceFinder.h"
#include "support/FacePictures.h"

namespace {

void BM_FindAndMarkAFaceIn1280x720(benchmark::State& state) {
    bench::pinToOneCore();
    auto finder = platform::faces::FaceFinder::open(platform::faces::FaceFinder::defaultModel());
    testsupport::TempDir dir;
    const auto face = testsupport::astronaut(dir, "one");
    if (!finder || !face) {
        state.SkipWithError("dlib's landmark model or python3-skimage is missing");
        return;
    }
    // The photograph at the frame's centre, on grey.
    const int w = 1280, h = 720;
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 4, 0x60);
    const int left = (w - face->width) / 2, top = (h - face->height) / 2;
    for (int y = 0; y < face->height; ++y)
        std::copy_n(face->bgra.data() + std::size_t(y) * face->stride(), face->stride(),
                    frame.data() + (std::size_t(top + y) * w + left) * 4);
    const platform::faces::Frame f{w, h, w * 4, frame.data()};
    std::size_t found = 0;
    for (auto _ : state) {
        auto faces = finder->find(f);
        found = faces ? faces->size() : 0;
        benchmark::DoNotOptimize(faces);
    }
    if (found != 1) state.SkipWithError("the face was not found");
}
BENCHMARK(BM_FindAndMarkAFaceIn1280x720)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
