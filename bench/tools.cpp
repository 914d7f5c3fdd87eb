// The notes and the mirror on their hot paths. Goals on one core: a keystroke's edit under 50 µs
// with no file work; listing 1,000 notes under 40 ms; one camera frame, 640×480, into the tile's
// 132-point circle at scale 2 under 3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/Island/ToolsPage.h"
#include "app/Tools/NotesModel.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"

namespace bench_tools {

using namespace tolvin;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name) {
    auto dir = fs::temp_directory_path() / (std::string("vantor-bench-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class CountingFiles final : public platform::FileManager {
public:
    void atomicWrite(const fs::path& path, const platform::Data& data, mode_t mode) const override {
        ++writes;
        FileManager::atomicWrite(path, data, mode);
    }
    mutable long writes = 0;
};

// One keystroke: the note changes in memory and the debounce starts again; nothing is written.
void BM_NoteKeystroke(benchmark::State& state) {
    platform::VirtualTime vt;
    const auto dir = scratch("keys");
    auto files = std::make_shared<CountingFiles>();
    auto model = NotesModel::make(NoteFiles(dir / "Notes", files));
    for (int i = 0; i < 5; ++i) model->newNote("Note " + std::to_string(i) + "\nwith a second line");
    std::string text(2000, 'x');
    const long before = files->writes;
    long n = 0;
    for (auto _ : state) {
        text[std::size_t(n % 2000)] = char('a' + n % 26);
        model->edit(text);
        if (++n % 4096 == 0) {
            state.PauseTiming();
            vt.runPending();  // the cancelled waits leave the loop
            state.ResumeTiming();
        }
    }
    state.counters["writes"] = double(files->writes - before);
    model.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_NoteKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ListThousandNotes(benchmark::State& state) {
    const auto dir = scratch("list");
    NoteFiles files(dir / "Notes");
    for (int i = 0; i < 1000; ++i)
        files.write("Note " + std::to_string(i) + ".txt", "Title " + std::to_string(i) + "\nsome words of a note\nand more",
                    platform::Date::fromSeconds1970(1'700'000'000 + i % 97));
    for (auto _ : state) benchmark::DoNotOptimize(files.list());
    fs::remove_all(dir);
}
BENCHMARK(BM_ListThousandNotes)->Unit(benchmark::kMillisecond);

// A frame as the tile draws it: mirrored, cut to the square, scaled, drawn in a circle.
void BM_MirrorFrame(benchmark::State& state) {
    platform::VideoFrame frame;
    frame.width = 640;
    frame.height = 480;
    frame.stride = 640 * 4;
    frame.pixels.resize(std::size_t(frame.stride) * 480);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = std::uint8_t(i * 7);
    const double diameter = 132, scale = 2;
    platform::Canvas canvas({diameter, diameter}, scale);
    for (auto _ : state) {
        ++frame.sequence;
        auto image = mirrorImage(frame, int(diameter * scale), scale);
        canvas.save();
        canvas.clip(platform::Path::ellipse({0, 0, diameter, diameter}));
        canvas.drawImage(*image, {0, 0, diameter, diameter});
        canvas.restore();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_MirrorFrame)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_tools
