// The install options, the probe of a computer and the install tasks are not in this build:
// their sub-commands answer SETUPSVR_E_NOT_BUILT (after the dispatcher's login gate), and
// no installation runs. The work on the managed computers replaces this file.
#include "Msg2Json.h"
#include "SetupServer.h"
#include "WriteLog.h"

namespace {

RESULT64 NotBuilt(const char16_t* what, char16_t* reply, uint32_t* replyBytes)
{
    WriteLog(u"[DeployMgr] %s is not in this build\n", what);
    JsonValue answer;
    return SetReplyErrorCode(answer, SETUPSVR_E_NOT_BUILT, reply, replyBytes);
}

}  // namespace

RESULT64 CSetupServer::OnGetSetupOption(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"GET_SETUP_OPTION", reply, replyBytes);
}

RESULT64 CSetupServer::OnSetSetupOption(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"SET_SETUP_OPTION", reply, replyBytes);
}

RESULT64 CSetupServer::OnGetClientInfo(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"GET_CLIENT_INFO", reply, replyBytes);
}

RESULT64 CSetupServer::OnSetup(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"SETUP", reply, replyBytes);
}

RESULT64 CSetupServer::OnGetSetupList(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"GET_SETUP_LIST", reply, replyBytes);
}

RESULT64 CSetupServer::OnGetSetup(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"GET_SETUP", reply, replyBytes);
}

RESULT64 CSetupServer::OnCancelSetup(const char16_t*, uint32_t, char16_t* reply, uint32_t* replyBytes)
{
    return NotBuilt(u"CANCEL_SETUP", reply, replyBytes);
}

RESULT64 CSetupServer::InstallClient(CSetupTask*)
{
    return HVK_RAISE_CODE(SETUPSVR_E_NOT_BUILT);
}
