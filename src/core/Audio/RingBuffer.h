#pragma once
// Lock-free single-producer, single-consumer ring of mono samples. One thread writes
// (it may be a real-time audio thread), one thread reads; neither ever blocks or
// allocates after construction, except readAll(), which allocates its result.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tolvin {

class RingBuffer {
public:
    // The capacity becomes the smallest power of two at least `capacity`, and at least 2.
    explicit RingBuffer(std::int64_t capacity);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    std::int64_t capacity() const { return capacity_; }
    // Samples waiting to be read.
    std::int64_t available() const;
    // Samples that did not fit and were discarded, ever.
    std::int64_t dropped() const { return droppedTotal_.load(std::memory_order_relaxed); }

    // Producer side: stores as many samples as fit, oldest first; the tail that does not
    // fit is dropped and counted. Returns how many were stored.
    std::int64_t write(std::span<const float> samples);
    // Consumer side: fills the front of `destination`; returns how many were copied.
    std::int64_t read(std::span<float> destination);
    // Consumer side: every sample waiting, oldest first.
    std::vector<float> readAll();

    // Told, on the producer's thread after each write that stored samples, how many wait now, so
    // the consumer can wake when there is enough instead of looking on a timer. Set it before any
    // producer starts, and only once; it must not block.
    void setOnWritten(std::function<void(std::int64_t available)> observer) { onWritten_ = std::move(observer); }

private:
    const std::int64_t capacity_;
    const std::int64_t mask_;
    std::unique_ptr<float[]> storage_;
    std::function<void(std::int64_t)> onWritten_;
    // Each side's counter on its own cache line, so the two threads do not share one.
    alignas(64) std::atomic<std::int64_t> writeIndex_{0};
    alignas(64) std::atomic<std::int64_t> readIndex_{0};
    alignas(64) std::atomic<std::int64_t> droppedTotal_{0};
};

}  // namespace tolvin
