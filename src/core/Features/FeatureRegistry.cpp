/*
 * Answers whether a catalogued feature is switched on, whether it can run, and whether both hold.
 * The constructor checks the rows and indexes them by identifier; after that the public questions
 * find the row and pass it to private overloads, which ask the flag store and the symbol probe
 * afresh. An unknown identifier reads as false in those questions, while descriptor() and
 * setEnabled() throw.
 */
#include "core/Features/FeatureRegistry.h"

#include <unordered_set>

namespace tolvin {

// Static because the error's constructor calls it to build the base class message, before kind_
// and value_ exist.
std::string FeatureRegistryError::describe(Kind kind, const std::string& value) {
    switch (kind) {
        case Kind::duplicateID: return "duplicateID(" + value + ")";
        case Kind::duplicateDefaultsKey: return "duplicateDefaultsKey(\"" + value + "\")";
        case Kind::duplicateDebugCommand: return "duplicateDebugCommand(\"" + value + "\")";
        case Kind::unknownFeature: return "unknownFeature(" + value + ")";
    }
    return value;
}

FeatureRegistry::FeatureRegistry(std::vector<FeatureDescriptor> descriptors,
                                 std::shared_ptr<FeatureFlagStore> store, SymbolProbe symbolProbe)
    : descriptors_(std::move(descriptors)), store_(std::move(store)), symbolProbe_(std::move(symbolProbe)) {
    std::unordered_set<std::string> keys;
    // One set serves the whole catalogue, so a command repeated within a row is rejected just like
    // one shared by two rows.
    std::unordered_set<std::string> commands;
    for (std::size_t i = 0; i < descriptors_.size(); ++i) {
        const auto& d = descriptors_[i];
        if (byID_.count(d.id)) throw FeatureRegistryError::duplicateID(d.id);
        if (!keys.insert(d.defaultsKey).second) throw FeatureRegistryError::duplicateDefaultsKey(d.defaultsKey);
        for (const auto& command : d.debugCommands)
            if (!commands.insert(command).second) throw FeatureRegistryError::duplicateDebugCommand(command);
        // Stores a position rather than a pointer, so the index of a copied registry refers to the
        // copy's own rows.
        byID_.emplace(d.id, i);
    }
    // Without a store, switches start at their defaults and changes last only as long as this
    // in-memory store.
    if (!store_) store_ = std::make_shared<InMemoryFlagStore>();
    // Without a probe, features that need private functions are unavailable; rows that list none
    // never call it.
    if (!symbolProbe_) symbolProbe_ = [](const std::string&) { return false; };
}

const FeatureDescriptor* FeatureRegistry::find(const FeatureID& id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &descriptors_[it->second];
}

const FeatureDescriptor& FeatureRegistry::descriptor(const FeatureID& id) const {
    if (const auto* d = find(id)) return *d;
    throw FeatureRegistryError::unknownFeature(id);
}

// A stored false wins over a default of true; the default counts only when the store returns
// nothing.
bool FeatureRegistry::isEnabled(const FeatureDescriptor& d) const {
    return store_->boolForKey(d.defaultsKey).value_or(d.enabledByDefault);
}

bool FeatureRegistry::isAvailable(const FeatureDescriptor& d) const {
    if (d.status != FeatureStatus::shipped) return false;
    for (const auto& symbol : d.privateAPIs)
        if (!symbolProbe_(symbol)) return false;
    return true;
}

bool FeatureRegistry::isEnabled(const FeatureID& id) const {
    const auto* d = find(id);
    return d && isEnabled(*d);
}

// The lookup comes first so that an unknown identifier throws before the store is touched. A
// planned feature can be switched on too, but that does not make it active.
void FeatureRegistry::setEnabled(const FeatureID& id, bool on) {
    const auto& d = descriptor(id);
    store_->set(on, d.defaultsKey);
}

bool FeatureRegistry::isAvailable(const FeatureID& id) const {
    const auto* d = find(id);
    return d && isAvailable(*d);
}

bool FeatureRegistry::isActive(const FeatureID& id) const {
    const auto* d = find(id);
    return d && isEnabled(*d) && isAvailable(*d);
}

// A permission shared by several active features appears once, as automation does for nowPlaying
// and playerExtras.
PermissionSet FeatureRegistry::activePermissions() const {
    PermissionSet result;
    for (const auto& d : descriptors_)
        if (isEnabled(d) && isAvailable(d)) result.insert(d.permissions.begin(), d.permissions.end());
    return result;
}

// With the built-in catalogue, "add-file:/tmp/a" belongs to shelf because it begins with
// "add-file:". The constructor rejects only identical commands, so if one is a prefix of another,
// the earlier row wins.
std::optional<FeatureID> FeatureRegistry::owner(const std::string& text) const {
    for (const auto& d : descriptors_)
        for (const auto& command : d.debugCommands)
            if (text.starts_with(command)) return d.id;
    return std::nullopt;
}

std::string FeatureRegistry::report() const {
    std::size_t shipped = 0;
    for (const auto& d : descriptors_)
        if (d.status == FeatureStatus::shipped) ++shipped;
    std::string out = "features " + std::to_string(descriptors_.size()) + " shipped " + std::to_string(shipped) +
                      " planned " + std::to_string(descriptors_.size() - shipped);
    // Each row starts with its own line break, so the text has no trailing one. The face unlock
    // row reads "faceUnlock [Lock] planned perms=accessibility,camera".
    for (const auto& d : descriptors_) {
        std::string state;
        // Planned is tested first because isAvailable() is false for such rows as well, and they
        // would otherwise read "unavailable".
        if (d.status == FeatureStatus::planned) state = "planned";
        else if (isAvailable(d)) state = isEnabled(d) ? "on" : "off";
        else state = "unavailable";
        out += "\n" + d.id.rawValue + " [" + d.area + "] " + state;
        if (!d.permissions.empty()) {
            out += " perms=";
            bool first = true;
            for (Permission p : d.permissions) {  // the set is ordered by raw value
                if (!first) out += ",";
                out += rawValue(p);
                first = false;
            }
        }
    }
    return out;
}

}  // namespace tolvin
