/*
 * Builds the headphone models as scene trees and hands out copies of them. A request goes through
 * node(), which looks up the kind's template in a process-wide cache, has build() assemble it when
 * the slot is still empty, and returns a clone. The assembling functions make their shapes through
 * part(), which ties a geometry to one material from a single shared set. Both the cache and the
 * materials are function-local statics, so they come into being at first use and last until the
 * program ends.
 */
#include "app/Headphones/HeadphoneModels.h"

#include <cmath>
#include <map>
#include <numbers>

namespace tolvin {

namespace {

using platform::scene::Geometry;
using platform::scene::Material;
using platform::scene::Node;
using platform::scene::RGBA;
using platform::scene::Vec3;
constexpr double pi = std::numbers::pi;

std::shared_ptr<Material> make(const char* name, RGBA colour, double shine, double specular) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->diffuse = colour;
    m->specular = RGBA::white(specular);
    m->shininess = shine;
    m->locksAmbientWithDiffuse = true;
    return m;
}

// Each material's name is the key that material() searches by, so a field added here must also go
// into the list there to be found.
struct Materials {
    std::shared_ptr<Material> gloss = make("gloss", RGBA::white(0.97), 0.55, 0.75);
    std::shared_ptr<Material> mesh = make("mesh", RGBA::white(0.16), 0.1, 0.15);
    std::shared_ptr<Material> metal = make("metal", {0.78, 0.80, 0.84, 1}, 0.7, 0.9);
    std::shared_ptr<Material> silicone = make("silicone", RGBA::white(0.86), 0.12, 0.2);
    std::shared_ptr<Material> anodised = make("anodised", {0.74, 0.77, 0.82, 1}, 0.5, 0.7);
    std::shared_ptr<Material> cushion = make("cushion", {0.20, 0.21, 0.24, 1}, 0.05, 0.08);
    std::shared_ptr<Material> graphite = make("graphite", {0.60, 0.62, 0.66, 1}, 0.4, 0.5);
    std::shared_ptr<Material> rubber = make("rubber", RGBA::white(0.2), 0.08, 0.1);
};

const Materials& materials() {
    static const Materials m;
    return m;
}

struct Cache {
    std::map<HeadphoneModelKind, std::shared_ptr<Node>> templates;
    int built = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The geometry's material list is overwritten, so every call needs a geometry of its own: passing
// one to two parts would give both the later material.
std::shared_ptr<Node> part(const char* name, std::shared_ptr<Geometry> geometry, const std::shared_ptr<Material>& m,
                           Vec3 position, Vec3 euler = {}, Vec3 scale = {1, 1, 1}) {
    geometry->materials = {m};
    auto n = Node::make(name);
    n->geometry = std::move(geometry);
    n->position = position;
    n->eulerAngles = euler;
    n->scale = scale;
    return n;
}

// Both buds come from one description: the second is a clone of the first, moved to the other
// side. The flag picks the proportions as well as the silicone tip, while the stem length comes
// from the caller.
void addEarbuds(Node& parent, double stem, bool tips) {
    const auto& m = materials();
    const double r = tips ? 0.34 : 0.32, s = tips ? 0.105 : 0.095;
    auto bud = Node::make("bud");
    bud->addChild(part("shell", Geometry::sphere(r, 24), m.gloss, {0, 0, 0}, {}, {1, 0.92, tips ? 1.1 : 1.0}));
    // A quarter turn about z lays the cylinder along x, pointing out of the shell. Its centre
    // follows the shell's radius: 0.85 × 0.34 = 0.289 with tips, 0.272 without.
    bud->addChild(part("nozzle", Geometry::cylinder(0.13, 0.2, 16), tips ? m.gloss : m.mesh, {0.85 * r, -0.02, 0.06},
                       {0, 0, -pi / 2}));
    if (tips) bud->addChild(part("tip", Geometry::sphere(0.17, 24), m.silicone, {0.46, -0.02, 0.06}, {}, {0.75, 1, 1}));
    bud->addChild(part("vent", Geometry::capsule(0.035, 0.16, 10, 4), m.mesh, {-0.55 * r, 0.08, 0.72 * r}, {0, 0, 0.5}));
    bud->addChild(part("stem", Geometry::capsule(s, stem, 24, 8), m.gloss, {-0.06, 0.02 - stem / 2, 0}, {0, 0, -0.1}));
    bud->addChild(part("stem end", Geometry::cylinder(0.98 * s, 0.05, 24), m.metal,
                       {-0.06 - (stem - 0.12) * std::sin(0.1), 0.12 - stem, 0}, {0, 0, -0.1}));
    const double x = tips ? 0.7 : 0.52, h = tips ? 0.3 : 0.45, phi = tips ? 0.75 : 0.35;
    bud->position = {-x, h, 0};
    bud->eulerAngles = {0, phi, 0};
    parent.addChild(bud);
    auto second = bud->clone();
    second->position = {x, h, 0};
    // Turning by pi - phi makes the nozzles mirror each other without a negative scale. With phi =
    // 0.75 the second bud turns by about 2.39: its nozzle's x direction changes sign while its z
    // direction stays the same.
    second->eulerAngles = {0, pi - phi, 0};
    parent.addChild(second);
}

// The inner radius is the outer one less the thickness, so 0.96 and 0.09 give 0.87. The callers'
// angle pairs add up to 180, such as 12 and 168, which keeps the arc even on both sides.
std::shared_ptr<Node> band(double outer, double thickness, double from, double to, double depth,
                           const std::shared_ptr<Material>& m, Vec3 position) {
    return part("band", Geometry::band(outer, outer - thickness, from, to, depth, 0.0015, 0.35 * thickness,
                                       HeadphoneModels::chamferProfile()),
                m, position);
}

void addOverEar(Node& parent) {
    const auto& m = materials();
    for (double s : {-1.0, 1.0}) {
        parent.addChild(part("cup", Geometry::box(0.34, 0.92, 0.74, 0.17, 4), m.anodised, {0.86 * s, -0.32, 0}));
        parent.addChild(part("cushion", Geometry::box(0.2, 0.84, 0.66, 0.1, 3), m.cushion, {0.66 * s, -0.32, 0}));
        parent.addChild(part("yoke", Geometry::cylinder(0.045, 0.36, 12), m.metal, {0.88 * s, 0.24, 0}));
    }
    parent.addChild(band(0.96, 0.09, 12, 168, 0.16, m.metal, {0, 0.1, 0}));
    // The padding nests inside the metal band: its outer radius of 0.84 stays 0.03 short of the
    // metal's inner 0.87, and its arc ends sooner on both sides.
    parent.addChild(band(0.84, 0.06, 22, 158, 0.34, m.cushion, {0, 0.1, 0}));
}

void addGeneric(Node& parent) {
    const auto& m = materials();
    for (double s : {-1.0, 1.0}) {
        parent.addChild(part("cup", Geometry::cylinder(0.42, 0.22, 32), m.graphite, {0.82 * s, -0.36, 0}, {0, 0, pi / 2}));
        parent.addChild(
            part("cushion", Geometry::torus(0.32, 0.1, 24, 10), m.rubber, {0.67 * s, -0.36, 0}, {0, 0, pi / 2}));
        parent.addChild(part("slider", Geometry::box(0.08, 0.4, 0.12, 0.03, 2), m.graphite, {0.9 * s, 0.14, 0}));
    }
    parent.addChild(band(0.92, 0.1, 14, 166, 0.2, m.graphite, {0, 0.08, 0}));
}

std::shared_ptr<Node> build(HeadphoneModelKind kind) {
    auto root = Node::make("headphones-" + HeadphoneModelKinds::rawValue(kind));
    switch (kind) {
    case HeadphoneModelKind::earbuds: addEarbuds(*root, 1.2, false); break;
    case HeadphoneModelKind::earbudsWithTips: addEarbuds(*root, 0.82, true); break;
    case HeadphoneModelKind::overEar: addOverEar(*root); break;
    case HeadphoneModelKind::generic: addGeneric(*root); break;
    }
    return root;
}

}  // namespace

namespace HeadphoneModels {

std::shared_ptr<Node> node(HeadphoneModelKind kind) {
    auto& c = cache();
    // Indexing inserts a null slot for a new kind, and the reference lets the template be stored
    // straight into it. If build() throws, the slot stays null and uncounted, so the next call
    // tries again.
    auto& t = c.templates[kind];
    if (!t) {
        t = build(kind);
        ++c.built;
    }
    return t->clone();
}

int templatesBuilt() { return cache().built; }

// The pointer returned is the one the models use, so a change made through it shows on the
// templates and on the clones already handed out.
std::shared_ptr<Material> material(const std::string& name) {
    const auto& m = materials();
    for (const auto& candidate : {m.gloss, m.mesh, m.metal, m.silicone, m.anodised, m.cushion, m.graphite, m.rubber})
        if (candidate->name == name) return candidate;
    return nullptr;
}

const std::vector<std::array<double, 2>>& chamferProfile() {
    // The points run from (0, 1) to (1, 0) close to a quarter of the unit circle: 0.5² + 0.87² is
    // about 1.007.
    static const std::vector<std::array<double, 2>> profile{{0, 1}, {0.5, 0.87}, {0.87, 0.5}, {1, 0}};
    return profile;
}

}  // namespace HeadphoneModels

}  // namespace tolvin
