// The stored credential form inside NodeMgr: the two exports, callable directly here.
// Codes, size protocol and the key setting: StoredCredential.h.
#pragma once

#include "StoredCredential.h"
