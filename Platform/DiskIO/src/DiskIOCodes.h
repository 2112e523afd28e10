// Result codes of the file module (place << 16 | kind).
#pragma once

#include "ResultCode.h"

constexpr RESULT64 DISKIO_E_ARGUMENT = 0x100002;         // a null or unknown argument
constexpr RESULT64 DISKIO_E_BAD_HANDLE = 0x110002;       // no such handle in the table
constexpr RESULT64 DISKIO_E_READ = 0x120001;             // the read failed (last error set)
constexpr RESULT64 DISKIO_E_WRITE = 0x130001;            // the write failed (last error set)
constexpr RESULT64 DISKIO_E_SEEK = 0x140001;             // the seek failed (last error set)
constexpr RESULT64 DISKIO_E_FOLDER_TOO_LONG = 0x150021;  // the folder does not fit FIO_MAX_PATH
constexpr RESULT64 DISKIO_E_CREATE_FOLDER = 0x160001;    // the folder could not be made or used
constexpr RESULT64 DISKIO_E_NO_DATA_FOLDER = 0x170006;   // the product data folder cannot be used
// The remote service.
constexpr RESULT64 DISKIO_E_NOT_LOGGED_IN = 0x200005;    // the connection holds no console login
constexpr RESULT64 DISKIO_E_WRONG_MODULE = 0x210002;
constexpr RESULT64 DISKIO_E_UNKNOWN_TYPE = 0x220002;
constexpr RESULT64 DISKIO_E_MALFORMED = 0x230002;        // a request too short or inconsistent
constexpr RESULT64 DISKIO_E_PATH_REFUSED = 0x240005;     // outside the product data folder, a link, "..", or the service's own file
constexpr RESULT64 DISKIO_E_REPLY_ROOM = 0x250021;       // the caller's reply room is too small
constexpr RESULT64 DISKIO_E_BAD_REPLY = 0x260002;        // the remote object got a reply it cannot read
constexpr RESULT64 DISKIO_E_FILE_LIMIT = 0x270001;       // past FIO_REMOTE_FILE_MAX_BYTES (last error EFBIG)
constexpr RESULT64 DISKIO_E_STAGING_FULL = 0x280001;     // FIO_STAGING_MAX_ENTRIES reached (last error EDQUOT)
