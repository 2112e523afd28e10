// The administrative connection to a computer through the installer module, the same for
// the probe and the installation (their codes differ), and the probe itself
// (GET_CLIENT_INFO), which runs on the centre's thread without a task or the lock.
#include "KstString.h"
#include "ModuleBinding.h"
#include "Msg2Json.h"
#include "OsVersionCode.h"
#include "RecordText.h"
#include "SetupInstall.h"
#include "SetupServer.h"
#include "WriteLog.h"
#include "interfaces/IPushInstall.h"

namespace {

// This computer's name as the account module reports it (the name consoles see for the
// server); empty when it cannot be read.
std::u16string LocalComputerName()
{
    COvAutoPtr<ILsAuthentication> auth(static_cast<ILsAuthentication*>(LoadImp(kInstallerModule, "GetLsAuth")));
    if (!auth) {
        return std::u16string();
    }
    int32_t handle = 0;
    if (ResultKind(auth->Init(&handle)) != 0) {
        return std::u16string();
    }
    LS_LOCAL_INFO info{};
    const bool ok = ResultKind(auth->GetLocalInfo(&info)) == 0;
    // The outcome is held in ok first, so the handle is closed whether or not the name could be
    // read.
    auth->Close(handle, 0);
    return ok ? FieldText(info.computerName) : std::u16string();
}

}  // namespace

// The comparison is exact, unit by unit. A local name that cannot be read is empty and matches
// nothing, so an empty argument is not taken for this computer.
bool CSetupServer::IsLocalHost(const std::u16string& name)
{
    const std::u16string local = LocalComputerName();
    return !local.empty() && local == name;
}

// Joins the addresses with '|' between them and none at either end: A and B give "A|B", one
// address stands alone, and no addresses give empty text. The result is the value of -s in the
// command lines of the settings program.
std::u16string CSetupServer::GetServerAddresses() const
{
    std::u16string text;
    for (const std::u16string& address : m_serverAddresses) {
        if (!text.empty()) {
            text += u'|';
        }
        text += address;
    }
    return text;
}

// Checks that the computer answers, picks an installer, starts it and connects, with one second
// try through the other installer. codes supplies the caller's own results for the steps before
// the connection. On 0, installer holds the connected object that the caller goes on with and
// disconnects; after a failure it may still hold an installer that is not connected.
RESULT64 CSetupServer::OpenConnection(const ConnectCodes& codes, const std::u16string& clientIP,
                                      const std::u16string& userName, const std::u16string& password,
                                      COvAutoPtr<IPushInstall>& installer)
{
    COvAutoPtr<IConnectionInfo> info(static_cast<IConnectionInfo*>(LoadImp(kInstallerModule, "GetConnectionInfo")));
    if (!info) {
        return HVK_RAISE_CODE(codes.noConnectionInfo);
    }
    // Asked before an installer is loaded, so a computer that does not answer ends with the
    // caller's unreachable code and not with one of GetConnectErr.
    if (info->CheckReachable(clientIP.c_str(), kReachTimeoutMs) != 0) {
        return HVK_RAISE_CODE(codes.unreachable);
    }
    // A dot anywhere counts, so a full host name is dotted as well as an address. "pc7.example"
    // and this computer's own name get GetImpEx; a plain "pc7" of another computer gets GetImp.
    const bool dotted = clientIP.find(u'.') != std::u16string::npos;
    installer.Attach(static_cast<IPushInstall*>(
        LoadImp(kInstallerModule, dotted || IsLocalHost(clientIP) ? "GetImpEx" : "GetImp")));
    if (!installer) {
        return HVK_RAISE_CODE(codes.noInstaller);
    }
    uint32_t lastError = 0;
    // The server itself is the sink. A failed start is returned as the module gave it and does not
    // pass through GetConnectErr, because no connection was tried.
    RESULT64 r = installer->Init(static_cast<IPushInstallSink*>(this), &lastError);
    if (r != 0) {
        WriteLog(u"[DeployMgr] the installer of %s did not start: 0x%I64x\n", clientIP.c_str(),
                 static_cast<unsigned long long>(r));
        return r;
    }
    r = installer->Connect(clientIP.c_str(), 0, userName.c_str(), password.c_str(), &lastError);
    // Only a dotted name has a second way: a plain name of another computer has already gone
    // through GetImp. A refused logon is not repeated, since the same user name and password would
    // be sent again.
    if (dotted && IsRetryableConnect(r, lastError)) {
        WriteLog(u"file: %S, line: %d, error = 0x%I64x, hresult = 0x%x \n", __FILE__, __LINE__,
                 static_cast<unsigned long long>(r), lastError);
        // The new installer takes the place of the first one in the caller's pointer and knows
        // nothing of it, so it needs its own Init before Connect.
        installer.Attach(static_cast<IPushInstall*>(LoadImp(kInstallerModule, "GetImp")));
        if (!installer) {
            return HVK_RAISE_CODE(codes.noRetryInstaller);
        }
        // Cleared so that the number judged at the end comes from the second attempt and not from
        // the first.
        lastError = 0;
        r = installer->Init(static_cast<IPushInstallSink*>(this), &lastError);
        if (r != 0) {
            WriteLog(u"[DeployMgr] the installer of %s did not start: 0x%I64x\n", clientIP.c_str(),
                     static_cast<unsigned long long>(r));
            return r;
        }
        r = installer->Connect(clientIP.c_str(), 0, userName.c_str(), password.c_str(), &lastError);
    }
    // The caller gets the meaning of lastError, not r itself. After a retry that is the error of
    // the second attempt, and the first one is found only in the log.
    if (ResultKind(r) != 0) {
        return GetConnectErr(lastError);
    }
    return 0;
}

// Each step runs only while r is 0, so the first failure skips the rest and its code goes into the
// one reply at the end. The order is fixed: connect, prepare the share, copy the tool, and only
// then run it twice.
RESULT64 CSetupServer::OnGetClientInfo(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer = JsonValue::object();
    // reply or replyBytes may be null here and are still passed on: SetReplyErrorCode then writes
    // nothing and just returns the code.
    if (!json || !reply || !replyBytes) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_INFO_ARGS), reply, replyBytes);
    }
    if (m_programFolder.empty()) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_INFO_NOT_INITIALISED), reply, replyBytes);
    }
    JsonValue request = MsgToJson(json, bytes);
    std::u16string clientIP, userName, password;
    // The three members are taken before WipePasswords runs on the request and judged after it, so
    // a refusal for a missing member also leaves with the request wiped.
    const bool haveClient = JsonMemberString(request, u"ClientIP", clientIP);
    const bool haveUser = JsonMemberString(request, u"UserName", userName);
    const bool havePassword = JsonMemberString(request, u"Password", password);
    WipePasswords(request);
    RESULT64 r = 0;
    // The name goes unquoted into the install command line: only a host name or address.
    if (!haveClient || !IsClientName(clientIP)) {
        r = HVK_RAISE_CODE(SETUPSVR_E_INFO_CLIENTIP);
    } else if (!haveUser) {
        r = HVK_RAISE_CODE(SETUPSVR_E_INFO_USERNAME);
    } else if (!havePassword) {
        r = HVK_RAISE_CODE(SETUPSVR_E_INFO_PASSWORD);
    }
    if (r != 0) {
        WipeText(password);
        return SetReplyErrorCode(answer, r, reply, replyBytes);
    }
    WriteLog(u"{GET_CLIENT_INFO} task info [ClientIP: %s, UserName: %s].\n", clientIP.c_str(), userName.c_str());

    COvAutoPtr<IPushInstall> installer;
    r = OpenConnection(kProbeConnectCodes, clientIP, userName, password, installer);
    // The connection is the last user of the password, so the local copy is wiped here on success
    // and on failure alike.
    WipeText(password);
    PUSH_SYS_INFO info{};
    char16_t edition[PUSH_TEXT_UNITS] = {};
    if (r == 0) {
        int32_t reserved = 0;
        if (ResultKind(installer->CreateShareDir(&reserved)) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INFO_SHARE);
        }
    }
    char16_t tool[PUSH_TEXT_UNITS] = {};
    if (r == 0) {
        uint32_t lastError = 0;
        const std::u16string local = m_programFolder + kSettingsToolName;
        // tool receives the path of the copied program on the computer, and both commands below
        // start with it.
        if (ResultKind(installer->CopyToClient(local.c_str(), tool, &lastError)) != 0) {
            r = GetCopyErr(lastError);
        }
    }
    const std::u16string addresses = GetServerAddresses();
    if (r == 0 && ResultKind(installer->RunGetSysInfo(SysInfoCommand(FieldText(tool), addresses).c_str(), &info)) != 0) {
        r = HVK_RAISE_CODE(SETUPSVR_E_INFO_SYSINFO);
    }
    if (r == 0) {
        double unused = 0;
        if (ResultKind(installer->RunGetText(EditionCommand(FieldText(tool), addresses).c_str(), edition, &unused)) !=
            0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INFO_TEXT);
        }
    }
    if (r == 0) {
        uint32_t lastError = 0;
        // A disconnect that fails counts as a failed probe: r stays set, and the reply carries the
        // code without the OS and edition fields.
        r = installer->Disconnect(&lastError);
        if (r != 0) {
            WriteLog(u"[DeployMgr] disconnecting from %s failed: 0x%I64x\n", clientIP.c_str(),
                     static_cast<unsigned long long>(r));
        }
    }
    if (r == 0) {
        // Cut to the fields of the console's record, as the task records cut them.
        GetClientInfoProgress fields{};
        CutToField(fields.OSName, FieldText(info.osName));
        CutToField(fields.KVVerName, FieldText(edition));
        // The code is worked out from the full name, not from the cut copy in fields, so a long
        // name cannot change it.
        answer["OSVersion"] = static_cast<int32_t>(OSVersionCodeFromName(FieldText(info.osName)));
        answer["OSName"] = JsonFromWide(FieldText(fields.OSName));
        answer["OSLanguage"] = info.language;
        answer["KVVerName"] = JsonFromWide(FieldText(fields.KVVerName));
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}
