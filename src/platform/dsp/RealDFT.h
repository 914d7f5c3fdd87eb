#pragma once
// Forward discrete Fourier transform of real input (FFTW, single precision). The plan is
// made once, at construction; transform() then only runs it, allocating nothing.
//
// Output bin k (0 … n/2) is the plain DFT: X[k] = Σ x[j]·e^(−2πi·jk/n), unscaled.
#include <complex>
#include <cstddef>
#include <span>
#include <stdexcept>

namespace platform {

struct RealDFTSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RealDFT {
public:
    // n must be a power of two, at least 2; throws RealDFTSetupError otherwise or when
    // no plan can be made.
    explicit RealDFT(std::size_t n);
    ~RealDFT();
    RealDFT(const RealDFT&) = delete;
    RealDFT& operator=(const RealDFT&) = delete;

    std::size_t size() const { return n_; }
    // Bins 0 … n/2 (n/2 + 1 of them).
    std::size_t binCount() const { return n_ / 2 + 1; }

    // Transforms n samples into binCount() bins. Not thread-safe on one instance.
    void transform(std::span<const float> input, std::span<std::complex<float>> output);

private:
    std::size_t n_;
    float* in_ = nullptr;
    void* out_ = nullptr;
    void* plan_ = nullptr;
};

}  // namespace platform
