// Running encoded passes: the rasteriser, compute grids and blits.
//
// A render pass runs in three steps: every draw's vertex function runs (in parallel for large
// draws) and its triangles are clipped, snapped to 1/256 pixel and set up; the triangles are
// binned to 64 x 64 tiles in draw order; each tile then draws its triangles in order on the
// pool, so blending stays in order per pixel while tiles run side by side. A triangle covering
// a whole tile (a full-screen triangle covers every tile) is drawn as a plain per-pixel loop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/gpu/Internal.h"
#include "platform/gpu/ThreadPool.h"

namespace platform::gpu {

using shader::float4;

namespace {

constexpr int kTile = 64;
constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixel = 1 << kSubpixelBits;
constexpr double kGuardBand = 64.0;  // clip x and y to +-64 w: keeps fixed-point sums in 64 bits
constexpr double kMinW = 1e-5;

const char* formatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::r8Unorm: return "r8Unorm";
    case PixelFormat::rg8Unorm: return "rg8Unorm";
    case PixelFormat::rgba8Unorm: return "rgba8Unorm";
    case PixelFormat::bgra8Unorm: return "bgra8Unorm";
    case PixelFormat::r16Float: return "r16Float";
    case PixelFormat::rg16Float: return "rg16Float";
    case PixelFormat::rgba16Float: return "rgba16Float";
    case PixelFormat::rgba32Float: return "rgba32Float";
    case PixelFormat::invalid: break;
    }
    return "invalid";
}

std::string quoted(const std::string& label) { return "'" + label + "'"; }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b, r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

struct ClipVertex {
    double x, y, z, w;
    float v[shader::maxVaryings];
};

struct DrawInfo {
    shader::FragmentFunction fragment = nullptr;
    BlendMode blend = BlendMode::off;
    std::uint32_t varyings = 0;
    const shader::Bindings* bindings = nullptr;
};

struct Triangle {
    std::uint32_t draw = 0;
    std::uint32_t primitiveID = 0;
    std::int64_t A[3], B[3], C[3];   // edge functions over pixel centres in 1/256 units
    std::int32_t x0, y0, x1, y1;     // pixel bounds, end exclusive, inside the scissor
    std::uint32_t planes = 0;        // offset into the pass's plane arena
    float refX = 0, refY = 0;        // plane reference point (pixels)
    std::uint32_t flat[shader::maxFlat] = {};
    bool front = true;
    bool affine = false;
    float wConst = 1;
};

// Plane arena layout per triangle with n varyings:
//   [0 .. 2n+2)   d/dx, d/dy of v_i / w, then of 1 / w   (the kernel's FragmentIn::planes)
//   [2n+2 .. 3n+3) values of v_i / w and 1 / w at the reference point
//   [3n+3 .. 3n+6) z at the reference point, dz/dx, dz/dy
std::uint32_t planeFloats(std::uint32_t n) { return 3 * n + 6; }

struct PassBuilder {
    std::vector<Triangle> triangles;
    std::vector<float> arena;
    std::vector<DrawInfo> draws;
};

ClipVertex lerpVertex(const ClipVertex& a, const ClipVertex& b, double t, std::uint32_t n) {
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    for (std::uint32_t i = 0; i < n; ++i) r.v[i] = float(a.v[i] + (b.v[i] - a.v[i]) * t);
    return r;
}

// Signed distance of a vertex to clip plane p (inside when >= 0).
double planeDistance(const ClipVertex& v, int p) {
    switch (p) {
    case 0: return v.w - kMinW;
    case 1: return kGuardBand * v.w - v.x;
    case 2: return kGuardBand * v.w + v.x;
    case 3: return kGuardBand * v.w - v.y;
    default: return kGuardBand * v.w + v.y;
    }
}

void setupTriangle(PassBuilder& pb, std::uint32_t drawIndex, std::uint32_t primitiveID, const ClipVertex* v,
                   const std::uint32_t* flat, std::uint32_t n, const Viewport& vp, const ScissorRect& sc) {
    double sx[3], sy[3], sz[3];
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        double iw = 1.0 / v[i].w;
        double nx = v[i].x * iw, ny = v[i].y * iw, nz = v[i].z * iw;
        double px = vp.originX + (nx + 1.0) * 0.5 * vp.width;
        double py = vp.originY + (1.0 - ny) * 0.5 * vp.height;
        X[i] = std::llround(px * kSubpixel);
        Y[i] = std::llround(py * kSubpixel);
        sx[i] = double(X[i]) / kSubpixel;
        sy[i] = double(Y[i]) / kSubpixel;
        sz[i] = vp.znear + nz * (vp.zfar - vp.znear);
    }
    std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    bool front = area > 0;
    int order[3] = {0, 1, 2};
    if (!front) std::swap(order[1], order[2]);

    Triangle t;
    t.draw = drawIndex;
    t.primitiveID = primitiveID;
    t.front = front;
    std::memcpy(t.flat, flat, sizeof t.flat);
    std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int e = 0; e < 3; ++e) {
        int a = order[e], b = order[(e + 1) % 3];
        std::int64_t A = Y[a] - Y[b];
        std::int64_t B = X[b] - X[a];
        std::int64_t C = -(A * X[a] + B * Y[a]);
        bool topLeft = A > 0 || (A == 0 && B > 0);
        if (!topLeft) C -= 1;
        t.A[e] = A;
        t.B[e] = B;
        t.C[e] = C;
        minX = std::min(minX, X[e]);
        maxX = std::max(maxX, X[e]);
        minY = std::min(minY, Y[e]);
        maxY = std::max(maxY, Y[e]);
    }
    std::int64_t bx0 = std::max<std::int64_t>(floorDiv(minX, kSubpixel) - 1, sc.x);
    std::int64_t by0 = std::max<std::int64_t>(floorDiv(minY, kSubpixel) - 1, sc.y);
    std::int64_t bx1 = std::min<std::int64_t>(floorDiv(maxX, kSubpixel) + 2, std::int64_t(sc.x) + sc.width);
    std::int64_t by1 = std::min<std::int64_t>(floorDiv(maxY, kSubpixel) + 2, std::int64_t(sc.y) + sc.height);
    if (bx0 >= bx1 || by0 >= by1) return;
    t.x0 = std::int32_t(bx0);
    t.y0 = std::int32_t(by0);
    t.x1 = std::int32_t(bx1);
    t.y1 = std::int32_t(by1);

    // Planes of v/w and 1/w over the screen, relative to vertex 0.
    double d1x = sx[1] - sx[0], d1y = sy[1] - sy[0], d2x = sx[2] - sx[0], d2y = sy[2] - sy[0];
    double det = d1x * d2y - d2x * d1y;
    auto plane = [&](double p0, double p1, double p2, double& dx, double& dy) {
        dx = ((p1 - p0) * d2y - (p2 - p0) * d1y) / det;
        dy = ((p2 - p0) * d1x - (p1 - p0) * d2x) / det;
    };
    t.planes = std::uint32_t(pb.arena.size());
    pb.arena.resize(pb.arena.size() + planeFloats(n));
    float* P = pb.arena.data() + t.planes;
    double iw[3] = {1.0 / v[0].w, 1.0 / v[1].w, 1.0 / v[2].w};
    for (std::uint32_t i = 0; i <= n; ++i) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = (i < n ? double(v[k].v[i]) : 1.0) * iw[k];
        double dx, dy;
        plane(p[0], p[1], p[2], dx, dy);
        P[2 * i] = float(dx);
        P[2 * i + 1] = float(dy);
        P[2 * n + 2 + i] = float(p[0]);
    }
    double dzx, dzy;
    plane(sz[0], sz[1], sz[2], dzx, dzy);
    P[3 * n + 3] = float(sz[0]);
    P[3 * n + 4] = float(dzx);
    P[3 * n + 5] = float(dzy);
    t.refX = float(sx[0]);
    t.refY = float(sy[0]);
    t.affine = v[0].w == v[1].w && v[1].w == v[2].w;
    t.wConst = float(v[0].w);
    pb.triangles.push_back(t);
}

void addTriangle(PassBuilder& pb, std::uint32_t drawIndex, std::uint32_t primitiveID, const shader::VertexOut* a,
                 const shader::VertexOut* b, const shader::VertexOut* c, std::uint32_t n, const Viewport& vp,
                 const ScissorRect& sc) {
    const shader::VertexOut* src[3] = {a, b, c};
    ClipVertex cv[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        cv[i].x = src[i]->position.x;
        cv[i].y = src[i]->position.y;
        cv[i].z = src[i]->position.z;
        cv[i].w = src[i]->position.w;
        if (!std::isfinite(cv[i].x) || !std::isfinite(cv[i].y) || !std::isfinite(cv[i].z) || !std::isfinite(cv[i].w))
            return;  // a vertex the kernel could not place draws nothing
        std::memcpy(cv[i].v, src[i]->varyings, sizeof(float) * n);
        for (int p = 0; p < 5; ++p) inside = inside && planeDistance(cv[i], p) >= 0;
    }
    if (inside) {
        setupTriangle(pb, drawIndex, primitiveID, cv, a->flat, n, vp, sc);
        return;
    }
    // Sutherland-Hodgman against the near plane and the guard band.
    std::vector<ClipVertex> poly(cv, cv + 3), next;
    for (int p = 0; p < 5 && !poly.empty(); ++p) {
        next.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex& cur = poly[i];
            const ClipVertex& nxt = poly[(i + 1) % poly.size()];
            double dc = planeDistance(cur, p), dn = planeDistance(nxt, p);
            if (dc >= 0) next.push_back(cur);
            if ((dc >= 0) != (dn >= 0)) next.push_back(lerpVertex(cur, nxt, dc / (dc - dn), n));
        }
        poly.swap(next);
    }
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
        ClipVertex tri[3] = {poly[0], poly[i], poly[i + 1]};
        setupTriangle(pb, drawIndex, primitiveID, tri, a->flat, n, vp, sc);
    }
}

struct Target {
    std::uint8_t* data;
    std::int32_t width, height;
    std::size_t bytesPerRow;
    PixelFormat format;
    std::uint32_t bpp;
};

void clearTarget(ThreadPool& pool, const Target& t, const ClearColor& c) {
    std::uint8_t texel[16];
    shader::storeTexel(t.format, texel, float4{float(c.red), float(c.green), float(c.blue), float(c.alpha)});
    // One row of the colour, copied to every row.
    std::vector<std::uint8_t> row(std::size_t(t.width) * t.bpp);
    for (std::int32_t x = 0; x < t.width; ++x) std::memcpy(row.data() + std::size_t(x) * t.bpp, texel, t.bpp);
    pool.parallelFor(std::size_t(t.height), [&](std::size_t y) {
        std::memcpy(t.data + y * t.bytesPerRow, row.data(), row.size());
    });
}

// One covered span of a row: the per-pixel loop, specialised for blending and for triangles
// whose w is the same at every vertex (no division per pixel).
template <bool Blend, bool Affine>
void shadeSpan(shader::FragmentIn& in, const DrawInfo& draw, const Target& target, const float* grads,
               const float* zp, float* cur, float* values, float wConst, std::int64_t lo, std::int64_t hi,
               std::int32_t y, float z) {
    const std::uint32_t n = draw.varyings;
    const shader::FragmentFunction fragment = draw.fragment;
    std::uint8_t* px = target.data + std::size_t(y) * target.bytesPerRow + std::size_t(lo) * target.bpp;
    const float fy = float(y) + 0.5f;
    for (std::int64_t x = lo; x <= hi; ++x) {
        float W = cur[n];
        float w = Affine ? wConst : 1.0f / W;
        for (std::uint32_t i = 0; i < n; ++i) values[i] = cur[i] * w;
        in.position = float4{float(x) + 0.5f, fy, z, W};
        in.discarded = false;
        float4 c = fragment(in);
        if (!in.discarded) {
            if (Blend) {
                float4 d = shader::loadTexel(target.format, px);
                float k = 1.0f - c.w;
                c = float4{c.x + d.x * k, c.y + d.y * k, c.z + d.z * k, c.w + d.w * k};
            }
            shader::storeTexel(target.format, px, c);
        }
        px += target.bpp;
        for (std::uint32_t i = 0; i <= n; ++i) cur[i] += grads[2 * i];
        z += zp[1];
    }
}

void rasterizeInTile(const Triangle& tri, const DrawInfo& draw, const float* P, const Target& target,
                     std::int32_t tx0, std::int32_t ty0, std::int32_t tx1, std::int32_t ty1) {
    std::int32_t x0 = std::max(tri.x0, tx0), y0 = std::max(tri.y0, ty0);
    std::int32_t x1 = std::min(tri.x1, tx1), y1 = std::min(tri.y1, ty1);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t n = draw.varyings;
    const float* grads = P;
    const float* base = P + 2 * n + 2;
    const float* zp = P + 3 * n + 3;

    shader::FragmentIn in;
    float values[shader::maxVaryings];
    float cur[shader::maxVaryings + 1];
    in.varyings = values;
    in.flat = tri.flat;
    in.bindings = draw.bindings;
    in.planes = grads;
    in.primitiveID = tri.primitiveID;
    in.varyingCount = n;
    in.frontFacing = tri.front;
    in.affine = tri.affine;
    in.lodKey = -1;
    const bool blend = draw.blend == BlendMode::premultipliedOver;
    auto span = blend ? (tri.affine ? &shadeSpan<true, true> : &shadeSpan<true, false>)
                      : (tri.affine ? &shadeSpan<false, true> : &shadeSpan<false, false>);

    const std::int64_t px0 = std::int64_t(x0) * kSubpixel + kSubpixel / 2;
    for (std::int32_t y = y0; y < y1; ++y) {
        // The covered span of this row, from the three edges.
        std::int64_t py = std::int64_t(y) * kSubpixel + kSubpixel / 2;
        std::int64_t lo = x0, hi = x1 - 1;
        for (int e = 0; e < 3 && lo <= hi; ++e) {
            std::int64_t e0 = tri.A[e] * px0 + tri.B[e] * py + tri.C[e];
            std::int64_t step = tri.A[e] * kSubpixel;
            if (step == 0) {
                if (e0 < 0) hi = lo - 1;
            } else if (step > 0) {
                lo = std::max(lo, x0 + ceilDiv(-e0, step));
            } else {
                hi = std::min(hi, x0 + floorDiv(e0, -step));
            }
        }
        if (lo > hi) continue;
        float fx = float(lo) + 0.5f - tri.refX;
        float fy = float(y) + 0.5f - tri.refY;
        for (std::uint32_t i = 0; i <= n; ++i) cur[i] = base[i] + grads[2 * i] * fx + grads[2 * i + 1] * fy;
        float z = zp[0] + zp[1] * fx + zp[2] * fy;
        span(in, draw, target, grads, zp, cur, values, tri.wConst, lo, hi, y, z);
    }
}

std::optional<std::string> executeRender(Device& device, const EncodedPass& pass) {
    const ColorAttachment& att = pass.descriptor.colorAttachment;
    if (!att.texture) return "the render pass " + quoted(pass.label) + " has no colour attachment";
    const Texture& tex = *att.texture;
    if ((tex.usage() & TextureUsage::renderTarget) == 0)
        return "the texture " + quoted(tex.label()) + " is not a render target";
    if (att.level < 0 || att.level >= tex.mipmapLevelCount())
        return "the render pass " + quoted(pass.label) + " targets a missing level";
    shader::TextureBinding tb = tex.binding();
    const shader::MipLevel& level = tb.levels[att.level];
    Target target{level.data, level.width, level.height, level.bytesPerRow, tex.pixelFormat(),
                  bytesPerPixel(tex.pixelFormat())};
    ThreadPool& pool = device.pool();

    if (att.loadAction == LoadAction::clear) clearTarget(pool, target, att.clearColor);

    // Vertex stage and triangle setup, draw by draw.
    PassBuilder pb;
    std::vector<std::unique_ptr<shader::Bindings>> bindings;
    std::vector<shader::VertexOut> outs;
    for (std::size_t d = 0; d < pass.draws.size(); ++d) {
        const DrawCommand& draw = pass.draws[d];
        if (!draw.pipeline) return "a draw in " + quoted(pass.label) + " has no pipeline";
        const RenderPipelineState& p = *draw.pipeline;
        if (p.colorPixelFormat() != tex.pixelFormat())
            return "the pipeline " + quoted(p.label()) + " draws " + formatName(p.colorPixelFormat()) + " into the " +
                   formatName(tex.pixelFormat()) + " target " + quoted(tex.label());
        std::uint64_t total = std::uint64_t(draw.vertexCount) * draw.instanceCount;
        if (total == 0) continue;
        if (total > (std::uint64_t(1) << 26)) return "a draw in " + quoted(pass.label) + " has too many vertices";

        auto vb = std::make_unique<shader::Bindings>();
        auto fb = std::make_unique<shader::Bindings>();
        resolveBindings(draw.vertex, *vb);
        resolveBindings(draw.fragment, *fb);
        DrawInfo info;
        info.fragment = reinterpret_cast<shader::FragmentFunction>(p.fragmentFunction().entry().function);
        info.blend = p.blending();
        info.varyings = p.vertexFunction().varyingCount();
        info.bindings = fb.get();
        auto vfn = reinterpret_cast<shader::VertexFunction>(p.vertexFunction().entry().function);

        outs.assign(std::size_t(total), shader::VertexOut{});
        const std::uint32_t count = draw.vertexCount;
        const shader::Bindings* vbp = vb.get();
        auto runVertices = [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                shader::VertexIn vin;
                vin.vertexID = draw.vertexStart + std::uint32_t(k % count);
                vin.instanceID = draw.baseInstance + std::uint32_t(k / count);
                vin.bindings = vbp;
                vfn(vin, outs[k]);
            }
        };
        constexpr std::size_t chunk = 1024;
        if (total <= chunk) {
            runVertices(0, std::size_t(total));
        } else {
            std::size_t chunks = (std::size_t(total) + chunk - 1) / chunk;
            pool.parallelFor(chunks, [&](std::size_t c) {
                runVertices(c * chunk, std::min<std::size_t>((c + 1) * chunk, std::size_t(total)));
            });
        }

        ScissorRect sc{0, 0, target.width, target.height};
        if (draw.scissor) {
            std::int64_t x0 = std::clamp<std::int64_t>(draw.scissor->x, 0, target.width);
            std::int64_t y0 = std::clamp<std::int64_t>(draw.scissor->y, 0, target.height);
            std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(draw.scissor->x) + std::max(draw.scissor->width, 0), x0, target.width);
            std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(draw.scissor->y) + std::max(draw.scissor->height, 0), y0, target.height);
            sc = ScissorRect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0), std::int32_t(y1 - y0)};
        }
        if (sc.width == 0 || sc.height == 0) continue;
        Viewport vp{0, 0, double(target.width), double(target.height), 0, 1};
        if (draw.viewport) {
            vp = *draw.viewport;
            auto limit = [](double v) { return std::isfinite(v) ? std::clamp(v, -32768.0, 32768.0) : 0.0; };
            vp.originX = limit(vp.originX);
            vp.originY = limit(vp.originY);
            vp.width = limit(vp.width);
            vp.height = limit(vp.height);
            if (!std::isfinite(vp.znear)) vp.znear = 0;
            if (!std::isfinite(vp.zfar)) vp.zfar = 1;
        }

        std::uint32_t dIndex = std::uint32_t(pb.draws.size());
        pb.draws.push_back(info);
        const std::uint32_t n = info.varyings;
        const std::uint32_t perInstance =
            draw.type == PrimitiveType::triangle ? count / 3 : (count >= 3 ? count - 2 : 0);
        const std::uint64_t prims = std::uint64_t(perInstance) * draw.instanceCount;
        // Primitives [first, end) of this draw into `out`, in order.
        auto assemble = [&](PassBuilder& out, std::uint64_t first, std::uint64_t end) {
            for (std::uint64_t p = first; p < end; ++p) {
                std::uint32_t inst = std::uint32_t(p / perInstance), i = std::uint32_t(p % perInstance);
                const shader::VertexOut* v = outs.data() + std::size_t(inst) * count;
                std::uint32_t prim = std::uint32_t(p);
                if (draw.type == PrimitiveType::triangle) {
                    addTriangle(out, dIndex, prim, &v[3 * i], &v[3 * i + 1], &v[3 * i + 2], n, vp, sc);
                } else if (i % 2 == 0) {
                    addTriangle(out, dIndex, prim, &v[i], &v[i + 1], &v[i + 2], n, vp, sc);
                } else {
                    addTriangle(out, dIndex, prim, &v[i + 1], &v[i], &v[i + 2], n, vp, sc);
                }
            }
        };
        constexpr std::uint64_t setupChunk = 2048;
        if (prims <= setupChunk) {
            assemble(pb, 0, prims);
        } else {
            // Large draws set up their triangles side by side, then join them in order.
            std::size_t chunks = std::size_t((prims + setupChunk - 1) / setupChunk);
            std::vector<PassBuilder> parts(chunks);
            pool.parallelFor(chunks, [&](std::size_t c) {
                assemble(parts[c], c * setupChunk, std::min<std::uint64_t>(prims, (c + 1) * setupChunk));
            });
            for (PassBuilder& part : parts) {
                std::uint32_t base = std::uint32_t(pb.arena.size());
                pb.arena.insert(pb.arena.end(), part.arena.begin(), part.arena.end());
                for (Triangle& t : part.triangles) {
                    t.planes += base;
                    pb.triangles.push_back(t);
                }
            }
        }
        bindings.push_back(std::move(vb));
        bindings.push_back(std::move(fb));
    }
    if (pb.triangles.empty()) return std::nullopt;

    // Bin triangles to tiles in order, then draw the tiles side by side.
    const std::int32_t tilesX = (target.width + kTile - 1) / kTile;
    const std::int32_t tilesY = (target.height + kTile - 1) / kTile;
    std::vector<std::vector<std::uint32_t>> bins(std::size_t(tilesX) * std::size_t(tilesY));
    for (std::uint32_t i = 0; i < pb.triangles.size(); ++i) {
        const Triangle& t = pb.triangles[i];
        for (std::int32_t ty = t.y0 / kTile; ty <= (t.y1 - 1) / kTile; ++ty)
            for (std::int32_t tx = t.x0 / kTile; tx <= (t.x1 - 1) / kTile; ++tx)
                bins[std::size_t(ty) * tilesX + tx].push_back(i);
    }
    pool.parallelFor(bins.size(), [&](std::size_t b) {
        std::int32_t tx = std::int32_t(b % std::size_t(tilesX)), ty = std::int32_t(b / std::size_t(tilesX));
        std::int32_t x0 = tx * kTile, y0 = ty * kTile;
        std::int32_t x1 = std::min(x0 + kTile, target.width), y1 = std::min(y0 + kTile, target.height);
        for (std::uint32_t i : bins[b]) {
            const Triangle& t = pb.triangles[i];
            rasterizeInTile(t, pb.draws[t.draw], pb.arena.data() + t.planes, target, x0, y0, x1, y1);
        }
    });
    return std::nullopt;
}

std::optional<std::string> executeCompute(Device& device, const EncodedPass& pass) {
    for (const DispatchCommand& d : pass.dispatches) {
        if (!d.pipeline) return "a dispatch in " + quoted(pass.label) + " has no pipeline";
        const shader::uint3 tg = d.threadsPerThreadgroup;
        std::uint64_t perGroup = std::uint64_t(tg.x) * tg.y * tg.z;
        if (perGroup == 0 || perGroup > d.pipeline->maxTotalThreadsPerThreadgroup())
            return "a dispatch of " + quoted(d.pipeline->label()) + " has an invalid threadgroup size";
        const shader::uint3 grid = d.grid;
        std::uint64_t rows = std::uint64_t(grid.y) * grid.z;
        if (grid.x == 0 || rows == 0) continue;
        shader::Bindings b;
        resolveBindings(d.bindings, b);
        auto fn = reinterpret_cast<shader::ComputeFunction>(d.pipeline->function().entry().function);
        std::size_t threads = device.pool().threadCount();
        std::uint64_t rowsPerChunk = std::max<std::uint64_t>(1, rows / (threads * 8));
        std::size_t chunks = std::size_t((rows + rowsPerChunk - 1) / rowsPerChunk);
        device.pool().parallelFor(chunks, [&](std::size_t c) {
            shader::ComputeIn in;
            in.gridSize = grid;
            in.threadsPerThreadgroup = tg;
            in.bindings = &b;
            std::uint64_t end = std::min<std::uint64_t>(rows, (c + 1) * rowsPerChunk);
            for (std::uint64_t r = c * rowsPerChunk; r < end; ++r) {
                std::uint32_t y = std::uint32_t(r % grid.y), z = std::uint32_t(r / grid.y);
                for (std::uint32_t x = 0; x < grid.x; ++x) {
                    in.position = {x, y, z};
                    in.threadgroupPosition = {x / tg.x, y / tg.y, z / tg.z};
                    in.positionInThreadgroup = {x % tg.x, y % tg.y, z % tg.z};
                    fn(in);
                }
            }
        });
    }
    return std::nullopt;
}

bool regionFits(const Texture& t, std::int32_t level, Origin o, Size3 s) {
    if (level < 0 || level >= t.mipmapLevelCount()) return false;
    shader::TextureBinding b = t.binding();
    const shader::MipLevel& l = b.levels[level];
    return o.x >= 0 && o.y >= 0 && o.z == 0 && s.depth == 1 && s.width > 0 && s.height > 0 &&
           s.width <= l.width - o.x && s.height <= l.height - o.y;
}

bool bufferFits(const Buffer& b, std::size_t offset, std::size_t bytesPerRow, std::size_t rowBytes, std::int32_t rows) {
    if (bytesPerRow < rowBytes || rows <= 0) return false;
    std::size_t need = bytesPerRow * std::size_t(rows - 1) + rowBytes;
    return offset <= b.length() && need <= b.length() - offset;
}

void generateMipmaps(ThreadPool& pool, Texture& t) {
    shader::TextureBinding b = t.binding();
    const std::uint32_t bpp = bytesPerPixel(b.format);
    for (std::uint32_t l = 1; l < b.levelCount; ++l) {
        const shader::MipLevel& src = b.levels[l - 1];
        const shader::MipLevel& dst = b.levels[l];
        pool.parallelFor(std::size_t(dst.height), [&](std::size_t yy) {
            std::int32_t y = std::int32_t(yy);
            std::int32_t sy0 = std::min(2 * y, src.height - 1), sy1 = std::min(2 * y + 1, src.height - 1);
            for (std::int32_t x = 0; x < dst.width; ++x) {
                std::int32_t sx0 = std::min(2 * x, src.width - 1), sx1 = std::min(2 * x + 1, src.width - 1);
                auto at = [&](std::int32_t sx, std::int32_t sy) {
                    return shader::loadTexel(b.format, src.data + std::size_t(sy) * src.bytesPerRow + std::size_t(sx) * bpp);
                };
                float4 c = (at(sx0, sy0) + at(sx1, sy0) + at(sx0, sy1) + at(sx1, sy1)) * 0.25f;
                shader::storeTexel(b.format, dst.data + std::size_t(y) * dst.bytesPerRow + std::size_t(x) * bpp, c);
            }
        });
    }
}

std::optional<std::string> executeBlit(Device& device, const EncodedPass& pass) {
    for (const BlitCommand& c : pass.blits) {
        switch (c.kind) {
        case BlitCommand::Kind::mipmaps:
            if (!c.texture) return std::string("mipmaps of no texture");
            generateMipmaps(device.pool(), *c.texture);
            break;
        case BlitCommand::Kind::textureToBuffer:
        case BlitCommand::Kind::bufferToTexture: {
            if (!c.texture || !c.buffer) return std::string("a copy without its texture or buffer");
            std::size_t rowBytes = std::size_t(c.size.width) * bytesPerPixel(c.texture->pixelFormat());
            if (!regionFits(*c.texture, c.level, c.origin, c.size) ||
                !bufferFits(*c.buffer, c.offset, c.bytesPerRow, rowBytes, c.size.height))
                return "a copy of " + quoted(c.texture->label()) + " is out of range";
            Region r{c.origin, c.size};
            auto* bytes = static_cast<std::uint8_t*>(c.buffer->contents()) + c.offset;
            if (c.kind == BlitCommand::Kind::textureToBuffer) c.texture->getBytes(bytes, c.bytesPerRow, r, c.level);
            else c.texture->replaceRegion(r, c.level, bytes, c.bytesPerRow);
            break;
        }
        case BlitCommand::Kind::textureToTexture: {
            if (!c.texture || !c.texture2) return std::string("a copy without its textures");
            if (c.texture->pixelFormat() != c.texture2->pixelFormat())
                return "a copy between textures of different formats";
            if (!regionFits(*c.texture, c.level, c.origin, c.size) || !regionFits(*c.texture2, c.level2, c.origin2, c.size))
                return "a copy of " + quoted(c.texture->label()) + " is out of range";
            std::size_t rowBytes = std::size_t(c.size.width) * bytesPerPixel(c.texture->pixelFormat());
            std::vector<std::uint8_t> tmp(rowBytes * std::size_t(c.size.height));
            c.texture->getBytes(tmp.data(), rowBytes, Region{c.origin, c.size}, c.level);
            c.texture2->replaceRegion(Region{c.origin2, c.size}, c.level2, tmp.data(), rowBytes);
            break;
        }
        case BlitCommand::Kind::fill:
            if (!c.buffer || c.offset > c.buffer->length() || c.length > c.buffer->length() - c.offset)
                return std::string("a fill out of range");
            std::memset(static_cast<std::uint8_t*>(c.buffer->contents()) + c.offset, c.value, c.length);
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> executePass(Device& device, const EncodedPass& pass) {
    switch (pass.kind) {
    case EncodedPass::Kind::render: return executeRender(device, pass);
    case EncodedPass::Kind::compute: return executeCompute(device, pass);
    case EncodedPass::Kind::blit: return executeBlit(device, pass);
    }
    return std::nullopt;
}

}  // namespace platform::gpu
