#pragma once
// Internal to the sound layer: the one way each of its libpulse connections is made, named for
// this application and never starting a server of its own.
#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/thread-mainloop.h>

#include <optional>
#include <string>

namespace platform::pulse {

// A context called `name` on `loop`, with the application's name and id; null when the client
// library refuses one.
inline pa_context* newContext(pa_threaded_mainloop* loop, const char* name) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vantor");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "dev.tolvin.vantor");
    pa_context* context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), name, props);
    pa_proplist_free(props);
    return context;
}

// Starts connecting to `server`, else the default one; false when refused on the spot (the
// reason is pa_context_errno).
inline bool connect(pa_context* context, const std::optional<std::string>& server) {
    return pa_context_connect(context, server ? server->c_str() : nullptr,
                              static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN), nullptr) >= 0;
}

}  // namespace platform::pulse
