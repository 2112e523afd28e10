/*
 * Relays token requests from programs of this computer to the service. OnCall checks format and
 * peer, presets the reply to -1, puts this computer's host id into the request and sends it
 * synchronously, so that the service's answer overwrites the -1. The peer is judged by two things:
 * the name the centre announced for the connection, and the connection's address compared with
 * this computer's own.
 */
#include "NetTokenAgent.h"

#include <algorithm>
#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "NetTokenService.h"
#include "PeerNames.h"
#include "RefusalLog.h"
#include "TokenRequest.h"
#include "WriteLog.h"
#include "interfaces/INetWire.h"

namespace nettoken {

namespace {

constexpr size_t kIpUnits = 18;

}  // namespace

std::vector<std::u16string> AdapterAddresses()
{
    std::vector<std::u16string> out;
    COvAutoPtr<INetAdapterMgr> net(static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
    int32_t unused = 0;
    if (!net || net->Init(&unused) != 0) {
        return out;
    }
    uint32_t count = 0;
    INetAdapterList* list = nullptr;
    if (net->GetAdapters(&count, &list) == 0 && list != nullptr) {
        const NET_ADAPTER_INFO* adapters = list->GetAdapters();
        for (uint32_t i = 0; adapters != nullptr && i < list->GetCount(); ++i) {
            // The length is bounded by the field, so an address that fills it without a terminator
            // is not read past its end.
            const size_t n = strnlen(adapters[i].address, sizeof(adapters[i].address));
            if (adapters[i].addressCount > 0 && n > 0) {
                out.push_back(Utf8ToUtf16(std::string(adapters[i].address, n)));
            }
        }
        list->Release();
    }
    net->UnInit(&unused);
    return out;
}

CHVKNetTokenAgent::CHVKNetTokenAgent(IMsgCenterImp* centre, OwnAddresses ownAddresses)
    : IFuncLocalImp(TOKEN_MODULE), m_centre(centre), m_ownAddresses(std::move(ownAddresses))
{
    if (m_centre) {
        m_centre->AddRef();
        m_names = new CConnectionNames();
        // When registration fails the agent still exists but has no names, and FromLocalProgram
        // then refuses every connection.
        if (m_centre->RegisterHostStateCallBack(m_names) != 0) {
            m_names->Release();
            m_names = nullptr;
        }
    }
}

CHVKNetTokenAgent::~CHVKNetTokenAgent()
{
    if (m_names) {
        // Unregistering comes before both releases: the centre must stop calling the names object
        // before the agent gives it up, and m_centre must still be held for the call.
        m_centre->UnregisterHostStateCallBack(m_names);
        m_names->Release();
    }
    if (m_centre) {
        m_centre->Release();
    }
}

bool CHVKNetTokenAgent::FromLocalProgram(uint64_t connection)
{
    std::u16string name;
    // A connection without an announced name is refused as well, since it cannot be told from a
    // service or console.
    if (m_names == nullptr || !m_names->NameOf(connection, name) || IsServerPeerName(name) ||
        IsConsolePeerName(name)) {
        return false;
    }
    char16_t address[kIpUnits] = {};
    if (m_centre->QueryIPByConn(connection, address) != 0 || address[0] == 0) {
        return false;
    }
    // The addresses are asked for on each request, so a change of the computer's address counts
    // from the next one. Without a provider the list is empty and nothing matches.
    const std::vector<std::u16string> own = m_ownAddresses ? m_ownAddresses() : std::vector<std::u16string>();
    return std::find(own.begin(), own.end(), std::u16string(address)) != own.end();
}

RESULT64 CHVKNetTokenAgent::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                                   uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != TOKEN_MODULE) {
            return 0;
        }
        const uint32_t replyLength = replyBytes ? *replyBytes : 0;
        TokenRequest request;
        if (type > TOKEN_CMD_CLOSE || reply == nullptr || replyLength != kReplyBytes || m_centre == nullptr ||
            !FromLocalProgram(connection) || !ParseLocalRequest(json, jsonBytes, type, request)) {
            LogInvalidRequest(ConnectionSource(m_centre, connection), type, jsonBytes, replyLength);
            return 0;
        }
        const int32_t failed = -1;
        // Written before the first step that can fail, so a missing host id, a failed send or an
        // exception from here on leaves -1 rather than the caller's old bytes.
        std::memcpy(reply, &failed, sizeof(failed));
        NETHOSTID self{};
        RESULT64 r = m_centre->GetLocalHostId(&self);
        if (r != 0) {
            WriteLog(u"[NetTokenAgent] GetLocalHostId error,0x%x\n", static_cast<unsigned>(r & 0xffffffffu));
            return 0;
        }
        // Parsing above guarantees the fixed part that ForwardedRequest copies. A 12-byte request
        // for the name "T" leaves here with 92 bytes.
        const std::vector<uint8_t> forwarded = ForwardedRequest(json, jsonBytes, self);
        uint32_t answerBytes = kReplyBytes;
        r = m_centre->SendSyncMsg(TOKEN_MODULE, type, nullptr, nullptr, forwarded.data(),
                                  static_cast<uint32_t>(forwarded.size()), reply, &answerBytes, kForwardSeconds);
        if (r != 0) {
            WriteLog(u"[NetTokenAgent] SendSyncMsg error,0x%x\n", static_cast<unsigned>(r & 0xffffffffu));
        }
    } catch (...) {
        // The program keeps the -1 (or what its reply held before).
    }
    return 0;
}

}  // namespace nettoken
