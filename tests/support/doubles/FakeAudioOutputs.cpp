/*
 * A snapshot equal to the current one is dropped; another is stored before the handlers fire, so
 * they read the new state.
 */
#include "support/doubles/FakeAudioOutputs.h"

namespace platform {

void FakeAudioOutputs::set(AudioSnapshot snapshot) {
    if (snapshot == current) return;
    current = std::move(snapshot);
    handlers_.fire();
}

}  // namespace platform
