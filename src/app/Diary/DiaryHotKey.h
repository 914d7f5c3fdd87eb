#pragma once
// The Listening Log's global hot key: Ctrl+Alt+Super+N (the N key with control, option and
// command), signature "TVDI", id 1. A combination another program holds leaves no key and no
// message; the window stays reachable from its card and the settings' sidebar. Main thread.
#include <cstdint>

#include "platform/windows/AppHotKey.h"
#include "platform/windows/KeyCodes.h"

namespace tolvin {

class DiaryHotKey : public platform::AppHotKey {
public:
    static constexpr std::uint32_t signature = platform::fourCharCode("TVDI");
    static constexpr std::uint32_t id = 1;
    static constexpr std::uint16_t keyCode = platform::KeyCode::n;
    static constexpr std::uint32_t modifiers =
        platform::ModifierFlags::command | platform::ModifierFlags::option | platform::ModifierFlags::control;

    // On the shared window server when the provider is empty.
    explicit DiaryHotKey(ServerProvider server = {}) : AppHotKey({signature, id}, keyCode, modifiers, std::move(server)) {}
};

}  // namespace tolvin
