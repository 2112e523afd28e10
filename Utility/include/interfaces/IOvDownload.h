// The download module "OvDownload.dll", bound by its file name.
// "ovd_init"(out handle): 0 and a non-zero handle on success.
// "ovd_download"(handle, source address, target file, 0, 0, 1): fetches the source (an
//   absolute file path, a "file:" URL or an http/https address) and replaces the target
//   with it; 0 on success. A failed download leaves the target as it was (no partial
//   file): the bytes are written beside it and renamed over it only when complete.
// "ovd_uninit"(handle): ends the handle; later downloads on it fail.
#pragma once

#include <cstdint>

using OvdInitProc = int32_t (*)(uint32_t* handle);
using OvdDownloadProc = int32_t (*)(uint32_t handle, const char16_t* source,
                                    const char16_t* target, int32_t reserved1,
                                    int32_t reserved2, int32_t overwrite);
using OvdUninitProc = int32_t (*)(uint32_t handle);

// Time limit of one download (milliseconds).
constexpr int32_t kOvDownloadDefaultTimeoutMs = 60000;
