// Adding computers (the console's request, the join sent to the agent, the agent's
// registration) and removing them.
#include <chrono>
#include <cstdio>
#include <thread>

#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "interfaces/IPushInstall.h"
#include "server/ReportLimits.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {
// Adds computers and removes them. An add spans two handlers: UIAddHosts checks the console's
// request, and RunAddHost connects to the agent and sends it the join; while that waits, the agent
// registers through ClientAddHosts on the same connection. The two meet in m_pendingAdds, guarded
// by m_lock, which ties the connection to the host id reached and must be filled before the join
// goes out. Registration stores the host, pins its key and saves its hardware, in that order.
// DeleteHost removes the record, tells the agent and forgets the pin.
constexpr RESULT64 ADD_E_PARSE = 0x1420002;
constexpr RESULT64 ADD_E_NO_IP = 0x1460002;
constexpr RESULT64 ADD_E_BAD_PORT = 0x1470002;
constexpr RESULT64 ADD_E_NO_LSAUTH = 0x1540014;
constexpr RESULT64 ADD_E_NO_INIT = 0x16c0004;
constexpr RESULT64 ADD_E_NO_BUILDER = 0x1700004;
constexpr uint32_t ADD_AGENT_REPLY_BYTES = 1024;

constexpr RESULT64 REG_E_NO_HOSTID = 0x1a40002;
constexpr RESULT64 REG_E_NO_OSVERSION = 0x1a70002;
constexpr RESULT64 REG_E_NO_IP = 0x1a90002;
constexpr RESULT64 REG_E_NO_NAME = 0x1ac0002;
constexpr RESULT64 REG_E_NO_USER = 0x1af0002;
constexpr RESULT64 REG_E_NO_KEY = 0x1b20002;
constexpr RESULT64 REG_E_NO_MAC = 0x1b50002;
constexpr RESULT64 REG_E_NO_STATE = 0x1b80002;
constexpr RESULT64 REG_E_NO_KVRV = 0x1bb0002;
constexpr RESULT64 REG_E_NO_KVVERSION = 0x1bf0002;
constexpr RESULT64 REG_E_VERSION = 0x1c5008b;
constexpr RESULT64 REG_E_NO_KVHDID = 0x1c80002;
constexpr RESULT64 REG_E_NO_STORE = 0x2600006;

constexpr RESULT64 DEL_E_PARSE = 0x4570002;
constexpr RESULT64 DEL_E_NO_HOSTID = 0x45a0002;
}  // namespace

// Returns 0 whatever happens; the outcome is in the reply. After a success RunAddHost has already
// written the agent's answer there, and after a failure the error reply is written here, so the
// buffer is filled once.
RESULT64 CServerNodeMgr::UIAddHosts(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                    uint32_t* replyBytes)
{
    WriteLog(u"{ADD_COMPUTER}Enter Servers UIAddHosts.\n");
    RESULT64 r = 0;
    JsonValue request;
    std::u16string ip;
    // 0 stands for no port given, and a port sent as 0 counts the same; RunAddHost then takes the
    // configured one.
    int64_t port = 0;
    if (!ReadRequest(json, bytes, request) || !request.is_object()) {
        r = HVK_RAISE_CODE(ADD_E_PARSE);
    } else {
        WriteLog(u"{ADD_COMPUTER}Recv UIToServer Msg parse Success.\n");
        if (!JsonMemberString(request, u"ip", ip)) {
            r = HVK_RAISE_CODE(ADD_E_NO_IP);
        } else {
            WriteLog(u"{ADD_COMPUTER}AddHost client ip or name is %s\n", ip.c_str());
            // The port may be left out. When present it is range checked in 64 bits, before the
            // cast below could turn -1 into 4294967295.
            if (request.contains("port")) {
                // A port that is not a number in 0..65535 never reaches a connection.
                if (!JsonMemberInt64(request, u"port", port) || !request["port"].is_number_integer() ||
                    port < 0 || port > 65535)
                    r = HVK_RAISE_CODE(ADD_E_BAD_PORT);
            }
        }
    }
    if (r == 0)
        r = RunAddHost(request, ip, static_cast<uint32_t>(port), reply, replyBytes);
    if (r != 0) {
        WriteLog(u"{ADD_COMPUTER}UIAddHosts Failed. ErrorCode = 0x%I64x\n",
                 static_cast<unsigned long long>(r));
        WriteErrorReply(r, reply, replyBytes);
    }
    // Counted after a failed add too, since the agent may have registered before the join itself
    // failed.
    if (m_db)
        SetUsageValue(8200, m_db->CountHosts());
    return 0;
}

// Makes the local preparations first and connects last, so a missing component is reported without
// the agent being touched. After connecting it waits up to 100 times 50 ms, about 5 seconds, for
// the connection to become usable, and then sends the join in any case.
RESULT64 CServerNodeMgr::RunAddHost(JsonValue& request, const std::u16string& ip, uint32_t port,
                                    char16_t* reply, uint32_t* replyBytes)
{
    RESULT64 r;
    // A name is resolved and the address replaces "ip" in the request that goes to the agent. The
    // ip parameter keeps the name, and that is what ConnectForAdd receives.
    if (!IsIPString(ip)) {
        COvAutoPtr<INetAdapterMgr> adapterMgr;
        r = InitAdapterMgr(adapterMgr);
        if (r != 0)
            return r;
        char16_t address[18] = {};
        r = adapterMgr->ResolveName(ip.c_str(), address);
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        // Ends the text within its 18 units whatever the resolver wrote, because JsonFromWide gets
        // no length.
        address[17] = 0;
        request["ip"] = JsonFromWide(address);
    }

    std::u16string serverName;
    {
        COvAutoPtr<ILsAuthentication> auth(
            static_cast<ILsAuthentication*>(LoadImp("PushInstall.dll", "GetLsAuth")));
        if (!auth)
            return HVK_RAISE_CODE(ADD_E_NO_LSAUTH);
        WriteLog(u"{ADD_COMPUTER}query ILsAuthentication is success.\n");
        int32_t handle = 0;
        r = auth->Init(&handle);
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        WriteLog(u"{ADD_COMPUTER}ILsAuthentication Init success.\n");
        LS_LOCAL_INFO info{};
        r = auth->GetLocalInfo(&info);
        // Closed before r is tested, so the handle is given back whether or not GetLocalInfo
        // succeeded.
        auth->Close(handle, 0);
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        WriteLog(u"{ADD_COMPUTER}ILsAuthentication GetLocalInfo success.\n");
        serverName = FieldText(info.computerName, 260);
    }
    {
        COvAutoPtr<INetAdapterMgr> adapterMgr;
        r = InitAdapterMgr(adapterMgr);
        if (r != 0)
            return r;
        WriteLog(u"{ADD_COMPUTER}InitAdapterMgr success.\n");
    }
    if (!m_msgCenter)
        return HVK_RAISE(KIND_NO_INTERFACE);
    NETHOSTID serverId{};
    r = m_msgCenter->GetLocalHostId(&serverId);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // Ends the id within its 40 units before it is logged and put into the request.
    serverId.id[39] = 0;
    WriteLog(u"{ADD_COMPUTER}GetLocalHostId success. ServerID is %s.\n", serverId.id);

    // The console's own object is extended and later sent whole, so its other members reach the
    // agent as well.
    request["serverID"] = JsonFromWide(serverId.id);
    request["serverName"] = JsonFromWide(serverName);
    request["serverPort"] = ReadAdvertisedPort();

    COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
    if (!init)
        return HVK_RAISE_CODE(ADD_E_NO_INIT);
    WriteLog(u"{ADD_COMPUTER}query IHVKInitImp interface success.\n");
    // Needed only for the Disconnect at the end, yet fetched before connecting: otherwise a
    // connection could be opened with nothing at hand to close it.
    COvAutoPtr<INetBuilder> builder(init->GetNetBuilder());
    if (!builder)
        return HVK_RAISE_CODE(ADD_E_NO_BUILDER);
    WriteLog(u"{ADD_COMPUTER}query INetBuilder interface success.\n");

    if (port == 0)
        port = ReadClientPort();
    // Tested after the fallback because the configured port has not been through the check in
    // UIAddHosts. The cast to 16 bits further down would turn 65536 into 0.
    if (port == 0 || port > 65535)
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    // The agent's key is not known yet: the add's own connection admits whatever key it
    // holds, and its registration pins that key.
    if (!m_trust)
        return HVK_RAISE_CODE(SRV_E_NO_TRUST);
    NETHOSTID peer{};
    uint64_t connection = 0;
    r = m_trust->ConnectForAdd(ip.c_str(), static_cast<uint16_t>(port), &peer, &connection);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    peer.id[39] = 0;
    // The id of the computer actually reached. ClientAddHosts compares the registering HOSTID with
    // it.
    std::u16string peerId = FieldText(peer.id, 40);
    WriteLog(u"{ADD_COMPUTER}connect client %s success. HostId is %s\n", ip.c_str(), peer.id);

    // The centre may hand the connection out a moment before it carries messages.
    for (int i = 0; i < 100 && m_msgCenter->CheckConnection(connection, &peer) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The registration (type 8) arrives on this connection while the join is still
    // waiting for its answer, so the add is noted before the join goes out.
    SetInputPort(port, peerId);
    {
        // Held just for the map entry. ClientAddHosts takes the same lock, so holding it across
        // the join would block the registration that the agent makes while the join is waiting.
        CAutoLock lock(&m_lock);
        m_pendingAdds[connection] = peerId;
    }
    std::u16string text = JsonDump(request);
    std::vector<char> agentReply(ADD_AGENT_REPLY_BYTES, 0);
    uint32_t agentReplyBytes = ADD_AGENT_REPLY_BYTES;
    // The length is in bytes without a terminator: 100 units of text are sent as 200 bytes.
    r = m_msgCenter->SendSyncMsgTo(NODE_MODULE_ID, NODEMSG_CLIENT_ADD_HOST, connection, text.c_str(),
                                   static_cast<uint32_t>(text.size() * 2), agentReply.data(),
                                   &agentReplyBytes, NODE_TIMEOUT_JOIN);
    {
        // Removed whether the join succeeded or not. From here on, a registration on this
        // connection is refused.
        CAutoLock lock(&m_lock);
        m_pendingAdds.erase(connection);
    }
    if (r == 0) {
        WriteLog(u"{ADD_COMPUTER}Send add client Msg success. HostId is %s\n", peer.id);
        // The count comes back from the call and is then used as a length to read, so it is held
        // to the 1024 bytes that agentReply has.
        if (agentReplyBytes > ADD_AGENT_REPLY_BYTES)
            agentReplyBytes = ADD_AGENT_REPLY_BYTES;
        // r == 0 says only that the join was answered. Whether the agent accepted it stands in
        // these bytes, which are passed to the console unread.
        WriteReplyBytes(agentReply.data(), agentReplyBytes, reply, replyBytes);
    } else {
        RaiseFailure(__FILE__, __LINE__, r);
    }
    // The connection serves this one add and is closed on success and failure alike.
    builder->Disconnect(connection);
    return r;
}

// Takes the agent's registration while RunAddHost is waiting in another call. Each stage runs only
// if r is still 0: check the sender, read the fields, compare the id, read the key, store, pin,
// save the hardware. It returns 0 throughout, and the agent finds the result in the reply.
RESULT64 CServerNodeMgr::ClientAddHosts(uint64_t connection, const char16_t* json, uint32_t bytes,
                                        char16_t* reply, uint32_t* replyBytes)
{
    // Only the computer that a running add reached may register: any other sender is
    // refused before its request is read, with a line counted per address.
    bool pending;
    {
        CAutoLock lock(&m_lock);
        pending = m_pendingAdds.count(connection) != 0;
    }
    if (!pending) {
        WriteErrorReply(RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER), reply, replyBytes);
        return 0;
    }
    WriteLog(u"{ADD_COMPUTER}Enter Servers ClientAddHosts.\n");
    JsonValue request;
    ReadRequest(json, bytes, request);
    _HOST_INFO_DATA host{};
    RESULT64 r = 0;
    std::u16string hostId, ip, name, user, key, mac, version, hardwareId;
    int32_t osVersion = 0, state = 0, release = 0;
    // The chain stops at the first field that fails, and its order matters: the bits of state are
    // tested once state has been read, and the major version once KVVersion has. A computer with
    // another major version is refused before anything is stored.
    if (!JsonMemberString(request, u"HOSTID", hostId))
        r = HVK_RAISE_CODE(REG_E_NO_HOSTID);
    else if (!JsonMemberInt(request, u"OSVersion", osVersion))
        r = HVK_RAISE_CODE(REG_E_NO_OSVERSION);
    else if (!JsonMemberString(request, u"IP", ip))
        r = HVK_RAISE_CODE(REG_E_NO_IP);
    else if (!JsonMemberString(request, u"ComputerName", name))
        r = HVK_RAISE_CODE(REG_E_NO_NAME);
    else if (!JsonMemberString(request, u"UserName", user))
        r = HVK_RAISE_CODE(REG_E_NO_USER);
    else if (!JsonMemberString(request, u"UserKey", key))
        r = HVK_RAISE_CODE(REG_E_NO_KEY);
    else if (!JsonMemberString(request, u"mac", mac))
        r = HVK_RAISE_CODE(REG_E_NO_MAC);
    else if (!JsonMemberInt(request, u"state", state))
        r = HVK_RAISE_CODE(REG_E_NO_STATE);
    else if ((static_cast<uint32_t>(state) & ~kKnownStateBits) != 0)
        r = HVK_RAISE_CODE(STATE_E_UNKNOWN_BITS);
    else if (!JsonMemberInt(request, u"KVRV", release))
        r = HVK_RAISE_CODE(REG_E_NO_KVRV);
    else if (!JsonMemberString(request, u"KVVersion", version))
        r = HVK_RAISE_CODE(REG_E_NO_KVVERSION);
    else if (VersionMajor(version) != BACKUP_PROGRAM_MAJOR)
        r = HVK_RAISE_CODE(REG_E_VERSION);
    else if (!JsonMemberString(request, u"KVHDID", hardwareId))
        r = HVK_RAISE_CODE(REG_E_NO_KVHDID);

    if (r == 0) {
        // It registers only itself.
        CAutoLock lock(&m_lock);
        // Looked up again because the lock was released after the first test and the add may have
        // ended since. The id must also be the one RunAddHost noted, so the computer behind this
        // connection cannot register under another id.
        auto it = m_pendingAdds.find(connection);
        if (it == m_pendingAdds.end() || it->second != hostId)
            r = RaiseFailure(__FILE__, __LINE__, NODE_E_WRONG_SENDER);
    }
    // The key it holds on this connection is the one pinned for it once it is stored.
    std::string fingerprint;
    if (r == 0)
        r = ReadAgentKey(connection, fingerprint);
    if (r == 0) {
        CopyField(host.HOSTID, 40, hostId);
        host.OSVersion = static_cast<uint32_t>(osVersion);
        CopyField(host.IP, 18, ip);
        CopyField(host.ComputerName, 127, name);
        host.netstate = static_cast<uint32_t>(state);
        CopyField(host.UserName, 128, user);
        CopyField(host.UserKey, 128, key);
        CopyField(host.NetMac, 18, mac);
        host.KVReleaseVersion = static_cast<uint32_t>(release);
        CopyField(host.KVVersion, 18, version);
        CopyField(host.KVHDID, 40, hardwareId);
        uint32_t port = 0;
        // RunAddHost noted the port under this id before sending the join. Without one, the host
        // is stored with port 0.
        if (GetInputPort(hostId, port) != 0)
            port = 0;  // not a failure of the registration
        if (!m_db) {
            r = HVK_RAISE_CODE(REG_E_NO_STORE);
        } else {
            // Stored before the key is pinned, so a failed SaveHost leaves no pin for a host that
            // has no record. A failed pin is reported as the result of the registration.
            r = m_db->SaveHost(host, port);
            if (r == 0)
                WriteLog(u"{ADD_COMPUTER}SaveClientData success.inputport=%u\n", port);
            if (r == 0)
                r = PinAgentKey(hostId, fingerprint);
        }
        // The account copies are no longer needed.
        std::fill(std::begin(host.UserKey), std::end(host.UserKey), u'\0');
        std::fill(key.begin(), key.end(), u'\0');
    }
    if (r == 0) {
        // Reads the hardware from the same request, and only once the host is stored and its key
        // pinned. A failure here becomes the result sent to the agent, although the host record
        // already exists.
        r = SaveStationHardware(hostId, request);
        if (r == 0)
            WriteLog(u"{ADD_COMPUTER}SaveStationHardware success.\n");
    }
    if (r != 0)
        WriteLog(u"{ADD_COMPUTER}ClientAddHosts Failed, ErrorCode = 0x%I64x.\n",
                 static_cast<unsigned long long>(r));
    WriteErrorReply(r, reply, replyBytes);
    return 0;
}

// The record is deleted first, and the later steps follow only from that success. A host that
// could not be deleted gets no removal message and keeps its pin.
RESULT64 CServerNodeMgr::DeleteHost(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                    uint32_t* replyBytes)
{
    JsonValue request;
    RESULT64 r = 0;
    std::u16string hostId;
    if (!ReadRequest(json, bytes, request))
        r = HVK_RAISE_CODE(DEL_E_PARSE);
    else if (!JsonMemberString(request, u"HostId", hostId))
        r = HVK_RAISE_CODE(DEL_E_NO_HOSTID);
    else if (!m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    else
        r = m_db->DeleteHost(hostId);
    if (r == 0 && m_msgCenter) {
        NETHOSTID peer{};
        CopyField(peer.id, 40, hostId);
        // Posted without waiting for an answer, and a failure is only logged: a computer that is
        // switched off can still be removed from the list, and the console gets the result of the
        // deletion alone.
        RESULT64 posted = m_msgCenter->PostMsg(NODE_MODULE_ID, NODEMSG_REMOVE_HOST, &peer, &peer,
                                               nullptr, 0);
        if (posted != 0)
            WriteLog(u"Send to client to delete self error.ErrorCode = 0x%x\n",
                     static_cast<unsigned>(posted));
    }
    if (r == 0)
        ForgetAgentPin(hostId);
    WriteErrorReply(r, reply, replyBytes);
    // The store may be missing, in which case the request was already refused above and there is
    // nothing to count.
    if (m_db)
        SetUsageValue(8200, m_db->CountHosts());
    return 0;
}
