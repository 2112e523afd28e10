// Client-information queries: queued here, run by the worker (SetupWorker.cpp).
#include <vector>

#include "ItemLists.h"
#include "RecordText.h"
#include "SecretWipe.h"
#include "SetupEntries.h"
#include "SetupUI.h"
#include "WriteLog.h"

namespace {

// One length limit, in char16_t units, for address, user name and password alike, taken from the
// size of the ClientIP field.
constexpr size_t kAccountUnits = sizeof(GetClientInfoProgress::ClientIP) / sizeof(char16_t);

}  // namespace

// Keeps one entry per address: a new address gets a new entry, while a known one whose query is
// over is reset and used again with the new account. Nothing is sent here.
RESULT64 CSetupUI::AddClient(const char16_t* clientIP, const char16_t* userName, const char16_t* password)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_CLIENT_INIT);
        }
        std::u16string ip, user, secret;
        if (!ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_CLIENT_IP);
        }
        if (!ArgumentText(userName, kAccountUnits, user)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_CLIENT_USER);
        }
        if (!ArgumentText(password, kAccountUnits, secret)) {
            return HVK_RAISE_CODE(SETUPUI_E_ADD_CLIENT_PASSWORD);
        }
        CAutoLock lock(&m_lock);
        ClientInfoEntry* entry = FindClientInfo(ip);
        if (!entry) {
            m_clientInfos.push_back(std::make_unique<ClientInfoEntry>(this));
            entry = m_clientInfos.back().get();
        }
        const int32_t state = entry->record.State;
        // A running query's thread still works on this record, and a cancelled entry is waiting to
        // be deleted; reviving it would keep RemoveClientList waiting. AddSetup cancels a probe
        // without waiting, so this can also be met shortly after an AddSetup of the same computer.
        if (state == SETUP_STATE_RUNNING || state == SETUP_STATE_CANCELLED) {
            return SETUPUI_E_CLIENT_BUSY;
        }
        // Clears what the previous query left, so that old findings are not shown as those of the
        // new one.
        ResetClientInfoProgress(&entry->record);
        CopyToField(entry->record.ClientIP, ip);
        CopyToField(entry->record.UserName, user);
        CopyToField(entry->record.Password, secret);
        WipeText(secret);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::GetClientInfos(IItems<GetClientInfoProgress>** items)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_CLIENT_INFOS_INIT);
        }
        IItems<GetClientInfoProgress>* out = PrepareItems(items);
        if (!out) {
            // PrepareItems returns null both for a null argument and for a failed allocation;
            // items tells the two apart.
            return HVK_RAISE(items ? KIND_NO_MEMORY : KIND_BAD_ARGUMENT);
        }
        CAutoLock lock(&m_lock);
        for (const auto& entry : m_clientInfos) {
            out->push_back(entry->record);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Hands out a copy made under the lock, so the caller's record does not change as the query moves
// on. On an error the record is left as it was.
RESULT64 CSetupUI::GetClientInfo(const char16_t* clientIP, GetClientInfoProgress* record)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_CLIENT_INFO_INIT);
        }
        std::u16string ip;
        if (!record || !ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CAutoLock lock(&m_lock);
        const ClientInfoEntry* entry = FindClientInfo(ip);
        if (!entry) {
            return HVK_RAISE_CODE(SETUPUI_E_CLIENT_INFO_NONE);
        }
        *record = entry->record;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Removal in two steps: the entries are marked cancelled, then the call waits until none of the
// addresses is found any more. If that takes too long, timeoutCode names the public call that was
// waiting.
RESULT64 CSetupUI::RemoveClientList(const std::vector<std::u16string>& clients, RESULT64 timeoutCode)
{
    {
        // Released before the wait, because a query thread needs this lock to store its result and
        // could not end otherwise. Unknown and repeated addresses do no harm here.
        CAutoLock lock(&m_lock);
        for (const std::u16string& ip : clients) {
            if (ClientInfoEntry* entry = FindClientInfo(ip)) {
                entry->record.State = SETUP_STATE_CANCELLED;
            }
        }
    }
    // The worker deletes each entry once its query thread has ended.
    return WaitUntil(
        [&] {
            // Looks each address up afresh instead of keeping pointers, since the entries are
            // deleted during the wait. An empty list is satisfied at once.
            for (const std::u16string& ip : clients) {
                if (FindClientInfo(ip)) {
                    return false;
                }
            }
            return true;
        },
        timeoutCode);
}

RESULT64 CSetupUI::RemoveClients(const char16_t* const* clientIPs, uint32_t count)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_REMOVE_CLIENTS_INIT);
        }
        if (!clientIPs && count != 0) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::vector<std::u16string> clients;
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string ip;
            // An address that ArgumentText rejects is skipped and the others are still removed, so
            // the caller gets no error for it.
            if (ArgumentText(clientIPs[i], kAccountUnits, ip)) {
                clients.push_back(ip);
            }
        }
        return RemoveClientList(clients, SETUPUI_E_WAIT_REMOVE_CLIENTS);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Stricter than RemoveClients: a bad or unknown address is an error here, not passed over.
RESULT64 CSetupUI::RemoveClient(const char16_t* clientIP)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_REMOVE_CLIENT_INIT);
        }
        std::u16string ip;
        if (!ArgumentText(clientIP, kAccountUnits, ip)) {
            return HVK_RAISE_CODE(SETUPUI_E_REMOVE_CLIENT_NULL);
        }
        {
            // The lock only covers the check. If the entry goes before RemoveClientList looks for
            // it, the wait simply counts it as removed.
            CAutoLock lock(&m_lock);
            if (!FindClientInfo(ip)) {
                return HVK_RAISE_CODE(SETUPUI_E_REMOVE_CLIENT_NONE);
            }
        }
        return RemoveClientList({ip}, SETUPUI_E_WAIT_REMOVE_CLIENT);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
