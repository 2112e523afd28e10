// GET_SETUP_OPTION and SET_SETUP_OPTION: the install options of row 1 of SetupKVOption.
#include "Msg2Json.h"
#include "SetupDatabase.h"
#include "SetupInstall.h"
#include "SetupServer.h"

RESULT64 CSetupServer::OnGetSetupOption(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    // GetOption fills this same object, so the stored options and the result code travel in one
    // reply.
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    if (!reply || !replyBytes) {
        r = SETUPSVR_E_GETOPT_NO_BUFFER;
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_GETOPT_NO_DATABASE);
    } else {
        // SETUPDB_E_NO_OPTION when no option was ever stored.
        r = m_database->GetOption(answer);
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

RESULT64 CSetupServer::OnSetSetupOption(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    RESULT64 r = 0;
    // OnCall has already refused a missing reply buffer, so in a dispatched call only json can
    // still be null here.
    if (!json || !reply || !replyBytes) {
        r = HVK_RAISE_CODE(SETUPSVR_E_SETOPT_ARGS);
    } else if (!m_database) {
        r = HVK_RAISE_CODE(SETUPSVR_E_SETOPT_NO_DATABASE);
    } else {
        // SetOption gets whatever MsgToJson makes of the text; answer stays empty, so its code is
        // all the handler reports.
        r = m_database->SetOption(MsgToJson(json, bytes));
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}
