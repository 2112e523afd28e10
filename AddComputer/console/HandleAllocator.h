// Enumeration handles of the console role: non-zero 32-bit numbers, unique while open,
// drawn from one allocator that the facade's and the cache's tables share, so that
// FindClose can tell whose a handle is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// A fresh handle, or 0 when every number is in use.
uint32_t AllocateHandle();
// Gives the number back; unknown numbers and 0 are ignored.
void FreeHandle(uint32_t handle);
// Handles open right now (for checks that nothing is left behind).
size_t OpenHandleCount();

}  // namespace console
