/*
 * Backend tasks without a sound system: opening throws noOutputDevice(), the trailing co_return
 * making it a coroutine; the others finish at once.
 */
#include "app/Audio/EqualizerBackend.h"

namespace tolvin {

platform::Task<> UnsupportedEqualizerBackend::open(OutputDevice, EQSettings) {
    throw ProcessTapError::noOutputDevice();
    co_return;
}

platform::Task<> UnsupportedEqualizerBackend::goLive() { co_return; }

platform::Task<> UnsupportedEqualizerBackend::close() { co_return; }

}  // namespace tolvin
