/*
 * Turns a cover into a subject mask on a worker queue and brings the result back to the main
 * queue. A request is answered from the stored entries, joins a computation already waiting for
 * the same identity, or starts a new one, whose end stores the mask and calls everyone who waited.
 * Entries and waiting records have no lock: the worker block only carries a weak handle to them,
 * and the block it posts to the main queue is what opens that handle.
 */
#include "app/Lyrics/DepthSubject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/Logger.h"

namespace tolvin {

struct DepthSubject::State {
    struct Entry {
        platform::ImageRef image;
        Mask mask;
    };
    struct Waiting {
        platform::ImageRef image;
        std::vector<Done> done;
    };
    std::shared_ptr<platform::vision::ForegroundMasker> masker;
    platform::DispatchQueue& worker;
    platform::DispatchQueue& main;
    std::vector<Entry> entries;  // oldest first
    std::vector<Waiting> waiting;

    State(std::shared_ptr<platform::vision::ForegroundMasker> m, platform::DispatchQueue& w, platform::DispatchQueue& q)
        : masker(std::move(m)), worker(w), main(q) {}

    // Removes an entry of the same identity first, so a repeat moves to the newest end instead of
    // taking two places. With a capacity of 4, a fifth entry makes the range begin to end - 4
    // exactly one long: the oldest.
    void store(const platform::ImageRef& image, Mask mask) {
        const auto id = image->identity();
        std::erase_if(entries, [id](const Entry& e) { return e.image->identity() == id; });
        entries.push_back({image, std::move(mask)});
        if (entries.size() > std::size_t(capacity)) entries.erase(entries.begin(), entries.end() - capacity);
    }

    // Stores the mask, null included, before any callback runs, so a callback that requests the
    // same cover again is answered from the entries.
    void finish(const platform::ImageRef& image, Mask mask) {
        store(image, mask);
        const auto id = image->identity();
        const auto it = std::find_if(waiting.begin(), waiting.end(),
                                     [id](const Waiting& w) { return w.image->identity() == id; });
        if (it == waiting.end()) return;
        // The callbacks are moved out and the record erased before the calls, because a callback
        // may call request, which can grow waiting and invalidate the iterator.
        std::vector<Done> done = std::move(it->done);
        waiting.erase(it);
        for (const Done& d : done)
            if (d) d(mask);
    }
};

DepthSubject& DepthSubject::shared() {
    static DepthSubject subject(platform::vision::systemForegroundMasker(), platform::WorkerPool::shared(),
                                platform::mainQueue());
    return subject;
}

DepthSubject::DepthSubject(std::shared_ptr<platform::vision::ForegroundMasker> masker, platform::DispatchQueue& worker,
                           platform::DispatchQueue& main)
    : state_(std::make_shared<State>(std::move(masker), worker, main)) {}

DepthSubject::~DepthSubject() = default;

// An empty optional means not analysed, while a Known with a null mask means analysed without a
// subject. A hit does not reorder the entries, so age counts from storing, not from last use.
std::optional<DepthSubject::Known> DepthSubject::cached(const platform::ImageRef& image) const {
    if (!image) return std::nullopt;
    const auto id = image->identity();
    for (const auto& e : state_->entries)
        if (e.image->identity() == id) return Known{e.mask};
    return std::nullopt;
}

void DepthSubject::request(const platform::ImageRef& image, Done done) {
    if (!image) {
        if (done) done(nullptr);
        return;
    }
    if (auto known = cached(image)) {
        if (done) done(known->mask);
        return;
    }
    const auto id = image->identity();
    for (auto& w : state_->waiting)
        if (w.image->identity() == id) {
            w.done.push_back(std::move(done));
            return;
        }
    // The record goes in before the work is queued, since finish finds the callbacks only through
    // it.
    state_->waiting.push_back({image, {}});
    state_->waiting.back().done.push_back(std::move(done));
    std::weak_ptr<State> weak = state_;
    auto masker = state_->masker;
    platform::DispatchQueue& main = state_->main;
    // The block holds the masker and the image itself, so both outlast the state if need be; the
    // main queue is held by reference and must outlive the work. If the state is gone when the
    // result arrives, the waiting callbacks are dropped uncalled.
    state_->worker.async([weak, masker, image, &main] {
        auto found = masker ? mask(*image, *masker) : std::nullopt;
        Mask result = found ? std::make_shared<const DepthMask::Image>(std::move(*found)) : nullptr;
        main.async([weak, image, result] {
            if (auto state = weak.lock()) state->finish(image, result);
        });
    });
}

std::optional<DepthMask::Image> DepthSubject::mask(const platform::Image& image,
                                                   platform::vision::ForegroundMasker& masker) {
    // The image is only read; a non-owning handle keeps `scaled` one path for both callers.
    const platform::ImageRef view(std::shared_ptr<const platform::Image>{}, &image);
    // For an image already small enough this is the same non-owning handle, so it must not be kept
    // beyond this call.
    const platform::ImageRef small = scaled(view, maxSide);
    if (!small) return std::nullopt;
    platform::vision::MaskResult result = masker.foregroundMask(*small);
    if (result.status != platform::vision::MaskResult::Status::mask || !result.buffer) {
        if (result.status == platform::vision::MaskResult::Status::failed) {
            static const platform::Logger logger("depth-subject");
            logger.error("no subject mask: ", result.message);
        }
        return std::nullopt;
    }
    const auto v = values(*result.buffer);
    if (!v) return std::nullopt;
    return DepthMask::make(v->values, v->width, v->height);
}

platform::ImageRef DepthSubject::scaled(const platform::ImageRef& image, int maxSide) {
    if (!image) return nullptr;
    const int longest = std::max(image->width(), image->height());
    if (longest < 1 || maxSide < 1) return nullptr;
    // A 2000 x 1000 image with maxSide 512 gives f = 0.256 and a size of 512 x 256.
    const double f = std::min(double(maxSide) / longest, 1.0);
    if (f >= 1) return image;
    // The floor of 1 keeps a thin image from losing a side: 4000 x 2 gives f = 0.128, and 0.256
    // would round to a height of 0.
    const int w = std::max(int(std::lround(f * image->width())), 1);
    const int h = std::max(int(std::lround(f * image->height())), 1);
    return platform::resized(*image, w, h);
}

std::optional<DepthMask::Values> DepthSubject::values(const platform::vision::MaskBuffer& buffer) {
    if (buffer.format != platform::vision::oneComponentFloat32) return std::nullopt;
    if (buffer.width <= 0 || buffer.height <= 0) return std::nullopt;
    const std::size_t w = std::size_t(buffer.width), h = std::size_t(buffer.height);
    // Dividing avoids the overflow that bytesPerRow * h could have, and the first test makes the
    // divisor at least 4. For width 100, height 10 and rows of 448 bytes, 4480 bytes pass, while
    // 4479 / 448 = 9 is under 10 and is refused.
    if (buffer.bytesPerRow < w * sizeof(float) || buffer.bytesPerRow > buffer.bytes.size() ||
        buffer.bytes.size() / buffer.bytesPerRow < h)
        return std::nullopt;
    DepthMask::Values out;
    out.width = buffer.width;
    out.height = buffer.height;
    out.values.resize(w * h);
    // Copied row by row, because a source row may be longer than w floats and the output is packed
    // without padding.
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(&out.values[y * w], buffer.bytes.data() + y * buffer.bytesPerRow, w * sizeof(float));
    return out;
}

}  // namespace tolvin
