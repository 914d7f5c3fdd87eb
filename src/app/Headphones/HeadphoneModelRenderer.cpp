/*
 * Builds a lit stage of nodes and records it as one indexed-triangle pass into a caller's texture.
 * Pipelines are prepared once, by `make` or `makeAsync`, and kept by pixel format, so `encode`
 * only looks one up. Each `encode` fetches the depth texture, gathers the lights in a first walk
 * of the node tree, then draws the geometry in a second. Depth texture and mesh buffers are kept
 * in the renderer between frames. Committing the command buffer is left to the caller.
 */
#include "app/Headphones/HeadphoneModelRenderer.h"

#include <cmath>
#include <utility>

#include "shaders/HeadphoneModel.h"

namespace tolvin {

namespace gpu = platform::gpu;
using platform::scene::Camera;
using platform::scene::Light;
using platform::scene::Mat4;
using platform::scene::Node;
using platform::scene::Vec3;

namespace {

// Drives `make` only: `makeAsync` names its two formats itself, so a new format has to go in both.
// A target in a format with no pipeline makes `encode` return false.
constexpr gpu::PixelFormat targetFormats[] = {gpu::PixelFormat::bgra8Unorm, gpu::PixelFormat::rgba8Unorm};

// Writes 16 floats column by column, so `m.m[3][1]` lands in `out[13]`. Narrowing to float happens
// here; the matrix work before it stays in the scene's own type.
void store(float* out, const Mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c * 4 + r] = float(m.m[c][r]);
}

gpu::shader::float4 f4(double x, double y, double z, double w = 1) { return {float(x), float(y), float(z), float(w)}; }

// With no library both functions stay null, which leaves the failure to pipeline creation, where
// the error text comes from.
gpu::RenderPipelineDescriptor descriptor(const std::shared_ptr<gpu::Library>& library, gpu::PixelFormat format) {
    gpu::RenderPipelineDescriptor d;
    d.label = "headphone model";
    d.vertexFunction = library ? library->makeFunction("headphone_model_vertex") : nullptr;
    d.fragmentFunction = library ? library->makeFunction("headphone_model_fragment") : nullptr;
    d.colorPixelFormat = format;
    d.blending = gpu::BlendMode::premultipliedOver;
    // Has to equal the format `depthTexture` allocates, since the pipeline is used in a pass with
    // that attachment.
    d.depthPixelFormat = gpu::PixelFormat::depth32Float;
    // Every part is a closed solid wound counter-clockwise from outside: its far side is hidden
    // behind its near side, so it is dropped before setup (half the frame at the button's size).
    d.cullMode = gpu::CullMode::back;
    return d;
}

std::shared_ptr<Node> lightNode(const char* name, Light::Type type, double intensity, Vec3 euler) {
    auto n = Node::make(name);
    n->light = Light{type, intensity, platform::scene::RGBA::white(1)};
    n->eulerAngles = euler;
    return n;
}

}  // namespace

HeadphoneStage HeadphoneStage::make() {
    HeadphoneStage s;
    s.root = Node::make("root");
    s.pivot = Node::make("pivot");
    s.root->addChild(s.pivot);
    s.camera = Node::make("camera");
    s.camera->camera = Camera{22, 1, 20};
    s.camera->position = {0, 1.1, 6.6};
    // Tilts the camera down by the angle whose tangent is 1.1 / 6.6, about 0.165 rad or 9.5°,
    // which points it at the origin. Moving the camera means working this out again.
    s.camera->eulerAngles = {-std::atan(1.1 / 6.6), 0, 0};
    s.root->addChild(s.camera);
    s.root->addChild(lightNode("key", Light::Type::directional, 950, {-0.7, -0.5, 0}));
    s.root->addChild(lightNode("fill", Light::Type::directional, 420, {-0.2, 2.4, 0}));
    s.root->addChild(lightNode("ambient", Light::Type::ambient, 380, {0, 0, 0}));
    return s;
}

HeadphoneModelRenderer::HeadphoneModelRenderer(std::shared_ptr<gpu::Device> device,
                                               std::map<gpu::PixelFormat, std::shared_ptr<gpu::RenderPipelineState>> p)
    : device_(std::move(device)), pipelines_(std::move(p)) {}

// All or nothing: the first format that fails drops the pipelines already built, so a renderer
// never exists with only part of `targetFormats`.
std::shared_ptr<HeadphoneModelRenderer> HeadphoneModelRenderer::make(const std::shared_ptr<gpu::Device>& device,
                                                                     const std::shared_ptr<gpu::Library>& library,
                                                                     std::string* error) {
    if (!device) {
        if (error) *error = "no device";
        return nullptr;
    }
    std::map<gpu::PixelFormat, std::shared_ptr<gpu::RenderPipelineState>> pipelines;
    for (auto format : targetFormats) {
        auto p = device->makeRenderPipelineState(descriptor(library, format), error);
        if (!p) return nullptr;
        pipelines[format] = std::move(p);
    }
    return std::shared_ptr<HeadphoneModelRenderer>(new HeadphoneModelRenderer(device, std::move(pipelines)));
}

void HeadphoneModelRenderer::makeAsync(
    const std::shared_ptr<gpu::Device>& device, const std::shared_ptr<gpu::Library>& library,
    std::function<void(std::shared_ptr<HeadphoneModelRenderer>, std::string)> completion) {
    // Here the completion runs on the calling thread, before `makeAsync` returns.
    if (!device) {
        if (completion) completion(nullptr, "no device");
        return;
    }
    // The drawables are BGRA: that pipeline is built and warmed off the calling thread.
    device->makeRenderPipelineState(
        descriptor(library, gpu::PixelFormat::bgra8Unorm),
        [device, library, completion = std::move(completion)](std::shared_ptr<gpu::RenderPipelineState> bgra,
                                                              std::string error) {
            std::shared_ptr<HeadphoneModelRenderer> r;
            if (bgra) {
                // Built synchronously inside the first pipeline's completion, so it holds up that
                // thread and not the one that called `makeAsync`. A failure writes its reason into
                // the same `error` that is handed on below.
                auto rgba = device->makeRenderPipelineState(descriptor(library, gpu::PixelFormat::rgba8Unorm), &error);
                if (rgba)
                    r.reset(new HeadphoneModelRenderer(
                        device, {{gpu::PixelFormat::bgra8Unorm, bgra}, {gpu::PixelFormat::rgba8Unorm, rgba}}));
            }
            if (completion) completion(std::move(r), std::move(error));
        });
}

// Holds one texture, so a 96×96 target reuses it frame after frame and a 96×120 one replaces it. A
// failed allocation leaves `depth_` null, and the next call tries again.
std::shared_ptr<gpu::Texture> HeadphoneModelRenderer::depthTexture(int width, int height) {
    if (depth_ && depth_->width() == width && depth_->height() == height) return depth_;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, width, height);
    d.usage = gpu::TextureUsage::renderTarget;
    d.storageMode = gpu::StorageMode::privateStorage;
    depth_ = device_->makeTexture(d);
    if (depth_) depth_->setLabel("headphone depth");
    return depth_;
}

const HeadphoneModelRenderer::MeshBuffers* HeadphoneModelRenderer::buffers(
    const std::shared_ptr<platform::scene::Geometry>& geometry) {
    auto it = meshes_.find(geometry.get());
    // The key is a bare address, which a new geometry can be given after an old one is freed. The
    // weak pointer tells them apart: for a freed geometry it locks to null, so the buffers are
    // built anew and overwrite the entry.
    if (it != meshes_.end() && it->second.geometry.lock() == geometry) return &it->second;
    const auto& mesh = geometry->mesh();
    if (mesh.indices.empty()) return nullptr;
    MeshBuffers b;
    b.geometry = geometry;
    b.positions = device_->makeBuffer(mesh.positions.data(), mesh.positions.size() * sizeof(float));
    b.normals = device_->makeBuffer(mesh.normals.data(), mesh.normals.size() * sizeof(float));
    b.indices = device_->makeBuffer(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
    b.indexCount = std::uint32_t(mesh.indices.size());
    // Returns before the entry is stored, so a failed upload is tried again at the next draw.
    if (!b.positions || !b.normals || !b.indices) return nullptr;
    // The pointer stays good while other meshes are added, because `std::map` does not move its
    // elements.
    return &(meshes_[geometry.get()] = std::move(b));
}

bool HeadphoneModelRenderer::encode(const HeadphoneStage& stage, gpu::CommandBuffer& commands,
                                    const std::shared_ptr<gpu::Texture>& target) {
    // Every check that can fail comes before drawing starts, so a false return leaves no encoder
    // open.
    if (!target || !stage.root || !stage.camera || !stage.camera->camera) return false;
    const auto pipeline = pipelines_.find(target->pixelFormat());
    if (pipeline == pipelines_.end()) return false;
    auto depth = depthTexture(target->width(), target->height());
    if (!depth) return false;

    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::clear;
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    // Depth is cleared at the start of each pass and not read after it, so there is nothing to
    // keep.
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    pass.depthAttachment.clearDepth = 1;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    encoder->setLabel("headphone model");
    encoder->setRenderPipelineState(pipeline->second);

    const Camera& cam = *stage.camera->camera;
    const Mat4 cameraWorld = stage.camera->worldTransform();
    // The cast keeps the aspect ratio from being an integer division: 96 by 128 gives 0.75, not 0.
    const Mat4 viewProjection =
        Mat4::perspective(cam.fieldOfView, double(target->width()) / target->height(), cam.zNear, cam.zFar) *
        cameraWorld.inverse();
    const Vec3 eye = cameraWorld.point({0, 0, 0});

    shaders::HeadphoneLightingUniforms lighting{};
    lighting.camera = f4(eye.x, eye.y, eye.z);
    int directional = 0;
    Vec3 ambient;
    // Lights need a walk of their own: in `HeadphoneStage::make` the pivot is added before them,
    // and a single walk could reach the model while `lighting` is still incomplete.
    stage.root->visit([&](const Node& n, const Mat4& world) {
        if (!n.light) return;
        // Intensity 1000 counts as full strength, so the stage's key light of 950 scales its
        // colour by 0.95 and the ambient 380 by 0.38.
        const double k = n.light->intensity / 1000;
        const auto& c = n.light->colour;
        if (n.light->type == Light::Type::ambient) {
            // Ambient lights add up without limit, while directional ones fill two slots in
            // visiting order and a third is ignored.
            ambient = {ambient.x + c.r * k, ambient.y + c.g * k, ambient.z + c.b * k};
        } else if (directional < 2) {
            // The light shines along −z, so +z points back towards it.
            const Vec3 to = world.direction({0, 0, 1});
            lighting.toLight[directional] = f4(to.x, to.y, to.z, 0);
            lighting.lightColour[directional] = f4(c.r * k, c.g * k, c.b * k);
            ++directional;
        }
    });
    lighting.ambient = f4(ambient.x, ambient.y, ambient.z);

    stage.root->visit([&](const Node& n, const Mat4& world) {
        // Geometry without a material is skipped, and only the first material is used for the
        // whole mesh.
        if (!n.geometry || n.geometry->materials.empty()) return;
        const auto* b = buffers(n.geometry);
        if (!b) return;
        const auto& m = *n.geometry->materials.front();
        shaders::HeadphoneDrawUniforms draw{};
        store(draw.viewProjection, viewProjection);
        store(draw.model, world);
        // Normals get their own matrix, since uneven scaling in the model matrix would tilt them
        // off the surface.
        store(draw.normal, world.normalMatrix());
        // `lighting` is shared by all draws: the lights stay as gathered, the material fields are
        // overwritten for each mesh, and the whole block is therefore bound again before each
        // draw.
        lighting.diffuse = f4(m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
        lighting.specular = f4(m.specular.r, m.specular.g, m.specular.b, platform::scene::Material::exponentFor(m.shininess));
        encoder->setVertexBuffer(b->positions, 0, 0);
        encoder->setVertexBuffer(b->normals, 0, 1);
        encoder->setVertexBytes(&draw, sizeof draw, 3);
        encoder->setFragmentBytes(&lighting, sizeof lighting, 0);
        encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, b->indexCount, b->indices);
    });
    // Must come before the caller presents and commits the buffer. The result is true even if no
    // mesh was drawn, as the target has still been cleared.
    encoder->endEncoding();
    return true;
}

}  // namespace tolvin
