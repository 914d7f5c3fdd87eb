#pragma once
#include <optional>
// One frame of a single colour presented on a drawable layer, as a renderer's presentation hands
// its pictures over: what a test shows through a GPU picture without drawing a scene.
#include <gtest/gtest.h>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"

namespace testsupport {

// `changed`: the frame says it changed there alone (the rest of it is the frame before).
inline void presentColour(platform::gpu::DrawableLayer& layer, platform::gpu::ClearColor colour,
                          std::optional<platform::gpu::PixelRect> changed = std::nullopt) {
    namespace gpu = platform::gpu;
    auto drawable = layer.nextDrawable();
    ASSERT_TRUE(drawable);
    auto cb = layer.device()->makeCommandQueue("test.colour")->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = drawable->texture();
    pass.colorAttachment.loadAction = gpu::LoadAction::clear;
    pass.colorAttachment.clearColor = colour;
    cb->makeRenderCommandEncoder(pass)->endEncoding();
    drawable->setChangedRect(changed);
    cb->present(drawable);
    drawable.reset();
    cb->commit();
    cb->waitUntilCompleted();
    layer.waitForPresentations();
}

}  // namespace testsupport
