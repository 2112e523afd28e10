/*
 * Builds a call's request packet together with a reply packet of the exact size expected back,
 * sends them through the message centre and copies the outputs into the caller's variables.
 * AddParam fills both packets, Send seals and passes them on, and the request's destructor does
 * the copying. The variables are held by address, so they must outlive the request, and they hold
 * their results only once it is destroyed. CallArgs wraps these steps for calls of one to four
 * arguments.
 */
#include "cmd/CmdRequest.h"

#include <cstring>
#include <exception>

#include "WriteLog.h"
#include "cmd/Crc64.h"

// ---- CCmdArg -------------------------------------------------------------------------

namespace {

// CMD_NATURAL_SIZE stands for "the size of the type"; a size given explicitly is kept.
uint32_t Natural(uint32_t size, uint32_t natural) { return size == CMD_NATURAL_SIZE ? natural : size; }

}  // namespace

// The const is cast away because an output parameter is written back through this address; for a
// pure input it is only read.
CCmdArg::CCmdArg(const char16_t* name, const bool& value, uint32_t flags, uint32_t size)
    : CCmdArg(name, const_cast<bool*>(&value), flags, Natural(size, 1), CMD_TYPE_BOOL)
{
}

CCmdArg::CCmdArg(const char16_t* name, const uint32_t& value, uint32_t flags, uint32_t size)
    : CCmdArg(name, const_cast<uint32_t*>(&value), flags, Natural(size, 4), CMD_TYPE_U32)
{
}

CCmdArg::CCmdArg(const char16_t* name, const uint64_t& value, uint32_t flags, uint32_t size)
    : CCmdArg(name, const_cast<uint64_t*>(&value), flags, Natural(size, 8), CMD_TYPE_U64)
{
}

CCmdArg::CCmdArg(const char16_t* name, const NETHOSTID& value, uint32_t flags, uint32_t size)
    : CCmdArg(name, const_cast<NETHOSTID*>(&value), flags, Natural(size, sizeof(NETHOSTID)),
              CMD_TYPE_RECORD)
{
}

CCmdArg CCmdArg::Bytes(const char16_t* name, const void* bytes, uint32_t flags, uint32_t size)
{
    // A null pointer gets size 0 whatever size was passed, so no data is read from it.
    return CCmdArg(name, const_cast<void*>(bytes), flags, bytes ? Natural(size, 1) : 0, CMD_TYPE_BYTES);
}

// ---- CCmdRequest ---------------------------------------------------------------------

CCmdRequest::CCmdRequest(const char16_t* function) : m_function(function)
{
    // Creates the request buffer with its header; a name that does not fit leaves the
    // request invalid, and every add then fails.
    m_request.Reserve(function, 0);
}

CCmdRequest::~CCmdRequest()
{
    // The copying allocates nothing the caller could act on, and an exception must not leave a
    // destructor.
    try {
        CopyOutputs();
    } catch (...) {
    }
}

bool CCmdRequest::AddParam(const char16_t* name, uint32_t type, uint32_t size, void* data, uint32_t flags)
{
    try {
        if (!m_request.Exists() || !CmdNameFits(name)) {
            return false;
        }
        const bool withData = (flags & CMD_FLAG_IN) != 0;
        const bool output = (flags & CMD_FLAG_OUT) != 0;
        // An output-only parameter of 8 bytes adds its head to the request, but its head plus 8
        // bytes to the reply, which needs the room.
        const uint64_t requestBytes = CMD_PARAM_HEAD_SIZE + (withData ? static_cast<uint64_t>(size) : 0);
        const uint64_t replyBytes = static_cast<uint64_t>(CMD_PARAM_HEAD_SIZE) + size;
        // Room in both packets is secured before either gets a record, so a failure cannot leave a
        // parameter in one and not in the other.
        if (!m_request.Reserve(m_function, requestBytes)) {
            return false;
        }
        if (output && !m_reply.Reserve(m_function, replyBytes)) {
            return false;
        }
        if (output) {
            // Entered before anything is written so that a failing insert changes nothing.
            m_outputs[std::u16string(name)] = Output{data, size, type};
        }
        m_request.AppendRecord(name, type, flags, size, data, withData);
        if (output) {
            // The reply record starts with the variable's present value, even for an output-only
            // parameter. If the callee leaves the reply as it was, the variable gets that value
            // back.
            m_reply.AppendRecord(name, type, flags, size, data, true);
            m_expectedReply = m_reply.Used();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

uint8_t* CCmdRequest::SealRequest()
{
    m_request.Seal();
    return m_request.Data();
}

uint8_t* CCmdRequest::SealReply()
{
    m_reply.Seal();
    return m_reply.Data();
}

// The reply is accepted only as a whole: same function, same length as built here, and a checksum
// that fits. A callee that changes a value must therefore seal the reply again.
bool CCmdRequest::ReplyPassesChecks() const
{
    if (m_reply.Used() != m_expectedReply) {
        return false;
    }
    if (!m_reply.Exists() || !m_request.Exists()) {
        return false;
    }
    const uint8_t* reply = m_reply.Data();
    if (CmdReadU32(reply + CMD_OFF_MAGIC) != CMD_MAGIC) {
        return false;
    }
    if (!CmdNameEquals(reply + CMD_OFF_FUNCTION, m_function)) {
        return false;
    }
    if (CmdReadU32(reply + CMD_OFF_TOTAL) != m_expectedReply) {
        return false;
    }
    const uint64_t stored = CmdReadU64(reply + CMD_OFF_CRC);
    return Crc64Of(reply + CMD_CRC_START, m_expectedReply - CMD_CRC_START) == stored;
}

void CCmdRequest::CopyOutputs()
{
    if (m_outputs.empty()) {
        return;
    }
    // If a check fails, the variables keep their values. The list is cleared either way, so a
    // second call does nothing.
    if (ReplyPassesChecks()) {
        const uint8_t* reply = m_reply.Data();
        const uint32_t total = m_expectedReply;
        for (const auto& entry : m_outputs) {
            const Output& out = entry.second;
            if (!out.data || entry.first.empty()) {
                continue;
            }
            // The first record of that name; every head and its data must lie within the
            // reply, and only the size the caller declared is ever written to its variable.
            uint64_t offset = CMD_HEADER_SIZE;
            while (offset + CMD_PARAM_HEAD_SIZE <= total) {
                const uint8_t* head = reply + offset;
                const uint32_t size = CmdReadU32(head + CMD_PARAM_OFF_SIZE);
                const uint64_t end = offset + CMD_PARAM_HEAD_SIZE + size;
                if (end > total) {
                    break;
                }
                if (CmdNameEquals(head + CMD_PARAM_OFF_NAME, entry.first.c_str())) {
                    // A record with another size or type is passed over, and the search for that
                    // name ends there; the other outputs are still copied.
                    if (size == out.size && CmdReadU32(head + CMD_PARAM_OFF_TYPE) == out.type && size) {
                        std::memcpy(out.data, head + CMD_PARAM_HEAD_SIZE, size);
                    }
                    break;
                }
                offset = end;
            }
        }
    }
    m_outputs.clear();
}

// ---- CCmdTarget ----------------------------------------------------------------------

CCmdTarget::CCmdTarget(IMsgCenterImp* centre, uint32_t mode, const NETHOSTID* target,
                       const NETHOSTID* target2, bool wantReply)
    : m_centre(centre), m_mode(mode), m_wantReply(wantReply)
{
    // Without a second peer the first serves as both; with neither given, Send passes null for
    // both.
    if (!target2) {
        target2 = target;
    }
    if (target) {
        m_target = *target;
        m_hasTarget = true;
    }
    if (target2) {
        m_target2 = *target2;
        m_hasTarget2 = true;
    }
}

RESULT64 CCmdTarget::Send(CCmdRequest& request)
{
    RESULT64 result = 0;
    if (!m_centre) {
        result = CMD_E_SEND_NO_CENTRE;
    } else if (!request.IsValid()) {
        result = CMD_E_SEND_INVALID_REQUEST;
    } else {
        const NETHOSTID* peer1 = m_hasTarget ? &m_target : nullptr;
        const NETHOSTID* peer2 = m_hasTarget2 ? &m_target2 : nullptr;
        try {
            if (m_wantReply) {
                uint8_t* packet = request.SealRequest();
                // Sealed before sending so that a reply returned untouched still passes the
                // checks.
                uint8_t* reply = request.SealReply();
                result = m_centre->SendSyncMsg(m_mode, 0, peer1, peer2, packet, request.GetLength(), reply,
                                               request.GetReplyLengthField(), CMD_CALL_TIMEOUT_SECONDS);
            } else {
                // A post brings no reply, so there is nothing to copy back.
                request.DropOutputs();
                uint8_t* packet = request.SealRequest();
                result = m_centre->PostMsg(m_mode, 0, peer1, peer2, packet, request.GetLength());
            }
        } catch (...) {
            result = HVK_RAISE(KIND_FAILED);
        }
    }
    // Also covers the paths that never reached the post, such as a missing centre or an invalid
    // request.
    if (!m_wantReply) {
        request.DropOutputs();
    }
    // The end of an enumeration (a computer without tasks, a last page) is an answer, not a
    // failure: logging it would fill the log with one line per row of every refresh.
    if (result != 0 && ResultKind(result) != KIND_NO_MORE) {
        WriteLog(u"net call failed, mode = %d, func = %s, err = 0x%I64x\n", static_cast<int>(m_mode),
                 request.GetFuncName() ? request.GetFuncName() : u"", static_cast<unsigned long long>(result));
    }
    return result;
}

RESULT64 CCmdTarget::CallArgs(const char16_t* function, const CCmdArg* const* args, int count)
{
    static const RESULT64 kNoCentre[4] = {CMD_E_CALL1_NO_CENTRE, CMD_E_CALL2_NO_CENTRE, CMD_E_CALL3_NO_CENTRE,
                                          CMD_E_CALL4_NO_CENTRE};
    // Row is the number of arguments less one, column the argument that failed: the second of
    // three gives kAddFailed[2][1], 0x2100002. Unused places are 0, and count must be 1 to 4.
    static const RESULT64 kAddFailed[4][4] = {
        {0x1ED0002, 0, 0, 0},
        {0x1FD0002, 0x1FE0002, 0, 0},
        {0x20F0002, 0x2100002, 0x2110002, 0},
        {0x2220002, 0x2230002, 0x2240002, 0x2250002},
    };
    // Tested here as well as in Send, so that the code tells which form of Call was used.
    if (!m_centre) {
        return HVK_RAISE_CODE(kNoCentre[count - 1]);
    }
    try {
        CCmdRequest request(function);
        for (int i = 0; i < count; ++i) {
            const CCmdArg& a = *args[i];
            if (!request.AddParam(a.name, a.type, a.size, a.data, a.flags)) {
                // Nothing was sent, so the destructor must not copy the half-built reply back.
                request.DropOutputs();
                return kAddFailed[count - 1][i];
            }
        }
        return Send(request);
        // The request's destructor copies the outputs back.
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CCmdTarget::Call(const char16_t* function, const CCmdArg& a1)
{
    // Pointers are enough, since the arguments live until the call returns, and by then the
    // outputs are copied.
    const CCmdArg* args[] = {&a1};
    return CallArgs(function, args, 1);
}

RESULT64 CCmdTarget::Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2)
{
    const CCmdArg* args[] = {&a1, &a2};
    return CallArgs(function, args, 2);
}

RESULT64 CCmdTarget::Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2, const CCmdArg& a3)
{
    const CCmdArg* args[] = {&a1, &a2, &a3};
    return CallArgs(function, args, 3);
}

RESULT64 CCmdTarget::Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2, const CCmdArg& a3,
                          const CCmdArg& a4)
{
    const CCmdArg* args[] = {&a1, &a2, &a3, &a4};
    return CallArgs(function, args, 4);
}
