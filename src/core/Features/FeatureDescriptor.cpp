/*
 * Turns statuses and permissions into strings and back, and builds catalogue rows. The permission
 * strings also decide order, since PermissionOrder compares them, so changing one can reorder a
 * PermissionSet and the permissions in the registry's report.
 */
#include "core/Features/FeatureDescriptor.h"

namespace tolvin {

std::string_view rawValue(FeatureStatus status) {
    switch (status) {
        case FeatureStatus::shipped: return "shipped";
        case FeatureStatus::planned: return "planned";
    }
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return "shipped";
}

std::optional<FeatureStatus> featureStatusFromRawValue(std::string_view raw) {
    if (raw == "shipped") return FeatureStatus::shipped;
    if (raw == "planned") return FeatureStatus::planned;
    return std::nullopt;
}

std::string_view rawValue(Permission permission) {
    switch (permission) {
        case Permission::automation: return "automation";
        case Permission::systemAudio: return "systemAudio";
        case Permission::accessibility: return "accessibility";
        case Permission::inputMonitoring: return "inputMonitoring";
        case Permission::camera: return "camera";
        case Permission::location: return "location";
        case Permission::calendar: return "calendar";
        case Permission::bluetooth: return "bluetooth";
        case Permission::notifications: return "notifications";
    }
    // A value outside the listed cases ends here, and a PermissionSet would then treat it as a
    // duplicate of automation.
    return "automation";
}

// Searches allPermissions for an exact, case-sensitive match, so a new case must be added to that
// array too or its string will not be recognised.
std::optional<Permission> permissionFromRawValue(std::string_view raw) {
    for (Permission p : allPermissions)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

// Members are initialised in the order the struct declares them, and defaultsKey comes last. That
// lets defaultKey() read the finished member id; id_ has already been moved from by then. Only an
// absent key is derived, while an empty string is kept as given.
FeatureDescriptor::FeatureDescriptor(FeatureID id_, std::string title_, std::string area_,
                                     FeatureStatus status_, bool enabledByDefault_,
                                     PermissionSet permissions_, std::vector<std::string> privateAPIs_,
                                     std::vector<std::string> debugCommands_,
                                     std::optional<std::string> defaultsKey_)
    : id(std::move(id_)),
      title(std::move(title_)),
      area(std::move(area_)),
      status(status_),
      enabledByDefault(enabledByDefault_),
      permissions(std::move(permissions_)),
      privateAPIs(std::move(privateAPIs_)),
      debugCommands(std::move(debugCommands_)),
      defaultsKey(defaultsKey_ ? std::move(*defaultsKey_) : defaultKey(id)) {}

}  // namespace tolvin
