/*
 * Creates the one task service of the process and guards the way into it. GetImp makes or shares
 * the object, and Init ties it to the message centre and has closed connections watched. OnCall
 * checks the module and the packet's length, notes the connection in a per-thread context, and
 * dispatches through the call table once the caller has been checked. Operations on that thread
 * read the context back through CallerConnection and SenderIs, so it has to be set before
 * dispatch.
 */
#include "HVKTaskSvr.h"

#include <cstring>
#include <mutex>

#include "CallContext.h"
#include "ComputerCallLimits.h"
#include "Locks.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "cmd/CmdReceiver.h"
#include "cmd/TaskCallTable.h"
#include "interfaces/StoredCredential.h"

namespace {

constexpr RESULT64 TASK_E_INIT_NO_CENTRE = 0x4E90002;
constexpr RESULT64 TASK_E_INIT_NO_DATABASE = 0x4ED0006;
constexpr RESULT64 TASK_E_WRONG_MODULE = 0x650003;
constexpr RESULT64 TASK_E_BAD_PACKET = 0x660054;
constexpr RESULT64 TASK_E_UNKNOWN_CALL = 0x660003;
constexpr RESULT64 TASK_E_NO_CLONE = 0x660004;
constexpr RESULT64 TASK_E_REPLY_TOO_SMALL = 0x660004;
constexpr RESULT64 TASK_E_EXCEPTION = 0x660002;
constexpr RESULT64 TASK_E_NOT_CONSOLE = MakeResult(0x670, KIND_TASK_NOT_PERMITTED);

std::mutex& FactoryLock()
{
    static std::mutex lock;
    return lock;
}

// Holds no reference of its own: the destructor clears it. Read and written under FactoryLock.
CHVKTaskSvr* g_service = nullptr;

const CCmdCallTable<CHVKTaskSvr>& CallTable()
{
    // Built once, on first use, and never deleted, so it stays usable while other statics are
    // destroyed at exit.
    static CCmdCallTable<CHVKTaskSvr>* table = [] {
        auto* t = new CCmdCallTable<CHVKTaskSvr>();
        BuildTaskCallTable(*t);
        return t;
    }();
    return *table;
}

bool NodeMgrConsoleCheck(uint64_t connection)
{
    using CheckFn = RESULT64 (*)(uint64_t);
    auto check = reinterpret_cast<CheckFn>(LoadProc(HVK_NODEMGR_MODULE, "CheckConsoleLogin"));
    // When the export cannot be found the answer is no, so console calls are refused.
    return check && check(connection) == 0;
}

}  // namespace

TaskCallContext& CurrentTaskCall()
{
    // A thread that serves no packet sees the defaults, connection 0 and fromPacket false, which
    // SenderIs takes as an in-process call.
    thread_local TaskCallContext context;
    return context;
}

// Frees a closed connection's enumerations.
class CTaskConnWatch : public INetHostStateCallBack {
public:
    // A weak reference, so the watch neither keeps the handle table alive nor touches it after the
    // service is gone.
    explicit CTaskConnWatch(std::weak_ptr<CHandleMgr> handles) : m_handles(std::move(handles)) {}
    void OnConnect(NETHOSTCONN) override {}
    void OnDisconnect(NETHOSTCONN conn) override
    {
        try {
            if (auto handles = m_handles.lock()) {
                handles->RemoveOwner(conn.connection);
            }
        } catch (...) {
        }
    }

private:
    std::weak_ptr<CHandleMgr> m_handles;
};

NETHOSTID MakeHostId(const std::u16string& text)
{
    NETHOSTID id{};
    // Leaves room for the terminating zero: of a text of 45 units, 39 are kept and the unit after
    // them stays 0.
    const size_t n = text.size() < 39 ? text.size() : 39;
    for (size_t i = 0; i < n; ++i) {
        id.id[i] = text[i];
    }
    return id;
}

std::u16string HostIdText(const NETHOSTID& id)
{
    size_t n = 0;
    // The bound of 40 stops the scan when an id fills its field without a terminating zero.
    while (n < 40 && id.id[n]) {
        ++n;
    }
    return std::u16string(id.id, n);
}

bool HostIdEmpty(const NETHOSTID* id) { return !id || id->id[0] == 0; }

CHVKTaskSvr::CHVKTaskSvr() : CHVKTaskSvr(static_cast<IHvkDB*>(LoadImp("HVKDB.dll", nullptr))) {}

CHVKTaskSvr::CHVKTaskSvr(IHvkDB* database)
    : m_db(database), m_consoleCheck(&NodeMgrConsoleCheck), m_handles(std::make_shared<CHandleMgr>())
{
}

CHVKTaskSvr::~CHVKTaskSvr()
{
    {
        std::lock_guard<std::mutex> guard(FactoryLock());
        // Objects can also be built without GetImp; destroying one of those must not clear the
        // shared pointer.
        if (g_service == this) {
            g_service = nullptr;
        }
    }
    if (m_watch) {
        if (m_centre) {
            // Unregistered before the reference is released, so that the centre does not call a
            // watch that is already gone.
            m_centre->UnregisterHostStateCallBack(m_watch);
        }
        m_watch->Release();
        m_watch = nullptr;
    }
}

RESULT64 CHVKTaskSvr::Init(IMsgCenterImp* centre)
{
    if (!centre) {
        return HVK_RAISE_CODE(TASK_E_INIT_NO_CENTRE);
    }
    centre->AddRef();
    m_centre.Attach(centre);
    if (!m_db) {
        return HVK_RAISE_CODE(TASK_E_INIT_NO_DATABASE);
    }
    // A second Init registers no second watch. If the allocation fails, the service runs on
    // without one.
    if (!m_watch) {
        m_watch = new (std::nothrow) CTaskConnWatch(m_handles);
        if (m_watch) {
            m_centre->RegisterHostStateCallBack(m_watch);
        }
    }
    LoadTasks();
    return 0;
}

uint64_t CHVKTaskSvr::CallerConnection() const { return CurrentTaskCall().connection; }

bool CHVKTaskSvr::IsConsoleCall(const char16_t* function) const
{
    // Any name other than these two counts as a console call, so a call newly added to the table
    // needs the console login unless it is listed here.
    return !CmdNamesEqualNoCase(function, u"CheckUpdates") && !CmdNamesEqualNoCase(function, u"NotifyStatusChanged");
}

bool CHVKTaskSvr::SenderIs(const NETHOSTID& computer) const
{
    const TaskCallContext& call = CurrentTaskCall();
    if (!call.fromPacket) {
        return true;
    }
    // A packet that names no computer, or a service without a centre to ask, is refused.
    if (HostIdEmpty(&computer) || !m_centre) {
        return false;
    }
    return m_centre->CheckConnection(call.connection, &computer) == 0;
}

std::unique_ptr<CTaskOpLog> CHVKTaskSvr::OpenRecord(uint32_t operate)
{
    return std::make_unique<CTaskOpLog>(operate, 0, m_centre.Get(), m_logModule.c_str());
}

RESULT64 CHVKTaskSvr::OnCall(uint64_t connection, uint32_t module, uint32_t, const char16_t* json,
                             uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != HVK_TASK_MODULE_ID) {
            return HVK_RAISE_CODE(TASK_E_WRONG_MODULE);
        }
        // A computer's call longer than its limit is refused on its length, before the packet
        // is checked or anything of it is parsed; a pinned computer may send them as fast as
        // it likes, so the line is counted per address.
        const uint32_t limit = tasksvr::ComputerCallLimit(json, jsonBytes);
        // A limit of 0 means the packet names no computer call. For "CheckUpdates" the limit is
        // 131,072 bytes: that length passes, one byte more is refused.
        if (limit != 0 && jsonBytes > limit) {
            return RaiseRefusal(__FILE__, ResultPlace(tasksvr::TASK_E_CALL_TOO_LARGE), tasksvr::TASK_E_CALL_TOO_LARGE,
                                ConnectionSource(m_centre.Get(), connection));
        }
        static const CmdDispatchCodes codes{TASK_E_BAD_PACKET, TASK_E_UNKNOWN_CALL, TASK_E_NO_CLONE, TASK_E_EXCEPTION,
                                            TASK_E_REPLY_TOO_SMALL};
        // Must live until CmdDispatch returns, as the operations read it. Its destructor restores
        // the earlier context, also when an exception passes through.
        CTaskCallScope scope(connection);
        // The caller is checked from the packet's inputs before anything sized by the packet
        // is built: a console call needs the console login, a computer's call acts for the
        // computer that sends it.
        return CmdDispatch(CallTable(), this, json, jsonBytes, reply, replyBytes, codes,
                           [this, connection](const CCmdReceiver& receiver, const char16_t* function) -> RESULT64 {
                               if (!IsConsoleCall(function)) {
                                   return CheckComputerSender(connection, receiver, function);
                               }
                               // An empty check function refuses the call rather than letting it
                               // through.
                               return m_consoleCheck && m_consoleCheck(connection) ? 0 : TASK_E_NOT_CONSOLE;
                           });
    } catch (...) {
        return TASK_E_EXCEPTION;
    }
}

RESULT64 CHVKTaskSvr::CheckTaskName(const char16_t*, const char16_t*, const char16_t*) { return 0; }

extern "C" __attribute__((visibility("default"))) void* GetImp(void* centreArg)
{
    try {
        // Held during Init too, so a second caller waits and never gets a half-initialised
        // service. Later callers share the first one's centre; their own argument is not used.
        std::unique_lock<std::mutex> guard(FactoryLock());
        if (g_service) {
            g_service->AddRef();
            // Cast to IHVKTask first, because void* loses the type and the pointer must be that of
            // the interface the caller casts back to.
            return static_cast<void*>(static_cast<IHVKTask*>(g_service));
        }
        auto* service = new (std::nothrow) CHVKTaskSvr();
        if (!service) {
            return nullptr;
        }
        g_service = service;
        const RESULT64 r = service->Init(static_cast<IMsgCenterImp*>(centreArg));
        if (r != 0) {
            g_service = nullptr;
            // Release can run the destructor, which takes FactoryLock itself; still holding it
            // here would deadlock.
            guard.unlock();
            service->Release();
            return nullptr;
        }
        return static_cast<void*>(static_cast<IHVKTask*>(service));
    } catch (...) {
        return nullptr;
    }
}
