/*
 * Builds JSON POST calls and the message of transport errors, which includes the code only for a
 * status, as in "status(404)".
 */
#include "core/Network/HTTPTransport.h"

namespace tolvin {

HTTPCall HTTPCall::postJSON(platform::URL url, platform::Data body) {
    return HTTPCall{std::move(url), "POST", std::move(body),
                    {{"Content-Type", "application/json"}, {"Accept", "application/json"}}};
}

HTTPTransportError::HTTPTransportError(Kind kind, int code)
    : std::runtime_error(kind == Kind::status ? "status(" + std::to_string(code) + ")" : "notHTTP"),
      kind_(kind), code_(code) {}

}  // namespace tolvin
