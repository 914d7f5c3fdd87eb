#include "app/Audio/EQRoute.h"

#include <cmath>

#include "app/Audio/ProcessTap.h"
#include "core/Audio/EQDesign.h"
#include "platform/foundation/Logger.h"

namespace tolvin {

namespace {

platform::Logger& routeLog() {
    static platform::Logger logger("equalizer");
    return logger;
}

}  // namespace

EQRoute::EQRoute(std::shared_ptr<platform::AudioRouting> routing, EQRestoreStore store, const std::string& device,
                 const EQSettings& settings)
    : routing_(std::move(routing)), device_(device) {
    platform::AudioRoutingFailure failure;
    const auto sinks = routing_->sinks(failure);
    if (!sinks) throw ProcessTapError::failed("create device", failure.code);
    const platform::RoutedSink* found = nullptr;
    for (const auto& s : *sinks)
        if (s.name == device && !s.name.starts_with(EQRestoreRecord::sinkPrefix)) found = &s;
    if (!found || found->monitorSource.empty()) throw ProcessTapError::noOutputDevice();
    deviceIndex_ = found->index;
    if (found->rate > 0) rate_ = found->rate;
    channelMap_ = found->channelMap;
    // The stereo pair: front-left and front-right of the device's map, else its first two.
    int left = -1, right = -1;
    for (std::size_t i = 0; i < channelMap_.size(); ++i) {
        if (channelMap_[i] == "front-left" && left < 0) left = int(i);
        if (channelMap_[i] == "front-right" && right < 0) right = int(i);
    }
    if (left >= 0 && right >= 0 && left != right) {
        layout_.left = left;
        layout_.right = right;
    }
    const auto defaultSink = routing_->defaultSink(failure);
    if (!defaultSink) throw ProcessTapError::failed("create device", failure.code);

    processor_ = std::make_unique<EQProcessor>(double(rate_));
    processor_->update(EQDesign::bank(settings, double(rate_)));
    processor_->setLevel(0, true);
    scratch_ = std::make_unique<EQRouteScratch>();
    sink_ = std::make_unique<EQRouteSink>(routing_, std::move(store), rate_, *defaultSink, device_);
    sinkName_ = sink_->name();
    // Unheard while probing, our sink would render up to 2 s ahead of real time, and what moves
    // in on going live would reach its monitor only once real time caught up: it waits held.
    if (!routing_->holdSink(sinkName_, true, failure))
        routeLog().info("the equalizer's sink runs while probing (", failure.step, ", ", failure.code, ")");
    try {
        auto pipe = startPipe(found->monitorSource);
        std::lock_guard lock(pipeMutex_);
        pipe_ = std::move(pipe);
    } catch (...) {
        sink_->destroy();
        throw;
    }
}

EQRoute::~EQRoute() { destroy(); }

std::uint32_t EQRoute::bufferFrames() const {
    std::lock_guard lock(pipeMutex_);
    return pipe_ ? pipe_->grantedFrames() : 0;
}

std::optional<double> EQRoute::takeLatencyMS() {
    std::uint64_t nanoseconds = 0;
    {
        std::lock_guard lock(pipeMutex_);
        if (pipe_) nanoseconds = pipe_->takeLatencyNanoseconds();
    }
    if (nanoseconds == 0) return std::nullopt;
    return double(nanoseconds) / 1'000'000.0;
}

bool EQRoute::hasEnded() const {
    std::lock_guard lock(pipeMutex_);
    return pipe_ && pipe_->ended();
}

std::shared_ptr<platform::AudioPipe> EQRoute::startPipe(const std::string& source) {
    platform::AudioRouting::PipeSpec spec{source, device_, rate_, channelMap_, 256};
    // The block holds only what the audio thread needs, by value or by raw pointer to parts that
    // live as long as the route.
    auto block = [layout = layout_, scratch = scratch_.get(), processor = processor_.get(),
                  gain = monitorGain_.get()](const float* in, std::size_t frames, float* out, int channels) {
        const EQAudioBuffer input{2, std::uint32_t(frames * 8), const_cast<float*>(in)};
        const EQAudioBuffer output{std::uint32_t(channels), std::uint32_t(frames * std::size_t(channels) * 4), out};
        const int n = EQRouteIO::render({&input, 1}, {&output, 1}, layout, *scratch, *processor);
        const float g = gain->load(std::memory_order_relaxed);
        if (g != 1.0f)
            for (std::size_t i = 0, end = std::size_t(n) * std::size_t(channels); i < end; ++i) out[i] *= g;
    };
    platform::AudioRoutingFailure failure;
    auto pipe = routing_->pipe(spec, std::move(block), failure);
    if (!pipe) throw ProcessTapError::failed("start device", failure.code);
    return pipe;
}

void EQRoute::goLive() {
    if (live_ || !sink_) return;
    platform::AudioRoutingFailure failure;
    const auto current = routing_->defaultSink(failure);
    if (!current) throw ProcessTapError::failed("go live", failure.code);
    std::optional<std::string> saved = *current;
    if (saved && saved->starts_with(EQRestoreRecord::sinkPrefix)) saved = sink_->record().savedDefault;
    sink_->saveDefault(saved);
    if (!routing_->setDefaultSink(sink_->name(), failure)) throw ProcessTapError::failed("go live", failure.code);
    // Recording moves to our monitor before the other streams do, so none of them is lost.
    try {
        auto pipe = startPipe(sink_->name() + ".monitor");
        {
            std::lock_guard lock(pipeMutex_);
            std::swap(pipe, pipe_);
        }
        pipe->stop();
    } catch (...) {
        if (saved) routing_->setDefaultSink(*saved, failure);
        throw;
    }
    // Our recording on its monitor asks a short latency, so let go now our sink renders in short
    // blocks from here on, and each stream moved in plays on at once. Let go after the moves, a
    // moved stream stood still until then, and that wait (a server round trip or two, far more on
    // a busy machine) stayed as delay the route's streams never see. Held, it would be silence
    // reported as live: the caller destroys the route, which undoes the default.
    live_ = true;
    if (!routing_->holdSink(sink_->name(), false, failure)) throw ProcessTapError::failed("go live", failure.code);
    const auto own = routing_->ownClient();
    if (const auto inputs = routing_->sinkInputs(failure)) {
        for (const auto& input : *inputs) {
            if (input.sink != deviceIndex_ || (own && input.client == own)) continue;
            if (!routing_->moveSinkInput(input.index, sink_->name(), failure))
                routeLog().info("a stream stayed on the device (", failure.step, ", ", failure.code, ")");
        }
    }
    processor_->setLevel(1, false);
}

void EQRoute::setMonitorGain(float gain) {
    if (!std::isfinite(gain) || gain < 0 || gain > 1000) gain = 1;
    monitorGain_->store(gain, std::memory_order_relaxed);
}

void EQRoute::update(const EQSettings& settings) {
    if (processor_) processor_->update(EQDesign::bank(settings, double(rate_)));
}

void EQRoute::destroy() {
    if (!sink_) return;
    platform::AudioRoutingFailure failure;
    if (live_) {
        const auto current = routing_->defaultSink(failure);
        if (current && *current == sink_->name()) {
            const auto back = sink_->record().savedDefault.value_or(device_);
            if (!routing_->setDefaultSink(back, failure) && back != device_) routing_->setDefaultSink(device_, failure);
        }
        const auto now = routing_->defaultSink(failure);
        const std::string target = now && *now && **now != sink_->name() ? **now : device_;
        if (const auto sinks = routing_->sinks(failure)) {
            std::optional<std::uint32_t> ours;
            for (const auto& s : *sinks)
                if (s.name == sink_->name()) ours = s.index;
            if (const auto inputs = ours ? routing_->sinkInputs(failure) : std::nullopt)
                for (const auto& input : *inputs)
                    if (input.sink == *ours) routing_->moveSinkInput(input.index, target, failure);
        }
    }
    std::shared_ptr<platform::AudioPipe> pipe;
    {
        std::lock_guard lock(pipeMutex_);
        pipe = std::move(pipe_);
    }
    if (pipe) pipe->stop();
    sink_->destroy();
    sink_.reset();
    live_ = false;
}

}  // namespace tolvin
