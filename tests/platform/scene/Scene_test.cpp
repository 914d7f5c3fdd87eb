/*
 * Checks the scene library's meshes, node tree, materials and matrices against values worked out
 * by hand. The mesh helpers walk flat arrays, three numbers to a vertex in positions and normals
 * and three indices to a triangle, and the primitive tests run them over tables of shapes. The
 * node tests build small trees and look at transforms, bounds, cloning and parent links.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/scene/Scene.h"

namespace scene_test {

using namespace platform::scene;
// Euler angles are in radians here, while the angles of a band and the camera's field are in
// degrees.
constexpr double pi = std::numbers::pi;

// Compares axis by axis, so the tolerance is per component and not a distance.
void expectNear(Vec3 a, Vec3 b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Every normal is unit length and points away from the centre (for convex shapes about the origin).
void expectOutwardNormals(const Mesh& mesh) {
    // An ASSERT in a helper returns from the helper alone; the calling test goes on to its next
    // check.
    for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
        const double nx = mesh.normals[i], ny = mesh.normals[i + 1], nz = mesh.normals[i + 2];
        ASSERT_NEAR(nx * nx + ny * ny + nz * nz, 1, 1e-5);
        // The dot product of normal and position. It holds only where the shape is convex around
        // the origin: on the inner side of a torus the normal points back to the axis and the
        // product is negative.
        ASSERT_GE(nx * mesh.positions[i] + ny * mesh.positions[i + 1] + nz * mesh.positions[i + 2], -1e-6);
    }
}

// Every triangle is wound counter-clockwise seen from outside: its face normal agrees with the
// vertex normals.
void expectOutwardWinding(const Mesh& mesh) {
    const auto& p = mesh.positions;
    const auto& n = mesh.normals;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        // An index counts vertices, so times 3 it is the offset of that vertex's x in the flat
        // arrays.
        const auto a = mesh.indices[t] * 3, b = mesh.indices[t + 1] * 3, c = mesh.indices[t + 2] * 3;
        const double ux = p[b] - p[a], uy = p[b + 1] - p[a + 1], uz = p[b + 2] - p[a + 2];
        const double vx = p[c] - p[a], vy = p[c + 1] - p[a + 1], vz = p[c + 2] - p[a + 2];
        // The cross product of the edges a to b and a to c. For a = (0,0,0), b = (1,0,0), c =
        // (0,1,0) it is (0,0,1), towards a viewer who sees the three counter-clockwise.
        const double fx = uy * vz - uz * vy, fy = uz * vx - ux * vz, fz = ux * vy - uy * vx;
        // A triangle without area has no direction; its product below would be about 0 and fail
        // the check.
        if (std::sqrt(fx * fx + fy * fy + fz * fz) < 1e-10) continue;  // collapsed at a pole
        // Only the sign counts, so neither the face normal nor the sum of the three vertex normals
        // is scaled to unit length.
        const double along = fx * (n[a] + n[b] + n[c]) + fy * (n[a + 1] + n[b + 1] + n[c + 1]) +
                             fz * (n[a + 2] + n[b + 2] + n[c + 2]);
        ASSERT_GT(along, 0) << "triangle " << t / 3;
    }
}

TEST(ScenePrimitives, BoundsMatchTheirParameters) {
    struct Case {
        const char* name;
        std::shared_ptr<Geometry> geometry;
        Vec3 half;
        bool convex;
        // Polygonal rings fall short of the radius between vertices by r (1 - cos(π / n)).
        double tolerance = 0.004;
    };
    // Half extents follow from the parameters: the torus reaches 0.32 + 0.1 = 0.42 sideways and
    // 0.1 up, the capsule 0.82 / 2 = 0.41. A capsule of height 0.1 with caps of radius 0.2 becomes
    // a ball of half height 0.2, and an oversized chamfer leaves the box at its size. The torus
    // has its own tolerance because a ring of 10 falls short by up to 0.1 * (1 - cos 18°), about
    // 0.0049, more than the default.
    const Case cases[] = {
        {"sphere", Geometry::sphere(0.34, 24), {0.34, 0.34, 0.34}, true},
        {"cylinder", Geometry::cylinder(0.13, 0.2, 16), {0.13, 0.1, 0.13}, true},
        {"capsule, height includes caps", Geometry::capsule(0.105, 0.82, 24, 8), {0.105, 0.41, 0.105}, true},
        {"capsule shorter than its caps", Geometry::capsule(0.2, 0.1, 12, 4), {0.2, 0.2, 0.2}, true},
        {"torus", Geometry::torus(0.32, 0.1, 24, 10), {0.42, 0.1, 0.42}, false, 0.1 * (1 - std::cos(pi / 10)) + 1e-6},
        {"box", Geometry::box(0.34, 0.92, 0.74, 0.17, 4), {0.17, 0.46, 0.37}, true},
        {"box without chamfer", Geometry::box(1, 2, 3, 0, 4), {0.5, 1, 1.5}, true},
        {"box chamfer larger than it", Geometry::box(0.2, 0.2, 0.2, 5, 2), {0.1, 0.1, 0.1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = c.geometry->mesh().bounds();
        expectNear(b.max, c.half, c.tolerance);
        expectNear(b.min, {-c.half.x, -c.half.y, -c.half.z}, c.tolerance);
        if (c.convex) expectOutwardNormals(c.geometry->mesh());
        expectOutwardWinding(c.geometry->mesh());
    }
}

TEST(ScenePrimitives, BandsAreAnnularSectorsWithChamferedFaces) {
    // Points on a quarter circle, from (0, 1) to (1, 0), rounded to two places: the cross-section
    // of the chamfer.
    const std::vector<std::array<double, 2>> profile{{0, 1}, {0.5, 0.87}, {0.87, 0.5}, {1, 0}};
    struct Case {
        double outer, thickness, from, to, depth;
    };
    const Case cases[] = {{0.96, 0.09, 12, 168, 0.16}, {0.84, 0.06, 22, 158, 0.34}, {0.92, 0.1, 14, 166, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outer);
        // For the first case 0.35 * 0.09 = 0.0315, so its flat face should end at radius 0.96 -
        // 0.0315 = 0.9285.
        const double chamfer = 0.35 * c.thickness;
        const auto g = Geometry::band(c.outer, c.outer - c.thickness, c.from, c.to, c.depth, 0.0015, chamfer, profile);
        const auto& mesh = g->mesh();
        // Minima start high and maxima low, so the first vertex replaces them.
        double rMin = 1e9, rMax = 0, aMin = 1e9, aMax = -1e9, zMax = 0;
        double faceOuter = 0;  // the largest radius on a face (|z| = depth / 2)
        for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
            const double x = mesh.positions[i], y = mesh.positions[i + 1], z = mesh.positions[i + 2];
            const double r = std::hypot(x, y);
            // A point on the axis has no angle, and atan2 would report 0 for it and spoil aMin.
            if (r < 1e-6) continue;
            rMin = std::min(rMin, r);
            rMax = std::max(rMax, r);
            // The sectors lie between 12 and 168 degrees, clear of the jump at 180, so a plain
            // minimum and maximum describe them.
            const double a = std::atan2(y, x) * 180 / pi;
            aMin = std::min(aMin, a);
            aMax = std::max(aMax, a);
            zMax = std::max(zMax, std::abs(z));
            if (std::abs(std::abs(z) - c.depth / 2) < 1e-6) faceOuter = std::max(faceOuter, r);
        }
        EXPECT_NEAR(rMax, c.outer, 1e-5);
        EXPECT_NEAR(rMin, c.outer - c.thickness, 1e-5);
        EXPECT_NEAR(aMin, c.from, 1e-4);
        EXPECT_NEAR(aMax, c.to, 1e-4);
        EXPECT_NEAR(zMax, c.depth / 2, 1e-6);
        // The face stops short of the side by the chamfer radius.
        EXPECT_NEAR(faceOuter, c.outer - chamfer, 1e-5);
        // The outer arc's chords stay within the flatness of the circle.
        const double step = 2 * std::acos(1 - 0.0015 / c.outer);
        // A chord spanning angle s strays r * (1 - cos(s / 2)) from its circle, which gives the
        // step above. At r = 0.96 that is about 0.112 radians, and 156 degrees hold at least 24
        // such steps. It is a lower bound, as the mesh has more than the outer arc.
        EXPECT_GE(mesh.vertexCount(), std::size_t((c.to - c.from) * pi / 180 / step));
        expectOutwardWinding(mesh);
    }
}

TEST(SceneNodes, EulerAnglesApplyRollThenYawThenPitch) {
    // R = Rx·Ry·Rz: a point on +x rolled a quarter turn about z goes to +y, then yaw leaves it,
    // then a quarter pitch about x takes +y to +z.
    const Mat4 r = Mat4::euler({pi / 2, pi / 2, pi / 2});
    expectNear(r.point({1, 0, 0}), {0, 0, 1}, 1e-12);
    // The first three turn about a single axis each, which fixes the sign of every rotation; the
    // last shows that the matrix moves the origin nowhere.
    const std::tuple<Vec3, Vec3, Vec3> cases[] = {
        {{0, 0, pi / 2}, {1, 0, 0}, {0, 1, 0}},
        {{0, pi / 2, 0}, {0, 0, 1}, {1, 0, 0}},
        {{pi / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0.3, -0.7, 1.1}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& [angles, in, out] : cases) expectNear(Mat4::euler(angles).point(in), out, 1e-12);
    const Mat4 m = Mat4::euler({0.3, -0.7, 1.1});
    // The rightmost factor acts first, so the roll is applied before the yaw and the pitch. Uneven
    // angles and a point off the axes make a swapped order show.
    const Mat4 composed = Mat4::euler({0.3, 0, 0}) * Mat4::euler({0, -0.7, 0}) * Mat4::euler({0, 0, 1.1});
    expectNear(m.point({0.2, 0.5, -1}), composed.point({0.2, 0.5, -1}), 1e-12);
}

// Scale applies in the ball's own axes, then its position, then the pivot's turn and offset. The
// centre (0, 0, 2) turns to (2, 0, 0) and moves to (3, 0, 0).
TEST(SceneNodes, WorldTransformsAndBoundsFollowTheTree) {
    auto root = Node::make("root");
    auto pivot = Node::make("pivot");
    pivot->position = {1, 0, 0};
    pivot->eulerAngles = {0, pi / 2, 0};
    auto ball = Node::make("ball");
    ball->geometry = Geometry::sphere(0.5, 16);
    ball->position = {0, 0, 2};
    ball->scale = {2, 1, 1};
    pivot->addChild(ball);
    root->addChild(pivot);
    // Yaw a quarter turn takes +z to +x.
    expectNear(ball->worldTransform().point({0, 0, 0}), {3, 0, 0}, 1e-12);
    // root and pivot have no geometry of their own; the box comes from the ball two levels down,
    // in root's space.
    const auto box = root->boundingBox();
    ASSERT_TRUE(box);
    // The x-scale of 2 lies along z after the turn.
    expectNear(box->min, {2.5, -0.5, -1}, 0.01);
    // The radius of 0.5 gives 3 ± 0.5 along x, and the stretched axis gives 0.5 * 2 = 1 either way
    // along z.
    expectNear(box->max, {3.5, 0.5, 1}, 0.01);
}

// A clone gets new nodes all the way down but points at the same Geometry. Changing the materials
// of a copy's geometry therefore changes the original as well.
TEST(SceneNodes, ClonesCopyNodesAndShareGeometry) {
    auto material = std::make_shared<Material>();
    auto root = Node::make("root");
    auto child = Node::make("child");
    child->geometry = Geometry::cylinder(1, 1, 8);
    child->geometry->materials = {material};
    child->eulerAngles = {0.1, 0.2, 0.3};
    child->addChild(Node::make("grandchild"));
    root->addChild(child);

    const auto copy = root->clone();
    ASSERT_EQ(copy->children().size(), 1u);
    const auto& copiedChild = copy->children()[0];
    EXPECT_NE(copiedChild.get(), child.get());
    EXPECT_EQ(copiedChild->parent(), copy.get());
    EXPECT_EQ(copiedChild->geometry, child->geometry);
    EXPECT_EQ(copiedChild->geometry->materials[0], material);
    EXPECT_EQ(copiedChild->eulerAngles, child->eulerAngles);
    EXPECT_EQ(copiedChild->children()[0]->name, "grandchild");
    // Moving the clone leaves the original alone.
    copiedChild->position = {5, 5, 5};
    EXPECT_EQ(child->position, (Vec3{0, 0, 0}));
}

TEST(SceneNodes, ReparentingDetachesAndRefusesCycles) {
    auto a = Node::make("a"), b = Node::make("b"), c = Node::make("c");
    a->addChild(c);
    // c already has a parent: addChild takes it out of a first, so a node is never listed under
    // two parents.
    b->addChild(c);
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(c->parent(), b.get());
    // Accepting this would make b and c each other's ancestor, and a walk up the parents would not
    // end.
    c->addChild(b);  // b is c's parent: refused
    EXPECT_TRUE(c->children().empty());
    a->addChild(a);
    EXPECT_TRUE(a->children().empty());
    c->removeFromParent();
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(b->children().empty());
    // A child outliving its parent forgets it.
    auto d = Node::make("d");
    {
        auto e = Node::make("e");
        e->addChild(d);
    }
    // parent() gives a plain pointer that does not keep the parent alive. The dying parent has to
    // clear it, or worldTransform on the next line would follow it into freed memory.
    EXPECT_EQ(d->parent(), nullptr);
    expectNear(d->worldTransform().point({1, 2, 3}), {1, 2, 3}, 0);
}

TEST(SceneMaterials, ShininessMapsToAnExponent) {
    // The exponent is 128 times the shininess and at least 1: 0.05 gives 6.4, 0.55 gives 70.4.
    // Zero, negative values and NAN all end at 1.
    const std::pair<double, double> cases[] = {{0, 1}, {0.05, 6.4}, {0.55, 70.4}, {1, 128}, {-1, 1}, {NAN, 1}};
    for (const auto& [shine, exponent] : cases) EXPECT_NEAR(Material::exponentFor(shine), exponent, 1e-9);
}

TEST(SceneCamera, PerspectiveMapsNearToZeroAndFarToOne) {
    const Mat4 p = Mat4::perspective(22, 336.0 / 256, 1, 20);
    const auto project = [&](Vec3 v) {
        // The matrix is indexed column first, so this is its fourth row times the point: the w
        // that perspective divides by.
        const double w = p.m[0][3] * v.x + p.m[1][3] * v.y + p.m[2][3] * v.z + p.m[3][3];
        // Mat4::point gives x, y and z before that division, so it is done here.
        return Vec3{p.point(v).x / w, p.point(v).y / w, p.point(v).z / w};
    };
    // The camera looks along -z, so the near plane at distance 1 is z = -1.
    EXPECT_NEAR(project({0, 0, -1}).z, 0, 1e-12);
    EXPECT_NEAR(project({0, 0, -20}).z, 1, 1e-12);
    // The vertical field is 22°: a point at half that angle lies on the top edge.
    EXPECT_NEAR(project({0, std::tan(11 * pi / 180) * 5, -5}).y, 1, 1e-12);
}

}  // namespace scene_test
