#pragma once
// Sessions whose named hosts go to a local test server and which trust its CA:
//
//   auto session = platform::HTTPTestSessions::make(config, {server.caCertificatePEM(), {"api.test"}, "127.0.0.1", server.port()});
#include <memory>

#include "platform/net/HTTPSession.h"

namespace platform {

struct HTTPTestSessions {
    static std::shared_ptr<HTTPSession> make(HTTPSessionConfiguration configuration, HTTPTestRouting routing) {
        return std::shared_ptr<HTTPSession>(new HTTPSession(std::move(configuration), std::move(routing)));
    }
};

}  // namespace platform
