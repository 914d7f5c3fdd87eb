/*
 * Runs an FFTW real-to-complex plan on two buffers the object owns. The constructor allocates them
 * and plans on them; transform() copies the samples in, executes and copies the bins out. Planning
 * and destruction share one process-wide lock, which execution does not take.
 */
#include "platform/dsp/RealDFT.h"

#include <cstring>
#include <mutex>
#include <string>

#include <fftw3.h>

namespace platform {

namespace {

// FFTW's planner is not thread-safe; only fftwf_execute is.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

RealDFT::RealDFT(std::size_t n) : n_(n) {
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8 and
    // throws.
    if (n < 2 || (n & (n - 1)) != 0) throw RealDFTSetupError("DFT setup failed for size " + std::to_string(n));
    std::lock_guard lock(plannerLock());
    in_ = fftwf_alloc_real(n);
    auto* out = fftwf_alloc_complex(n / 2 + 1);
    out_ = out;
    if (in_ && out)
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in_, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    // The destructor does not run when a constructor throws, so both buffers are released here.
    if (!plan_) {
        fftwf_free(in_);
        fftwf_free(out);
        throw RealDFTSetupError("DFT setup failed for size " + std::to_string(n));
    }
}

RealDFT::~RealDFT() {
    std::lock_guard lock(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(in_);
    fftwf_free(static_cast<fftwf_complex*>(out_));
}

void RealDFT::transform(std::span<const float> input, std::span<std::complex<float>> output) {
    if (input.size() != n_ || output.size() != binCount())
        throw std::invalid_argument("RealDFT::transform: wrong buffer sizes");
    // The plan may overwrite its input (FFTW_DESTROY_INPUT), so it works on a copy and the
    // caller's samples stay intact.
    std::memcpy(in_, input.data(), n_ * sizeof(float));
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    std::memcpy(output.data(), out_, binCount() * sizeof(std::complex<float>));
}

}  // namespace platform
