// Console login, logout and the console account's password change.
#include "KstString.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "interfaces/IPushInstall.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {
constexpr RESULT64 LOGIN_E_NO_USER = 0x3dc0002;
constexpr RESULT64 LOGIN_E_NO_PASSWORD = 0x3dd0002;
constexpr RESULT64 LOGIN_E_NO_CONSOLE_ID = 0x3de0002;
constexpr RESULT64 CHANGEPW_E_NO_OLD = 0x4030002;
constexpr RESULT64 CHANGEPW_E_NO_NEW = 0x4040002;

// This computer's name from the account module; empty when it cannot be read.
bool ReadLocalComputerName(std::u16string& name)
{
    COvAutoPtr<ILsAuthentication> auth(
        static_cast<ILsAuthentication*>(LoadImp("PushInstall.dll", "GetLsAuth")));
    if (!auth)
        return false;
    int32_t handle = 0;
    if (ResultKind(auth->Init(&handle)) != 0)
        return false;
    LS_LOCAL_INFO info{};
    bool ok = ResultKind(auth->GetLocalInfo(&info)) == 0;
    auth->Close(handle, 0);
    if (!ok)
        return false;
    name = FieldText(info.computerName, 260);
    return true;
}
}  // namespace

std::string CServerNodeMgr::SourceAddress(uint64_t connection)
{
    return ConnectionSource(m_msgCenter, connection);  // empty when unknown: such logins share one entry
}

RESULT64 CServerNodeMgr::RaiseRefusalOf(uint64_t connection, const char* file, uint32_t place, RESULT64 code)
{
    return RaiseRefusal(file, place, code, SourceAddress(connection));
}

RESULT64 CServerNodeMgr::ConsoleLogin(uint64_t connection, const char16_t* json, uint32_t bytes,
                                      char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string user, password, consoleId, serverName;
    RESULT64 r = 0;
    bool haveName = false;
    // Whoever sends a login is not known yet: its malformed logins are counted per address.
    if (!JsonMemberString(request, u"user", user))
        r = RaiseRefusalOf(connection, __FILE__, ResultPlace(LOGIN_E_NO_USER), LOGIN_E_NO_USER);
    else if (!JsonMemberString(request, u"password", password))
        r = RaiseRefusalOf(connection, __FILE__, ResultPlace(LOGIN_E_NO_PASSWORD), LOGIN_E_NO_PASSWORD);
    else if (!JsonMemberString(request, u"consoleId", consoleId))
        r = RaiseRefusalOf(connection, __FILE__, ResultPlace(LOGIN_E_NO_CONSOLE_ID), LOGIN_E_NO_CONSOLE_ID);
    else if (!m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    else
        r = CheckLoginOfSource(connection, user, password);
    if (r == 0)
        r = MarkConsoleLogin(connection, true);
    if (r == 0)
        haveName = ReadLocalComputerName(serverName);
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = r;
    if (r == 0 && haveName)
        doc["ServerName"] = JsonFromWide(serverName);
    WriteReply(doc, reply, replyBytes);
    if (r == 0) {
        // Consoles are counted once they have logged in, never for a hello alone.
        CountUsageOnce(8198, PeerName(connection));
        SetUsageValue(8201, m_groupMgr.GetLargestGroupSize());
    }
    return 0;
}

RESULT64 CServerNodeMgr::CheckLoginOfSource(uint64_t connection, const std::u16string& user,
                                            const std::u16string& password)
{
    CLoginThrottle::Ticket ticket = m_loginThrottle.Admit(SourceAddress(connection));
    // A refused login is not checked and not logged one by one: the throttle logged its
    // address once for the burst. It is answered as throttled, never as a wrong password.
    RESULT64 r = LoginThrottledResult(ticket.waitSeconds);
    if (ticket.check) {
        try {
            r = m_db->CheckLogin(user, password);
        } catch (...) {
            r = HVK_RAISE(KIND_NO_MEMORY);
        }
        m_loginThrottle.Finish(ticket, r);
        // Anyone may try a password: a wrong one's line is counted per address.
        if (r == DB_E_LOGIN_MISMATCH)
            RaiseRefusalOf(connection, "DataBase.cpp", ResultPlace(DB_E_LOGIN_MISMATCH), r);
    }
    m_loginThrottle.DelayAnswer(ticket);
    return r;
}

RESULT64 CServerNodeMgr::ChangePassword(uint64_t, const char16_t* json, uint32_t bytes,
                                        char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string oldPassword, newPassword;
    RESULT64 r;
    if (!JsonMemberString(request, u"OldPassword", oldPassword))
        r = HVK_RAISE_CODE(CHANGEPW_E_NO_OLD);
    else if (!JsonMemberString(request, u"NewPassword", newPassword))
        r = HVK_RAISE_CODE(CHANGEPW_E_NO_NEW);
    else if (!m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    else
        r = m_db->ChangePassword(oldPassword, newPassword);
    WriteErrorReply(r, reply, replyBytes);
    return r;
}

RESULT64 CServerNodeMgr::ConsoleLogout(uint64_t connection, const char16_t*, uint32_t, char16_t*,
                                       uint32_t*)
{
    // Anyone may send a logout; only a connection that logged in has a mark to drop.
    if (HasConsoleLogin(connection))
        MarkConsoleLogin(connection, false);
    return 0;
}
