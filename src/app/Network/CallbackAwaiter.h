#pragma once
// The network area's name for the run-time layer's callback awaiter.
#include "platform/runtime/CallbackAwaiter.h"

namespace tolvin::net {

template <class T>
using CallbackAwaiter = platform::CallbackAwaiter<T>;
using platform::awaitCallback;

}  // namespace tolvin::net
