// Who is on a connection: the keys that managed computers proved when they were added
// (pinned in the message centre so that no other key can take a computer's name), and the
// console logins that the centre needs for its limits and its untargeted posts.
#include <cstdlib>
#include <string>

#include "ModuleBinding.h"
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {

// The fingerprint of a connection's key; empty when the centre has none for it.
RESULT64 ConnectionKey(IMsgCenterTrust* trust, uint64_t connection, PEERKEYINFO& info,
                       std::string& fingerprint)
{
    info = PEERKEYINFO{};
    RESULT64 r = trust->GetConnectionKey(connection, &info);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    info.fingerprint[kFingerprintChars - 1] = 0;
    fingerprint = info.fingerprint;
    if (info.state == PEERKEY_NONE || !CHostKeyStore::IsFingerprint(fingerprint))
        fingerprint.clear();
    return 0;
}

}  // namespace

void CServerNodeMgr::BindTrust()
{
    m_trust.Attach(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
    if (!m_trust)
        WriteLog(u"The message centre tells no peer keys: computers cannot be added.\n");
}

void CServerNodeMgr::LoadPins()
{
    if (!m_trust)
        return;
    std::vector<std::pair<std::u16string, std::string>> pins;
    if (m_pins.LoadAll(pins) != 0)
        return;  // logged by the store; computers then check in as if they had no pin
    size_t loaded = 0;
    for (const auto& pin : pins) {
        RESULT64 r = m_trust->SetPin(pin.first.c_str(), pin.second.c_str());
        if (r != 0)
            RaiseFailure(__FILE__, __LINE__, r);
        else
            ++loaded;
    }
    WriteLog(u"Keys of %u computer(s) pinned.\n", static_cast<unsigned>(loaded));
}

RESULT64 CServerNodeMgr::ReadAgentKey(uint64_t connection, std::string& fingerprint)
{
    if (!m_trust)
        return HVK_RAISE_CODE(SRV_E_NO_TRUST);
    PEERKEYINFO info;
    RESULT64 r = ConnectionKey(m_trust.Get(), connection, info, fingerprint);
    if (r != 0)
        return r;
    if (fingerprint.empty())
        return HVK_RAISE_CODE(SRV_E_NO_PEER_KEY);
    return 0;
}

RESULT64 CServerNodeMgr::PinAgentKey(const std::u16string& hostId, const std::string& fingerprint)
{
    RESULT64 r = m_pins.Save(hostId, fingerprint);
    if (r != 0)
        return r;
    r = m_trust->SetPin(hostId.c_str(), fingerprint.c_str());
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    WriteLog(u"{ADD_COMPUTER}Key of computer %s pinned: %S\n", hostId.c_str(), fingerprint.c_str());
    return 0;
}

void CServerNodeMgr::ForgetAgentPin(const std::u16string& hostId)
{
    m_pins.Forget(hostId);
    if (m_trust) {
        RESULT64 r = m_trust->ClearPin(hostId.c_str());
        if (r != 0)
            RaiseFailure(__FILE__, __LINE__, r);
    }
}

bool CServerNodeMgr::MayReportAsComputer(uint64_t connection)
{
    if (!m_trust)
        return true;  // a centre that tells no keys pins none
    PEERKEYINFO info{};
    if (m_trust->GetConnectionKey(connection, &info) != 0 || (info.flags & PEERCONN_ADD) != 0)
        return false;
    const std::u16string name = PeerName(connection);
    if (HasPrefixNoCase(name, NODE_CONSOLE_PEER_PREFIX) || HasPrefixNoCase(name, NODE_SERVER_PEER_PREFIX))
        return false;
    if (info.state == PEERKEY_PINNED)
        return true;
    return info.state == PEERKEY_UNPINNED && !name.empty() && m_pins.IsStoredComputer(name);
}

RESULT64 CServerNodeMgr::CheckAgentKey(uint64_t connection, const std::u16string& hostId)
{
    if (!m_trust)
        return 0;  // a centre that tells no keys pins none
    PEERKEYINFO info;
    std::string fingerprint;
    RESULT64 r = ConnectionKey(m_trust.Get(), connection, info, fingerprint);
    if (r != 0)
        return r;
    if (fingerprint.empty() || (info.flags & PEERCONN_ADD) != 0)
        return RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
    if (info.state == PEERKEY_PINNED)
        return 0;
    if (info.state != PEERKEY_UNPINNED)
        return RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);  // a local key is no computer

    // The centre holds no pin for this computer. When the store has one (its pin could not
    // be set at start), that one is set again and only its key is served.
    std::string stored;
    r = m_pins.Find(hostId, stored);
    if (r == 0) {
        RESULT64 set = m_trust->SetPin(hostId.c_str(), stored.c_str());
        if (set != 0)
            return RaiseFailure(__FILE__, __LINE__, set);
        if (stored == fingerprint)
            return 0;
        return RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
    }
    if (r != PIN_E_NONE)
        return r;

    // A computer stored before keys were pinned: its first check-in vouches for its key.
    r = m_pins.Save(hostId, fingerprint);
    if (r != 0)
        return r;
    r = m_trust->SetPin(hostId.c_str(), fingerprint.c_str());
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    WriteLog(u"Computer %s had no pinned key; its first check-in pinned %S\n", hostId.c_str(),
             fingerprint.c_str());
    return 0;
}

RESULT64 CServerNodeMgr::MarkConsoleLogin(uint64_t connection, bool loggedIn)
{
    {
        CAutoLock lock(&m_lock);
        if (loggedIn)
            m_loginMarks.insert(connection);
        else
            m_loginMarks.erase(connection);
    }
    if (!m_trust)
        return 0;
    RESULT64 r = m_trust->SetConsoleLogin(connection, loggedIn);
    if (r == 0)
        return 0;
    RaiseFailure(__FILE__, __LINE__, r);
    if (!loggedIn)
        return 0;  // the mark here is gone; the centre drops its own with the connection
    // A console the centre does not trust is not logged in here either.
    CAutoLock lock(&m_lock);
    m_loginMarks.erase(connection);
    return r;
}

uint32_t CServerNodeMgr::ReadAdvertisedPort()
{
    // The service starts its centre on the file's port unless this variable names another;
    // "0" (any free port) names none that could be told.
    const char* text = std::getenv("HVK_MC_LISTEN_PORT");
    if (text && *text) {
        uint32_t port = 0;
        bool digits = true;
        for (const char* c = text; *c && digits; ++c) {
            digits = *c >= '0' && *c <= '9' && port <= 65535;
            port = port * 10 + static_cast<uint32_t>(*c - '0');
        }
        if (digits && port > 0 && port <= 65535)
            return port;
    }
    return ReadServerPort();
}
