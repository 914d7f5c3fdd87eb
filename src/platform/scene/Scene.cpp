#include "platform/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace platform::scene {

namespace {

constexpr double pi = std::numbers::pi;

Vec3 normalised(Vec3 v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > 1e-12)) return {0, 0, 0};
    return {v.x / l, v.y / l, v.z / l};
}

class MeshBuilder {
public:
    std::uint32_t vertex(Vec3 p, Vec3 n) {
        n = normalised(n);
        mesh.positions.insert(mesh.positions.end(), {float(p.x), float(p.y), float(p.z)});
        mesh.normals.insert(mesh.normals.end(), {float(n.x), float(n.y), float(n.z)});
        return std::uint32_t(mesh.vertexCount() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { mesh.indices.insert(mesh.indices.end(), {a, b, c}); }
    // A grid of rows × cols vertices laid out row by row from `first`, joined into quads wound
    // counter-clockwise about v × u (columns, rows), or about u × v when flipped.
    void grid(std::uint32_t first, int rows, int cols, bool flip = false) {
        for (int r = 0; r + 1 < rows; ++r)
            for (int c = 0; c + 1 < cols; ++c) {
                const std::uint32_t a = first + r * cols + c, b = a + 1, d = a + cols, e = d + 1;
                if (flip) {
                    triangle(a, d, b);
                    triangle(b, d, e);
                } else {
                    triangle(a, b, d);
                    triangle(b, e, d);
                }
            }
    }
    Mesh mesh;
};

int atLeast(int v, int least) { return std::max(v, least); }

// A surface of revolution around y: the profile's points (radius, y) with their normals in the
// (radial, y) plane, swept once around; rows follow the profile, columns the angle.
void revolve(MeshBuilder& b, const std::vector<std::array<double, 4>>& profile, int segments) {
    const std::uint32_t first = std::uint32_t(b.mesh.vertexCount());
    for (const auto& [r, y, nr, ny] : profile)
        for (int i = 0; i <= segments; ++i) {
            const double a = 2 * pi * i / segments;
            // Counter-clockwise seen from +y: x = sin, z = cos keeps u × v outwards with rows going up.
            const double s = std::sin(a), c = std::cos(a);
            b.vertex({r * s, y, r * c}, {nr * s, ny, nr * c});
        }
    b.grid(first, int(profile.size()), segments + 1);
}

void disc(MeshBuilder& b, double radius, double y, bool up, int segments) {
    const std::uint32_t centre = b.vertex({0, y, 0}, {0, up ? 1.0 : -1.0, 0});
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * pi * i / segments;
        b.vertex({radius * std::sin(a), y, radius * std::cos(a)}, {0, up ? 1.0 : -1.0, 0});
    }
    for (int i = 0; i < segments; ++i) {
        const std::uint32_t p = centre + 1 + i, q = p + 1;
        if (up) b.triangle(centre, p, q);
        else b.triangle(centre, q, p);
    }
}

}  // namespace

// ---- Matrices -----------------------------------------------------------------------------

Mat4 Mat4::identity() {
    Mat4 r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

Mat4 Mat4::translation(Vec3 t) {
    Mat4 r = identity();
    r.m[3][0] = t.x, r.m[3][1] = t.y, r.m[3][2] = t.z;
    return r;
}

Mat4 Mat4::scaling(Vec3 s) {
    Mat4 r = identity();
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

Mat4 Mat4::euler(Vec3 a) {
    Mat4 x = identity(), y = identity(), z = identity();
    const double cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
    const double cz = std::cos(a.z), sz = std::sin(a.z);
    x.m[1][1] = cx, x.m[1][2] = sx, x.m[2][1] = -sx, x.m[2][2] = cx;
    y.m[0][0] = cy, y.m[0][2] = -sy, y.m[2][0] = sy, y.m[2][2] = cy;
    z.m[0][0] = cz, z.m[0][1] = sz, z.m[1][0] = -sz, z.m[1][1] = cz;
    return x * y * z;
}

Mat4 Mat4::perspective(double fovY, double aspect, double n, double f) {
    Mat4 r;
    const double t = 1 / std::tan(fovY * pi / 360);
    r.m[0][0] = t / (aspect > 0 ? aspect : 1);
    r.m[1][1] = t;
    r.m[2][2] = f / (n - f);
    r.m[2][3] = -1;
    r.m[3][2] = n * f / (n - f);
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[k][row] * o.m[c][k];
            r.m[c][row] = s;
        }
    return r;
}

Vec3 Mat4::point(Vec3 p) const {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

Vec3 Mat4::direction(Vec3 d) const {
    return {m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z, m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
            m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z};
}

Mat4 Mat4::inverse() const {
    // Gauss-Jordan on the row-major copy.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c][r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        if (std::abs(a[pivot][c]) < 1e-300) return identity();
        std::swap(a[c], a[pivot]);
        const double d = a[c][c];
        for (double& v : a[c]) v /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double k = a[r][c];
                for (int j = 0; j < 8; ++j) a[r][j] -= k * a[c][j];
            }
    }
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[c][r] = a[r][c + 4];
    return out;
}

Mat4 Mat4::normalMatrix() const {
    Mat4 linear = *this;
    linear.m[3] = {0, 0, 0, 1};
    linear.m[0][3] = linear.m[1][3] = linear.m[2][3] = 0;
    const Mat4 inv = linear.inverse();
    Mat4 t;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t.m[c][r] = inv.m[r][c];
    return t;
}

double Material::exponentFor(double shininess) {
    if (!std::isfinite(shininess)) return 1;
    return std::max(1.0, shininess * 128);
}

Bounds Mesh::bounds() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Bounds b{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        b.min = {std::min(b.min.x, double(positions[i])), std::min(b.min.y, double(positions[i + 1])),
                 std::min(b.min.z, double(positions[i + 2]))};
        b.max = {std::max(b.max.x, double(positions[i])), std::max(b.max.y, double(positions[i + 1])),
                 std::max(b.max.z, double(positions[i + 2]))};
    }
    return b;
}

// ---- Primitives ---------------------------------------------------------------------------

Geometry::Geometry(Kind kind, std::vector<double> parameters, Mesh mesh)
    : kind_(kind), parameters_(std::move(parameters)), mesh_(std::move(mesh)) {}

std::shared_ptr<Geometry> Geometry::sphere(double radius, int segments) {
    const int around = atLeast(segments, 3), rings = atLeast(segments / 2, 2);
    std::vector<std::array<double, 4>> profile;
    for (int j = 0; j <= rings; ++j) {
        const double t = -pi / 2 + pi * j / rings;
        profile.push_back({radius * std::cos(t), radius * std::sin(t), std::cos(t), std::sin(t)});
    }
    MeshBuilder b;
    revolve(b, profile, around);
    return std::shared_ptr<Geometry>(new Geometry(Kind::sphere, {radius, double(segments)}, std::move(b.mesh)));
}

std::shared_ptr<Geometry> Geometry::cylinder(double radius, double height, int radialSegments) {
    const int around = atLeast(radialSegments, 3);
    MeshBuilder b;
    revolve(b, {{radius, -height / 2, 1, 0}, {radius, height / 2, 1, 0}}, around);
    disc(b, radius, height / 2, true, around);
    disc(b, radius, -height / 2, false, around);
    return std::shared_ptr<Geometry>(
        new Geometry(Kind::cylinder, {radius, height, double(radialSegments)}, std::move(b.mesh)));
}

std::shared_ptr<Geometry> Geometry::capsule(double capRadius, double height, int radialSegments, int capSegments) {
    const int around = atLeast(radialSegments, 3), caps = atLeast(capSegments, 1);
    const double half = std::max(height / 2 - capRadius, 0.0);
    std::vector<std::array<double, 4>> profile;
    for (int j = 0; j <= caps; ++j) {
        const double t = -pi / 2 + pi / 2 * j / caps;
        profile.push_back({capRadius * std::cos(t), -half + capRadius * std::sin(t), std::cos(t), std::sin(t)});
    }
    for (int j = 0; j <= caps; ++j) {
        const double t = pi / 2 * j / caps;
        profile.push_back({capRadius * std::cos(t), half + capRadius * std::sin(t), std::cos(t), std::sin(t)});
    }
    MeshBuilder b;
    revolve(b, profile, around);
    return std::shared_ptr<Geometry>(new Geometry(
        Kind::capsule, {capRadius, height, double(radialSegments), double(capSegments)}, std::move(b.mesh)));
}

std::shared_ptr<Geometry> Geometry::torus(double ringRadius, double pipeRadius, int ringSegments, int pipeSegments) {
    const int pipe = atLeast(pipeSegments, 3);
    std::vector<std::array<double, 4>> profile;
    for (int j = 0; j <= pipe; ++j) {
        // Round the pipe from its inside bottom, outwards then up, so rows face out.
        const double t = -pi + 2 * pi * j / pipe;
        profile.push_back({ringRadius + pipeRadius * std::cos(t), pipeRadius * std::sin(t), std::cos(t), std::sin(t)});
    }
    MeshBuilder b;
    revolve(b, profile, atLeast(ringSegments, 3));
    return std::shared_ptr<Geometry>(new Geometry(
        Kind::torus, {ringRadius, pipeRadius, double(ringSegments), double(pipeSegments)}, std::move(b.mesh)));
}

std::shared_ptr<Geometry> Geometry::box(double width, double height, double length, double chamferRadius,
                                        int chamferSegments) {
    const Vec3 h{width / 2, height / 2, length / 2};
    const double c = std::clamp(chamferRadius, 0.0, std::min({h.x, h.y, h.z}));
    const int seg = c > 0 ? atLeast(chamferSegments, 1) : 0;
    // Coordinates along one axis: the rounded band at each end, then the flat middle.
    const auto axis = [&](double half) {
        std::vector<double> v;
        for (int i = 0; i <= seg; ++i) v.push_back(-half + (seg ? c * i / seg : 0));
        for (int i = 0; i <= seg; ++i) v.push_back(half - c + (seg ? c * i / seg : c));
        return v;
    };
    const auto place = [&](Vec3 p, Vec3 faceNormal, MeshBuilder& b) {
        const Vec3 inner{std::clamp(p.x, -h.x + c, h.x - c), std::clamp(p.y, -h.y + c, h.y - c),
                         std::clamp(p.z, -h.z + c, h.z - c)};
        Vec3 n = normalised({p.x - inner.x, p.y - inner.y, p.z - inner.z});
        if (n == Vec3{0, 0, 0}) n = faceNormal;
        return b.vertex({inner.x + c * n.x, inner.y + c * n.y, inner.z + c * n.z}, n);
    };
    MeshBuilder b;
    const auto xs = axis(h.x), ys = axis(h.y), zs = axis(h.z);
    // Each face: two in-plane axes (u, v) with u × v along the outward normal.
    struct Face {
        int normalAxis;
        double sign;
    };
    for (const Face f : {Face{0, 1}, Face{0, -1}, Face{1, 1}, Face{1, -1}, Face{2, 1}, Face{2, -1}}) {
        const int ua = (f.normalAxis + 1) % 3, va = (f.normalAxis + 2) % 3;
        const std::vector<double>* coords[3] = {&xs, &ys, &zs};
        const double halves[3] = {h.x, h.y, h.z};
        const auto& us = *coords[ua];
        const auto& vs = *coords[va];
        const std::uint32_t first = std::uint32_t(b.mesh.vertexCount());
        for (double u : us)
            for (double v : vs) {
                double p[3];
                p[f.normalAxis] = f.sign * halves[f.normalAxis];
                p[ua] = u, p[va] = v;
                double n[3] = {0, 0, 0};
                n[f.normalAxis] = f.sign;
                place({p[0], p[1], p[2]}, {n[0], n[1], n[2]}, b);
            }
        b.grid(first, int(us.size()), int(vs.size()), f.sign > 0);
    }
    return std::shared_ptr<Geometry>(new Geometry(
        Kind::box, {width, height, length, chamferRadius, double(chamferSegments)}, std::move(b.mesh)));
}

std::shared_ptr<Geometry> Geometry::band(double outerRadius, double innerRadius, double fromDegrees, double toDegrees,
                                         double depth, double flatness, double chamferRadius,
                                         const std::vector<std::array<double, 2>>& profile) {
    const double a0 = fromDegrees * pi / 180, a1 = toDegrees * pi / 180;
    const double sweep = std::max(a1 - a0, 0.0);
    // Chords no further than the flatness from the outer arc.
    const double f = std::clamp(flatness, 1e-6, outerRadius > 0 ? outerRadius : 1.0);
    const double step = outerRadius > 0 ? 2 * std::acos(std::clamp(1 - f / outerRadius, -1.0, 1.0)) : sweep;
    const int arcs = std::clamp(int(std::ceil(sweep / std::max(step, 1e-6))), 1, 4096);
    const double thickness = std::max(outerRadius - innerRadius, 0.0);
    const double c = std::clamp(chamferRadius, 0.0, std::min(thickness / 2, depth / 2));
    // The cross-section (radius, z) round the band, outer side first, counter-clockwise seen
    // along the arc: outer side, front face, inner side, back face; each corner follows the profile.
    std::vector<std::array<double, 2>> pts = profile;
    if (pts.size() < 2) pts = {{0, 1}, {1, 0}};
    std::vector<std::array<double, 4>> section;  // radius, z, normal radius, normal z
    const auto corner = [&](double rSign, double zSign, bool toFace) {
        // From the side (profile end) to the face (profile start), or the reverse.
        const std::size_t n = pts.size();
        for (std::size_t k = 0; k < n; ++k) {
            const auto& p = pts[toFace ? n - 1 - k : k];
            const double inset = c * (1 - p[0]), down = c * (1 - p[1]);
            const double r = rSign > 0 ? outerRadius - inset : innerRadius + inset;
            const double z = zSign * (depth / 2 - down);
            // The normal leans from the side's towards the face's along the profile.
            section.push_back({r, z, rSign * p[0] + 1e-9, zSign * p[1]});
        }
    };
    corner(1, -1, false);
    corner(1, 1, true);
    corner(-1, 1, false);
    corner(-1, -1, true);
    MeshBuilder b;
    const int cols = int(section.size()) + 1;
    const std::uint32_t first = std::uint32_t(b.mesh.vertexCount());
    for (int i = 0; i <= arcs; ++i) {
        const double a = a0 + sweep * i / arcs;
        const double ca = std::cos(a), sa = std::sin(a);
        for (int k = 0; k < cols; ++k) {
            const auto& [r, z, nr, nz] = section[k % section.size()];
            b.vertex({r * ca, r * sa, z}, {nr * ca, nr * sa, nz});
        }
    }
    b.grid(first, arcs + 1, cols, true);
    // Flat ends, fanned from the section's centre.
    for (int end = 0; end < 2; ++end) {
        const double a = end ? a0 + sweep : a0;
        const Vec3 n = end ? Vec3{-std::sin(a), std::cos(a), 0} : Vec3{std::sin(a), -std::cos(a), 0};
        const double mid = (outerRadius + innerRadius) / 2;
        const std::uint32_t centre = b.vertex({mid * std::cos(a), mid * std::sin(a), 0}, n);
        for (const auto& [r, z, nr, nz] : section) b.vertex({r * std::cos(a), r * std::sin(a), z}, n);
        const auto count = std::uint32_t(section.size());
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t p = centre + 1 + k, q = centre + 1 + (k + 1) % count;
            if (end) b.triangle(centre, q, p);
            else b.triangle(centre, p, q);
        }
    }
    return std::shared_ptr<Geometry>(new Geometry(
        Kind::shape, {outerRadius, innerRadius, fromDegrees, toDegrees, depth, flatness, chamferRadius},
        std::move(b.mesh)));
}

// ---- Nodes --------------------------------------------------------------------------------

std::shared_ptr<Node> Node::make(std::string name) {
    auto n = std::make_shared<Node>();
    n->name = std::move(name);
    return n;
}

Node::~Node() {
    for (auto& c : children_) c->parent_ = nullptr;
}

void Node::addChild(const std::shared_ptr<Node>& child) {
    if (!child || child.get() == this) return;
    for (const Node* p = this; p; p = p->parent_)
        if (p == child.get()) return;  // would make a cycle
    child->removeFromParent();
    child->parent_ = this;
    children_.push_back(child);
}

void Node::removeFromParent() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == this; });
    Node* const former = parent_;
    parent_ = nullptr;
    if (it != siblings.end()) {
        const auto keep = *it;  // this node may be owned only by its parent
        former->children_.erase(it);
    }
}

std::shared_ptr<Node> Node::clone() const {
    auto n = make(name);
    n->position = position;
    n->eulerAngles = eulerAngles;
    n->scale = scale;
    n->geometry = geometry;
    n->light = light;
    n->camera = camera;
    for (const auto& c : children_) n->addChild(c->clone());
    return n;
}

Mat4 Node::localTransform() const {
    return Mat4::translation(position) * Mat4::euler(eulerAngles) * Mat4::scaling(scale);
}

Mat4 Node::worldTransform() const {
    return parent_ ? parent_->worldTransform() * localTransform() : localTransform();
}

std::optional<Bounds> Node::boundingBox() const {
    std::optional<Bounds> out;
    const Mat4 parentWorld = parent_ ? parent_->worldTransform() : Mat4::identity();
    const Mat4 toParent = parentWorld.inverse();
    visit([&](const Node& node, const Mat4& world) {
        if (!node.geometry) return;
        const Mat4 m = toParent * world;
        const auto& pos = node.geometry->mesh().positions;
        for (std::size_t i = 0; i + 2 < pos.size(); i += 3) {
            const Vec3 p = m.point({pos[i], pos[i + 1], pos[i + 2]});
            if (!out) out = Bounds{p, p};
            out->min = {std::min(out->min.x, p.x), std::min(out->min.y, p.y), std::min(out->min.z, p.z)};
            out->max = {std::max(out->max.x, p.x), std::max(out->max.y, p.y), std::max(out->max.z, p.z)};
        }
    });
    return out;
}

}  // namespace platform::scene
