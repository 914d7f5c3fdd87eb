/*
 * Builds reply values by starting from a default descriptor and setting the kind, the type code
 * and the one payload field that kind uses. The other payloads keep their defaults, which matters
 * because equality compares every field.
 */
#include "platform/scripting/ScriptDescriptor.h"

namespace platform {

ScriptDescriptor ScriptDescriptor::list(std::vector<ScriptDescriptor> items) {
    ScriptDescriptor d;
    d.kind = Kind::list;
    d.type = scriptTypeCode("list");
    d.items = std::move(items);
    return d;
}

ScriptDescriptor ScriptDescriptor::string(std::string text) {
    ScriptDescriptor d;
    d.kind = Kind::text;
    d.type = scriptTypeCode("utxt");
    d.text = std::move(text);
    return d;
}

ScriptDescriptor ScriptDescriptor::int64(std::int64_t value) {
    ScriptDescriptor d;
    d.kind = Kind::integer;
    // The code packs the first character highest: "long" becomes 0x6C6F6E67.
    d.type = scriptTypeCode("long");
    d.integer = value;
    return d;
}

// number(1) and int64(1) compare unequal, since kind, type and payload all differ.
ScriptDescriptor ScriptDescriptor::number(double value) {
    ScriptDescriptor d;
    d.kind = Kind::real;
    d.type = scriptTypeCode("doub");
    d.real = value;
    return d;
}

ScriptDescriptor ScriptDescriptor::boolValue(bool value) {
    ScriptDescriptor d;
    d.kind = Kind::boolean;
    d.type = scriptTypeCode("bool");
    d.boolean = value;
    return d;
}

// Distinct from a default descriptor, whose kind is null: this is a type code value carrying
// 'msng'.
ScriptDescriptor ScriptDescriptor::missingValue() {
    ScriptDescriptor d;
    d.kind = Kind::typeCode;
    d.type = scriptTypeCode("type");
    d.code = scriptTypeCode("msng");
    return d;
}

ScriptDescriptor ScriptDescriptor::rawData(Data bytes, std::uint32_t type) {
    ScriptDescriptor d;
    d.kind = Kind::data;
    d.type = type;
    d.bytes = std::move(bytes);
    return d;
}

}  // namespace platform
