// The progress the server pushes (SETUP_PROGRESS): each item moves this console's entry of
// its computer on. The server pushes the installations of every console to every console,
// so an item of a computer this console does not follow is passed over and the rest of
// the push is still applied. While this console asks for the service's list, such items are
// held until the list is stored.
#include "Msg2Json.h"
#include "RecordText.h"
#include "SetupEntries.h"
#include "SetupItems.h"
#include "SetupUI.h"

RESULT64 CSetupUI::ApplyProgress(const char16_t* json, uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    RESULT64 result = 0;
    if (!json || !reply || !replyBytes) {
        result = HVK_RAISE_CODE(SETUPUI_E_PROGRESS_ARGS);
    } else {
        const JsonValue items = MsgToJson(json, jsonBytes);
        if (!items.is_array()) {
            result = HVK_RAISE_CODE(SETUPUI_E_PROGRESS_NOT_ARRAY);
        } else {
            bool unknown = false;
            CAutoLock lock(&m_lock);
            for (const JsonValue& item : items) {
                // Only a whole item counts, for a computer this console follows or not.
                SetupProgress pushed;
                ResetSetupProgress(&pushed);
                if (!ReadSetupItem(item, false, pushed)) {
                    continue;
                }
                SetupEntry* entry = FindSetup(FieldText(pushed.ClientIP));
                if (!entry && m_listsAsked > 0) {
                    m_heldProgress.push_back(item);
                    continue;
                }
                if (!entry) {
                    unknown = true;
                    continue;
                }
                ApplyProgressItem(item, *entry);
            }
            if (unknown) {
                result = HVK_RAISE_CODE(SETUPUI_E_PROGRESS_UNKNOWN);
            }
        }
    }
    if (!reply || !replyBytes) {
        return result;
    }
    JsonValue answer;
    return SetReplyErrorCode(answer, result, reply, replyBytes);
}

namespace {

// How far an installation has come: waiting, then its running steps, then its end.
int ProgressRank(const SetupProgress& record)
{
    switch (record.State) {
    case SETUP_STATE_WAITING:
        return 0;
    case SETUP_STATE_RUNNING:
        return 1 + record.Process;
    default:
        return 100;
    }
}

}  // namespace

void CSetupUI::ApplyProgressItem(const JsonValue& item, SetupEntry& entry)
{
    if (entry.released) {
        // Its result is known and the service has let go of it.
        return;
    }
    ReadSetupItem(item, false, entry.record);
    const bool ended = entry.record.State == SETUP_STATE_SUCCEEDED || entry.record.State == SETUP_STATE_FAILED;
    if (entry.record.State == SETUP_STATE_CANCELLED) {
        entry.acknowledged = true;
    } else if (entry.record.err == DEPLOY_E_CANCEL_TOO_LATE) {
        entry.cancelTooLate = true;
    } else if (ended && entry.cancelPending && !entry.cancelTooLate) {
        // The installation ended before the cancel reached the service: the result stands,
        // and the service lets go of the task for the cancel.
        entry.cancelTooLate = true;
        entry.released = true;
    }
}

void CSetupUI::ApplyHeldProgress(SetupEntry& entry)
{
    const std::u16string ip = FieldText(entry.record.ClientIP);
    for (const JsonValue& item : m_heldProgress) {
        SetupProgress pushed;
        ResetSetupProgress(&pushed);
        // A push made before the service took its list is older than the listed record.
        if (ReadSetupItem(item, false, pushed) && FieldText(pushed.ClientIP) == ip &&
            ProgressRank(pushed) > ProgressRank(entry.record)) {
            ApplyProgressItem(item, entry);
        }
    }
}

void CSetupUI::EndListRequest()
{
    if (m_listsAsked > 0 && --m_listsAsked == 0) {
        m_heldProgress.clear();
    }
}
