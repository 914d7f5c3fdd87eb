// libFuzzer target for the sealed files of face unlock: any bytes opened as the faces file or the
// password file, under a key no seed was sealed with, are refused with `unreadable` and nothing else (a forgery
// never authenticates); any bytes sealed as a password either open to exactly those bytes or,
// when they are empty or not UTF-8, are refused.
// fuzz-libs: tolvin_core_FaceUnlock
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/FaceUnlock/FaceVaultBox.h"

namespace face_vault_fuzz {

using fuzzinput::check;
using namespace tolvin;
namespace Box = FaceVaultBox;

namespace {
template <class F>
bool refused(F&& f) {
    try {
        f();
        return false;
    } catch (const Box::Failure& e) {
        check(e.which == Box::Failure::Case::unreadable);
        return true;
    }
}
}  // namespace

VANTOR_FUZZ_TARGET(face_vault_fuzz) {
    platform::Data keyBytes(32);
    for (int i = 0; i < 32; ++i) keyBytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    const auto key = Box::key(keyBytes);
    const std::span<const std::uint8_t> bytes(data, size);

    check(refused([&] { Box::openFaces(bytes, key); }));
    check(refused([&] { Box::openPassword(bytes, key); }));

    const bool valid = size > 0 && platform::isValidUTF8({reinterpret_cast<const char*>(data), size});
    const auto sealed = Box::seal(bytes, Box::Kind::password, key);
    check(sealed.size() == size + 28);
    std::shared_ptr<UnlockSecret> opened;
    const bool no = refused([&] { opened = Box::openPassword(sealed, key); });
    check(no == !valid);
    if (opened) check(std::ranges::equal(opened->bytes(), bytes));
    return 0;
}

}  // namespace face_vault_fuzz
