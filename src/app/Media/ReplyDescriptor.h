#pragma once
#include "core/Media/Descriptor.h"
#include "core/Media/PlayerScripts.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/scripting/ScriptDescriptor.h"

namespace tolvin {

// An engine's reply as the core's descriptor value, unchanged in shape. Lists nested
// deeper than `replyMaxDepth` read as null values rather than recursing without bound.
inline constexpr int replyMaxDepth = 64;
Descriptor descriptorFromReply(const platform::ScriptDescriptor& reply, int depth = 0);
// The meaning of a player script in the engine's terms.
platform::ScriptSource scriptSource(const PlayerScript& script);

}  // namespace tolvin
