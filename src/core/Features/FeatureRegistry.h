#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Features/FeatureDescriptor.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistryError.h"

namespace tolvin {

// The feature switches. A feature is active when the catalogue knows it, its
// switch is on (or on by default), it ships in this build and every private
// system function it needs resolves. Switches are read from the store on every
// question, so a key written by anyone else is seen at once.
class FeatureRegistry {
public:
    using SymbolProbe = std::function<bool(const std::string&)>;

    // Validates the catalogue: throws the first FeatureRegistryError met.
    FeatureRegistry(std::vector<FeatureDescriptor> descriptors, std::shared_ptr<FeatureFlagStore> store,
                    SymbolProbe symbolProbe);

    // The application's registry over the standard user defaults and the
    // private-symbol probe. Defined in the application (app/Features); a
    // broken catalogue stops the program.
    static std::shared_ptr<FeatureRegistry> makeApp();

    const std::vector<FeatureDescriptor>& descriptors() const { return descriptors_; }
    const FeatureDescriptor& descriptor(const FeatureID& id) const;  // throws unknownFeature

    bool isEnabled(const FeatureID& id) const;
    void setEnabled(const FeatureID& id, bool on);  // throws unknownFeature, writes nothing then
    bool isAvailable(const FeatureID& id) const;
    bool isActive(const FeatureID& id) const;
    bool isPresent(const FeatureID& id) const { return isActive(id); }

    PermissionSet activePermissions() const;
    // The first feature, in catalogue order, owning a command that `text` begins with.
    std::optional<FeatureID> owner(const std::string& ofDebugCommand) const;
    std::string report() const;

    const std::shared_ptr<FeatureFlagStore>& store() const { return store_; }

private:
    const FeatureDescriptor* find(const FeatureID& id) const;
    bool isEnabled(const FeatureDescriptor& d) const;
    bool isAvailable(const FeatureDescriptor& d) const;

    std::vector<FeatureDescriptor> descriptors_;
    std::unordered_map<FeatureID, std::size_t> byID_;
    std::shared_ptr<FeatureFlagStore> store_;
    SymbolProbe symbolProbe_;
};

}  // namespace tolvin
