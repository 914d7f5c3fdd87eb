#pragma once
// Reading a large JSON text as a stream of events, without building a tree: for files of a
// hundred thousand records, where the tree (or a general reader's token copies) would cost more
// than the records themselves.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::json {

// What the reader calls, in document order. Returning false stops the reading (and fails it).
// `string` gets the decoded text in the reader's buffer, which the handler may move out; `key` gets
// a view valid during the call (most names need no decoding and are not copied).
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool integer(std::int64_t value) = 0;           // one written with a minus sign, -0 too
    virtual bool unsignedInteger(std::uint64_t value) = 0;  // a non-negative one
    virtual bool real(double value) = 0;                    // a fraction or exponent, or an integer past 64 bits
    virtual bool string(std::string& value) = 0;
    virtual bool key(std::string_view name) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

// Reads one JSON text by the rules `parse` keeps (RFC 8259, strings checked as UTF-8, surrogate
// escapes paired, a number that overflows a double refused, nesting at most 512, nothing after the
// value but whitespace, a leading byte-order mark passed over). False when the text is not JSON
// (`error`, when given, receives a short reason with the byte offset) or when the handler said
// stop (`error` untouched).
bool readEvents(std::string_view text, EventHandler& handler, std::string* error = nullptr);

}  // namespace platform::json
