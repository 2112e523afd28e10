// Whether a connection of the message centre holds the console login mark: the gate of the
// service modules that serve consoles only (NodeMgr's "CheckConsoleLogin", asked at each call).
#pragma once

#include <cstdint>

// False also when the host-management module or its export is missing.
bool ConsoleHasLogin(uint64_t connection);
