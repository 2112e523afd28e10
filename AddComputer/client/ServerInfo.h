// "ServerInfo.ini": the agent's binding to its server, below the common data folder.
//   [Server] ip, serverPort, status   written by a join, read at every reconnection
//   [Client] user                     the account name of the join; "password" never kept
//   [PLXCSetting] Path                a file an outside program wants deleted
#pragma once

#include <cstdint>
#include <string>

#include "ResultCode.h"

namespace nodeclient {

struct ServerBinding {
    std::u16string ip;
    uint32_t port = 0;
    int32_t status = -1;
};

// Empty when the data folder cannot be used (the profile calls then fail).
std::string GetServerInfoPath();

// 0 with a complete binding; otherwise the code of the first missing part. Every read
// that finds a complete binding deletes [Client] "password".
RESULT64 LoadServerInfo(ServerBinding& out);
// Writes [Server] "ip", "serverPort", "status", [Client] "user"; deletes [Client]
// "password". False when a write failed.
bool SaveServerInfo(const std::u16string& ip, uint32_t port, int32_t status, const std::u16string& user);
// Deletes [Server] "ip", then "status"; the first failure's code, else 0.
RESULT64 ClearServerInfo();
// [PLXCSetting] "Path" (up to 260 units); false when missing or empty.
bool ReadSetupFilePath(std::u16string& path);
bool DeleteSetupFilePath();

}  // namespace nodeclient
