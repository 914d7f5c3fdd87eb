// Precompiled for the test programs outside tests/core: the test set and the platform layer's
// headers that most of them include (platform.h). They change seldom, and a change to them
// rebuilds these programs anyway: nearly all of them include these headers.
#pragma once
#include "test.h"

#include "platform.h"
