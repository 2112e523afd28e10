// The install tasks that consoles queue (SETUP), list (GET_SETUP_LIST, GET_SETUP) and
// cancel (CANCEL_SETUP). The scheduler starts a waiting task; nothing here touches a
// running task except by marking it cancelled, and a finished one keeps its result.
#include "Msg2Json.h"
#include "RecordText.h"
#include "SetupInstall.h"
#include "SetupServer.h"
#include "SetupTask.h"
#include "WriteLog.h"

namespace {

// The eleven members of an install item, each of its type.
struct InstallItem {
    std::u16string clientIP, userName, password, osName, kvVerName;
    int32_t kvVersion = 0, osVersion = 0, osLanguage = 0, process = 0, state = 0;
    uint64_t err = 0;

    ~InstallItem() { WipeText(password); }
};

bool ReadErr(const JsonValue& element, uint64_t& err)
{
    int64_t signedErr = 0;
    if (JsonMemberUInt64(element, u"err", err)) {
        return true;
    }
    if (JsonMemberInt64(element, u"err", signedErr)) {
        err = static_cast<uint64_t>(signedErr);
        return true;
    }
    return false;
}

bool ReadInstallItem(const JsonValue& element, InstallItem& item)
{
    return JsonMemberString(element, u"ClientIP", item.clientIP) &&
           JsonMemberString(element, u"UserName", item.userName) &&
           JsonMemberString(element, u"Password", item.password) &&
           JsonMemberInt(element, u"KVVersion", item.kvVersion) &&
           JsonMemberInt(element, u"OSVersion", item.osVersion) && JsonMemberString(element, u"OSName", item.osName) &&
           JsonMemberInt(element, u"OSLanguage", item.osLanguage) &&
           JsonMemberString(element, u"KVVerName", item.kvVerName) &&
           JsonMemberInt(element, u"Process", item.process) && JsonMemberInt(element, u"State", item.state) &&
           ReadErr(element, item.err);
}

}  // namespace

CSetupTask* CSetupServer::FindTask(const std::u16string& clientIP)
{
    CAutoLock lock(&m_lock);
    for (CSetupTask* task : m_tasks) {
        if (FieldText(task->Progress().ClientIP) == clientIP) {
            return task;
        }
    }
    return nullptr;
}

void CSetupServer::QueueUnknownTask(const std::u16string& clientIP, int32_t state, RESULT64 err)
{
    // A record that is queued and discarded, so that the consoles drop or close an entry the
    // server keeps no task for.
    CSetupTask record(this);
    CutToField(record.Progress().ClientIP, clientIP);
    record.Progress().State = state;
    record.Progress().err = err;
    QueueProgress(&record, false);
}

void CSetupServer::RememberCancel(const std::u16string& clientIP)
{
    const int64_t now = NowSeconds();
    for (auto it = m_answeredCancels.begin(); it != m_answeredCancels.end();) {
        it = now - it->second >= kCancelMemorySeconds ? m_answeredCancels.erase(it) : std::next(it);
    }
    m_answeredCancels[clientIP] = now;
}

bool CSetupServer::CancelledMomentsAgo(const std::u16string& clientIP)
{
    const auto it = m_answeredCancels.find(clientIP);
    if (it == m_answeredCancels.end()) {
        return false;
    }
    const bool recent = NowSeconds() - it->second < kCancelMemorySeconds;
    m_answeredCancels.erase(it);
    return recent;
}

void CSetupServer::AddSetupElement(const JsonValue& element)
{
    InstallItem item;
    const bool complete = ReadInstallItem(element, item);
    if (!complete || !IsClientName(item.clientIP)) {
        // The console made an entry for the element and waits for it: it learns that the
        // element was refused. An element without a ClientIP names no entry.
        std::u16string clientIP;
        if (JsonMemberString(element, u"ClientIP", clientIP)) {
            WriteLog(u"{SETUP} element refused [ClientIP: %s].\n", clientIP.c_str());
            if (CSetupTask* task = FindTask(clientIP)) {
                QueueProgress(task, false);
            } else {
                QueueUnknownTask(clientIP, SETUP_STATE_FAILED, HVK_RAISE_CODE(SETUPSVR_E_SETUP_ELEMENT));
            }
        }
        return;
    }
    WriteLog(u"{SETUP} task info [ClientIP: %s, UserName: %s, KVVersion: %d].\n", item.clientIP.c_str(),
             item.userName.c_str(), item.kvVersion);
    CSetupTask* task = FindTask(item.clientIP);
    if (!task && CancelledMomentsAgo(item.clientIP)) {
        WriteLog(u"{SETUP} refused, its cancel came first [ClientIP: %s].\n", item.clientIP.c_str());
        QueueUnknownTask(item.clientIP, SETUP_STATE_FAILED, HVK_RAISE_CODE(SETUPSVR_E_SETUP_AFTER_CANCEL));
        return;
    }
    if (!task) {
        std::unique_ptr<CSetupTask> created = std::make_unique<CSetupTask>(this);
        SetupProgress& p = created->Progress();
        CutToField(p.ClientIP, item.clientIP);
        CutToField(p.UserName, item.userName);
        CutToField(p.Password, item.password);
        p.KVVersion = item.kvVersion;
        p.OSVersion = item.osVersion;
        CutToField(p.OSName, item.osName);
        p.OSLanguage = item.osLanguage;
        CutToField(p.KVVerName, item.kvVerName);
        p.Process = item.process;
        p.State = item.state;
        p.err = item.err;
        m_tasks.push_back(created.get());
        task = created.release();
    }
    QueueProgress(task, false);
}

RESULT64 CSetupServer::OnSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    if (!json || !reply || !replyBytes) {
        r = HVK_RAISE_CODE(SETUPSVR_E_SETUP_ARGS);
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_SETUP_NO_DATABASE);
    } else {
        JsonValue request = MsgToJson(json, bytes);
        if (!request.is_array()) {
            r = HVK_RAISE_CODE(SETUPSVR_E_SETUP_NOT_ARRAY);
        } else {
            CAutoLock lock(&m_lock);
            WriteLog(u"{SETUP} task size is %d.\n", static_cast<int32_t>(request.size()));
            for (const JsonValue& element : request) {
                AddSetupElement(element);
            }
        }
        WipePasswords(request);
    }
    // 0 whatever elements were refused: the console relies on it.
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

RESULT64 CSetupServer::OnGetSetupList(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    if (!reply || !replyBytes) {
        r = SETUPSVR_E_TASKS_NO_BUFFER;
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_TASKS_NO_DATABASE);
    } else {
        JsonValue items = JsonValue::array();
        CAutoLock lock(&m_lock);
        for (const CSetupTask* task : m_tasks) {
            items.push_back(TaskItem(task->Progress(), true));
        }
        answer["Items"] = std::move(items);
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

RESULT64 CSetupServer::OnGetSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    std::u16string clientIP;
    if (!json || !reply || !replyBytes) {
        r = HVK_RAISE_CODE(SETUPSVR_E_TASK_ARGS);
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_TASK_NO_DATABASE);
    } else if (!JsonMemberString(MsgToJson(json, bytes), u"ClientIP", clientIP)) {
        r = HVK_RAISE_CODE(SETUPSVR_E_TASK_CLIENTIP);
    } else {
        CAutoLock lock(&m_lock);
        const CSetupTask* task = FindTask(clientIP);
        if (!task) {
            r = HVK_RAISE_CODE(SETUPSVR_E_TASK_NOT_FOUND);
        } else {
            answer = TaskItem(task->Progress(), false);
        }
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

RESULT64 CSetupServer::OnCancelSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    if (!json || !reply || !replyBytes) {
        r = HVK_RAISE_CODE(SETUPSVR_E_CANCEL_ARGS);
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_CANCEL_NO_DATABASE);
    } else {
        const JsonValue request = MsgToJson(json, bytes);
        if (!request.is_array()) {
            r = HVK_RAISE_CODE(SETUPSVR_E_CANCEL_NOT_ARRAY);
        } else {
            CAutoLock lock(&m_lock);
            WriteLog(u"{CANCEL_SETUP} task size is %d.\n", static_cast<int32_t>(request.size()));
            for (const JsonValue& element : request) {
                std::u16string clientIP;
                if (!JsonMemberString(element, u"ClientIP", clientIP)) {
                    continue;
                }
                WriteLog(u"{CANCEL_SETUP} task info [ClientIP: %s].\n", clientIP.c_str());
                CSetupTask* task = FindTask(clientIP);
                if (!task) {
                    RememberCancel(clientIP);
                    QueueUnknownTask(clientIP, SETUP_STATE_CANCELLED, 0);
                } else if (task->Progress().State == SETUP_STATE_RUNNING &&
                           task->Progress().Process == SETUP_STEP_INSTALLING) {
                    // The installer runs on the computer (or is being started): nothing
                    // stops it any more. The consoles learn so and follow the task to its end.
                    task->Progress().err = DEPLOY_E_CANCEL_TOO_LATE;
                    QueueProgress(task, false);
                } else if (task->Progress().State == SETUP_STATE_SUCCEEDED ||
                           task->Progress().State == SETUP_STATE_FAILED) {
                    // The installation ended before the cancel came: its result stands. The
                    // task leaves the list (that is what a cancel of a finished task asks
                    // for) and the consoles get its result once more, never "cancelled".
                    task->MarkReleased();
                } else {
                    task->Progress().State = SETUP_STATE_CANCELLED;
                }
            }
            WakeScheduler();
        }
    }
    // No wait: the scheduler removes a marked task once no thread runs for it, and pushes
    // its last item then.
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}
