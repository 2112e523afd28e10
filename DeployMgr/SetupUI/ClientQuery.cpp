// One client-information query, on its entry's thread: what the server's probe of the
// computer found.
#include <cstring>

#include "RecordText.h"
#include "SecretWipe.h"
#include "SetupEntries.h"
#include "SetupUI.h"
#include "WriteLog.h"

// Works on copies: the account is read under the lock, the request runs without it, and the reply
// is gathered in a local record that is published under the lock at the end. The entry outlives
// the call because its destructor stops this thread first.
void CSetupUI::QueryClientInfo(ClientInfoEntry* entry)
{
    JsonValue request = JsonValue::object();
    {
        CAutoLock lock(&m_lock);
        request["ClientIP"] = JsonFromWide(FieldText(entry->record.ClientIP));
        request["UserName"] = JsonFromWide(FieldText(entry->record.UserName));
        request["Password"] = JsonFromWide(FieldText(entry->record.Password));
    }
    JsonValue reply;
    RESULT64 r = SendRequest(GET_CLIENT_INFO, request, reply, kClientInfoTimeoutSeconds);
    // The request holds its own copy of the password, so it is wiped as soon as the call returns,
    // on failure too.
    WipePasswords(request);
    request = JsonValue();
    GetClientInfoProgress found;
    ResetClientInfoProgress(&found);
    if (ResultKind(r) != 0) {
        WriteLog(u"SetupUI: GET_CLIENT_INFO failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
    } else {
        std::u16string osName, verName;
        // The first member that is missing or does not fit its field decides the error code, and
        // nothing gathered so far reaches the entry.
        if (!JsonMemberInt(reply, u"OSVersion", found.OSVersion)) {
            r = HVK_RAISE_CODE(SETUPUI_E_QUERY_OS_VERSION);
        } else if (!JsonMemberString(reply, u"OSName", osName) || !CopyToField(found.OSName, osName)) {
            r = HVK_RAISE_CODE(SETUPUI_E_QUERY_OS_NAME);
        } else if (!JsonMemberInt(reply, u"OSLanguage", found.OSLanguage)) {
            r = HVK_RAISE_CODE(SETUPUI_E_QUERY_OS_LANGUAGE);
        } else if (!JsonMemberString(reply, u"KVVerName", verName) || !CopyToField(found.KVVerName, verName)) {
            r = HVK_RAISE_CODE(SETUPUI_E_QUERY_VERSION_NAME);
        }
    }
    CAutoLock lock(&m_lock);
    GetClientInfoProgress& record = entry->record;
    // The password served its one query.
    WipeField(record.Password, sizeof record.Password);
    // A removal made during the request wins over its result: State stays cancelled, so the entry
    // is still removed and AddClient keeps refusing it.
    if (record.State == SETUP_STATE_CANCELLED) {
        record.err = SETUPUI_E_QUERY_REMOVED;
    } else if (ResultKind(r) != 0) {
        record.State = SETUP_STATE_FAILED;
        record.err = r;
    } else {
        // Copied member by member, since found carries no account and a whole copy would lose the
        // entry's ClientIP.
        record.OSVersion = found.OSVersion;
        std::memcpy(record.OSName, found.OSName, sizeof record.OSName);
        record.OSLanguage = found.OSLanguage;
        std::memcpy(record.KVVerName, found.KVVerName, sizeof record.KVVerName);
        record.State = SETUP_STATE_SUCCEEDED;
    }
}
