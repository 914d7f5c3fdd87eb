#pragma once
// The global hot key that toggles the lyrics stage: Ctrl+Alt+Super+L (the L key with control,
// option and command), signature "TVLS", id 1, through the window layer's hot keys. Registered
// once for the life of the application; a second registration does nothing. The handler takes
// every key of its signature and passes others on, so the other hot keys of the application see
// their own. A combination another program holds leaves the key unregistered, silently: the
// stage stays reachable through its other entry points. Main thread.
#include <cstdint>

#include "platform/windows/AppHotKey.h"
#include "platform/windows/KeyCodes.h"

namespace tolvin {

class LyricsStageHotKey : public platform::AppHotKey {
public:
    static constexpr std::uint32_t signature = platform::fourCharCode("TVLS");
    static constexpr std::uint32_t id = 1;
    static constexpr std::uint16_t keyCode = platform::KeyCode::l;
    static constexpr std::uint32_t modifiers =
        platform::ModifierFlags::command | platform::ModifierFlags::option | platform::ModifierFlags::control;

    // On the shared window server.
    static LyricsStageHotKey& shared();
    explicit LyricsStageHotKey(ServerProvider server) : AppHotKey({signature, id}, keyCode, modifiers, std::move(server)) {}
};

}  // namespace tolvin
