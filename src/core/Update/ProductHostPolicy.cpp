/*
 * Builds the host policy from the standard configuration's manifest host and shares one instance.
 */
#include "core/Update/ProductHostPolicy.h"

#include "core/Update/UpdateConfig.h"

namespace tolvin {

const HostPolicy& productHostPolicy() {
    static const HostPolicy policy = HostPolicy::product(UpdateConfig::standard().manifestURL.host());
    return policy;
}

}  // namespace tolvin
