// Virtual key codes and the X keysyms the server reports.
#include <gtest/gtest.h>

#include "platform/windows/KeyCodes.h"

namespace keycodes_test {

using namespace platform;

TEST(KeyCodes, X11MappingRoundTrips) {
    for (std::uint16_t code : {KeyCode::l, KeyCode::leftArrow, KeyCode::rightArrow, KeyCode::f5, KeyCode::n0, KeyCode::comma}) {
        auto sym = KeyCode::toX11Keysym(code);
        ASSERT_TRUE(sym) << code;
        EXPECT_EQ(KeyCode::fromX11Keysym(*sym), code);
    }
    EXPECT_EQ(KeyCode::fromX11Keysym(0x4c), KeyCode::l);  // "L"
    EXPECT_EQ(KeyCode::keysymName(KeyCode::leftArrow), "Left");
    EXPECT_FALSE(KeyCode::toX11Keysym(200));
}

}  // namespace keycodes_test
