// The handles "ovd_init" gives out: non-zero, never reused within the process.
#pragma once

#include <cstdint>

uint32_t OpenDownloadHandle();
bool IsDownloadHandleOpen(uint32_t handle);
bool CloseDownloadHandle(uint32_t handle);
