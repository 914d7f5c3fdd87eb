/*
 * Converts between the script engine's types and the core's: a reply is copied recursively into a
 * Descriptor, and a PlayerScript becomes a ScriptSource.
 */
#include "app/Media/ReplyDescriptor.h"

#include "core/Media/PlayerScripts.h"

namespace tolvin {

namespace {
Descriptor::Kind kindOf(platform::ScriptDescriptor::Kind k) {
    using K = platform::ScriptDescriptor::Kind;
    // With no default label, compiler switch warnings can point out a newly added kind; an
    // unlisted value ends up as null.
    switch (k) {
        case K::null: return Descriptor::Kind::null;
        case K::list: return Descriptor::Kind::list;
        case K::text: return Descriptor::Kind::text;
        case K::integer: return Descriptor::Kind::integer;
        case K::real: return Descriptor::Kind::real;
        case K::boolean: return Descriptor::Kind::boolean;
        case K::typeCode: return Descriptor::Kind::typeCode;
        case K::data: return Descriptor::Kind::data;
    }
    return Descriptor::Kind::null;
}
}  // namespace

Descriptor descriptorFromReply(const platform::ScriptDescriptor& r, int depth) {
    Descriptor d;
    // Items at depth 64 are still copied; those at 65 become default descriptors, so their list
    // keeps its length.
    if (depth > replyMaxDepth) return d;
    d.kind = kindOf(r.kind);
    d.type = r.type;
    d.text = r.text;
    d.integer = r.integer;
    d.real = r.real;
    d.boolean = r.boolean;
    d.code = r.code;
    d.bytes = r.bytes;
    d.items.reserve(r.items.size());
    for (const auto& item : r.items) d.items.push_back(descriptorFromReply(item, depth + 1));
    return d;
}

platform::ScriptSource scriptSource(const PlayerScript& script) {
    // Filled by position, so this order must match ScriptSource's fields.
    return {script.text, script.target, std::string(rawValue(script.operation)), script.arguments};
}

}  // namespace tolvin
