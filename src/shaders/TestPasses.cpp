// The GPU layer's own test passes: a full-screen pattern, instanced textured quads, a mip-level
// probe and two compute kernels. Their records are in TestPasses.h.
#include "shaders/TestPasses.h"

#include "shaders/Registry.h"

namespace tolvin::shaders {
namespace {

// One triangle over the whole target; varyings 0, 1 are uv with (0, 0) at the top left.
void fullscreenVertex(const VertexIn& in, VertexOut& out) {
    // Vertex ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3); the long edge passes through (1,
    // 1), so the triangle just covers the clip square.
    float x = (in.vertexID == 1) ? 3.0f : -1.0f;
    float y = (in.vertexID == 2) ? 3.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
    out.varyings[0] = (x + 1.0f) * 0.5f;
    // Clip y points up while v grows downward, hence the flip: y = 1 gives 0 and y = -1 gives 1.
    out.varyings[1] = (1.0f - y) * 0.5f;
}

float4 patternFragment(FragmentIn& in) {
    const auto& u = bytesAt<TestPatternUniforms>(*in.bindings, 0);
    float4 c = mix(u.left, u.right, saturate(in.varyings[0]));
    // A cell of zero or less leaves the plain blend and keeps the divisions below from dividing by
    // zero.
    if (u.cell > 0.0f && in.position.y < u.band) {
        int cx = int(in.position.x / u.cell), cy = int(in.position.y / u.cell);
        // With cell 8, position (12.5, 3.5) is in cell (1, 0), an odd sum, so it takes the checker
        // colour; (12.5, 12.5) is in (1, 1) and keeps the blend.
        if ((cx + cy) % 2 == 1) c = u.checker;
    }
    return c;
}

// Quad corners from the vertex id of a 4-vertex strip; varyings: uv (0, 1), tint (2...5).
void quadVertex(const VertexIn& in, VertexOut& out) {
    const auto& q = elementAt<TestQuad>(*in.bindings, 0, in.instanceID);
    const auto& u = bytesAt<TestQuadUniforms>(*in.bindings, 1);
    // Bit 0 picks the right edge and bit 1 the bottom, so ids 0 to 3 run in the zigzag order a
    // strip needs.
    float cx = float(in.vertexID & 1u), cy = float((in.vertexID >> 1) & 1u);
    float px = q.rect.x + cx * q.rect.z, py = q.rect.y + cy * q.rect.w;
    float vw = u.viewport.x > 0 ? u.viewport.x : 1.0f, vh = u.viewport.y > 0 ? u.viewport.y : 1.0f;
    out.position = {px / vw * 2.0f - 1.0f, 1.0f - py / vh * 2.0f, 0.0f, 1.0f};
    out.varyings[0] = mix(q.uv.x, q.uv.z, cx);
    out.varyings[1] = mix(q.uv.y, q.uv.w, cy);
    out.varyings[2] = q.tint.x;
    out.varyings[3] = q.tint.y;
    out.varyings[4] = q.tint.z;
    out.varyings[5] = q.tint.w;
    out.flat[0] = in.instanceID;
}

float4 quadFragment(FragmentIn& in) {
    SamplerDesc s;
    s.minFilter = Filter::linear;
    s.magFilter = Filter::linear;
    s.mipFilter = MipFilter::linear;
    float4 t = in.sample(0, s, 0);
    float4 tint{in.varyings[2], in.varyings[3], in.varyings[4], in.varyings[5]};
    // Without a texture the sampled value is replaced by white, which leaves the tint as the
    // result.
    if (!in.bindings->textures[0].bound()) t = {1, 1, 1, 1};
    return t * tint;
}

float4 levelFragment(FragmentIn& in) {
    const auto& u = bytesAt<TestLevelUniforms>(*in.bindings, 0);
    SamplerDesc s;
    s.mipFilter = MipFilter::nearest;
    return sample(in.bindings->textures[0], s, {in.varyings[0], in.varyings[1]}, u.lod);
}

void fillKernel(const ComputeIn& in) {
    const TextureBinding& t = in.bindings->textures[0];
    const auto& u = bytesAt<TestFillUniforms>(*in.bindings, 0);
    if (int(in.position.x) >= t.width || int(in.position.y) >= t.height) return;
    // Dividing by width - 1 puts exactly 1 in the last column: at width 5, x = 2 gives 0.5. A
    // single column would divide zero by zero, so it gets 0.
    float fx = t.width > 1 ? float(in.position.x) / float(t.width - 1) : 0.0f;
    float fy = t.height > 1 ? float(in.position.y) / float(t.height - 1) : 0.0f;
    write(t, float4{fx, fy, u.blue, 1.0f} * u.gain, int(in.position.x), int(in.position.y));
}

void invertKernel(const ComputeIn& in) {
    const TextureBinding& t = in.bindings->textures[0];
    int x = int(in.position.x), y = int(in.position.y);
    float4 c = read(t, x, y);
    // Colours are premultiplied, so they invert against alpha and not 1: red 0.2 at alpha 0.5
    // becomes 0.3, and a second run restores it.
    write(t, float4{c.w - c.x, c.w - c.y, c.w - c.z, c.w}, x, y);
}

}  // namespace

// The number after a vertex function has to cover the varyings it writes: indices 0 to 1 for the
// full-screen triangle, 0 to 5 for the quad.
static const Registration registration{
    vertex("gpu_test_fullscreen_vertex", fullscreenVertex, 2),
    fragment("gpu_test_pattern_fragment", patternFragment),
    vertex("gpu_test_quad_vertex", quadVertex, 6),
    fragment("gpu_test_quad_fragment", quadFragment),
    fragment("gpu_test_level_fragment", levelFragment),
    kernel("gpu_test_fill_kernel", fillKernel),
    kernel("gpu_test_invert_kernel", invertKernel),
};

}  // namespace tolvin::shaders
