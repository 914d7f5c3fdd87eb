/*
 * Checks the scene trees of the headphone models without drawing them: part names, placement,
 * shared geometry and materials, closed meshes, band measurements and overall size. The tests get
 * their trees from HeadphoneModels::node, which hands out a fresh clone of a template built once
 * per kind. Templates and their build counter outlive a single test, so the counter is compared
 * with an earlier reading or with the final total, and the tests pass in whatever order they run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <tuple>

#include "app/Headphones/HeadphoneModels.h"

namespace tolvin::headphone_models_test {

using platform::scene::Geometry;
using platform::scene::Node;
using K = HeadphoneModelKind;

// Lists direct children only, in tree order, so comparing two lists also fixes the order of the
// parts. Other tests here rely on that order when they pick a child by index.
std::vector<std::string> names(const Node& n) {
    std::vector<std::string> out;
    for (const auto& c : n.children()) out.push_back(c->name);
    return out;
}

TEST(HeadphoneModels, StructurePerKind) {
    using V = std::vector<std::string>;
    const V bud{"shell", "nozzle", "vent", "stem", "stem end"};
    const V budWithTip{"shell", "nozzle", "tip", "vent", "stem", "stem end"};
    const V overEar{"cup", "cushion", "yoke", "cup", "cushion", "yoke", "band", "band"};
    const V generic{"cup", "cushion", "slider", "cup", "cushion", "slider", "band"};
    struct Case {
        K kind;
        const char* name;
        V children;
        V budChildren;
    };
    const Case cases[] = {
        {K::earbuds, "headphones-earbuds", {"bud", "bud"}, bud},
        {K::earbudsWithTips, "headphones-earbudsWithTips", {"bud", "bud"}, budWithTip},
        {K::overEar, "headphones-overEar", overEar, {}},
        {K::generic, "headphones-generic", generic, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = HeadphoneModels::node(c.kind);
        EXPECT_EQ(model->name, c.name);
        EXPECT_EQ(names(*model), c.children);
        // The two kinds with a band have no buds and leave this list empty, which skips the check.
        if (!c.budChildren.empty()) {
            for (const auto& b : model->children()) EXPECT_EQ(names(*b), c.budChildren);
        }
        // Every part holds one geometry drawn with exactly one of the shared materials.
        model->visit([&](const Node& n, const auto&) {
            if (!n.geometry) return;
            // Inside the lambda a failed ASSERT leaves only this visit, which protects the index
            // below; the walk goes on to the next node.
            ASSERT_EQ(n.geometry->materials.size(), 1u) << n.name;
            // Compares pointers: looking a material up by its own name must return the very same
            // object, not an equal copy.
            EXPECT_EQ(HeadphoneModels::material(n.geometry->materials[0]->name), n.geometry->materials[0]) << n.name;
        });
    }
}

TEST(HeadphoneModels, SecondBudMirrorsTheFirst) {
    // Each row holds the kind, the sideways offset, the height and the first bud's turn about y.
    const std::tuple<K, double, double, double> cases[] = {{K::earbuds, 0.52, 0.45, 0.35}, {K::earbudsWithTips, 0.7, 0.3, 0.75}};
    for (const auto& [kind, x, h, phi] : cases) {
        const auto model = HeadphoneModels::node(kind);
        const auto& left = model->children()[0];
        const auto& right = model->children()[1];
        EXPECT_EQ(left->position, (platform::scene::Vec3{-x, h, 0}));
        EXPECT_EQ(right->position, (platform::scene::Vec3{x, h, 0}));
        EXPECT_DOUBLE_EQ(left->eulerAngles.y, phi);
        // Turning by pi - phi sends a bud's own x axis to (-cos phi, 0, -sin phi), the first bud's
        // direction with x flipped. The pair looks mirrored that way without a negative scale,
        // which would turn the triangles inside out.
        EXPECT_DOUBLE_EQ(right->eulerAngles.y, std::numbers::pi - phi);
        // The second bud is a clone: its own nodes, the first one's geometry.
        for (std::size_t i = 0; i < left->children().size(); ++i) {
            EXPECT_NE(left->children()[i], right->children()[i]);
            EXPECT_EQ(left->children()[i]->geometry, right->children()[i]->geometry);
        }
    }
}

TEST(HeadphoneModels, OnlyTheFirstCallBuildsAndClonesShareGeometry) {
    const int before = HeadphoneModels::templatesBuilt();
    const auto a = HeadphoneModels::node(K::overEar);
    const int afterFirst = HeadphoneModels::templatesBuilt();
    // An earlier test in the same process may have built this template already, so the count rises
    // by 0 or 1.
    EXPECT_LE(afterFirst, before + 1);
    const auto b = HeadphoneModels::node(K::overEar);
    EXPECT_EQ(HeadphoneModels::templatesBuilt(), afterFirst);
    EXPECT_NE(a, b);
    ASSERT_EQ(a->children().size(), b->children().size());
    for (std::size_t i = 0; i < a->children().size(); ++i) {
        EXPECT_NE(a->children()[i], b->children()[i]);
        EXPECT_EQ(a->children()[i]->geometry, b->children()[i]->geometry);
    }
    // A caller may move its clone without reaching the next one.
    a->children()[0]->position = {9, 9, 9};
    a->children()[0]->removeFromParent();
    // Eight is the full list of over-ear parts, so the clone that lost its cup left the template
    // whole.
    EXPECT_EQ(HeadphoneModels::node(K::overEar)->children().size(), 8u);
    // Called only so that each kind has been built at least once; the clones are dropped. The
    // total is then one template per kind.
    for (auto k : HeadphoneModelKinds::allCases) HeadphoneModels::node(k);
    EXPECT_EQ(HeadphoneModels::templatesBuilt(), 4);
}

// The renderer drops triangles facing away: that hides only what the near side covers when every
// part is a closed solid (each edge met once each way, by position: seams repeat vertices) and no
// node mirrors its part inside out.
TEST(HeadphoneModels, EveryPartIsAClosedSolidNeverMirrored) {
    using Point = std::tuple<long, long, long>;
    auto at = [](const platform::scene::Mesh& m, std::uint32_t i) {
        // Rounds to steps of 0.00001, so 0.5 and 0.500001 both become 50000. Vertices repeated
        // along a seam then count as one point even when their floats differ slightly.
        auto q = [](float v) { return std::lround(double(v) * 1e5); };
        return Point{q(m.positions[3 * i]), q(m.positions[3 * i + 1]), q(m.positions[3 * i + 2])};
    };
    for (auto kind : HeadphoneModelKinds::allCases) {
        const auto model = HeadphoneModels::node(kind);
        int parts = 0;
        model->visit([&](const Node& n, const platform::scene::Mat4&) {
            // Comes before the geometry check so that grouping nodes are covered too: a negative
            // scale on a parent would flip the parts below it.
            EXPECT_TRUE(n.scale.x > 0 && n.scale.y > 0 && n.scale.z > 0) << n.name;
            if (!n.geometry) return;
            ++parts;
            const auto& mesh = n.geometry->mesh();
            // Counts directed edges: a to b and b to a are separate keys.
            std::map<std::pair<Point, Point>, int> edges;
            for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
                for (int k = 0; k < 3; ++k) {
                    const Point a = at(mesh, mesh.indices[t + std::size_t(k)]);
                    const Point b = at(mesh, mesh.indices[t + std::size_t((k + 1) % 3)]);
                    // An edge whose ends round to the same point has no direction. A triangle p,
                    // p, q still adds p to q and q to p, which cancel, so collapsed triangles do
                    // no harm.
                    if (a != b) ++edges[{a, b}];
                }
            int open = 0;
            for (const auto& [edge, count] : edges) {
                // Neighbours wound alike cross a shared edge in opposite directions: triangle ABC
                // gives A to B, and BAD gives B to A. A hole leaves one direction without its
                // partner, and a flipped triangle gives A to B twice, so either makes open rise
                // above 0.
                const auto back = edges.find({edge.second, edge.first});
                open += back == edges.end() || back->second != count;
            }
            EXPECT_EQ(open, 0) << HeadphoneModelKinds::rawValue(kind) << " " << n.name;
        });
        // Without this a model with no geometry would pass, as the checks above would not run.
        EXPECT_GT(parts, 0);
    }
}

TEST(HeadphoneModels, BandRadiiAndChamfers) {
    // Outer radius, inner radius, chamfer radius of each band.
    const std::tuple<K, int, double, double, double> cases[] = {
        {K::overEar, 6, 0.96, 0.87, 0.0315}, {K::overEar, 7, 0.84, 0.78, 0.021}, {K::generic, 6, 0.92, 0.82, 0.035}};
    for (const auto& [kind, index, outer, inner, chamfer] : cases) {
        const auto model = HeadphoneModels::node(kind);
        const auto& band = model->children()[index];
        // The meaning of the parameter slots read below depends on the geometry being a shape, so
        // another kind must stop here.
        ASSERT_EQ(band->geometry->kind(), Geometry::Kind::shape);
        const auto& p = band->geometry->parameters();
        EXPECT_NEAR(p[0], outer, 1e-12);
        EXPECT_NEAR(p[1], inner, 1e-12);
        EXPECT_NEAR(p[5], 0.0015, 1e-12);
        EXPECT_NEAR(p[6], chamfer, 1e-12);
    }
    EXPECT_EQ(HeadphoneModels::chamferProfile().size(), 4u);
}

TEST(HeadphoneModels, ModelsFitTheCameraFrame) {
    // Each model spans about two units and stays within ±1.6 so the view's 22° camera at 6.6
    // sees it whole at every turn.
    for (auto k : HeadphoneModelKinds::allCases) {
        const auto box = HeadphoneModels::node(k)->boundingBox();
        ASSERT_TRUE(box);
        for (double v : {box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z})
            EXPECT_LT(std::abs(v), 1.6) << HeadphoneModelKinds::rawValue(k);
        // The lower bound keeps a model that has shrunk to almost nothing from passing the limit
        // above.
        EXPECT_GT(box->max.x - box->min.x, 1.2);
    }
}

}  // namespace tolvin::headphone_models_test
