// Result codes of the one-computer source pages (fixed values).
#pragma once

#include "ResultCode.h"

// The remote file source waited its bound for the disk picker's query of the disk list.
constexpr RESULT64 FILESOURCE_E_DISK_WAIT = 0x2f50001;
// A folder path longer than 259 characters is not sent.
constexpr RESULT64 FILESOURCE_E_PATH_TOO_LONG = 0x3060002;
// A folder listing that ended at the most folders or files one listing gives: the listing
// itself succeeded (kind 0), but the administrator is told that the folder holds more.
constexpr RESULT64 FILESOURCE_S_LISTING_CUT = 0x3220000;
// The disk picker has no computer id or no remote disk module.
constexpr RESULT64 DISKPICKER_E_NO_QUERY = 0x1d80001;
