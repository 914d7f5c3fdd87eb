#pragma once
// The turning headphones, built from scene primitives: one template per model kind, made on
// first use and kept; callers get clones that share its geometry and materials. Main thread.
#include <memory>

#include "core/Headphones/HeadphoneModel.h"
#include "platform/scene/Scene.h"

namespace tolvin {

namespace HeadphoneModels {
// A fresh clone of the kind's model, named "headphones-<kind>"; the caller owns it.
std::shared_ptr<platform::scene::Node> node(HeadphoneModelKind kind);
// How many templates have been built so far (each kind at most once).
int templatesBuilt();
// The eight shared materials, by name ("gloss", "mesh", ...); null for an unknown name.
std::shared_ptr<platform::scene::Material> material(const std::string& name);
// The chamfer profile of every band.
const std::vector<std::array<double, 2>>& chamferProfile();
}  // namespace HeadphoneModels

}  // namespace tolvin
