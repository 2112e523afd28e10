// The OS code of host records and rule groups, derived from an OS name text.
#pragma once

#include <cstdint>
#include <string>

#include "common/NodeMsg.h"

OSVersionCode OSVersionCodeFromName(const std::u16string& osName);
