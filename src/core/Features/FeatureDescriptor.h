#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Features/FeatureID.h"

namespace tolvin {

enum class FeatureStatus { shipped, planned };

std::string_view rawValue(FeatureStatus status);
std::optional<FeatureStatus> featureStatusFromRawValue(std::string_view raw);

// A system permission a feature needs. Cases in declaration order; sets are
// ordered by raw value (see PermissionOrder).
enum class Permission {
    automation,
    systemAudio,
    accessibility,
    inputMonitoring,
    camera,
    location,
    calendar,
    bluetooth,
    notifications,
};

inline constexpr Permission allPermissions[] = {
    Permission::automation, Permission::systemAudio, Permission::accessibility,
    Permission::inputMonitoring, Permission::camera, Permission::location,
    Permission::calendar, Permission::bluetooth, Permission::notifications,
};

std::string_view rawValue(Permission permission);
std::optional<Permission> permissionFromRawValue(std::string_view raw);

// Permissions compare by their raw value as strings.
struct PermissionOrder {
    bool operator()(Permission a, Permission b) const { return rawValue(a) < rawValue(b); }
};
using PermissionSet = std::set<Permission, PermissionOrder>;

// One row of the feature catalogue.
struct FeatureDescriptor {
    FeatureID id;
    std::string title;
    std::string area;
    FeatureStatus status = FeatureStatus::shipped;
    bool enabledByDefault = false;
    PermissionSet permissions;
    std::vector<std::string> privateAPIs;
    std::vector<std::string> debugCommands;
    std::string defaultsKey;

    // Without a key of its own the switch lives under "feature.<id>.enabled".
    FeatureDescriptor(FeatureID id, std::string title, std::string area, FeatureStatus status,
                      bool enabledByDefault, PermissionSet permissions = {},
                      std::vector<std::string> privateAPIs = {},
                      std::vector<std::string> debugCommands = {},
                      std::optional<std::string> defaultsKey = std::nullopt);

    static std::string defaultKey(const FeatureID& id) { return "feature." + id.rawValue + ".enabled"; }

    friend bool operator==(const FeatureDescriptor&, const FeatureDescriptor&) = default;
};

}  // namespace tolvin
