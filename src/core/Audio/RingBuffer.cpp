/*
 * Moves float samples from one writing thread to one reading thread through a buffer whose size is
 * a power of two. Both counters only grow and are masked just to find a slot, so their difference
 * is the fill level and a full ring differs from an empty one. Each side stores only its own
 * counter, and does so after its copy, so the other side never counts a slot that is still being
 * copied.
 */
#include "core/Audio/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace tolvin {

namespace {

// A request of 1000 gives 1024; zero or a negative one gives 2.
std::int64_t roundedCapacity(std::int64_t request) {
    std::int64_t c = 2;
    // Stop doubling before the counter could overflow; such a ring could not be allocated anyway.
    while (c < request && c < (std::int64_t{1} << 61)) c <<= 1;
    return c;
}

}  // namespace

RingBuffer::RingBuffer(std::int64_t capacity)
    : capacity_(roundedCapacity(capacity)), mask_(capacity_ - 1), storage_(new float[capacity_]()) {}

std::int64_t RingBuffer::available() const {
    const auto w = writeIndex_.load(std::memory_order_acquire);
    const auto r = readIndex_.load(std::memory_order_acquire);
    return w - r;
}

std::int64_t RingBuffer::write(std::span<const float> samples) {
    if (samples.empty()) return 0;
    const auto w = writeIndex_.load(std::memory_order_relaxed);
    // Pairs with the release store in read(): slots counted as free here have already been copied
    // out.
    const auto r = readIndex_.load(std::memory_order_acquire);
    const std::int64_t length = static_cast<std::int64_t>(samples.size());
    const std::int64_t room = capacity_ - (w - r);
    const std::int64_t count = std::min(length, room);
    if (length > room) droppedTotal_.fetch_add(length - room, std::memory_order_relaxed);
    if (count <= 0) return 0;
    const std::int64_t start = w & mask_;
    // With capacity 8, w = 14 and count = 5, start is 6, so 2 samples go at the end and 3 at the
    // front.
    const std::int64_t first = std::min(count, capacity_ - start);
    std::memcpy(storage_.get() + start, samples.data(), static_cast<std::size_t>(first) * sizeof(float));
    if (count > first)
        std::memcpy(storage_.get(), samples.data() + first, static_cast<std::size_t>(count - first) * sizeof(float));
    writeIndex_.store(w + count, std::memory_order_release);
    if (onWritten_) onWritten_(w + count - readIndex_.load(std::memory_order_acquire));
    return count;
}

std::int64_t RingBuffer::read(std::span<float> destination) {
    if (destination.empty()) return 0;
    const auto r = readIndex_.load(std::memory_order_relaxed);
    const auto w = writeIndex_.load(std::memory_order_acquire);
    const std::int64_t count = std::min(static_cast<std::int64_t>(destination.size()), w - r);
    if (count <= 0) return 0;
    const std::int64_t start = r & mask_;
    const std::int64_t first = std::min(count, capacity_ - start);
    std::memcpy(destination.data(), storage_.get() + start, static_cast<std::size_t>(first) * sizeof(float));
    if (count > first)
        std::memcpy(destination.data() + first, storage_.get(), static_cast<std::size_t>(count - first) * sizeof(float));
    readIndex_.store(r + count, std::memory_order_release);
    return count;
}

std::vector<float> RingBuffer::readAll() {
    std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(available(), 0)));
    // Samples may arrive after the size was taken; they stay for the next read.
    out.resize(static_cast<std::size_t>(read(out)));
    return out;
}

}  // namespace tolvin
