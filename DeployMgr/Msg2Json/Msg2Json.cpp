/*
 * Turns message texts into JSON and back for both ends of a deployment request. SendDeployRequest
 * writes the request as text, sends it through the given function, repeats it once with a larger
 * buffer if asked to, and takes the result from the reply's "ErrorCode". SetReplyErrorCode is the
 * answering side: it puts that member into the reply and reports the size needed when the buffer
 * is too small.
 */
#include "Msg2Json.h"
#include "SecretWipe.h"

#include <cstring>
#include <vector>

#include "WriteLog.h"

JsonValue MsgToJson(const char16_t* text, uint32_t bytes)
{
    JsonValue value;
    if (!text || bytes < 2 || !JsonParseBytes(value, text, bytes)) {
        // A fresh null value is returned instead of whatever a failed parse left behind.
        return JsonValue();
    }
    return value;
}

RESULT64 SetReplyErrorCode(JsonValue& reply, RESULT64 code, char16_t* buffer, uint32_t* bytes)
{
    try {
        if (!reply.is_object()) {
            reply = JsonValue::object();
        }
        reply["ErrorCode"] = static_cast<uint64_t>(code);
        // Without a buffer the code is still stored in the document and returned.
        if (!buffer || !bytes) {
            return code;
        }
        const std::u16string text = JsonDump(reply);
        const uint64_t needed = static_cast<uint64_t>(text.size()) * 2;
        if (needed > UINT32_MAX) {
            return HVK_RAISE(KIND_NO_MEMORY);
        }
        // The capacity is read before the needed size overwrites it. That size is reported even
        // when the text does not fit, so the sender knows how much to provide.
        const uint32_t capacity = *bytes;
        *bytes = static_cast<uint32_t>(needed);
        if (capacity < needed) {
            return HVK_RAISE_CODE(DEPLOY_E_REPLY_TOO_SMALL);
        }
        if (needed) {
            std::memcpy(buffer, text.data(), needed);
        }
        return code;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 SendDeployRequest(DeploySenderEnd end, const DeploySend& send, const JsonValue& request, JsonValue& reply)
{
    try {
        reply = JsonValue();
        std::u16string text = JsonDump(request);
        // A request may carry a password: its text is overwritten however the send ends.
        struct WipeOnExit {
            std::u16string& text;
            ~WipeOnExit() { WipeText(text); }
        } wipe{text};
        const uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
        std::vector<char16_t> buffer(kDeployFirstReplyUnits);
        uint32_t replyBytes = kDeployFirstReplyUnits * 2;
        RESULT64 r = send(text.data(), bytes, buffer.data(), &replyBytes);
        const bool resend = end == DeploySenderEnd::Server ? r == DEPLOY_SERVER_RESEND_RESULT
                                                           : IsKind(r, KIND_BUFFER_TOO_SMALL);
        if (resend) {
            // replyBytes now holds the size asked for. An odd count is rounded down to whole
            // units: 9001 bytes give 4500 units, and 9000 is passed on.
            buffer.assign(replyBytes / 2, u'\0');
            replyBytes = static_cast<uint32_t>(buffer.size() * 2);
            r = send(text.data(), bytes, buffer.data(), &replyBytes);
        }
        if (ResultKind(r) != 0) {
            return r;
        }
        // The reported length may exceed the buffer, so parsing stops at the buffer's end.
        const size_t units = std::min<size_t>(replyBytes / 2, buffer.size());
        if (!JsonParse(reply, buffer.data(), units)) {
            return HVK_RAISE_CODE(end == DeploySenderEnd::Server ? DEPLOY_E_SERVER_REPLY_PARSE
                                                                 : DEPLOY_E_CONSOLE_REPLY_PARSE);
        }
        int64_t code = 0;
        // A reply without this member leaves r as the send returned it.
        if (JsonMemberInt64(reply, u"ErrorCode", code)) {
            r = static_cast<RESULT64>(code);
            if (r != 0) {
                WriteLog(u"[DeployMgr] the request was answered with ErrorCode 0x%I64x\n",
                         static_cast<unsigned long long>(r));
            }
        }
        return r;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}
