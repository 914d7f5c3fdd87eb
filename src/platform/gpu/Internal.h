#pragma once
// What encoders record and the queue's thread executes (not part of the layer's interface).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/Commands.h"
#include "platform/gpu/PassRecorder.h"

namespace platform::gpu {

struct DrawCommand {
    std::shared_ptr<RenderPipelineState> pipeline;
    PrimitiveType type = PrimitiveType::triangle;
    std::uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
    // Indexed: `vertexCount` 32-bit indices from here.
    std::shared_ptr<Buffer> indexBuffer;
    std::size_t indexOffset = 0;
    StageBindings vertex, fragment;
    std::optional<ScissorRect> scissor;
    std::optional<Viewport> viewport;
};

struct DispatchCommand {
    std::shared_ptr<ComputePipelineState> pipeline;
    StageBindings bindings;
    shader::uint3 grid, threadsPerThreadgroup;
};

struct BlitCommand {
    enum class Kind { mipmaps, textureToBuffer, bufferToTexture, textureToTexture, fill };
    Kind kind = Kind::mipmaps;
    std::shared_ptr<Texture> texture, texture2;
    std::shared_ptr<Buffer> buffer;
    std::int32_t level = 0, level2 = 0;
    Origin origin, origin2;
    Size3 size;
    std::size_t offset = 0, bytesPerRow = 0, length = 0;
    std::uint8_t value = 0;
};

struct EncodedPass {
    enum class Kind { render, compute, blit };
    Kind kind = Kind::render;
    std::string label;
    RenderPassDescriptor descriptor;
    std::vector<DrawCommand> draws;
    std::vector<DispatchCommand> dispatches;
    std::vector<BlitCommand> blits;
    // Encoding state.
    std::shared_ptr<RenderPipelineState> pipeline;
    StageBindings vertex, fragment;
    std::optional<ScissorRect> scissor;
    std::optional<Viewport> viewport;
    std::shared_ptr<ComputePipelineState> computePipeline;
    StageBindings compute;
    // The bytes set on the encoder (StageBindings::Slot names a range).
    std::vector<std::uint8_t> bytes;
    // The encoder handed out for this pass (one, of the pass's kind).
    RenderCommandEncoder renderEncoder;
    ComputeCommandEncoder computeEncoder;
    BlitCommandEncoder blitEncoder;

    // Empty again, keeping the room the lists grew; what the pass bound is let go.
    void reset() {
        kind = Kind::render;
        label.clear();
        descriptor = {};
        draws.clear();
        dispatches.clear();
        blits.clear();
        pipeline.reset();
        vertex = {};
        fragment = {};
        scissor.reset();
        viewport.reset();
        computePipeline.reset();
        compute = {};
        bytes.clear();
        renderEncoder.begin({}, nullptr);
        computeEncoder.begin({}, nullptr);
        blitEncoder.begin({}, nullptr);
    }
};

namespace detail {
// Runs the passes in order and waits for them. The passes up to the first that cannot run as
// encoded are run; the error names that pass.
std::optional<std::string> runPasses(Device& device, QueueRunnerPointer& runner,
                                     const std::vector<std::shared_ptr<EncodedPass>>& passes);

// Draws once with the pipeline into `target` (of its format), so that a driver that compiles at
// the first draw has done so.
void warmPipeline(Device& device, const RenderPipelineState& pipeline, const Texture& target,
                  const std::shared_ptr<Texture>& depthTarget);
}  // namespace detail

std::vector<RecordedCommand> recordPasses(const std::string& commandBuffer,
                                          const std::vector<std::shared_ptr<EncodedPass>>& passes);

}  // namespace platform::gpu
