// Binding of member functions to named-argument calls. A binding holds one member
// function of C with the names of its parameters; a clone of it reads each argument out of
// a received packet by name and type (CCmdReceiver), checks sizes and counts, and calls the
// member. Prototypes live in a call table; every incoming call works on its own clone.
//
// How a parameter type is read (the record's type code must match exactly, otherwise the
// parameter keeps its default: 0, null, false, an all-zero record):
//   uint32_t (1), uint64_t (0), bool (6), a record by value such as NETHOSTID (7): a copy;
//     the record's size must equal the type's size.
//   pointer to (const) uint32_t (1), uint64_t (0), bytes (3: void, uint8_t, char), or a
//     record (7): a pointer to the data inside the packet (into the prepared reply for an
//     output); the size must be 0 (null) or at least one element.
// A size that breaks these rules, or an array smaller than its count rule asks, makes the
// unpacking fail, and the dispatcher refuses the packet before any call.
//
// What a call can write bounds the reply it may ask for: a writable pointer (an output) gets
// one element, or, as the array of a count rule, count x element bytes, the count read from
// the request; a call without outputs writes nothing. The dispatcher refuses a packet whose
// output records declare more before any room is made for them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "IMsgCenter.h"
#include "cmd/CmdPacket.h"
#include "cmd/CmdReceiver.h"

// Result of an unpacking that found a malformed argument.
constexpr RESULT64 CMD_E_UNPACK_MALFORMED = MakeResult(0x1, KIND_BAD_PACKET);

// Record checks beyond the size: a host or task id holds its terminator within 40 units.
// Other record types may add an overload beside their definition.
template <class T>
bool CmdRecordIsValid(const T&)
{
    return true;
}
bool CmdRecordIsValid(const NETHOSTID& id);

namespace cmd_detail {

template <class T>
struct PointeeCode {
    static_assert(std::is_class<T>::value, "records are structures");
    static_assert(std::is_trivially_copyable<T>::value, "records are plain structures");
    static constexpr uint32_t code = CMD_TYPE_RECORD;
    static constexpr uint32_t size = sizeof(T);
};
template <> struct PointeeCode<uint32_t> { static constexpr uint32_t code = CMD_TYPE_U32, size = 4; };
template <> struct PointeeCode<uint64_t> { static constexpr uint32_t code = CMD_TYPE_U64, size = 8; };
template <> struct PointeeCode<void> { static constexpr uint32_t code = CMD_TYPE_BYTES, size = 1; };
template <> struct PointeeCode<uint8_t> { static constexpr uint32_t code = CMD_TYPE_BYTES, size = 1; };
template <> struct PointeeCode<char> { static constexpr uint32_t code = CMD_TYPE_BYTES, size = 1; };

template <class T>
struct ValueCode {
    static_assert(std::is_class<T>::value && std::is_trivially_copyable<T>::value,
                  "by-value parameters are uint32_t, uint64_t, bool or plain records");
    static constexpr uint32_t code = CMD_TYPE_RECORD;
};
template <> struct ValueCode<uint32_t> { static constexpr uint32_t code = CMD_TYPE_U32; };
template <> struct ValueCode<uint64_t> { static constexpr uint32_t code = CMD_TYPE_U64; };
template <> struct ValueCode<bool> { static constexpr uint32_t code = CMD_TYPE_BOOL; };

template <class T> struct AlignOf { static constexpr size_t value = alignof(T); };
template <> struct AlignOf<void> { static constexpr size_t value = 1; };

// One parameter's storage in a clone.
template <class A, bool IsPointer = std::is_pointer<A>::value>
struct Slot;

template <class A>
struct Slot<A, false> {
    const char16_t* name = nullptr;
    A value{};

    static constexpr uint32_t kElementSize = sizeof(A);
    static constexpr bool kOutput = false;

    // The count this parameter gives as the request carries it (before any reply exists).
    uint64_t PeekCount(const CCmdReceiver& receiver) const
    {
        uint32_t count = 0;
        if constexpr (std::is_same<A, uint32_t>::value) {
            receiver.PeekInput(name, CMD_TYPE_U32, &count, sizeof count);
        }
        return count;
    }

    void Fetch(CCmdReceiver& receiver)
    {
        if constexpr (std::is_same<A, bool>::value) {
            uint8_t byte = 0;
            if (receiver.GetValue(name, &byte, CMD_TYPE_BOOL, 1)) {
                value = byte != 0;
            }
        } else {
            A copy{};
            if (receiver.GetValue(name, &copy, ValueCode<A>::code, sizeof(A))) {
                if (CmdRecordIsValid(copy)) {
                    value = copy;
                } else {
                    receiver.MarkMalformed();
                }
            }
        }
    }
    uint64_t Room() const { return 0; }
    uint64_t Count() const
    {
        if constexpr (std::is_same<A, uint32_t>::value) {
            return value;
        } else {
            return 0;
        }
    }
    void WriteBack() {}
};

template <class A>
struct Slot<A, true> {
    using Pointee = typename std::remove_const<typename std::remove_pointer<A>::type>::type;
    static constexpr bool kConst = std::is_const<typename std::remove_pointer<A>::type>::value;
    static constexpr uint32_t kCode = PointeeCode<Pointee>::code;
    static constexpr uint32_t kElementSize = PointeeCode<Pointee>::size;
    static constexpr size_t kAlign = AlignOf<Pointee>::value;
    static constexpr bool kOutput = !kConst;

    uint64_t PeekCount(const CCmdReceiver& receiver) const
    {
        uint32_t count = 0;
        if constexpr (std::is_same<Pointee, uint32_t>::value) {
            receiver.PeekInput(name, CMD_TYPE_U32, &count, sizeof count);
        }
        return count;
    }

    const char16_t* name = nullptr;
    A value = nullptr;
    uint32_t room = 0;
    // A private aligned copy when the packet's data is misaligned for the type, or when a
    // writable pointer would otherwise lead into the received request.
    std::unique_ptr<uint8_t[]> shadow;
    uint8_t* writeBackTo = nullptr;

    void Fetch(CCmdReceiver& receiver)
    {
        void* data = nullptr;
        uint32_t size = 0;
        bool inReply = false;
        if (!receiver.GetPointer(name, &data, kCode, kElementSize, &size, &inReply) || !data) {
            return;
        }
        if constexpr (kCode == CMD_TYPE_RECORD) {
            for (uint64_t at = 0; at + kElementSize <= size; at += kElementSize) {
                Pointee element;
                std::memcpy(static_cast<void*>(&element), static_cast<uint8_t*>(data) + at, kElementSize);
                if (!CmdRecordIsValid(element)) {
                    receiver.MarkMalformed();
                    return;
                }
            }
        }
        const bool misaligned = reinterpret_cast<uintptr_t>(data) % kAlign != 0;
        if (misaligned || (!kConst && !inReply)) {
            shadow.reset(new (std::nothrow) uint8_t[size]);
            if (!shadow) {
                receiver.MarkMalformed();
                return;
            }
            std::memcpy(shadow.get(), data, size);
            if (inReply) {
                writeBackTo = static_cast<uint8_t*>(data);
            }
            data = shadow.get();
        }
        room = size;
        value = static_cast<A>(data);
    }
    uint64_t Room() const { return room; }
    uint64_t Count() const
    {
        if constexpr (std::is_same<Pointee, uint32_t>::value) {
            if (value) {
                uint32_t count;
                std::memcpy(&count, value, sizeof(count));
                return count;
            }
        }
        return 0;
    }
    void WriteBack()
    {
        if (writeBackTo && shadow) {
            std::memcpy(writeBackTo, shadow.get(), room);
        }
    }
};

}  // namespace cmd_detail

// The abstract binding over the object class C.
template <class C>
class CFuncCallBase {
public:
    virtual ~CFuncCallBase() = default;
    // Calls the member on object with the unpacked values; the member's result unchanged.
    virtual RESULT64 Invoke(C* object) = 0;
    // 0, or CMD_E_UNPACK_MALFORMED when an argument breaks the size or count rules.
    virtual RESULT64 UnpackArgs(CCmdReceiver& receiver) = 0;
    // A new binding of the same member and names with default values; null without memory.
    virtual CFuncCallBase* Clone() const = 0;
    // The longest reply this call can fill for the request: the header, and per output its
    // record head and what the member may write there (see the top of this file). Read from
    // the request alone, before anything sized by it exists.
    virtual uint64_t ReplyBound(const CCmdReceiver& receiver) const = 0;
};

// Array rule: the record of parameter `array` must hold at least count x element bytes,
// where count is the value of parameter `count` (a uint32_t or a pointer to one).
struct CmdCountRule {
    uint8_t array;
    uint8_t count;
};

template <class C, class... A>
class CFuncCall : public CFuncCallBase<C> {
public:
    using Member = RESULT64 (C::*)(A...);
    static constexpr size_t N = sizeof...(A);

    CFuncCall(Member member, const std::array<const char16_t*, N>& names,
              const std::vector<CmdCountRule>& rules = {})
        : m_member(member), m_names(names), m_rules(rules)
    {
        SetNames(std::make_index_sequence<N>());
    }

    CFuncCall* AddCountRule(uint8_t array, uint8_t count)
    {
        m_rules.push_back(CmdCountRule{array, count});
        return this;
    }

    RESULT64 Invoke(C* object) override
    {
        RESULT64 result = std::apply([&](auto&... slot) { return (object->*m_member)(slot.value...); }, m_slots);
        std::apply([](auto&... slot) { (slot.WriteBack(), ...); }, m_slots);
        return result;
    }

    RESULT64 UnpackArgs(CCmdReceiver& receiver) override
    {
        std::apply([&](auto&... slot) { (slot.Fetch(receiver), ...); }, m_slots);
        if (receiver.IsMalformed()) {
            return CMD_E_UNPACK_MALFORMED;
        }
        if (!m_rules.empty()) {
            std::array<uint64_t, N + 1> rooms{}, counts{}, elements{};
            FillFacts(rooms, counts, elements, std::make_index_sequence<N>());
            for (const CmdCountRule& rule : m_rules) {
                if (rule.array >= N || rule.count >= N) {
                    return CMD_E_UNPACK_MALFORMED;
                }
                // A null array is the member's own bad argument; a present one must hold
                // every element the member will touch.
                if (rooms[rule.array] != 0 && rooms[rule.array] < counts[rule.count] * elements[rule.array]) {
                    return CMD_E_UNPACK_MALFORMED;
                }
            }
        }
        return 0;
    }

    CFuncCallBase<C>* Clone() const override { return new (std::nothrow) CFuncCall(m_member, m_names, m_rules); }

    uint64_t ReplyBound(const CCmdReceiver& receiver) const override
    {
        std::array<uint64_t, N + 1> counts{};
        PeekCounts(receiver, counts, std::make_index_sequence<N>());
        uint64_t bound = CMD_HEADER_SIZE;
        AddOutputs(counts, bound, std::make_index_sequence<N>());
        return bound;
    }

private:
    template <size_t... I>
    void PeekCounts(const CCmdReceiver& receiver, std::array<uint64_t, N + 1>& counts, std::index_sequence<I...>) const
    {
        ((counts[I] = std::get<I>(m_slots).PeekCount(receiver)), ...);
    }
    // An output's room: count x element for the array of a count rule (the largest when
    // several rules name it), one element otherwise.
    uint64_t OutputRoom(size_t index, uint64_t element, const std::array<uint64_t, N + 1>& counts) const
    {
        bool array = false;
        uint64_t room = 0;
        for (const CmdCountRule& rule : m_rules) {
            if (rule.array == index && rule.count < N) {
                array = true;
                room = std::max(room, counts[rule.count] * element);
            }
        }
        return array ? room : element;
    }
    template <size_t... I>
    void AddOutputs(const std::array<uint64_t, N + 1>& counts, uint64_t& bound, std::index_sequence<I...>) const
    {
        ((bound += std::tuple_element_t<I, Slots>::kOutput
                       ? CMD_PARAM_HEAD_SIZE + OutputRoom(I, std::tuple_element_t<I, Slots>::kElementSize, counts)
                       : 0),
         ...);
    }

    template <size_t... I>
    void SetNames(std::index_sequence<I...>)
    {
        ((std::get<I>(m_slots).name = m_names[I]), ...);
    }
    template <size_t... I>
    void FillFacts(std::array<uint64_t, N + 1>& rooms, std::array<uint64_t, N + 1>& counts,
                   std::array<uint64_t, N + 1>& elements, std::index_sequence<I...>) const
    {
        ((rooms[I] = std::get<I>(m_slots).Room(), counts[I] = std::get<I>(m_slots).Count(),
          elements[I] = std::tuple_element_t<I, Slots>::kElementSize),
         ...);
    }

    using Slots = std::tuple<cmd_detail::Slot<A>...>;

    Member m_member;
    std::array<const char16_t*, N> m_names;
    std::vector<CmdCountRule> m_rules;
    Slots m_slots;
};

template <class C> using CFuncCall_0 = CFuncCall<C>;
template <class C, class A1> using CFuncCall_1 = CFuncCall<C, A1>;
template <class C, class A1, class A2> using CFuncCall_2 = CFuncCall<C, A1, A2>;
template <class C, class A1, class A2, class A3> using CFuncCall_3 = CFuncCall<C, A1, A2, A3>;
template <class C, class A1, class A2, class A3, class A4> using CFuncCall_4 = CFuncCall<C, A1, A2, A3, A4>;

// A binding of member (of C or of a base of C) with its parameter names; null without memory.
template <class C, class B, class... A, class... Names>
CFuncCall<C, A...>* CmdBind(RESULT64 (B::*member)(A...), Names... names)
{
    static_assert(sizeof...(Names) == sizeof...(A), "one name per parameter");
    static_assert(std::is_base_of<B, C>::value, "the member belongs to the object's class");
    return new (std::nothrow) CFuncCall<C, A...>(static_cast<RESULT64 (C::*)(A...)>(member),
                                                 std::array<const char16_t*, sizeof...(A)>{names...});
}

// {function name, prototype binding} pairs, looked up by name without regard to case. The
// table owns its prototypes; an entry whose binding could not be made has none and is
// answered like an unknown name.
template <class C>
class CCmdCallTable {
public:
    struct Entry {
        const char16_t* name;
        CFuncCallBase<C>* binding;
    };

    CCmdCallTable() = default;
    ~CCmdCallTable() { Clear(); }
    CCmdCallTable(const CCmdCallTable&) = delete;
    CCmdCallTable& operator=(const CCmdCallTable&) = delete;

    // Takes the binding (which may be null); false when the entry cannot be stored.
    bool Add(const char16_t* name, CFuncCallBase<C>* binding)
    {
        try {
            m_entries.push_back(Entry{name, binding});
            return true;
        } catch (...) {
            delete binding;
            return false;
        }
    }
    const Entry* Find(const char16_t* name) const
    {
        for (const Entry& e : m_entries) {
            if (CmdNamesEqualNoCase(e.name, name)) {
                return &e;
            }
        }
        return nullptr;
    }
    size_t Size() const { return m_entries.size(); }
    const Entry& At(size_t i) const { return m_entries[i]; }
    void Clear()
    {
        for (Entry& e : m_entries) {
            delete e.binding;
            e.binding = nullptr;
            e.name = nullptr;
        }
        m_entries.clear();
    }

private:
    std::vector<Entry> m_entries;
};

// The codes a dispatcher answers with (each module fixes its own).
struct CmdDispatchCodes {
    RESULT64 rejected;        // the packet fails the checks (not logged)
    RESULT64 unknown;         // no entry, or the entry has no binding (not logged)
    RESULT64 noClone;         // no memory for the clone (logged)
    RESULT64 exception;       // the member raised an exception (not logged)
    RESULT64 replyTooSmall;   // no reply buffer, or it is smaller than the reply (not logged)
};

RESULT64 CmdLogFailure(RESULT64 code);

// Checks the packet, finds the function, asks admit(receiver, function) (0: go on, else its
// code is the answer), refuses a packet whose outputs declare a longer reply than the call
// can fill (codes.replyTooSmall, before any room is made), prepares the reply, unpacks a
// clone, calls the member and copies the sealed reply into reply (*replyBytes: capacity in,
// bytes written out; 0 when the call has no output). The reply is copied whatever the member
// returned.
template <class C, class Admit>
RESULT64 CmdDispatch(const CCmdCallTable<C>& table, C* object, const void* data, uint32_t dataBytes,
                     void* reply, uint32_t* replyBytes, const CmdDispatchCodes& codes, Admit&& admit)
{
    try {
        CCmdReceiver receiver(data, dataBytes);
        const char16_t* function = receiver.GetFuncName();
        if (!function) {
            return codes.rejected;
        }
        const auto* entry = table.Find(function);
        if (!entry || !entry->binding) {
            return codes.unknown;
        }
        const RESULT64 admitted = admit(receiver, function);
        if (admitted != 0) {
            return admitted;
        }
        if (receiver.DeclaredReplyBytes() > entry->binding->ReplyBound(receiver)) {
            return codes.replyTooSmall;
        }
        std::unique_ptr<CFuncCallBase<C>> call(entry->binding->Clone());
        if (!call) {
            return CmdLogFailure(codes.noClone);
        }
        // Without memory for the reply the outputs are absent: the member's own argument
        // checks answer then.
        receiver.PrepareReply();
        if (call->UnpackArgs(receiver) != 0) {
            return codes.rejected;
        }
        RESULT64 result;
        try {
            result = call->Invoke(object);
        } catch (...) {
            return codes.exception;
        }
        const uint8_t* sealed = receiver.SealReply();
        const uint32_t length = receiver.GetReplyLength();
        if (!sealed || length == 0) {
            if (replyBytes) {
                *replyBytes = 0;
            }
            return result;
        }
        if (!reply || !replyBytes || *replyBytes < length) {
            return codes.replyTooSmall;
        }
        std::memcpy(reply, sealed, length);
        *replyBytes = length;
        return result;
    } catch (...) {
        return codes.exception;
    }
}

// The same for a dispatcher that admits every caller.
template <class C>
RESULT64 CmdDispatch(const CCmdCallTable<C>& table, C* object, const void* data, uint32_t dataBytes,
                     void* reply, uint32_t* replyBytes, const CmdDispatchCodes& codes)
{
    return CmdDispatch(table, object, data, dataBytes, reply, replyBytes, codes,
                       [](const CCmdReceiver&, const char16_t*) -> RESULT64 { return 0; });
}
