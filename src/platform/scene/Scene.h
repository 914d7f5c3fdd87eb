#pragma once
// A small retained 3-D scene: nodes with a transform, shared geometry and Blinn materials,
// directional and ambient lights, and a perspective camera. Geometry is built on the CPU as
// triangle meshes from a few primitives; drawing them is the renderer's work.
//
// Space is right-handed with y up and z towards the viewer. Euler angles are radians applied
// as R = Rx·Ry·Rz (roll about z first, then yaw about y, then pitch about x). Lights shine and
// cameras look along their node's −z.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::scene {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Column-major 4 × 4 matrix; m[c][r].
struct Mat4 {
    std::array<std::array<double, 4>, 4> m{};
    static Mat4 identity();
    static Mat4 translation(Vec3 t);
    static Mat4 scaling(Vec3 s);
    static Mat4 euler(Vec3 angles);  // Rx·Ry·Rz
    // Perspective with a vertical field of view (degrees), depth 0 at near and 1 at far.
    static Mat4 perspective(double fovYDegrees, double aspect, double near, double far);
    Mat4 operator*(const Mat4& o) const;
    Vec3 point(Vec3 p) const;      // w = 1
    Vec3 direction(Vec3 d) const;  // w = 0
    Mat4 inverse() const;          // rigid and scaled transforms; general inverse
    Mat4 normalMatrix() const;     // inverse transpose of the upper 3 × 3
};

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
    static RGBA white(double w) { return {w, w, w, 1}; }
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// Blinn: ambient (locked to diffuse) × ambient light + diffuse × N·L + specular × (N·H)^e,
// where e = exponentFor(shininess).
struct Material {
    std::string name;
    RGBA diffuse;
    RGBA specular = RGBA::white(0);
    double shininess = 0;
    bool locksAmbientWithDiffuse = true;
    // Shininess 0…1 maps to a Blinn exponent 1…128 (shininess × 128, at least 1).
    static double exponentFor(double shininess);
};

struct Bounds {
    Vec3 min, max;
};

struct Mesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // unit x, y, z per vertex
    std::vector<std::uint32_t> indices;  // counter-clockwise triangles seen from outside
    std::size_t vertexCount() const { return positions.size() / 3; }
    Bounds bounds() const;
};

// A closed outline of points in the x-y plane, counter-clockwise.
using Outline = std::vector<std::array<double, 2>>;

class Geometry {
public:
    enum class Kind { sphere, cylinder, capsule, torus, box, shape };
    Kind kind() const { return kind_; }
    const Mesh& mesh() const { return mesh_; }
    // Exactly the materials the geometry is drawn with; the first one is used for every face.
    std::vector<std::shared_ptr<Material>> materials;

    // Sphere: `segments` around y, segments / 2 from pole to pole.
    static std::shared_ptr<Geometry> sphere(double radius, int segments);
    // Around y, with flat caps.
    static std::shared_ptr<Geometry> cylinder(double radius, double height, int radialSegments);
    // Around y; the height includes both hemispherical caps.
    static std::shared_ptr<Geometry> capsule(double capRadius, double height, int radialSegments, int capSegments);
    // Ring in the x-z plane around y.
    static std::shared_ptr<Geometry> torus(double ringRadius, double pipeRadius, int ringSegments, int pipeSegments);
    // Width along x, height along y, length along z; edges rounded by the chamfer radius.
    static std::shared_ptr<Geometry> box(double width, double height, double length, double chamferRadius,
                                         int chamferSegments);
    // An annular sector in the x-y plane (outer radius, inner radius, from a to b degrees
    // counter-clockwise), its arcs flattened to within `flatness`, extruded along z by `depth`
    // centred on 0. Both faces are chamfered by `chamferRadius` along `profile`: points from
    // (0, 1) at the face to (1, 0) at the side, x the share of the inset left, y of the depth.
    static std::shared_ptr<Geometry> band(double outerRadius, double innerRadius, double fromDegrees,
                                          double toDegrees, double depth, double flatness, double chamferRadius,
                                          const std::vector<std::array<double, 2>>& profile);

    // The parameters the geometry was made with, in the factory's order (tests and docs).
    const std::vector<double>& parameters() const { return parameters_; }

private:
    Geometry(Kind kind, std::vector<double> parameters, Mesh mesh);
    Kind kind_;
    std::vector<double> parameters_;
    Mesh mesh_;
};

struct Light {
    enum class Type { directional, ambient };
    Type type = Type::directional;
    // 1000 is the light's full colour.
    double intensity = 1000;
    RGBA colour = RGBA::white(1);
};

struct Camera {
    double fieldOfView = 60;  // degrees, vertical
    double zNear = 1, zFar = 100;
};

class Node {
public:
    static std::shared_ptr<Node> make(std::string name = {});
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    std::string name;
    Vec3 position;
    Vec3 eulerAngles;
    Vec3 scale{1, 1, 1};
    std::shared_ptr<Geometry> geometry;
    std::optional<Light> light;
    std::optional<Camera> camera;

    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
    Node* parent() const { return parent_; }
    // Detaches the child from a former parent first.
    void addChild(const std::shared_ptr<Node>& child);
    void removeFromParent();

    // A copy of this node and all below it; geometry (and with it its materials) is shared.
    std::shared_ptr<Node> clone() const;

    Mat4 localTransform() const;
    Mat4 worldTransform() const;
    // Calls f(node, world transform) for this node and every node below it, depth first.
    template <class F>
    void visit(F&& f) const {
        visit(f, parent_ ? parent_->worldTransform() : Mat4::identity());
    }
    // The bounds of all geometry below this node, in this node's parent space; none when empty.
    std::optional<Bounds> boundingBox() const;

private:
    template <class F>
    void visit(F& f, const Mat4& parentWorld) const {
        const Mat4 world = parentWorld * localTransform();
        f(*this, world);
        for (const auto& c : children_) c->visit(f, world);
    }
    std::vector<std::shared_ptr<Node>> children_;
    Node* parent_ = nullptr;
};

}  // namespace platform::scene
