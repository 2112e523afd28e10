// The module's own result codes (place << 16 | kind), one per refusal, shared by its roles.
#pragma once

#include "ResultCode.h"

namespace remotedisk {

constexpr uint32_t KIND_ACCESS_DENIED = 0x5;

constexpr RESULT64 UI_E_NO_REQUEST = 0x1f50002;        // console: no request document
constexpr RESULT64 E_WRONG_MESSAGE = 0x1f60002;        // not module 103, or a type of no operation
constexpr RESULT64 RELAY_E_NOT_LOGGED_IN = 0x1f70005;  // relay: the connection holds no console login
constexpr RESULT64 E_BAD_REQUEST = 0x1f80002;          // not a JSON object, or no usable "HostId"
constexpr RESULT64 RELAY_E_NO_AGENT = 0x1f90016;       // relay: "HostId" names no connected agent
constexpr RESULT64 LISTER_E_NOT_SERVER = 0x1fa0005;    // lister: the peer is not this computer's server
constexpr RESULT64 LISTER_E_OTHER_HOST = 0x1fb0002;    // lister: "HostId" is another computer's
constexpr RESULT64 LISTER_E_BAD_PATH = 0x1fc0002;      // lister: "..", ".", an unknown letter, no "X:"
constexpr RESULT64 LISTER_E_OPEN_FOLDER = 0x1fd0001;   // lister: the folder cannot be listed
constexpr RESULT64 LISTER_E_NO_HANDLE = 0x1fe0002;     // lister: no such listing
constexpr RESULT64 LISTER_E_NO_DISK = 0x1ff0002;       // lister: no disk of that number
constexpr RESULT64 LISTER_E_BAD_ARGUMENT = 0x2000002;  // lister: "FindNum" below 1, or a filter other than all
constexpr RESULT64 E_REPLY_TOO_SMALL = 0x2010021;      // the reply does not fit; the needed length comes back

}  // namespace remotedisk
