/*
 * Passes a logged-in console's request on to the agent of one managed computer. OnCall refuses
 * foreign message types first and connections without a login second, and only then lets Forward
 * parse the JSON for its "HostId", find that agent's connection and send the request there.
 * Refusals and transport failures are answered with an error document written here, while the
 * agent's own answers, failures included, pass through untouched.
 */
#include "RemoteDiskRelay.h"

#include "KstString.h"
#include "PeerNames.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "RemoteDiskCodes.h"
#include "RemoteDiskProtocol.h"
#include "WriteLog.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace remotedisk {

namespace {

// The centre's own failures: nothing came back from the agent.
bool NoAnswer(RESULT64 r)
{
    const uint32_t kind = ResultKind(r);
    return r != 0 && kind >= KIND_MC_NO_PEER && kind <= KIND_MC_NO_HANDLER;
}

}  // namespace

bool ConsoleLoggedIn(uint64_t connection)
{
    using CheckFn = RESULT64 (*)(uint64_t);
    // A null lookup counts as not logged in, so the gate stays shut when the function cannot be
    // found.
    auto check = reinterpret_cast<CheckFn>(LoadProc("NodeMgr.dll", "CheckConsoleLogin"));
    return check != nullptr && check(connection) == 0;
}

CRemoteDiskRelay::CRemoteDiskRelay(IMsgCenterImp* centre, LoginCheck loggedIn)
    : IFuncLocalImp(REMOTEDISK_MODULE), m_centre(centre), m_loggedIn(std::move(loggedIn))
{
    // Balanced by the Release in the destructor. The pointer is used unchecked, so a null centre
    // must be stopped earlier, as the factory does.
    m_centre->AddRef();
}

CRemoteDiskRelay::~CRemoteDiskRelay() { m_centre->Release(); }

RESULT64 CRemoteDiskRelay::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                                  uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // Anyone may call: these refusals' lines are counted per source address.
        if (module != REMOTEDISK_MODULE || !IsOperation(type)) {
            return WriteErrorReply(RaiseRefusal(__FILE__, ResultPlace(E_WRONG_MESSAGE), E_WRONG_MESSAGE,
                                                ConnectionSource(m_centre, connection)),
                                   reply, replyBytes);
        }
        // An empty LoginCheck refuses everybody; calling it would throw instead.
        if (!m_loggedIn || !m_loggedIn(connection)) {
            return WriteErrorReply(RaiseRefusal(__FILE__, ResultPlace(RELAY_E_NOT_LOGGED_IN), RELAY_E_NOT_LOGGED_IN,
                                                ConnectionSource(m_centre, connection)),
                                   reply, replyBytes);
        }
        return Forward(type, json, jsonBytes, reply, replyBytes);
    } catch (...) {
        return WriteErrorReply(HVK_RAISE(KIND_FAILED), reply, replyBytes);
    }
}

RESULT64 CRemoteDiskRelay::Forward(uint32_t type, const char16_t* json, uint32_t jsonBytes, char16_t* reply,
                                   uint32_t* replyBytes)
{
    JsonValue request;
    std::u16string host;
    // The parsed copy serves only to read "HostId"; the agent gets the original bytes.
    if (!JsonParseBytes(request, json, jsonBytes) || !JsonMemberString(request, u"HostId", host) || host.empty()) {
        return WriteErrorReply(HVK_RAISE_CODE(E_BAD_REQUEST), reply, replyBytes);
    }
    // Only a managed computer's agent: never another service, never a console.
    NETHOSTID id{};
    uint64_t agent = 0;
    // The name must be shorter than id.id so that a zero unit remains after the copy. An embedded
    // zero would cut the copied name short, and the lookup could then find another computer than
    // the one checked here.
    if (host.size() >= sizeof(id.id) / sizeof(id.id[0]) || host.find(u'\0') != std::u16string::npos ||
        IsServerPeerName(host) || IsConsolePeerName(host)) {
        WriteLog(u"[RemoteDisk] type %u refused: \"%s\" names no computer\n", type, host.c_str());
        return WriteErrorReply(HVK_RAISE_CODE(RELAY_E_NO_AGENT), reply, replyBytes);
    }
    // Copies no terminator; the zeros from id{} supply it.
    std::copy(host.begin(), host.end(), id.id);
    if (m_centre->GetPeerConnection(id, &agent) != 0) {
        WriteLog(u"[RemoteDisk] type %u refused: computer %s is not connected\n", type, host.c_str());
        return WriteErrorReply(HVK_RAISE_CODE(RELAY_E_NO_AGENT), reply, replyBytes);
    }
    const RESULT64 r = m_centre->SendSyncMsgTo(REMOTEDISK_MODULE, type, agent, json, jsonBytes, reply, replyBytes,
                                               RelayTimeout(type));
    // Only these kinds get a document written here. Any other code came with whatever reply the
    // agent made, which must not be overwritten.
    if (NoAnswer(r)) {
        WriteLog(u"[RemoteDisk] type %u for computer %s: no answer, 0x%I64x\n", type, host.c_str(),
                 static_cast<unsigned long long>(r));
        return WriteErrorReply(r, reply, replyBytes);
    }
    return r;
}

}  // namespace remotedisk
