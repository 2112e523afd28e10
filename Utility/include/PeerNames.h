// What a peer's name of the message centre says about it: a service names itself
// "{server}" + id, a console "{manager}" + id, an agent its host id. The prefixes match in
// any letter case (ASCII).
#pragma once

#include <string>

#include "interfaces/IMsgCenter.h"

bool IsServerPeerName(const std::u16string& name);
bool IsConsolePeerName(const std::u16string& name);
// The name in a host id: up to its first zero unit, never past the field.
std::u16string HostIdName(const NETHOSTID& id);
