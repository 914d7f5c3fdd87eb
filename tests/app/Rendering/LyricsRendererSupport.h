#pragma once
// A renderer over the build's shader library on the CPU driver, frames waited for by their
// completion, and small pixel probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/Rendering/LyricsRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/gpu/Types.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"

namespace lyrics_renderer_support {

namespace gpu = platform::gpu;
using gpu::shader::float4;

inline std::filesystem::path bundleResources() {
    return std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources";
}

struct Picture {
    explicit Picture(const gpu::Texture& t)
        : width(t.width()), height(t.height()), format(t.pixelFormat()), bytes(t.readLevel(0)) {}
    float4 at(int x, int y) const {
        const std::size_t bpp = gpu::bytesPerPixel(format);
        return gpu::shader::loadTexel(format, bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * bpp);
    }
    // Saved as an RGBA PNG under the build folder, for a person to look at.
    void save(const std::string& name) const {
        std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float4 p = at(x, y);
                const float c[4] = {p.x, p.y, p.z, p.w};
                for (int i = 0; i < 4; ++i)
                    rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(i)] =
                        std::uint8_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255));
            }
        const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "lyrics";
        std::filesystem::create_directories(dir);
        platform::writeSnapshotPNG(*platform::Image::make(width, height, std::move(rgba)),
                                   (dir / (name + ".png")).string());
    }
    int width, height;
    gpu::PixelFormat format;
    std::vector<std::uint8_t> bytes;
};

// How far two pictures of one size lie apart: the largest difference of a byte, and the peak
// signal-to-noise ratio over all bytes in dB (very high for equal pictures).
struct BytesApart {
    int most = 0;
    double psnr = 0;
};
inline BytesApart bytesApart(const Picture& a, const Picture& b) {
    BytesApart apart;
    double squares = 0;
    for (std::size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i) {
        const int d = int(a.bytes[i]) - int(b.bytes[i]);
        apart.most = std::max(apart.most, std::abs(d));
        squares += double(d) * d;
    }
    apart.psnr =
        10 * std::log10(255.0 * 255.0 / std::max(squares / double(std::max<std::size_t>(a.bytes.size(), 1)), 1e-12));
    return apart;
}

// Lays what the renderer's last frame drew in part over `shown` (the picture a surface keeps): each
// of its parts, or its one changed box; the whole picture when it was drawn whole or `shown` is
// empty. The number of pixels laid over.
inline std::size_t layOver(const Picture& p, const tolvin::LyricsRenderer& r, std::vector<std::uint8_t>& shown) {
    const auto box = r.lastChanged();
    if (shown.empty() || !box) {
        shown = p.bytes;
        return std::size_t(p.width) * std::size_t(p.height);
    }
    std::vector<gpu::PixelRect> parts(r.lastChangedParts().begin(), r.lastChangedParts().end());
    if (parts.empty()) parts.push_back({(*box)[0], (*box)[1], (*box)[2], (*box)[3]});
    const std::size_t bpp = gpu::bytesPerPixel(p.format), row = std::size_t(p.width) * bpp;
    std::size_t laid = 0;
    for (const auto& part : parts) {
        for (int y = part.y; y < part.y + part.height; ++y) {
            const std::size_t at = std::size_t(y) * row + std::size_t(part.x) * bpp;
            std::copy_n(p.bytes.begin() + std::ptrdiff_t(at), std::size_t(part.width) * bpp,
                        shown.begin() + std::ptrdiff_t(at));
        }
        laid += std::size_t(part.width) * std::size_t(part.height);
    }
    return laid;
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        tolvin::ShaderLibrary::testing::setResourcesDirectory(bundleResources());
        ASSERT_TRUE(tolvin::LyricsRenderer::prepareNow());
        renderer = tolvin::LyricsRenderer::make(clock);
        ASSERT_TRUE(renderer);
        device = tolvin::ShaderLibrary::device();
    }
    void TearDown() override { tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt); }

    std::shared_ptr<gpu::Texture> output(int width, int height, const char* label = "output") {
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height);
        d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
        auto t = device->makeTexture(d);
        if (t) t->setLabel(label);
        return t;
    }

    // A solid RGBA8 texture.
    std::shared_ptr<gpu::Texture> solid(int width, int height, std::array<std::uint8_t, 4> rgba) {
        tolvin::LyricsRenderer::Pixels p{width, height, {}};
        for (int i = 0; i < width * height; ++i) p.bytes.insert(p.bytes.end(), rgba.begin(), rgba.end());
        return renderer->texture(p);
    }

    // Renders and waits for the GPU; true when the renderer said it drew.
    bool frame(std::span<const tolvin::SceneInstance> instances, const tolvin::FrameLook& look,
               const std::shared_ptr<gpu::Texture>& into) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        const bool drawn = renderer->render(instances, look, into, nullptr, std::nullopt, false, [done] { done->set_value(); });
        if (drawn) finished.wait();
        return drawn;
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::unique_ptr<tolvin::LyricsRenderer> renderer;
    std::shared_ptr<gpu::Device> device;
};

inline tolvin::SceneInstance box(float x, float y, float halfWidth, float halfHeight, tolvin::GpuFloat4 colour) {
    tolvin::SceneInstance s;
    s.frame = {x, y, halfWidth + 2, halfHeight + 2};
    s.basis = {1, 0, tolvin::SceneKind::box, 1};
    s.color = {colour.x, colour.y, colour.z, 0};  // the fourth lane is a glow: none
    s.a = {halfWidth, halfHeight, 0, 1};
    return s;
}

inline tolvin::SceneInstance pool(float x, float y, float radius, tolvin::GpuFloat4 colour) {
    tolvin::SceneInstance s;
    s.frame = {x, y, radius * 2.6f, radius * 2.6f};
    s.basis = {1, 0, tolvin::SceneKind::pool, 1};
    s.color = colour;
    s.a = {radius, 0, 0, 0};
    return s;
}

}  // namespace lyrics_renderer_support
