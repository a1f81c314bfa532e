// The configurator's HTTP face: the embedded page, the JSON API and the event stream, behind the
// access checks (Host, token, Origin) and with bounded request bodies.
#pragma once

#include "tools/serve/access.h"
#include "tools/serve/configurator.h"
#include "tools/serve/event_hub.h"

namespace httplib {
class Server;
}

namespace ddc::tool::serve {

struct ServeContext {
    Configurator& config;
    EventHub& events;
    WriterLease& lease;
    const AccessPolicy& access;
};

// Largest request body taken (a data set file is a few tens of kilobytes).
inline constexpr std::size_t kMaxBody = 1024 * 1024;
// Pages open at once (each holds an event stream); more are answered 503.
inline constexpr std::size_t kMaxEventStreams = 16;

void install_routes(httplib::Server& server, ServeContext& ctx);

}  // namespace ddc::tool::serve
