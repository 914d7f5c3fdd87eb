/*
 * Gives GPU tests a ready device, shader library and command queue, with helpers to build
 * pipelines, textures and clearing passes. A test usually encodes into a command buffer from the
 * queue, hands it to run, and then reads the target back, through Pixels for many lookups. The
 * helpers use the device and library that SetUp creates, so they work only after it has succeeded.
 * Those that create objects report a failure without stopping the test and can then return null.
 */
#pragma once
// A device with the shader library of the build (its test passes), and small drawing helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "shaders/TestPasses.h"

namespace gpu_test {

namespace gpu = platform::gpu;
using gpu::shader::float4;

// On failure this records the loader's reason and still returns null, so callers that go on to use
// the library check it themselves.
inline std::shared_ptr<gpu::Library> testLibrary(gpu::Device& device) {
    std::string error;
    auto lib = device.makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

// A texture's level 0, read back once and decoded at any pixel.
struct Pixels {
    // The bytes are a snapshot: commands that write the texture must have completed before, and
    // later writes do not show here.
    explicit Pixels(const gpu::Texture& t)
        : width(t.width()), height(t.height()), format(t.pixelFormat()), bytes(t.readLevel(0)) {}
    // Coordinates are not checked against the size. Rows are taken as tightly packed: at width 4
    // with 4 bytes a pixel, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    float4 at(int x, int y) const {
        const std::size_t bpp = gpu::bytesPerPixel(format);
        return gpu::shader::loadTexel(format, bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * bpp);
    }
    int width, height;
    gpu::PixelFormat format;
    std::vector<std::uint8_t> bytes;
};

class GPUTest : public ::testing::Test {
protected:
    // A fatal assertion leaves only this function; gtest then skips the test body, but an
    // overriding SetUp that called this one carries on.
    void SetUp() override {
        device = gpu::Device::make();
        ASSERT_TRUE(device);
        library = testLibrary(*device);
        ASSERT_TRUE(library);
        queue = device->makeCommandQueue("test");
    }

    std::shared_ptr<gpu::RenderPipelineState> renderPipeline(const std::string& vertex, const std::string& fragment,
                                                             gpu::PixelFormat format,
                                                             gpu::BlendMode blend = gpu::BlendMode::off) {
        gpu::RenderPipelineDescriptor d;
        // The fragment function's name labels the pipeline.
        d.label = fragment;
        d.vertexFunction = library->makeFunction(vertex);
        d.fragmentFunction = library->makeFunction(fragment);
        d.colorPixelFormat = format;
        d.blending = blend;
        std::string error;
        auto p = device->makeRenderPipelineState(d, &error);
        EXPECT_TRUE(p) << error;
        return p;
    }

    std::shared_ptr<gpu::ComputePipelineState> computePipeline(const std::string& name) {
        std::string error;
        auto p = device->makeComputePipelineState(library->makeFunction(name), &error);
        EXPECT_TRUE(p) << error;
        return p;
    }

    // Allows drawing, sampling and kernel writes, so one texture can pass through several kinds of
    // pass.
    std::shared_ptr<gpu::Texture> target(gpu::PixelFormat format, int w, int h, const std::string& label = "target") {
        auto d = gpu::TextureDescriptor::texture2D(format, w, h);
        d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
        auto t = device->makeTexture(d);
        EXPECT_TRUE(t);
        if (t) t->setLabel(label);
        return t;
    }

    // A 1 x 1 texture of one colour.
    std::shared_ptr<gpu::Texture> solid(float4 c) {
        auto t = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, 1, 1));
        // The null check comes first so that a failed allocation is reported instead of
        // dereferenced. One float4 is the whole texture, so its size is also the row length.
        EXPECT_TRUE(t && t->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, &c, sizeof c));
        return t;
    }

    // The store action is left at the descriptor's default.
    static gpu::RenderPassDescriptor clearPass(std::shared_ptr<gpu::Texture> t, gpu::ClearColor c = {0, 0, 0, 0}) {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment.texture = std::move(t);
        pass.colorAttachment.loadAction = gpu::LoadAction::clear;
        pass.colorAttachment.clearColor = c;
        return pass;
    }

    // Commits and waits; returns the buffer's error, if any.
    static std::optional<std::string> run(const std::shared_ptr<gpu::CommandBuffer>& cb) {
        // The error is read only after the wait, since a failure during execution is not known
        // before it.
        cb->commit();
        cb->waitUntilCompleted();
        return cb->error();
    }

    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    std::shared_ptr<gpu::CommandQueue> queue;
};

// Evaluates actual once, so it may be a costly readback, and compares each channel with the same
// absolute tolerance. The do/while makes it a single statement, usable in an if without braces.
#define EXPECT_COLOR_NEAR(actual, r, g, b, a, tol)                                     \
    do {                                                                               \
        const auto _c = (actual);                                                      \
        EXPECT_NEAR(_c.x, (r), (tol));                                                 \
        EXPECT_NEAR(_c.y, (g), (tol));                                                 \
        EXPECT_NEAR(_c.z, (b), (tol));                                                 \
        EXPECT_NEAR(_c.w, (a), (tol));                                                 \
    } while (0)

}  // namespace gpu_test
