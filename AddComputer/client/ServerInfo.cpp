/*
 * Keeps the address, port and status of the agent's server in an INI file whose path is worked out
 * anew at each call. Loading checks the values in a fixed order and stops at the first missing
 * one, while saving and clearing go on after a failed write and still report the failure.
 */
#include "client/ServerInfo.h"

#include "KstString.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"

namespace nodeclient {

namespace {
constexpr RESULT64 LOAD_E_NO_IP = 0x29e0002;
constexpr RESULT64 LOAD_E_NO_PORT = 0x2a10002;
constexpr RESULT64 LOAD_E_NO_STATUS = 0x2a40027;
constexpr RESULT64 CLEAR_E_IP = 0x2b50001;
constexpr RESULT64 CLEAR_E_STATUS = 0x2b60001;
constexpr size_t kIpUnits = 18;
constexpr size_t kPathUnits = 260;
}  // namespace

std::string GetServerInfoPath()
{
    const std::string folder = hvkos::ProductDataFolder();
    if (folder.empty()) {
        return std::string();
    }
    return folder + "/ServerInfo.ini";
}

RESULT64 LoadServerInfo(ServerBinding& out)
{
    const std::string path = GetServerInfoPath();
    out = ServerBinding();
    std::u16string ip = path.empty() ? std::u16string()
                                     : hvkos::IniReadString(path, u"Server", u"ip", std::u16string());
    // Cut to 17 units, one less than kIpUnits for a terminator; a dotted IPv4 address needs 15 at
    // most.
    if (ip.size() > kIpUnits - 1) {
        ip.resize(kIpUnits - 1);
    }
    if (ip.empty()) {
        return HVK_RAISE_CODE(LOAD_E_NO_IP);
    }
    const int64_t port = hvkos::IniReadInt(path, u"Server", u"serverPort", 0);
    // 0 is also the default for a missing key, so a missing port and an impossible one such as
    // 65536 end alike.
    if (port <= 0 || port > 65535) {
        return HVK_RAISE_CODE(LOAD_E_NO_PORT);
    }
    const int64_t status = hvkos::IniReadInt(path, u"Server", u"status", -1);
    // -1 is the default passed above, so a stored -1 counts as missing too.
    if (status == -1) {
        return HVK_RAISE_CODE(LOAD_E_NO_STATUS);
    }
    hvkos::IniWriteString(path, u"Client", u"password", nullptr);
    // Filled only after all checks: on a failure out keeps the defaults set at the top, port 0 and
    // status -1.
    out.ip = ip;
    out.port = static_cast<uint32_t>(port);
    out.status = static_cast<int32_t>(status);
    return 0;
}

bool SaveServerInfo(const std::u16string& ip, uint32_t port, int32_t status, const std::u16string& user)
{
    const std::string path = GetServerInfoPath();
    if (path.empty()) {
        return false;
    }
    const std::u16string portText = Utf8ToUtf16(std::to_string(port));
    const std::u16string statusText = Utf8ToUtf16(std::to_string(status));
    bool ok = hvkos::IniWriteString(path, u"Server", u"ip", ip.c_str());
    // The write stands to the left of && so that it is still made when an earlier one failed.
    ok = hvkos::IniWriteString(path, u"Server", u"serverPort", portText.c_str()) && ok;
    ok = hvkos::IniWriteString(path, u"Server", u"status", statusText.c_str()) && ok;
    ok = hvkos::IniWriteString(path, u"Client", u"user", user.c_str()) && ok;
    hvkos::IniWriteString(path, u"Client", u"password", nullptr);
    return ok;
}

RESULT64 ClearServerInfo()
{
    const std::string path = GetServerInfoPath();
    RESULT64 result = 0;
    // The port stays in the file; without an address LoadServerInfo returns before it reads the
    // port.
    if (path.empty() || !hvkos::IniWriteString(path, u"Server", u"ip", nullptr)) {
        result = HVK_RAISE_CODE(CLEAR_E_IP);
    }
    if (path.empty() || !hvkos::IniWriteString(path, u"Server", u"status", nullptr)) {
        RESULT64 r = HVK_RAISE_CODE(CLEAR_E_STATUS);
        // The status key is tried even after the first failure, but the earlier code is the one
        // returned.
        if (result == 0) {
            result = r;
        }
    }
    return result;
}

bool ReadSetupFilePath(std::u16string& out)
{
    const std::string path = GetServerInfoPath();
    if (path.empty()) {
        return false;
    }
    std::u16string value = hvkos::IniReadString(path, u"PLXCSetting", u"Path", std::u16string());
    if (value.size() > kPathUnits - 1) {
        value.resize(kPathUnits - 1);
    }
    if (value.empty()) {
        return false;
    }
    // Assigned only on success, so a false result leaves the caller's text as it was.
    out = value;
    return true;
}

bool DeleteSetupFilePath()
{
    const std::string path = GetServerInfoPath();
    return !path.empty() && hvkos::IniWriteString(path, u"PLXCSetting", u"Path", nullptr);
}

}  // namespace nodeclient
