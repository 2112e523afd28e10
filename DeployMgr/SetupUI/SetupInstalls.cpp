// Installations: queued and cancelled here, sent by the worker (SetupWorker.cpp), moved on
// by the server's pushes (ProgressReceiver.cpp).
#include <cstring>
#include <vector>

#include "ItemLists.h"
#include "RecordText.h"
#include "SecretWipe.h"
#include "SetupEntries.h"
#include "SetupItems.h"
#include "SetupUI.h"
#include "WriteLog.h"

namespace {

constexpr size_t kAccountUnits = sizeof(SetupProgress::ClientIP) / sizeof(char16_t);

}  // namespace

RESULT64 CSetupUI::AddSetup(const char16_t* clientIP, const char16_t* userName, const char16_t* password,
                            int32_t editionCode)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_SETUP_INIT);
        }
        std::u16string ip, user, secret;
        if (!ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_SETUP_IP);
        }
        if (!ArgumentText(userName, kAccountUnits, user)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_SETUP_USER);
        }
        if (!ArgumentText(password, kAccountUnits, secret)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_SETUP_PASSWORD);
        }
        CAutoLock lock(&m_lock);
        DropReleasedSetups(&ip);
        if (FindSetup(ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_EXISTS);
        }
        auto entry = std::make_unique<SetupEntry>();
        SetupProgress& record = entry->record;
        CopyToField(record.ClientIP, ip);
        CopyToField(record.UserName, user);
        CopyToField(record.Password, secret);
        record.KVVersion = editionCode;
        if (!IsEditionCode(editionCode)) {
            record.State = SETUP_STATE_FAILED;
            record.err = SETUPUI_E_SETUP_EDITION;
        }
        // A probe of the same computer lends what it found, and goes.
        if (ClientInfoEntry* probe = FindClientInfo(ip)) {
            record.OSVersion = probe->record.OSVersion;
            std::memcpy(record.OSName, probe->record.OSName, sizeof record.OSName);
            record.OSLanguage = probe->record.OSLanguage;
            std::memcpy(record.KVVerName, probe->record.KVVerName, sizeof record.KVVerName);
            probe->record.State = SETUP_STATE_CANCELLED;
        }
        m_setups.push_back(std::move(entry));
        QueueSetupItem(SETUP, *m_setups.back());
        // The batch item carries the password now; the record keeps none.
        WipeField(m_setups.back()->record.Password, sizeof m_setups.back()->record.Password);
        WipeText(secret);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::GetSetupList(IItems<SetupProgress>** items)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_LIST_INIT);
        }
        IItems<SetupProgress>* out = PrepareItems(items);
        if (!out) {
            return HVK_RAISE(items ? KIND_NO_MEMORY : KIND_BAD_ARGUMENT);
        }
        {
            CAutoLock lock(&m_lock);
            for (const auto& entry : m_setups) {
                if (!entry->released) {
                    out->push_back(entry->record);
                }
            }
            if (!out->empty()) {
                return 0;
            }
            ++m_listsAsked;
        }
        // An empty list: the server's installations (of every console) are taken, so that a
        // console started while they run shows them and can cancel them.
        // However this ends, the request is over once the list is stored (or not).
        struct ListEnd {
            CSetupUI* ui;
            ~ListEnd()
            {
                CAutoLock lock(&ui->m_lock);
                ui->EndListRequest();
            }
        } listEnd{this};
        JsonValue reply;
        const RESULT64 r = SendRequest(GET_SETUP_LIST, JsonValue(), reply, kSetupRequestTimeoutSeconds);
        CAutoLock lock(&m_lock);
        if (ResultKind(r) != 0) {
            WriteLog(u"SetupUI: GET_SETUP_LIST failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
            return r;
        }
        const JsonValue* list = nullptr;
        if (!JsonMemberArray(reply, u"Items", list)) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_LIST_NO_ITEMS);
        }
        for (const JsonValue& item : *list) {
            auto entry = std::make_unique<SetupEntry>();
            if (!ReadSetupItem(item, true, entry->record)) {
                continue;
            }
            // One entry per computer, also when one was queued meanwhile.
            const std::u16string ip = FieldText(entry->record.ClientIP);
            DropReleasedSetups(&ip);
            if (FindSetup(ip)) {
                continue;
            }
            ApplyHeldProgress(*entry);
            m_setups.push_back(std::move(entry));
        }
        out->clear();
        for (const auto& entry : m_setups) {
            if (!entry->released) {
                out->push_back(entry->record);
            }
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::GetSetupProgress(const char16_t* clientIP, SetupProgress* record)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_PROGRESS_INIT);
        }
        std::u16string ip;
        if (!ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_PROGRESS_NULL);
        }
        if (!record) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CAutoLock lock(&m_lock);
        const SetupEntry* entry = FindSetup(ip);
        if (!entry) {
            return HVK_RAISE_CODE(SETUPUI_E_SETUP_PROGRESS_NONE);
        }
        *record = entry->record;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::CancelSetupList(const std::vector<std::u16string>& clients, RESULT64 timeoutCode)
{
    std::list<std::unique_ptr<SetupEntry>> takenBack;
    {
        CAutoLock lock(&m_lock);
        // The results an earlier cancel kept for its caller have been read.
        DropReleasedSetups(nullptr);
        for (const std::u16string& ip : clients) {
            SetupEntry* entry = FindSetup(ip);
            if (!entry || entry->record.State == SETUP_STATE_CANCELLED) {
                continue;
            }
            if (entry->record.State == SETUP_STATE_SUCCEEDED || entry->record.State == SETUP_STATE_FAILED) {
                // Ended before this cancel: the result stands and is what the caller
                // learns; the service is told to let go of the task.
                entry->cancelTooLate = true;
                entry->released = true;
                if (!TakeBackUnsentSetup(ip)) {
                    QueueSetupItem(CANCEL_SETUP, *entry);
                }
                continue;
            }
            entry->record.State = SETUP_STATE_CANCELLED;
            entry->cancelTooLate = false;
            entry->cancelPending = true;
            // A SETUP not sent yet is taken back: the service never hears of the computer.
            // Otherwise the cancel follows the SETUP already on its way (the worker sends
            // one batch at a time, SETUP first), so it can never overtake it.
            if (TakeBackUnsentSetup(ip)) {
                for (auto it = m_setups.begin(); it != m_setups.end(); ++it) {
                    if (it->get() == entry) {
                        takenBack.splice(takenBack.end(), m_setups, it);
                        break;
                    }
                }
            } else {
                QueueSetupItem(CANCEL_SETUP, *entry);
            }
        }
    }
    // The worker deletes each entry once the server has acknowledged its cancel; an entry
    // whose installer had started stays and follows its task, one that had ended keeps its
    // result for GetSetupProgress.
    bool tooLate = false;
    const RESULT64 r = WaitUntil(
        [&] {
            tooLate = false;
            for (const std::u16string& ip : clients) {
                const SetupEntry* entry = FindSetup(ip);
                if (entry && !entry->cancelTooLate) {
                    return false;
                }
                tooLate = tooLate || entry;
            }
            return true;
        },
        timeoutCode);
    return r == 0 && tooLate ? DEPLOY_E_CANCEL_TOO_LATE : r;
}

RESULT64 CSetupUI::CancelSetups(const char16_t* const* clientIPs, uint32_t count)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_CANCEL_SETUPS_INIT);
        }
        if (!clientIPs && count != 0) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        RemoveClients(clientIPs, count);
        std::vector<std::u16string> clients;
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string ip;
            if (ArgumentText(clientIPs[i], kAccountUnits, ip)) {
                clients.push_back(ip);
            }
        }
        return CancelSetupList(clients, SETUPUI_E_WAIT_CANCEL_SETUPS);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::CancelSetup(const char16_t* clientIP)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_CANCEL_SETUP_INIT);
        }
        std::u16string ip;
        if (!ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_CANCEL_SETUP_NULL);
        }
        RemoveClient(clientIP);
        return CancelSetupList({ip}, SETUPUI_E_WAIT_CANCEL_SETUP);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
