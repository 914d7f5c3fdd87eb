// An action's round trip over the instance socket with the main loop otherwise idle: the asking
// side connects, sends "intent current-song" and reads the answer while the loop accepts, runs the
// action against a published bridge and replies. One asking thread makes a batch of requests per
// iteration; the time per request is the figure.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "app/Extras/ExtrasBridge.h"
#include "app/Extras/IntentCommand.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/application/SingleInstance.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace bench_intents {

using namespace tolvin;

static void BM_IntentSocketRoundTrip(benchmark::State& state) {
    testsupport::TempDir dir;
    auto instance = platform::SingleInstance::make("app.vantor.mac", dir.path() / "vantor");
    if (instance->claim({}) != platform::SingleInstance::Outcome::primary) {
        state.SkipWithError("no instance socket");
        return;
    }
    instance->handle(std::string(IntentCommand::verb), [](std::string_view a) { return IntentCommand::answer(a); });
    auto features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(std::map<std::string, bool>{{"feature.appIntents.enabled", true}}),
        nullptr);
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
    constexpr int batch = 50;
    const auto socket = instance->socketPath();
    bool answered = true;
    for (auto _ : state) {
        std::thread asker([&] {
            for (int i = 0; i < batch; ++i)
                answered &= platform::SingleInstance::request(socket, "intent current-song", 2).has_value();
            platform::RunLoop::main().stop();
        });
        platform::RunLoop::main().run();
        asker.join();
    }
    ExtrasBridge::withdraw();
    if (!answered) state.SkipWithError("a request went unanswered");
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["per_request"] =
        benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IntentSocketRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace bench_intents
