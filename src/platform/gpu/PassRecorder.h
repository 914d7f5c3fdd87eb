#pragma once
// A record of what command buffers asked the device to do, for tests of pass order and bindings.
//
//   auto recorder = std::make_shared<gpu::PassRecorder>();
//   device->setPassRecorder(recorder);
//   ... render a frame ...
//   recorder->lines();   // {"render 'Scene' target=sceneTarget load=clear store=store",
//                        //  "draw scene lyrics_scene_vertex/lyrics_scene_fragment strip start=0 count=4 instances=12", ...}
//
// Commands are recorded when their command buffer is committed, in commit order.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/Commands.h"

namespace platform::gpu {

struct RecordedCommand {
    enum class Kind { renderPass, draw, computePass, dispatch, blitPass, blit, present };
    Kind kind = Kind::renderPass;
    std::string commandBuffer;   // the command buffer's label
    std::string label;           // pass label, pipeline label, or blit operation
    // Render passes: target texture label, actions. Draws: functions, primitive, counts.
    std::string target;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    std::string vertexFunction, fragmentFunction, computeFunction;
    PrimitiveType primitive = PrimitiveType::triangle;
    std::uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 0;
    std::optional<ScissorRect> scissor;
    shader::uint3 grid;
    // Bound bytes per index and texture labels per slot (vertex stage / fragment or compute stage).
    std::map<int, std::size_t> vertexBuffers, buffers;
    std::map<int, std::string> vertexTextures, textures;
    // What set-bytes bound per index (fragment or compute stage), as the shader saw it.
    std::map<int, std::vector<std::uint8_t>> bytes;

    std::string line() const;
};

class PassRecorder {
public:
    void record(std::vector<RecordedCommand> commands);
    std::vector<RecordedCommand> commands() const;
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedCommand> commands_;
};

}  // namespace platform::gpu
