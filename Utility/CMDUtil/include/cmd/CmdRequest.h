// The calling side of a named-argument call: CCmdArg states one argument, CCmdRequest
// builds the request and the expected reply and copies the outputs back when it is
// destroyed, CCmdTarget says where the packet goes and sends it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "IMsgCenter.h"
#include "cmd/CmdBuffer.h"
#include "cmd/CmdPacket.h"

constexpr uint32_t CMD_NATURAL_SIZE = 0xFFFFFFFF;
constexpr uint32_t CMD_CALL_TIMEOUT_SECONDS = 180;

// One argument: where its value lives, its name (borrowed), size, direction and type.
struct CCmdArg {
    void* data = nullptr;
    const char16_t* name = nullptr;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t type = 0;

    // Single values: data points to the caller's variable. A size of CMD_NATURAL_SIZE is
    // the value's own size; a larger size states an array that starts at the variable.
    CCmdArg(const char16_t* name, const bool& value, uint32_t flags, uint32_t size = CMD_NATURAL_SIZE);
    CCmdArg(const char16_t* name, const uint32_t& value, uint32_t flags, uint32_t size = CMD_NATURAL_SIZE);
    CCmdArg(const char16_t* name, const uint64_t& value, uint32_t flags, uint32_t size = CMD_NATURAL_SIZE);
    CCmdArg(const char16_t* name, const NETHOSTID& value, uint32_t flags, uint32_t size = CMD_NATURAL_SIZE);

    // Raw bytes (type 3): the natural size is 1, callers pass the byte length; a null
    // pointer travels with size 0.
    static CCmdArg Bytes(const char16_t* name, const void* bytes, uint32_t flags, uint32_t size);
    // Records (type 7): the natural size is one record, callers pass count x record size;
    // a null pointer travels with size 0.
    template <class T>
    static CCmdArg Records(const char16_t* name, const T* records, uint32_t flags,
                           uint32_t size = CMD_NATURAL_SIZE)
    {
        static_assert(std::is_trivially_copyable<T>::value && std::is_class<T>::value,
                      "records are plain structures");
        return CCmdArg(name, const_cast<T*>(records), flags,
                       records ? (size == CMD_NATURAL_SIZE ? sizeof(T) : size) : 0, CMD_TYPE_RECORD);
    }

    CCmdArg(const char16_t* name, void* data, uint32_t flags, uint32_t size, uint32_t type)
        : data(data), name(name), size(size), flags(flags), type(type)
    {
    }
};

// One request with its expected reply. Destroying it copies the outputs back, when the
// reply that came back passes every check.
class CCmdRequest {
public:
    explicit CCmdRequest(const char16_t* function);
    ~CCmdRequest();
    CCmdRequest(const CCmdRequest&) = delete;
    CCmdRequest& operator=(const CCmdRequest&) = delete;

    // False when memory runs out, the name does not fit its field (99 units), or the
    // function name did not fit.
    bool AddParam(const char16_t* name, uint32_t type, uint32_t size, void* data, uint32_t flags);

    uint8_t* SealRequest();
    uint8_t* SealReply();  // null when the call has no output
    uint32_t GetLength() const { return m_request.Used(); }
    uint32_t* GetReplyLengthField() { return &m_expectedReply; }
    const char16_t* GetFuncName() const { return m_function; }
    bool IsValid() const { return m_request.Exists(); }

    // The reply check and copy-back; runs once (from the destructor at the latest).
    void CopyOutputs();
    // A post: nothing will come back, the outputs stay as the caller has them.
    void DropOutputs() { m_outputs.clear(); }

private:
    struct Output {
        void* data;
        uint32_t size;
        uint32_t type;
    };

    bool ReplyPassesChecks() const;

    const char16_t* m_function;
    CCmdBuffer m_request;
    CCmdBuffer m_reply;
    uint32_t m_expectedReply = 0;
    std::map<std::u16string, Output> m_outputs;
};

// Where a packet goes: the message centre (borrowed), the mode (module id), the target
// peer (null: the default peer) and whether a reply is awaited.
class CCmdTarget {
public:
    CCmdTarget(IMsgCenterImp* centre, uint32_t mode, const NETHOSTID* target,
               const NETHOSTID* target2, bool wantReply);

    RESULT64 Send(CCmdRequest& request);
    RESULT64 Call(const char16_t* function, const CCmdArg& a1);
    RESULT64 Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2);
    RESULT64 Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2, const CCmdArg& a3);
    RESULT64 Call(const char16_t* function, const CCmdArg& a1, const CCmdArg& a2, const CCmdArg& a3,
                  const CCmdArg& a4);

private:
    RESULT64 CallArgs(const char16_t* function, const CCmdArg* const* args, int count);

    IMsgCenterImp* m_centre;
    uint32_t m_mode;
    bool m_hasTarget = false;
    bool m_hasTarget2 = false;
    NETHOSTID m_target{};
    NETHOSTID m_target2{};
    bool m_wantReply;
};

// Result codes of the calling side.
constexpr RESULT64 CMD_E_SEND_NO_CENTRE = 0x1BF0002;
constexpr RESULT64 CMD_E_CALL1_NO_CENTRE = 0x1EA0002;
constexpr RESULT64 CMD_E_CALL2_NO_CENTRE = 0x1FB0002;
constexpr RESULT64 CMD_E_CALL3_NO_CENTRE = 0x20D0002;
constexpr RESULT64 CMD_E_CALL4_NO_CENTRE = 0x2200002;
constexpr RESULT64 CMD_E_SEND_INVALID_REQUEST = 0x1C00002;
