/*
 * Carries a share check from the asking process to the server and its result back.
 * VerfyShareAccount packs path, user and password into JSON and sends it through the message
 * centre, waiting for the reply. On the other side OnCall tests the arguments and the console
 * login, lets Check open the share and writes the result as "ErrorCode" into the reply.
 * VerfyShareAccount returns that code as its own, so its result may stem from either side.
 */
#include "verify/VerfyDeploy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Json.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IPushInstall.h"

// The server role's test of a console login on a connection (0: logged in).
extern "C" RESULT64 CheckConsoleLogin(uint64_t connection);

namespace {

// The HANDLE codes are raised by the handler and the SEND codes by the sender, so a caller of
// VerfyShareAccount can tell a request the server could not parse (0x3a0002) from a reply that
// could not be parsed here (0x220002).
constexpr RESULT64 HANDLE_E_NO_TEXT = 0x380002;
constexpr RESULT64 HANDLE_E_PARSE = 0x3a0002;
constexpr RESULT64 HANDLE_E_NO_PATH = 0x3c0002;
constexpr RESULT64 HANDLE_E_NO_USER = 0x3d0002;
constexpr RESULT64 HANDLE_E_NO_PASSWORD = 0x3e0002;
constexpr RESULT64 HANDLE_E_NO_RSAUTH = 0x410014;
constexpr RESULT64 SEND_E_NO_INIT = 0x170004;
constexpr RESULT64 SEND_E_NO_BUILDER = 0x1a0004;
constexpr RESULT64 SEND_E_NO_CENTRE = 0x1d0004;
constexpr RESULT64 SEND_E_PARSE = 0x220002;
constexpr RESULT64 SEND_E_NO_CODE = 0x230002;
// The reply holds a single number: {"ErrorCode":n} with 20 digits, the longest 64-bit value, takes
// 34 units or 68 bytes when written without blanks.
constexpr uint32_t kReplyBytes = 256;
constexpr uint32_t kTimeoutSeconds = 60;

RESULT64 Raised(int line, RESULT64 code) { return RaiseFailure(__FILE__, static_cast<uint32_t>(line), code); }

// The remote address of a connection of this process's centre; empty when unknown.
std::string SourceOf(uint64_t connection)
{
    // A null at one step is passed on to the next, so a missing module ends in ConnectionSource
    // with a null centre. The pointers are destroyed in reverse order, the centre before the
    // builder and the builder before the module object.
    COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
    COvAutoPtr<INetBuilder> builder(init ? init->GetNetBuilder() : nullptr);
    COvAutoPtr<IMsgCenterImp> centre(builder ? builder->GetMsgCenter() : nullptr);
    return ConnectionSource(centre.Get(), connection);
}

// A call refused before its sender is known to be a console that logged in: anyone may send
// it, so its line is counted per source address.
RESULT64 Refused(int line, RESULT64 code, uint64_t connection)
{
    return RaiseRefusal(__FILE__, static_cast<uint32_t>(line), code, SourceOf(connection));
}

void WipeString(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }
void WipeString(std::u16string& text) { std::fill(text.begin(), text.end(), u'\0'); }

// Works on the string inside the document through a reference; wiping a copy would leave the
// original readable. A missing member or one that is not a string is skipped.
void WipeMember(JsonValue& doc, const char* key)
{
    if (doc.is_object() && doc.contains(key) && doc[key].is_string()) {
        WipeString(doc[key].get_ref<std::string&>());
    }
}

}  // namespace

CVerfyDeploy::CVerfyDeploy() : IFuncLocalImp(VERIFY_MODULE_ID) {}

RESULT64 CVerfyDeploy::Check(const char16_t* json, uint32_t jsonBytes)
{
    JsonValue request;
    if (!JsonParseBytes(request, json, jsonBytes) || !request.is_object()) {
        return HVK_RAISE_CODE(HANDLE_E_PARSE);
    }
    std::u16string path, user, password;
    // The code is collected here instead of returned at once, so that the password member is wiped
    // below also when another member is missing.
    RESULT64 result = 0;
    if (!JsonMemberString(request, u"path", path)) {
        result = HVK_RAISE_CODE(HANDLE_E_NO_PATH);
    } else if (!JsonMemberString(request, u"user", user)) {
        result = HVK_RAISE_CODE(HANDLE_E_NO_USER);
    } else if (!JsonMemberString(request, u"password", password)) {
        result = HVK_RAISE_CODE(HANDLE_E_NO_PASSWORD);
    }
    WipeMember(request, "password");
    if (result != 0) {
        return result;
    }
    COvAutoPtr<IRsAuthentication> auth(static_cast<IRsAuthentication*>(LoadImp("PushInstall.dll", "GetRsAuth")));
    if (!auth) {
        result = HVK_RAISE_CODE(HANDLE_E_NO_RSAUTH);
    } else {
        int32_t handle = 0;
        result = auth->Init(&handle);
        if (result != 0) {
            // Called for the record only: result keeps the code of the account module, which is
            // what the console gets to see.
            Raised(__LINE__, result);
        } else {
            result = auth->CheckShare(path.c_str(), user.c_str(), password.c_str());
            if (result != 0) {
                Raised(__LINE__, result);
            }
        }
        // Close follows Init even when Init failed.
        auth->Close(&handle);
    }
    WipeString(password);
    return result;
}

RESULT64 CVerfyDeploy::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                              uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // A message of another module or type is left alone, its reply buffer included.
        if (module != VERIFY_MODULE_ID || type != VERIFY_MSG_SHARE) {
            return 0;
        }
        RESULT64 result = 0;
        // Fewer than 2 bytes cannot hold one UTF-16 unit. These tests come before the login test,
        // so a failure here is recorded through Refused, by source address.
        if (json == nullptr || jsonBytes < 2 || reply == nullptr || replyBytes == nullptr || *replyBytes == 0) {
            result = Refused(ResultPlace(HANDLE_E_NO_TEXT), HANDLE_E_NO_TEXT, connection);
        } else {
            // Only a console that logged in may have the server try accounts on shares.
            result = CheckConsoleLogin(connection);
            if (result != 0) {
                Refused(__LINE__, result, connection);
            } else {
                result = Check(json, jsonBytes);
            }
        }
        // Refused calls are answered too. The pointers are tested again because the first branch
        // above also arrives here with null ones.
        if (reply != nullptr && replyBytes != nullptr) {
            JsonValue doc = JsonValue::object();
            doc["ErrorCode"] = result;
            const std::u16string text = JsonDump(doc);
            const uint64_t bytes = static_cast<uint64_t>(text.size()) * 2;
            // replyBytes carries the capacity in and the written length out. An answer that does
            // not fit is not written, and replyBytes then keeps the capacity.
            if (bytes <= *replyBytes) {
                std::memcpy(reply, text.data(), static_cast<size_t>(bytes));
                *replyBytes = static_cast<uint32_t>(bytes);
            }
        }
    } catch (...) {
        HVK_RAISE(KIND_FAILED);
    }
    // The outcome travels in the reply's ErrorCode, not in the return value.
    return 0;
}

extern "C" __attribute__((visibility("default"))) void* GetDeployImp()
{
    try {
        // The cast to IFuncLocalImp* comes before the one to void*, so that a caller casting back
        // to that interface gets the right address.
        return static_cast<void*>(static_cast<IFuncLocalImp*>(new CVerfyDeploy()));
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) RESULT64 VerfyShareAccount(const char16_t* path, const char16_t* user,
                                                                            const char16_t* password)
{
    try {
        JsonValue request = JsonValue::object();
        // Null arguments are sent as empty strings, so the request has all three members.
        request["path"] = JsonFromWide(path != nullptr ? path : u"");
        request["user"] = JsonFromWide(user != nullptr ? user : u"");
        request["password"] = JsonFromWide(password != nullptr ? password : u"");
        std::u16string text = JsonDump(request);
        WipeMember(request, "password");

        RESULT64 result = 0;
        COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
        COvAutoPtr<INetBuilder> builder;
        COvAutoPtr<IMsgCenterImp> centre;
        if (!init) {
            result = HVK_RAISE_CODE(SEND_E_NO_INIT);
        } else if (!builder.Attach(init->GetNetBuilder())) {
            result = HVK_RAISE_CODE(SEND_E_NO_BUILDER);
        } else if (!centre.Attach(builder->GetMsgCenter())) {
            result = HVK_RAISE_CODE(SEND_E_NO_CENTRE);
        }
        std::vector<char16_t> reply(kReplyBytes / 2, 0);
        uint32_t replyBytes = kReplyBytes;
        if (result == 0) {
            result = centre->SendSyncMsg(VERIFY_MODULE_ID, VERIFY_MSG_SHARE, nullptr, nullptr, text.data(),
                                         static_cast<uint32_t>(text.size() * 2), reply.data(), &replyBytes,
                                         kTimeoutSeconds);
            if (result != 0) {
                Raised(__LINE__, result);
            }
        }
        // The text still holds the password and is wiped whether the centre was missing, the send
        // failed or it succeeded.
        WipeString(text);
        if (result == 0) {
            JsonValue answer;
            uint64_t code = 0;
            // The length comes back from the call, so it is held against the buffer before the
            // parser reads that many bytes.
            if (replyBytes > kReplyBytes || !JsonParseBytes(answer, reply.data(), replyBytes)) {
                result = HVK_RAISE_CODE(SEND_E_PARSE);
            } else if (!JsonMemberUInt64(answer, u"ErrorCode", code)) {
                result = HVK_RAISE_CODE(SEND_E_NO_CODE);
            } else {
                result = code;
            }
        }
        return result;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
