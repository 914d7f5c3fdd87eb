/*
 * Flattens the passes of a command buffer into plain records and keeps a running list of them.
 * recordPasses turns each pass into a header record followed by one record per draw, dispatch or
 * blit, and recordStage fills in what each draw or dispatch had bound. PassRecorder::record
 * appends such a batch to the list; commands copies the list out and lines formats that copy
 * through RecordedCommand::line. The list is the only shared state, and each access to it holds
 * the mutex.
 */
#include "platform/gpu/PassRecorder.h"

#include "platform/gpu/Internal.h"

namespace platform::gpu {

namespace {
const char* loadName(LoadAction a) {
    switch (a) {
    case LoadAction::dontCare: return "dontCare";
    case LoadAction::load: return "load";
    case LoadAction::clear: return "clear";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// Notes what one stage has bound, keyed by index: byte counts for buffers, labels for textures. An
// unbound slot adds no entry, so a missing key means nothing was bound there. Contents are copied
// only when the caller passes both `store` and `bytes`.
void recordStage(const StageBindings& s, std::map<int, std::size_t>& buffers, std::map<int, std::string>& textures,
                 const std::vector<std::uint8_t>* store = nullptr, std::map<int, std::vector<std::uint8_t>>* bytes = nullptr) {
    for (int i = 0; i < shader::maxBuffers; ++i) {
        const auto& slot = s.buffers[std::size_t(i)];
        // The slot names a range of the pass's shared byte store: offset 16 and length 32 need a
        // store of at least 48 bytes. A range past the end is not copied, though its length is
        // still noted below.
        if (slot.hasBytes && store && bytes && slot.byteOffset + slot.byteLength <= store->size()) {
            const auto first = store->begin() + std::ptrdiff_t(slot.byteOffset);
            (*bytes)[i].assign(first, first + std::ptrdiff_t(slot.byteLength));
        }
        // Set bytes win over a buffer at the same index. A buffer counts from its offset to its
        // end, so 256 bytes bound at 64 give 192; an offset at or past the end gives 0 rather than
        // a subtraction below zero.
        if (slot.hasBytes) buffers[i] = slot.byteLength;
        else if (slot.buffer) buffers[i] = slot.offset < slot.buffer->length() ? slot.buffer->length() - slot.offset : 0;
    }
    for (int i = 0; i < shader::maxTextures; ++i) {
        if (s.textures[std::size_t(i)]) textures[i] = s.textures[std::size_t(i)]->label();
    }
}
}  // namespace

// The kind decides which fields are printed. Scissor, bindings, set bytes and the command buffer's
// label appear in no line, so a test of those has to look at the record itself.
std::string RecordedCommand::line() const {
    auto name = [](const std::string& s) { return "'" + s + "'"; };
    switch (kind) {
    case Kind::renderPass:
        return "render " + name(label) + " target=" + name(target) + " load=" + loadName(loadAction) +
               " store=" + (storeAction == StoreAction::store ? "store" : "dontCare");
    case Kind::draw:
        return "draw " + name(label) + " " + vertexFunction + "/" + fragmentFunction +
               (primitive == PrimitiveType::triangle ? " triangles" : " strip") + " start=" + std::to_string(vertexStart) +
               " count=" + std::to_string(vertexCount) + " instances=" + std::to_string(instanceCount);
    case Kind::computePass: return "compute " + name(label);
    case Kind::dispatch:
        return "dispatch " + computeFunction + " grid=" + std::to_string(grid.x) + "x" + std::to_string(grid.y) + "x" +
               std::to_string(grid.z);
    case Kind::blitPass: return "blit " + name(label);
    // The label here is a fixed operation name, hence no quotes. Without a target the line is the
    // operation alone, such as "fill".
    case Kind::blit: return label + (target.empty() ? "" : " " + name(target));
    case Kind::present: return "present " + name(target);
    }
    return {};
}

// A pass with two draws gives three records, and an empty pass still gives its header. Records
// carry no pass index, so their order is what ties a draw to its pass. The pass pointers must not
// be null.
std::vector<RecordedCommand> recordPasses(const std::string& commandBuffer,
                                          const std::vector<std::shared_ptr<EncodedPass>>& passes) {
    std::vector<RecordedCommand> out;
    for (const auto& p : passes) {
        RecordedCommand pc;
        pc.commandBuffer = commandBuffer;
        pc.label = p->label;
        switch (p->kind) {
        case EncodedPass::Kind::render: {
            pc.kind = RecordedCommand::Kind::renderPass;
            const auto& att = p->descriptor.colorAttachment;
            pc.target = att.texture ? att.texture->label() : std::string();
            pc.loadAction = att.loadAction;
            pc.storeAction = att.storeAction;
            // Copied, not moved: the draws below still read pc.target.
            out.push_back(pc);
            for (const auto& d : p->draws) {
                RecordedCommand c;
                c.kind = RecordedCommand::Kind::draw;
                c.commandBuffer = commandBuffer;
                c.target = pc.target;
                // A draw without a pipeline is still recorded, with its label and function names
                // empty.
                if (d.pipeline) {
                    c.label = d.pipeline->label();
                    c.vertexFunction = d.pipeline->vertexFunction().name();
                    c.fragmentFunction = d.pipeline->fragmentFunction().name();
                }
                c.primitive = d.type;
                c.vertexStart = d.vertexStart;
                c.vertexCount = d.vertexCount;
                c.instanceCount = d.instanceCount;
                c.scissor = d.scissor;
                // Lengths and labels only for the vertex stage: `bytes` is keyed by index alone,
                // so vertex contents would mix with the fragment stage's at the same index.
                recordStage(d.vertex, c.vertexBuffers, c.vertexTextures);
                recordStage(d.fragment, c.buffers, c.textures, &p->bytes, &c.bytes);
                out.push_back(std::move(c));
            }
            break;
        }
        case EncodedPass::Kind::compute:
            pc.kind = RecordedCommand::Kind::computePass;
            out.push_back(pc);
            for (const auto& d : p->dispatches) {
                RecordedCommand c;
                c.kind = RecordedCommand::Kind::dispatch;
                c.commandBuffer = commandBuffer;
                if (d.pipeline) {
                    c.label = d.pipeline->label();
                    c.computeFunction = d.pipeline->function().name();
                }
                c.grid = d.grid;
                // Compute bindings go into the same maps as the fragment stage's; the record's
                // kind tells them apart.
                recordStage(d.bindings, c.buffers, c.textures, &p->bytes, &c.bytes);
                out.push_back(std::move(c));
            }
            break;
        case EncodedPass::Kind::blit:
            pc.kind = RecordedCommand::Kind::blitPass;
            out.push_back(pc);
            for (const auto& b : p->blits) {
                RecordedCommand c;
                c.kind = RecordedCommand::Kind::blit;
                c.commandBuffer = commandBuffer;
                switch (b.kind) {
                case BlitCommand::Kind::mipmaps: c.label = "mipmaps"; break;
                case BlitCommand::Kind::textureToBuffer: c.label = "copy texture to buffer"; break;
                case BlitCommand::Kind::bufferToTexture: c.label = "copy buffer to texture"; break;
                case BlitCommand::Kind::textureToTexture: c.label = "copy texture to texture"; break;
                case BlitCommand::Kind::fill: c.label = "fill"; break;
                }
                c.target = b.texture ? b.texture->label() : std::string();
                out.push_back(std::move(c));
            }
            break;
        }
    }
    return out;
}

// One lock covers the whole batch, so batches recorded from different threads do not interleave.
void PassRecorder::record(std::vector<RecordedCommand> commands) {
    std::lock_guard lock(mutex_);
    for (auto& c : commands) commands_.push_back(std::move(c));
}

// The copy is made under the lock, so a later record or clear does not change what the caller
// holds.
std::vector<RecordedCommand> PassRecorder::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::string> PassRecorder::lines() const {
    std::vector<std::string> out;
    // Takes no lock here, because commands() locks for itself and std::mutex must not be locked
    // twice by one thread. Formatting then runs on the copy, without holding up record.
    for (const auto& c : commands()) out.push_back(c.line());
    return out;
}

void PassRecorder::clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

}  // namespace platform::gpu
