// The server object's life: Init, UnInit, the dispatcher and the connection events.
#include "SetupServer.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "ConsoleGate.h"
#include "HostStateCB.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "Msg2Json.h"
#include "PeerNames.h"
#include "RefusalLog.h"
#include "SetupDatabase.h"
#include "SetupTask.h"
#include "WriteLog.h"
#include "hvkos/ModuleLoader.h"

namespace {

constexpr char kInitModule[] = "HVKInit.dll";
constexpr char kNetWireModule[] = "NetWire.dll";
constexpr char kDiskIOModule[] = "DiskIO.dll";
constexpr char kPushInstallModule[] = "PushInstall.dll";
constexpr char16_t kSetupFolderSuffix[] = u"/Orvane/HVK/KVSetup/";

constexpr size_t kAdapterAddressUnits = sizeof(NET_ADAPTER_INFO::address);
// The count of ended connections that nothing vouched for, per source address, beside that
// address's refusals (RefusalToWrite): not a result code, so it is counted apart from them.
constexpr uint64_t kUntrustedEnds = kPeerEventUntrustedEnds;
// The same for connections of trusted peers (managed computers, logged-in consoles).
constexpr uint64_t kTrustedEnds = kPeerEventTrustedEnds;

}  // namespace

CSetupServer::CSetupServer(std::shared_ptr<const CSetupClock> clock)
    : IFuncLocalImp(SETUP_MODULE), m_clock(clock ? std::move(clock) : CSetupClock::Monotonic())
{
}

CSetupServer::~CSetupServer()
{
    UnInit();
    // The scheduler is this object's own thread: it ends before any member goes.
    Stop();
    CAutoLock lock(&m_lock);
    for (CSetupTask* task : m_tasks) {
        delete task;
    }
    m_tasks.clear();
}

RESULT64 CSetupServer::Init(IMsgCenterImp* msgCenter)
{
    if (m_initialised.load() != 0) {
        return 0;
    }
    if (!msgCenter) {
        return HVK_RAISE_CODE(SETUPSVR_E_NO_CENTRE);
    }
    msgCenter->AddRef();
    m_msgCenter.Attach(msgCenter);
    // The same process-wide centre; without it every connection that ends counts as a
    // stranger's (see INetHostStateDel).
    m_trust.Attach(static_cast<IMsgCenterTrust*>(LoadImp(kInitModule, "GetTrustImp")));
    if (!m_hostState) {
        m_hostState.Attach(new (std::nothrow) CNetHostStateCB(this));
        if (!m_hostState) {
            UndoInit();
            return HVK_RAISE(KIND_NO_MEMORY);
        }
    }
    RESULT64 r = m_msgCenter->RegisterHostStateCallBack(m_hostState.Get());
    if (r != 0) {
        UndoInit();
        return r;
    }

    m_database.Attach(new (std::nothrow) CSetupDatabase());
    if (!m_database) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_NO_DATABASE_OBJECT);
    }

    m_netAdapter.Attach(static_cast<INetAdapterMgr*>(LoadImp(kNetWireModule, "GetNetAdapterMgr")));
    if (!m_netAdapter) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_NO_NETWIRE);
    }
    int32_t ignored = 0;
    r = m_netAdapter->Init(&ignored);
    if (r != 0) {
        UndoInit();
        return r;
    }
    uint32_t count = 0;
    INetAdapterList* list = nullptr;
    r = m_netAdapter->GetAdapters(&count, &list);
    if (r != 0) {
        if (list) {
            list->Release();
        }
        UndoInit();
        return r;
    }
    // One record per adapter; the record has room for its first address only, so that is
    // the one read, whatever the count says.
    m_serverAddresses.clear();
    const NET_ADAPTER_INFO* adapters = list ? list->GetAdapters() : nullptr;
    if (adapters && list) {
        count = std::min(count, list->GetCount());
        for (uint32_t i = 0; i < count; ++i) {
            const NET_ADAPTER_INFO& adapter = adapters[i];
            if (adapter.flag == 0) {
                continue;
            }
            size_t n = 0;
            while (n < kAdapterAddressUnits && adapter.address[n] != '\0') {
                ++n;
            }
            if (n) {
                m_serverAddresses.push_back(AnsiToWide(adapter.address, n));
            }
        }
    }
    if (list) {
        list->Release();
    }
    if (m_serverAddresses.empty()) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_NO_ADDRESS);
    }

    m_fileOp.Attach(static_cast<IFileOP*>(LoadImp(kDiskIOModule, "GetLocalFIOImp")));
    if (!m_fileOp) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_NO_DISKIO);
    }

    // Proves that the installer module is there; the installations bind it themselves.
    {
        COvAutoPtr<IPushInstall> installer(static_cast<IPushInstall*>(LoadImp(kPushInstallModule, "GetImp")));
        if (!installer) {
            UndoInit();
            return HVK_RAISE_CODE(SETUPSVR_E_NO_PUSHINSTALL);
        }
    }

    char16_t folder[FIO_MAX_PATH] = {};
    r = m_fileOp->GetSpecialFolder(folder, FIO_FOLDER_COMMON_APPDATA, true);
    if (r != 0) {
        UndoInit();
        return r;
    }
    std::u16string root(folder);
    while (!root.empty() && root.back() == u'/') {
        root.pop_back();
    }
    m_setupFolder = root + kSetupFolderSuffix;
    r = m_fileOp->CreateFolder(m_setupFolder.c_str());
    if (r != 0) {
        UndoInit();
        return r;
    }

    const std::string program = hvkos::ProgramFolder();
    if (program.empty()) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_PROGRAM_PATH);
    }
    // ProgramFolder is the path up to its last '/', without it.
    if (program.find('/') == std::string::npos) {
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_PROGRAM_FOLDER);
    }
    m_programFolder = AnsiToWide(program.data(), program.size()) + u"/";

    PurgeSetupFolder();
    PurgeStagingFolder();
    {
        CAutoLock lock(&m_lock);
        m_pusher = std::make_unique<CProgressPusher>(
            [this](uint64_t connection, const JsonValue& items) { return SendProgress(connection, items); });
    }

    m_initialised.store(1);
    if (StartScheduler() != 0) {
        // UnInit would wait for a scheduler that is not there: undo instead.
        m_initialised.store(0);
        UndoInit();
        return HVK_RAISE_CODE(SETUPSVR_E_SCHEDULER_START);
    }
    return 0;
}

void CSetupServer::UndoInit()
{
    if (m_msgCenter && m_hostState) {
        m_msgCenter->UnregisterHostStateCallBack(m_hostState.Get());
    }
    m_msgCenter.Release();
    m_trust.Release();
    m_fileOp.Release();
    m_netAdapter.Release();
    m_database.Release();
    m_serverAddresses.clear();
    m_setupFolder.clear();
    m_programFolder.clear();
    std::unique_ptr<CProgressPusher> pusher;
    CAutoLock lock(&m_lock);
    m_consoles.clear();
    pusher = std::move(m_pusher);
}

int CSetupServer::StartScheduler()
{
    return Start();
}

RESULT64 CSetupServer::UnInit()
{
    if (m_initialised.load() == 0) {
        return 0;
    }
    m_lock.Lock();
    for (CSetupTask* task : m_tasks) {
        task->Progress().State = SETUP_STATE_CANCELLED;
    }
    WakeScheduler();
    // The scheduler removes each cancelled task once its thread has ended.
    while (!m_tasks.empty()) {
        m_lock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_lock.Lock();
    }
    m_lock.Unlock();
    Stop();
    std::unique_ptr<CProgressPusher> pusher;
    {
        CAutoLock lock(&m_lock);
        CloseOpenUploads();
        pusher = std::move(m_pusher);
    }
    // The last items (the cancelled tasks) still go to the consoles that answer.
    if (pusher) {
        pusher->Stop();
    }
    if (m_msgCenter && m_hostState) {
        m_msgCenter->UnregisterHostStateCallBack(m_hostState.Get());
    }
    m_msgCenter.Release();
    m_trust.Release();
    {
        CAutoLock lock(&m_lock);
        m_consoles.clear();
    }
    m_initialised.store(0);
    return 0;
}

bool CSetupServer::ConsoleLoggedIn(uint64_t connection)
{
    return ConsoleHasLogin(connection);
}

RESULT64 CSetupServer::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                              uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != SETUP_MODULE) {
            return HVK_RAISE_CODE(SETUPSVR_E_WRONG_MODULE);
        }
        if (!reply || !replyBytes) {
            return SETUPSVR_E_NO_REPLY_BUFFER;
        }
        if (type < GET_SETUP_OPTION || type > CANCEL_SETUP) {
            JsonValue answer;
            return SetReplyErrorCode(answer, SETUPSVR_E_UNKNOWN_TYPE, reply, replyBytes);
        }
        if (!ConsoleLoggedIn(connection)) {
            // Anyone may call: the line is counted per source address.
            const std::string source = ConnectionSource(m_msgCenter.Get(), connection);
            if (const uint64_t refusals = RefusalToWrite(source, SETUPSVR_E_NOT_LOGGED_IN)) {
                WriteLog(u"[DeployMgr] sub-command %u refused: connection %I64u from %S holds no console login "
                         u"(%I64u from there so far)\n",
                         type, static_cast<unsigned long long>(connection), source.c_str(),
                         static_cast<unsigned long long>(refusals));
            }
            JsonValue answer;
            return SetReplyErrorCode(answer, SETUPSVR_E_NOT_LOGGED_IN, reply, replyBytes);
        }
        switch (type) {
        case GET_SETUP_OPTION:
            return OnGetSetupOption(json, jsonBytes, reply, replyBytes);
        case SET_SETUP_OPTION:
            return OnSetSetupOption(json, jsonBytes, reply, replyBytes);
        case GET_CLIENT_INFO:
            return OnGetClientInfo(json, jsonBytes, reply, replyBytes);
        case UPLOAD_BEGIN:
            return OnUploadBegin(connection, json, jsonBytes, reply, replyBytes);
        case UPLOAD_END:
            return OnUploadEnd(connection, json, jsonBytes, reply, replyBytes);
        case GET_UPLOAD_LIST:
            return OnGetUploadList(json, jsonBytes, reply, replyBytes);
        case GET_UPLOAD:
            return OnGetUpload(json, jsonBytes, reply, replyBytes);
        case SETUP:
            return OnSetup(json, jsonBytes, reply, replyBytes);
        case GET_SETUP_LIST:
            return OnGetSetupList(json, jsonBytes, reply, replyBytes);
        case GET_SETUP:
            return OnGetSetup(json, jsonBytes, reply, replyBytes);
        default:
            return OnCancelSetup(json, jsonBytes, reply, replyBytes);
        }
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupServer::INetHostStateAdd(const NETHOSTCONN& peer)
{
    const std::u16string hostId = HostIdName(peer.host);
    if (IsConsolePeerName(hostId)) {
        CAutoLock lock(&m_lock);
        m_consoles[peer.connection] = hostId;
    }
    return 0;
}

RESULT64 CSetupServer::INetHostStateDel(const NETHOSTCONN& peer)
{
    const std::u16string hostId = HostIdName(peer.host);
    const auto connId = static_cast<int32_t>(peer.connection & 0xffffffffu);
    PEERKEYINFO key{};
    const bool trusted = m_trust && m_trust->GetConnectionKey(peer.connection, &key) == 0 &&
                         (key.flags & PEERCONN_TRUSTED) != 0;
    if (trusted) {
        // A managed computer or a console may connect and go as often as it likes as well.
        const std::string source = ConnectionSource(m_msgCenter.Get(), peer.connection);
        if (const uint64_t count = RefusalToWrite(source, kTrustedEnds)) {
            WriteLog(u"CSetupServer::INetHostStateDel [hid: %s, connID: %d]%S.\n", hostId.c_str(), connId,
                     (count > 1 ? RefusalCountNote(count) : std::string()).c_str());
        }
    } else {
        // Anyone may connect, say hello and go, as often as it likes: such ends are counted
        // per address as refusals are, and only the first and every thousandth is written.
        const std::string source = ConnectionSource(m_msgCenter.Get(), peer.connection);
        if (const uint64_t count = RefusalToWrite(source, kUntrustedEnds)) {
            WriteLog(u"CSetupServer::INetHostStateDel [hid: %s, connID: %d], not trusted (%I64u from %S so far).\n",
                     hostId.c_str(), connId, static_cast<unsigned long long>(count),
                     source.empty() ? "an unknown address" : source.c_str());
        }
    }
    if (IsConsolePeerName(hostId)) {
        // A console went away: the uploads it began are closed and their part files
        // deleted (they would take room in the staging folder), those of other consoles go on.
        CAutoLock lock(&m_lock);
        CloseOpenUploads(peer.connection);
        m_consoles.erase(peer.connection);
        if (m_pusher) {
            m_pusher->Forget(peer.connection);
        }
    }
    return 0;
}

void CSetupServer::CloseOpenUploads()
{
    for (const auto& upload : m_uploads) {
        if (m_fileOp) {
            m_fileOp->Close(upload.second.handle);
        }
    }
    m_uploads.clear();
}

void CSetupServer::CloseOpenUploads(uint64_t connection)
{
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (it->second.connection != connection) {
            ++it;
            continue;
        }
        if (m_fileOp) {
            m_fileOp->Close(it->second.handle);
        }
        std::error_code ignored;
        std::filesystem::remove(WideToAnsi(it->second.part.data(), it->second.part.size()), ignored);
        it = m_uploads.erase(it);
    }
}

// ---- connection events --------------------------------------------------------------------

void CNetHostStateCB::OnConnect(NETHOSTCONN conn)
{
    try {
        m_server->INetHostStateAdd(conn);
    } catch (...) {
    }
}

void CNetHostStateCB::OnDisconnect(NETHOSTCONN conn)
{
    try {
        m_server->INetHostStateDel(conn);
    } catch (...) {
    }
}
