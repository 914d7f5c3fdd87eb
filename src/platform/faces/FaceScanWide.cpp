// dlib's scan built for processors with AVX2, beside the portable build in FaceFinder.cpp.
//
// Both builds instantiate the same dlib templates, and two differently compiled copies of one
// function must never meet at link time (the linker keeps either, and the portable path could end
// up running AVX2 code). So here dlib's headers live in a namespace of their own, every function
// they define is compiled for AVX2, and the standard library and the intrinsics are included
// first, outside that, as the portable build has them.
#include <bits/stdc++.h>
#include <immintrin.h>

#include "platform/faces/FaceScan.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx,avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx,avx2")
#endif
#define DLIB_HAVE_SSE2
#define DLIB_HAVE_SSE3
#define DLIB_HAVE_SSE41
#define DLIB_HAVE_AVX
#define DLIB_HAVE_AVX2
#define dlib vantor_dlib_avx2

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include "platform/faces/FaceScanBody.h"

namespace dlib {
// The version stamp dlib's headers ask the library for, under this build's namespace.
extern const int DLIB_CHECK_FOR_VERSION_MISMATCH = 0;
}  // namespace dlib

namespace {

std::unique_ptr<platform::faces::detail::FaceScan> makeWideScan(const std::string& serialisedDetector) {
    dlib::frontal_face_detector detector;
    try {
        std::istringstream in(serialisedDetector);
        dlib::deserialize(detector, in);
    } catch (const std::exception&) {
        return nullptr;
    }
    return std::make_unique<DlibScan>(std::move(detector));
}

}  // namespace

#undef dlib
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace platform::faces::detail {

// Portable code: nothing built for AVX2 runs before the processor was asked.
std::unique_ptr<FaceScan> wideScan(const std::string& serialisedDetector) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    return makeWideScan(serialisedDetector);
}

}  // namespace platform::faces::detail
