#pragma once
#include "core/Network/HostPolicy.h"

namespace tolvin {

// The product's host policy: the services' hosts and the update server of the standard update
// configuration. Made once, on first use.
const HostPolicy& productHostPolicy();

}  // namespace tolvin
