#pragma once
// A bounded record of the latest frame costs, shared by the GPU views that keep statistics: memory
// stays flat however long a view runs.
#include <cstddef>
#include <vector>

namespace tolvin {

// A rolling record of frame costs in seconds, oldest first.
struct FrameCosts {
    std::vector<double> gpu;
    std::vector<double> cpu;
    std::size_t capacity = 0;

    explicit FrameCosts(std::size_t capacity) : capacity(capacity) {}
    // Two names where one overload would not tell the samples apart.
    // A GPU time must be positive; a CPU time may be zero. Non-finite ones are ignored.
    void addGPU(double seconds);
    void addCPU(double seconds);
    void reset();

    // The sample at rank ceil(p / 100 × count) of the sorted samples; 0 for none.
    static double percentile(const std::vector<double>& samples, double p);
    // The mean and the largest sample; 0 for none.
    static double mean(const std::vector<double>& samples);
    static double maximum(const std::vector<double>& samples);

    friend bool operator==(const FrameCosts&, const FrameCosts&) = default;
};

}  // namespace tolvin
