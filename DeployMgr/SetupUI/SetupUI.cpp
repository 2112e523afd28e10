// The console object's life (Init, UnInit), its receiving end, its sender, the bounded
// waits and the two option requests.
#include "SetupUI.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ModuleBinding.h"
#include "Msg2Json.h"
#include "RecordText.h"
#include "SecretWipe.h"
#include "SetupEntries.h"
#include "WriteLog.h"

namespace {

constexpr char kInitModule[] = "HVKInit.dll";
constexpr char kDiskIOModule[] = "DiskIO.dll";
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// HVK_DEPLOY_WAIT_MS: a whole number of milliseconds above 0, else the default.
uint32_t ReadWaitBound()
{
    const char* text = std::getenv(kDeployWaitVariable);
    if (!text || !*text) {
        return kDeployWaitDefaultMs;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // "250" gives 250, while "250ms" leaves end at the "m" and falls back to the default. A number
    // too large for strtoull comes back as ULLONG_MAX, so the upper limit catches it too.
    if (*end != '\0' || value == 0 || value > UINT32_MAX) {
        WriteLog(u"SetupUI: %S is not a number of milliseconds; the wait bound stays %u ms\n", kDeployWaitVariable,
                 kDeployWaitDefaultMs);
        return kDeployWaitDefaultMs;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

bool ArgumentText(const char16_t* text, size_t units, std::u16string& out)
{
    if (!text) {
        return false;
    }
    size_t n = 0;
    while (n < units && text[n] != u'\0') {
        ++n;
    }
    // Reaching units means no terminator was found within the field's size: with 128 units, 127
    // characters pass and 128 do not. On failure out keeps its old text.
    if (n >= units) {
        return false;
    }
    out.assign(text, n);
    return true;
}

CSetupUI::CSetupUI() : IFuncLocalImp(SETUP_MODULE) {}

CSetupUI::~CSetupUI()
{
    // UnInit returns at once when the object is not initialised, so the stop and the clearing
    // follow here for that case too. An exception leaving the destructor would end the process,
    // hence the empty catch.
    try {
        UnInit();
        // The worker is this object's own thread: it ends before any member goes.
        Stop();
        ClearLists();
    } catch (...) {
    }
}

// Takes the bindings in order: centre, registration, log proxy, file services, worker. Each
// failure after the centre is stored goes through ReleaseBindings, which gives back what was taken
// so far. A call on an initialised object returns 0 and takes no further reference.
RESULT64 CSetupUI::Init(IMsgCenterImp* centre)
{
    try {
        if (Initialised()) {
            return 0;
        }
        if (!centre) {
            return HVK_RAISE_CODE(SETUPUI_E_NO_CENTRE);
        }
        {
            CAutoLock lock(&m_lock);
            // This reference is the one m_centre gives back later; the caller keeps its own. The
            // lock is needed because SendRequest reads m_centre under it.
            centre->AddRef();
            m_centre.Attach(centre);
        }
        COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp(kInitModule, "GetImp")));
        if (!init) {
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_NO_INIT_MODULE);
        }
        COvAutoPtr<INetBuilder> builder(init->GetNetBuilder());
        if (!builder) {
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_NO_BUILDER);
        }
        RESULT64 r = builder->RegisterFuncLocal(static_cast<IFuncLocalImp*>(this));
        if (r != 0) {
            WriteLog(u"SetupUI: registering the module-102 handler failed, err = 0x%I64x\n",
                     static_cast<unsigned long long>(r));
            ReleaseBindings();
            return r;
        }
        m_registered = true;
        // From here on a failure also takes the handler back, so that no push reaches an
        // object its caller is about to release, and a later Init registers once.
        m_log.Attach(static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp")));
        if (!m_log) {
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_NO_LOG_PROXY);
        }
        m_localFiles.Attach(static_cast<IFileOP*>(LoadImp(kDiskIOModule, "GetLocalFIOImp")));
        if (!m_localFiles) {
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_NO_LOCAL_FILES);
        }
        m_remoteFiles.Attach(static_cast<IFileOP*>(LoadImpWithArg(kDiskIOModule, centre, "GetRemoteFIOImp")));
        if (!m_remoteFiles) {
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_NO_REMOTE_FILES);
        }
        m_waitBoundMs = ReadWaitBound();
        m_initialised.store(1);
        if (StartWorker() != 0) {
            // Without this a later Init would see the flag, return 0 and leave the object with no
            // worker.
            m_initialised.store(0);
            ReleaseBindings();
            return HVK_RAISE_CODE(SETUPUI_E_WORKER_START);
        }
        return 0;
    } catch (...) {
        m_initialised.store(0);
        ReleaseBindings();
        return HVK_RAISE(KIND_FAILED);
    }
}

int CSetupUI::StartWorker()
{
    return Start();
}

// The result tells only how the unregistering went; the references are let go whatever it was.
RESULT64 CSetupUI::ReleaseBindings(bool keepServices)
{
    RESULT64 result = 0;
    if (m_registered) {
        COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp(kInitModule, "GetImp")));
        COvAutoPtr<INetBuilder> builder(init ? init->GetNetBuilder() : nullptr);
        if (!init) {
            result = HVK_RAISE_CODE(SETUPUI_E_UNINIT_NO_INIT_MODULE);
        } else if (!builder) {
            result = HVK_RAISE_CODE(SETUPUI_E_UNINIT_NO_BUILDER);
        } else {
            result = builder->UnregisterFuncLocal(static_cast<IFuncLocalImp*>(this));
            if (result != 0) {
                WriteLog(u"SetupUI: unregistering the module-102 handler failed, err = 0x%I64x\n",
                         static_cast<unsigned long long>(result));
            } else {
                m_registered = false;
            }
        }
    }
    if (!keepServices) {
        m_remoteFiles.Release();
        m_localFiles.Release();
        m_log.Release();
    }
    CAutoLock lock(&m_lock);
    m_centre.Release();
    return result;
}

// Closes in a fixed order: mark everything cancelled, wait while the worker still runs, stop it,
// clear the lists, release the bindings. Stopping before the wait would leave the queued
// cancellations unsent, since the worker sends the batches.
RESULT64 CSetupUI::UnInit()
{
    try {
        if (!Initialised()) {
            return 0;
        }
        {
            CAutoLock lock(&m_lock);
            for (auto& entry : m_clientInfos) {
                entry->record.State = SETUP_STATE_CANCELLED;
            }
            for (auto& upload : m_uploads) {
                upload.second->record.State = SETUP_STATE_CANCELLED;
            }
            for (auto& entry : m_setups) {
                if (entry->record.State != SETUP_STATE_CANCELLED && !entry->released) {
                    entry->record.State = SETUP_STATE_CANCELLED;
                    entry->cancelPending = true;
                    QueueSetupItem(CANCEL_SETUP, *entry);
                }
            }
        }
        // An installation whose installer had started cannot be cancelled: the service goes on
        // with it, and this console stops following it.
        RESULT64 result = WaitUntil(
            [this] {
                // WaitUntil calls this with m_lock held. Queries and uploads must be gone, while
                // m_setups may keep entries whose cancellation came too late; all_of is also true
                // for an empty list.
                return m_clientInfos.empty() && m_uploads.empty() &&
                       std::all_of(m_setups.begin(), m_setups.end(),
                                   [](const std::unique_ptr<SetupEntry>& entry) { return entry->cancelTooLate; });
            },
            SETUPUI_E_WAIT_UNINIT);
        Stop();
        // What the wait left (its bound ran out) goes with the worker.
        ClearLists();
        // The log proxy and the file services stay held until the object goes.
        const RESULT64 r = ReleaseBindings(true);
        m_initialised.store(0);
        // A failed unregistering outranks a wait that ran out, so the time-out is returned only
        // when the release went well. Either way the object now counts as closed, and a second
        // call returns 0.
        return r != 0 ? r : result;
    } catch (...) {
        m_initialised.store(0);
        return HVK_RAISE(KIND_FAILED);
    }
}

// Swaps the entries into local containers under the lock, so the members are empty at once; the
// entries are destroyed when the locals go out of scope at the end.
void CSetupUI::ClearLists()
{
    std::list<std::unique_ptr<ClientInfoEntry>> clientInfos;
    std::map<int32_t, std::unique_ptr<UploadEntry>> uploads;
    std::list<std::unique_ptr<SetupEntry>> setups;
    {
        CAutoLock lock(&m_lock);
        clientInfos.swap(m_clientInfos);
        uploads.swap(m_uploads);
        setups.swap(m_setups);
        // Must come before the assignment, after which the old items can no longer be reached.
        WipePasswords(m_setupBatch);
        m_setupBatch = JsonValue::array();
        m_cancelBatch = JsonValue::array();
    }
    // Outside the lock: a thread that still runs takes it before it ends.
}

RESULT64 CSetupUI::OnCall(uint64_t, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                          char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != SETUP_MODULE) {
            return HVK_RAISE_CODE(SETUPUI_E_WRONG_MODULE);
        }
        if (type != SETUP_PROGRESS) {
            JsonValue answer;
            return SetReplyErrorCode(answer, SETUPUI_E_WRONG_TYPE, reply, replyBytes);
        }
        return ApplyProgress(json, jsonBytes, reply, replyBytes);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Works on a reference of its own, taken under the lock and used after the lock is released. Other
// threads can therefore use the lists during the send, and ReleaseBindings can clear m_centre
// without the centre vanishing under this call.
RESULT64 CSetupUI::SendRequest(uint32_t type, const JsonValue& request, JsonValue& reply, uint32_t timeoutSeconds)
{
    COvAutoPtr<IMsgCenterImp> centre;
    {
        CAutoLock lock(&m_lock);
        if (m_centre) {
            m_centre->AddRef();
            centre.Attach(m_centre.Get());
        }
    }
    if (!centre) {
        reply = JsonValue();
        return HVK_RAISE(KIND_NO_INTERFACE);
    }
    return SendDeployRequest(
        DeploySenderEnd::Console,
        [&](const void* data, uint32_t bytes, void* buffer, uint32_t* bufferBytes) {
            return centre->SendSyncMsg(SETUP_MODULE, type, nullptr, nullptr, data, bytes, buffer, bufferBytes,
                                       timeoutSeconds);
        },
        request, reply);
}

// Prepares the caller's document before anything is sent, so a null reply pointer costs no
// request. The answer is moved into it before the result is tested, so on failure the caller still
// gets whatever SendRequest left there.
RESULT64 CSetupUI::SendForReply(uint32_t type, const JsonValue& request, IJson** reply)
{
    JsonValue* out = JsonPrepareOut(reply);
    if (!out) {
        return HVK_RAISE(reply ? KIND_NO_MEMORY : KIND_BAD_ARGUMENT);
    }
    JsonValue answer;
    const RESULT64 r = SendRequest(type, request, answer, kSetupRequestTimeoutSeconds);
    *out = std::move(answer);
    if (ResultKind(r) != 0) {
        WriteLog(u"SetupUI: request %u failed, err = 0x%I64x\n", type, static_cast<unsigned long long>(r));
    }
    return r;
}

// Tests first and reads the clock afterwards, so a condition that already holds costs no sleep and
// one last test follows the final sleep. With a bound of 250 ms the tests fall at about 0, 100,
// 200 and 250 ms, the last step being cut to the 50 ms left.
RESULT64 CSetupUI::WaitUntil(const std::function<bool()>& gone, RESULT64 timeoutCode)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitBoundMs);
    for (;;) {
        {
            CAutoLock lock(&m_lock);
            if (gone()) {
                return 0;
            }
        }
        // The lock is already released here; sleeping with it would keep out the threads whose
        // progress gone() waits for.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return HVK_RAISE_CODE(timeoutCode);
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitStep, deadline - now));
    }
}

RESULT64 CSetupUI::GetSetupOption(IJson** reply)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_GET_OPTION_INIT);
        }
        return SendForReply(GET_SETUP_OPTION, JsonValue(), reply);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::SetSetupOption(IJson* request)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_SET_OPTION_INIT);
        }
        if (!request) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        // The reply document is not handed on; the caller learns the outcome from the result
        // alone.
        JsonValue answer;
        const RESULT64 r = SendRequest(SET_SETUP_OPTION, request->Value(), answer, kSetupRequestTimeoutSeconds);
        if (ResultKind(r) != 0) {
            WriteLog(u"SetupUI: SET_SETUP_OPTION failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
        }
        return r;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The pointer is good until that entry is erased. Adding or removing other entries does not move
// it, since each is held by its own unique_ptr.
ClientInfoEntry* CSetupUI::FindClientInfo(const std::u16string& clientIP)
{
    for (auto& entry : m_clientInfos) {
        if (FieldText(entry->record.ClientIP) == clientIP) {
            return entry.get();
        }
    }
    return nullptr;
}

SetupEntry* CSetupUI::FindSetup(const std::u16string& clientIP)
{
    for (auto& entry : m_setups) {
        if (FieldText(entry->record.ClientIP) == clientIP) {
            return entry.get();
        }
    }
    return nullptr;
}

// Destroys what it removes, so a pointer from FindSetup to a released entry must not be used
// afterwards. Entries of the same computer that are not released stay.
void CSetupUI::DropReleasedSetups(const std::u16string* clientIP)
{
    m_setups.remove_if([clientIP](const std::unique_ptr<SetupEntry>& entry) {
        return entry->released && (!clientIP || FieldText(entry->record.ClientIP) == *clientIP);
    });
}

UploadEntry* CSetupUI::FindUpload(int32_t editionCode)
{
    // find adds nothing for an unknown code, whereas operator[] would leave a null slot for
    // UnInit's loop over m_uploads to dereference.
    auto it = m_uploads.find(editionCode);
    return it == m_uploads.end() ? nullptr : it->second.get();
}

UploadEntry* CSetupUI::FindOrAddUpload(int32_t editionCode)
{
    // operator[] creates an empty slot on the first use of a code, and it is filled right below; a
    // second call for the same code returns the existing entry.
    std::unique_ptr<UploadEntry>& slot = m_uploads[editionCode];
    if (!slot) {
        slot = std::make_unique<UploadEntry>(this);
    }
    return slot.get();
}
