#pragma once
// The address-list reader lives with the other plain values; the window layer's drops use it.
#include "platform/foundation/UriList.h"
