// Loopback checks of the tests (127.0.0.0/8 only).
#pragma once

#include <cstdint>

namespace hvktest {

// True when something accepts TCP connections on 127.0.0.1:port.
bool LoopbackListening(uint16_t port);

}  // namespace hvktest
