/*
 * Builds a lister over a fixture root and a scripted centre whose answers all agree on one server:
 * its name, its connection and the address kept in "ServerInfo.ini". Call completes a request with
 * this computer's id and hands it to CallText, which passes UTF-16 bytes to the lister and parses
 * what comes back. The centre's callbacks are read at call time, so a test may replace them
 * between calls.
 */
#include "ListerHarness.h"

#include <vector>

#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvktest/DataRootEnvironment.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace rdtest {

namespace {
// "ServerInfo.ini" and the log lines go to a data root of this program's own.
auto* const g_data = ::testing::AddGlobalTestEnvironment(new hvktest::DataRootEnvironment("hvk-remotedisk-"));
}  // namespace

ListerHarness::ListerHarness(const std::string& root, std::chrono::milliseconds idle)
{
    hvkos::IniWriteString(hvkos::ProductDataFolder() + "/ServerInfo.ini", u"Server", u"ip", kServerAddress);
    centre.defaultPeer = [](NETHOSTID* peer) -> RESULT64 {
        *peer = hvktest::ScriptedCentre::Id(kServerName);
        return 0;
    };
    // Both the connection and the name must match; the pointer is tested before its id is read.
    centre.checkConnection = [](uint64_t connection, const NETHOSTID* peer) -> RESULT64 {
        return connection == kServerConnection && peer && std::u16string(peer->id) == kServerName
                   ? 0
                   : hvktest::ScriptedCentre::NoPeer();
    };
    centre.addressOf = [](uint64_t) { return std::u16string(kServerAddress); };
    centre.localHostId = [](NETHOSTID* id) -> RESULT64 {
        *id = hvktest::ScriptedCentre::Id(kAgentId);
        return 0;
    };
    remotedisk::ListerSettings settings;
    settings.root = root;
    settings.idle = idle;
    lister = new remotedisk::CRemoteDiskLister(&centre, settings);
}

// Runs before the members are destroyed, so the centre still exists while the lister is released.
ListerHarness::~ListerHarness() { lister->Release(); }

Answer ListerHarness::CallText(uint32_t type, const std::u16string& text, uint32_t capacity, uint64_t connection)
{
    // One unit more than the capacity needs, all zero: room[0] can be read even for a capacity of
    // 0, and 64 bytes give 33 units.
    std::vector<char16_t> room(capacity / 2 + 1, 0);
    Answer a;
    a.replyBytes = capacity;
    a.result = lister->OnCall(connection, REMOTEDISK_MODULE, type, text.data(),
                              static_cast<uint32_t>(text.size() * 2), room.data(), &a.replyBytes);
    // A length above the capacity is the size needed, not a reply; then, or when nothing was
    // written, the reply stays null.
    if (a.replyBytes <= capacity && room[0] != 0) {
        JsonParseBytes(a.reply, room.data(), a.replyBytes);
    }
    return a;
}

Answer ListerHarness::Call(uint32_t type, JsonValue request, uint32_t capacity, uint64_t connection)
{
    // An id the test set itself is kept, and a request that is no object goes out untouched.
    if (request.is_object() && !request.contains("HostId")) {
        request["HostId"] = JsonFromWide(kAgentId);
    }
    return CallText(type, JsonDump(request), capacity, connection);
}

}  // namespace rdtest
