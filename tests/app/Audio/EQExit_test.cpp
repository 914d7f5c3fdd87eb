// The equalizer's exits against a sound server that stops answering, on the virtual clock: the
// route torn down at a termination signal or at stop (closeNow), and the guardian's undoing once
// its peer died, each end within their time however many requests they make, and no single wait
// in them is longer than that time.
#include <gtest/gtest.h>
#include <pulse/def.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "BackendTasks.h"
#include "app/Audio/EQRecovery.h"
#include "app/Audio/PulseEqualizerBackend.h"
#include "platform/audio/AudioCapture.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"
#include "support/doubles/FakeAudioOutputs.h"

namespace tolvin::eq_exit_test {

using platform::AudioRoutingFailure;
using platform::RoutedInput;
using platform::RoutedSink;

// A sound server in memory ("speakers", the default, with another program's stream on it). It
// answers at once until it goes silent; silent, every request waits out its timeout, or the limit
// set meanwhile, on the virtual clock, and fails. A request may also be held (`holdNext`): it
// then hangs until a limit is set, as a request under way on another thread would.
class SilentServer final : public platform::AudioRouting {
public:
    explicit SilentServer(std::shared_ptr<platform::VirtualClock> clock) : clock_(std::move(clock)) {
        sinks_.push_back(speakers());
        inputs_.push_back(RoutedInput{7, 3, 1, false});
    }

    static RoutedSink speakers() {
        return RoutedSink{1, "speakers", "Speakers", 4, "speakers.monitor", 48000, 2, {"front-left", "front-right"}};
    }

    // Silent after answering `answered` more requests.
    void goSilent(int answered = 0) {
        std::lock_guard lock(mutex_);
        answerMore_ = answered;
    }
    void holdNext() {
        std::lock_guard lock(mutex_);
        silent_ = true;
        hold_ = true;
    }
    // Whether a held request waits now.
    bool isHolding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    std::vector<double> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    bool hasSink(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::any_of(sinks_.begin(), sinks_.end(), [&](const RoutedSink& s) { return s.name == name; });
    }

    bool reachable() override {
        AudioRoutingFailure failure;
        return answer("connect", failure);
    }
    std::optional<std::uint32_t> ownClient() override { return reachable() ? std::optional<std::uint32_t>(99) : std::nullopt; }
    std::optional<std::uint32_t> loadNullSink(const NullSink& sink, AudioRoutingFailure& failure) override {
        if (!answer("load sink", failure)) return std::nullopt;
        std::lock_guard lock(mutex_);
        const std::uint32_t module = nextModule_++;
        sinks_.push_back(RoutedSink{nextSink_++, sink.name, sink.description, module, sink.name + ".monitor", sink.rate, 2,
                                    {"front-left", "front-right"}});
        return module;
    }
    bool unloadSink(const std::string& name, AudioRoutingFailure& failure) override {
        if (!answer("read sinks", failure) || !answer("unload sink", failure)) return false;
        std::lock_guard lock(mutex_);
        std::erase_if(sinks_, [&](const RoutedSink& s) { return s.name == name; });
        return true;
    }
    std::optional<std::vector<RoutedSink>> sinks(AudioRoutingFailure& failure) override {
        if (!answer("read sinks", failure)) return std::nullopt;
        std::lock_guard lock(mutex_);
        return sinks_;
    }
    std::optional<std::vector<RoutedInput>> sinkInputs(AudioRoutingFailure& failure) override {
        if (!answer("read inputs", failure)) return std::nullopt;
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    std::optional<std::optional<std::string>> defaultSink(AudioRoutingFailure& failure) override {
        if (!answer("read default", failure)) return std::nullopt;
        std::lock_guard lock(mutex_);
        return std::optional<std::optional<std::string>>(default_);
    }
    bool setDefaultSink(const std::string& name, AudioRoutingFailure& failure) override {
        if (!answer("set default", failure)) return false;
        std::lock_guard lock(mutex_);
        default_ = name;
        return true;
    }
    bool moveSinkInput(std::uint32_t input, const std::string& sinkName, AudioRoutingFailure& failure) override {
        if (!answer("move input", failure)) return false;
        std::lock_guard lock(mutex_);
        for (const auto& s : sinks_)
            if (s.name == sinkName)
                for (auto& i : inputs_)
                    if (i.index == input) i.sink = s.index;
        return true;
    }
    bool holdSink(const std::string&, bool, AudioRoutingFailure& failure) override { return answer("hold sink", failure); }
    std::shared_ptr<platform::AudioPipe> pipe(const PipeSpec&, PipeBlock, AudioRoutingFailure& failure) override {
        if (!answer("start stream", failure)) return nullptr;
        return std::make_shared<QuietPipe>();
    }
    void limitCalls(std::optional<double> seconds) override {
        std::lock_guard lock(mutex_);
        limit_ = seconds ? std::optional<std::int64_t>(clock_->uptimeNanoseconds() + std::int64_t(*seconds * 1e9)) : std::nullopt;
        changed_.notify_all();
    }

private:
    struct QuietPipe final : platform::AudioPipe {
        std::uint32_t grantedFrames() const override { return 256; }
        std::uint64_t takeLatencyNanoseconds() override { return 0; }
        bool ended() const override { return false; }
        void stop() override {}
    };

    // Whether the server answers this request; silent, the request's wait on the virtual clock.
    bool answer(const char* step, AudioRoutingFailure& failure) {
        std::unique_lock lock(mutex_);
        if (!silent_ && answerMore_) silent_ = (*answerMore_)-- == 0;
        if (!silent_) return true;
        if (hold_) {
            hold_ = false;
            holding_ = true;
            platform::RunLoop::main().wakeUp();
            // A limit ends it; so does a test that never sets one, failing.
            EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return limit_.has_value(); }))
                << "a request under way was never cut short";
            holding_ = false;
        }
        const std::int64_t now = clock_->uptimeNanoseconds();
        std::int64_t end = now + std::int64_t(defaultTimeout * 1e9);
        if (limit_) end = std::min(end, *limit_);
        const std::int64_t wait = std::max<std::int64_t>(0, end - now);
        clock_->advanceNanoseconds(wait);
        waits_.push_back(double(wait) * 1e-9);
        failure = {step, PA_ERR_TIMEOUT};
        return false;
    }

    std::shared_ptr<platform::VirtualClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool silent_ = false, hold_ = false, holding_ = false;
    std::optional<int> answerMore_;
    std::optional<std::int64_t> limit_;
    std::vector<double> waits_;
    std::vector<RoutedSink> sinks_;
    std::vector<RoutedInput> inputs_;
    std::optional<std::string> default_ = std::string("speakers");
    std::uint32_t nextModule_ = 20, nextSink_ = 2;
};

struct Rig {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<SilentServer> server = std::make_shared<SilentServer>(clock);
    testsupport::TempDir dir;
    std::shared_ptr<PulseEqualizerBackend> backend;

    Rig() {
        auto outputs = std::make_shared<platform::FakeAudioOutputs>();
        PulseEqualizerBackend::Environment env{
            outputs, server, platform::AudioCapture::pulse("unix:" + (dir / "no-server").string()),
            EQRestoreStore(dir / "route.json")};
        backend = PulseEqualizerBackend::make(std::move(env));
    }
    double elapsed(std::int64_t since) const { return double(clock->uptimeNanoseconds() - since) * 1e-9; }
};

const OutputDevice speakers{1, "speakers", "Speakers", {}};

// closeNow() at a termination signal or at stop, with the route probing, live, or being built
// when the server stopped answering: done within its budget on the virtual clock.
TEST(EqualizerExit, CloseNowEndsWithinItsBudgetWhenTheServerStopsAnswering) {
    const double budget = PulseEqualizerBackend::closeNowBudget;
    ASSERT_LE(budget, 2.0) << "with the rest of the stop sequence, a signal ends the process within 3 s";
    enum class Stage { probing, live, building };
    const struct {
        const char* name;
        Stage stage;
    } rows[] = {{"probing", Stage::probing}, {"live", Stage::live}, {"a build under way", Stage::building}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        bool building = false;
        std::exception_ptr built;
        if (row.stage == Stage::building) {
            rig.server->holdNext();
            building = true;
            platform::spawn([&]() -> platform::Task<> {
                try {
                    auto opening = rig.backend->open(speakers, EQSettings());
                    co_await std::move(opening);
                } catch (...) {
                    built = std::current_exception();
                }
                building = false;
            });
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return rig.server->isHolding(); }, 30));
        } else {
            ASSERT_EQ(backend_tasks::finish(rig.backend->open(speakers, EQSettings())), nullptr);
            if (row.stage == Stage::live) ASSERT_EQ(backend_tasks::finish(rig.backend->goLive()), nullptr);
            ASSERT_TRUE(rig.backend->route());
            rig.server->goSilent();
        }
        const auto start = rig.clock->uptimeNanoseconds();
        rig.backend->closeNow();
        const double took = rig.elapsed(start);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !building; }, 30));

        EXPECT_LE(took, budget + 1e-9);
        EXPECT_GT(took, 0) << "it did wait for the server";
        for (double wait : rig.server->waits()) EXPECT_LE(wait, budget + 1e-9);
        EXPECT_FALSE(rig.backend->route()) << "the route is gone from the slot";
        if (row.stage == Stage::building) {
            EXPECT_NE(built, nullptr) << "the build gave up";
        }
    }
}

// Afterwards the routing is not limited any more: a later route gets each request's own timeout.
TEST(EqualizerExit, CloseNowLiftsItsLimitAfterwards) {
    Rig rig;
    ASSERT_EQ(backend_tasks::finish(rig.backend->open(speakers, EQSettings())), nullptr);
    rig.backend->closeNow();
    rig.clock->advance(10);
    rig.server->goSilent();
    EXPECT_NE(backend_tasks::finish(rig.backend->open(speakers, EQSettings())), nullptr);
    const auto waits = rig.server->waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_DOUBLE_EQ(waits.front(), platform::AudioRouting::defaultTimeout);
}

// The guardian, its peer dead: undoing a live route's leftovers on a server that stops answering
// (at once, or once it let the guardian connect) ends within its budget; on one that answers, it
// undoes them.
TEST(EqualizerExit, TheGuardianEndsWithinItsBudgetAnsweredOrNot) {
    const struct {
        const char* name;
        std::optional<int> answered;  // requests answered before it goes silent; none: all
    } rows[] = {{"answering", std::nullopt}, {"silent", 0}, {"silent once connected", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool answers = !row.answered;
        Rig rig;
        ASSERT_EQ(backend_tasks::finish(rig.backend->open(speakers, EQSettings())), nullptr);
        ASSERT_EQ(backend_tasks::finish(rig.backend->goLive()), nullptr);
        const std::string ours = rig.backend->route()->sinkName();
        // What a crash leaves: the route's sink and record stay, the process is gone.
        const EQRestoreStore store(rig.dir / "route.json");
        ASSERT_TRUE(store.read());
        if (row.answered) rig.server->goSilent(*row.answered);
        const auto start = rig.clock->uptimeNanoseconds();
        const auto report = EQRecovery::undoLeftovers(*rig.server, store, EQGuardian::undoBudget);

        EXPECT_LE(rig.elapsed(start), EQGuardian::undoBudget + 1e-9);
        for (double wait : rig.server->waits()) EXPECT_LE(wait, EQGuardian::undoBudget + 1e-9);
        EXPECT_EQ(report.complete, answers);
        EXPECT_EQ(rig.server->hasSink(ours), !answers);
        EXPECT_EQ(store.read().has_value(), !answers) << "the record stays for the next launch";
    }
}

}  // namespace tolvin::eq_exit_test
