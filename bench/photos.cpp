// Importing a photo into the wallpaper library, as the gallery does it, on whatever cores the run
// is given (the figures that matter are on two: `taskset -c 0,1`): a 6000 x 4000 JPEG and a
// 4032 x 3024 HEIC scaled to 3840 and stored as HEIC, and the heap a 12000 x 8000 PNG costs (its
// rows shrink as they are read, so the 384 MB picture is never held); and the root picture of two
// 2560 x 1600 monitors drawn from their PNGs on Xvfb. A brief run uses an eighth of each size: it
// only checks that the path runs.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BriefTime.h"
#include "ResidentMemory.h"
#include "app/Wallpaper/PhotoDecoder.h"
#include "platform/graphics/Image.h"
#include "platform/workspace/RootPicture.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace bench_photos {

using namespace tolvin;
namespace fs = std::filesystem;

int scaled(int side) { return benchsupport::brief() ? side / 8 : side; }

// Photo-like: broad light and colour gradients, a little detail and sensor-like grain. (A
// pattern of sharp stripes everywhere costs x265 several times as much as any photo.)
std::uint8_t texture(int x, int y, int c) {
    const double broad = 110 + 70 * std::sin(x * 0.0011 + c * 1.3) + 50 * std::cos(y * (0.0009 + 0.0004 * c));
    const double detail = 12 * std::sin(x * 0.05 + y * 0.031);
    const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (unsigned(c) * 83492791u);
    const double grain = double(hash % 9) - 4;
    return std::uint8_t(std::clamp(broad + detail + grain, 0.0, 255.0));
}

platform::ImageRef photoLike(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = texture(x, y, c);
            p[3] = 255;
        }
    return platform::Image::make(w, h, std::move(px));
}

void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Written a row at a time: the benchmark must not hold the big picture itself.
bool writeLargePNG(const fs::path& path, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) row[std::size_t(x) * 3 + c] = texture(x, y, c);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

std::string photoID(int n) { return "00000000-0000-4000-8000-" + std::string(11, '0') + char('0' + n % 10); }

// Imports one file again and again; its bytes are made once, outside the timing.
void importEach(benchmark::State& state, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testsupport::TempDir dir;
    const fs::path source = dir / name;
    writeFile(source, bytes);
    int n = 0;
    for (auto _ : state) {
        const UserPhoto photo = UserPhotoImport::makeCopy(source, dir / "Photos", photoID(n++), platform::Date::now());
        benchmark::DoNotOptimize(photo.width);
    }
}

static void BM_ImportJpeg6000x4000(benchmark::State& state) {
    importEach(state, "big.jpg", platform::encodeJPEG(*photoLike(scaled(6000), scaled(4000)), 0.9));
}
BENCHMARK(BM_ImportJpeg6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_ImportHeic4032x3024(benchmark::State& state) {
    importEach(state, "phone.heic", platform::encodeHEIC(*photoLike(scaled(4032), scaled(3024)), 0.9));
}
BENCHMARK(BM_ImportHeic4032x3024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_ImportPng12000x8000HeapGrowth(benchmark::State& state) {
    testsupport::TempDir dir;
    const fs::path source = dir / "huge.png";
    if (!writeLargePNG(source, scaled(12000), scaled(8000))) {
        state.SkipWithError("could not write the PNG");
        return;
    }
    long worstKiB = 0;
    int n = 0;
    for (auto _ : state) {
        bench::resetPeak();
        const long before = bench::statusKiB("VmRSS:");
        const UserPhoto photo = UserPhotoImport::makeCopy(source, dir / "Photos", photoID(n++), platform::Date::now());
        benchmark::DoNotOptimize(photo.width);
        worstKiB = std::max(worstKiB, bench::statusKiB("VmHWM:") - before);
    }
    state.counters["peak_rss_growth_MiB"] = double(worstKiB) / 1024.0;
}
BENCHMARK(BM_ImportPng12000x8000HeapGrowth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Both monitors' PNGs decoded and drawn into a new root pixmap on Xvfb, the previous one freed.
static void BM_RootPixmapTwo2560x1600FromPngs(benchmark::State& state) {
    const int w = scaled(2560), h = scaled(1600);
    testsupport::TempDir dir;
    testsupport::Xvfb x({"-screen", "0", std::to_string(2 * w) + "x" + std::to_string(h) + "x24"});
    if (!x.ok()) return state.SkipWithError("Xvfb did not start");
    std::vector<platform::RootPicturePart> parts;
    for (int i = 0; i < 2; ++i) {
        const fs::path file = dir / ("monitor" + std::to_string(i) + ".png");
        platform::writePNG(*photoLike(w, h), file.string());
        parts.push_back({i * w, 0, w, h, file, platform::RootFit::fill, 0, 0, 0, true});
    }
    for (auto _ : state)
        if (!platform::setRootPicture(parts, "_BENCH_RECORD", [](std::uint32_t) { return std::string("{}"); }, x.display()))
            return state.SkipWithError("the root picture was not set");
}
BENCHMARK(BM_RootPixmapTwo2560x1600FromPngs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace bench_photos
