// The benchmark program's main: the benchmarks of the file it was started as (bench_<file>)
// registered while the program started; it runs those, as the library's own main would.
#include <errno.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BenchProgram.h"
#include "platform/gpu/Device.h"
#include "platform/runtime/DispatchQueue.h"

namespace {

// "bench_lyrics" for a file ".../bench/lyrics.cpp".
std::string programOf(std::string_view file) {
    file = file.substr(file.rfind('/') + 1);
    if (const auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    return "bench_" + std::string(file);
}

// Filled while the program starts, by every file's registrations, in whatever order.
std::set<std::string>& programs() {
    static std::set<std::string> all;
    return all;
}
std::vector<std::unique_ptr<benchmark::internal::Benchmark>>& setAside() {
    static std::vector<std::unique_ptr<benchmark::internal::Benchmark>> kept;
    return kept;
}

}  // namespace

bool benchsupport::runs(const char* file) {
    // glibc sets the name before any constructor of the program runs.
    return programOf(file) == program_invocation_short_name;
}

benchmark::internal::Benchmark* benchsupport::enlist(const char* file, benchmark::internal::Benchmark* benchmark) {
    programs().insert(programOf(file));
    if (runs(file)) return benchmark::internal::RegisterBenchmarkInternal(benchmark);
    setAside().emplace_back(benchmark);
    return benchmark;
}

int main(int argc, char** argv) {
    if (!programs().count(program_invocation_short_name)) {
        std::fprintf(stderr, "bench: started as \"%s\", which names no benchmark file; run one of:\n",
                     program_invocation_short_name);
        for (const std::string& name : programs()) std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // As the application does, while this is the only thread.
    platform::gpu::Device::prepareEnvironment();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // As the application ends: the pool's pipeline builds (the lyrics frame variants, each warmed
    // with a draw) finished and none started, and the driver idle, before the exit handlers
    // destroy the driver's compiler under them (the stage benchmark crashed there at exit).
    platform::WorkerPool::shared().finish();
    platform::gpu::Device::waitUntilIdle();
    return 0;
}
