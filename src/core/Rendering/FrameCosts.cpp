/*
 * Collects GPU and CPU frame costs in two bounded lists and sums up a list on request. The adders
 * turn unusable values away on entry, which keeps NaN out of the sort in percentile. The
 * statistics are static and take either list without changing it.
 */
#include "core/Rendering/FrameCosts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tolvin {

void FrameCosts::addGPU(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    gpu.push_back(seconds);
    // Drops from the front, where the oldest are; a capacity of 0 keeps nothing.
    if (gpu.size() > capacity) gpu.erase(gpu.begin(), gpu.end() - static_cast<std::ptrdiff_t>(capacity));
}

void FrameCosts::addCPU(double seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) return;
    cpu.push_back(seconds);
    if (cpu.size() > capacity) cpu.erase(cpu.begin(), cpu.end() - static_cast<std::ptrdiff_t>(capacity));
}

void FrameCosts::reset() {
    gpu.clear();
    cpu.clear();
}

double FrameCosts::percentile(const std::vector<double>& samples, double p) {
    if (samples.empty()) return 0;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double last = static_cast<double>(sorted.size() - 1);
    // Nearest rank turned into an index: for 4 samples, p = 50 gives ceil(2) - 1 = 1, the second
    // smallest.
    double index = std::ceil(p / 100 * static_cast<double>(sorted.size())) - 1;
    // Written so that a NaN percentile lands on the first sample.
    if (!(index >= 0)) index = 0;
    if (index > last) index = last;
    return sorted[static_cast<std::size_t>(index)];
}

double FrameCosts::mean(const std::vector<double>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (double s : samples) sum += s;
    return sum / static_cast<double>(samples.size());
}

double FrameCosts::maximum(const std::vector<double>& samples) {
    if (samples.empty()) return 0;
    return *std::max_element(samples.begin(), samples.end());
}

}  // namespace tolvin
