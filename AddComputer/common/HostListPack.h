// The packed form of a group's member list (NODEMSG_LIST_GROUP_HOSTS_PACKED): the same
// members in the same order as the JSON list of NODEMSG_LIST_GROUP_HOSTS, written once
// into one byte buffer and read without a parser. Little-endian throughout:
//
//   u32 magic "HGML" | u64 result code | u32 shape | u32 count | count records
//
// A text is a u32 byte count and that many UTF-8 bytes (no terminator). The shape tells
// the record: HOSTLIST_SHAPE_IDS is the host id alone (plain and rule groups);
// HOSTLIST_SHAPE_HOSTS is the console's host record, its fields in the order of the JSON
// host object: HOSTID t, OSVersion u32, IP t, ComputerName t, netstate u32, UserType u32,
// UserName t, UserKey t, NetMac t, KVReleaseVersion u32, KVVersion t, inputport u32.
// A refused request carries its code and no records. Every length and count is checked
// against the bytes present before it is used; the texts a computer sent stay data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "IUINodeMgr.h"
#include "ResultCode.h"

constexpr uint32_t HOSTLIST_MAGIC = 0x4C4D4748;  // "HGML"
constexpr uint32_t HOSTLIST_SHAPE_IDS = 1;
constexpr uint32_t HOSTLIST_SHAPE_HOSTS = 2;
constexpr size_t HOSTLIST_HEADER_BYTES = 20;

// Refusals of the reader (the reply is not a member list it can take whole).
constexpr RESULT64 HOSTLIST_E_SHORT = 0x3f30002;      // shorter than its header
constexpr RESULT64 HOSTLIST_E_MAGIC = 0x3f40002;      // not this form
constexpr RESULT64 HOSTLIST_E_SHAPE = 0x3f50002;      // a shape this console does not know
constexpr RESULT64 HOSTLIST_E_TRUNCATED = 0x3f60002;  // a record or text runs past the end
constexpr RESULT64 HOSTLIST_E_TRAILING = 0x3f70002;   // bytes after the last record
constexpr RESULT64 HOSTLIST_E_COUNT = 0x3f80002;      // more records than the bytes can hold

// Writes one reply. Begin, then the records' fields in their order.
class CHostListPacker {
public:
    // expected: records to make room for (a guess; the buffer grows as needed).
    void Begin(RESULT64 code, uint32_t shape, size_t expected);
    void Text(std::u16string_view text);
    void Number(uint32_t value);
    // Closes a record (counts it).
    void EndRecord() { ++m_count; }
    // The finished reply (the count written into its header).
    const std::string& Finish();

private:
    std::string m_bytes;
    std::string m_utf8;
    uint32_t m_count = 0;
};

// One member as read: its id, and its host record when the shape carries one.
struct PackedHostMember {
    std::u16string id;
    bool hasRecord = false;
    _HOST_INFO_DATA record{};
};

struct PackedHostList {
    RESULT64 code = 0;
    uint32_t shape = 0;
    std::vector<PackedHostMember> members;
};

// Reads a whole reply; a refusal (HOSTLIST_E_*) leaves out empty. A reply that carries a
// code has no records to read, and gives 0 with out.code set.
RESULT64 ReadPackedHostList(const uint8_t* data, size_t bytes, PackedHostList& out);

// The same in two passes, without a copy of the records: the whole reply is checked first
// (0, or a HOSTLIST_E_* refusal with nothing handed out), then each member's id goes to
// sink in order, which answers where that member's record is to be written (null: nowhere;
// a record is written only when the shape carries one). code and shape as in the list.
using PackedMemberSink = std::function<_HOST_INFO_DATA*(const std::u16string& id)>;
RESULT64 ReadPackedHostList(const uint8_t* data, size_t bytes, RESULT64& code, uint32_t& shape,
                            const PackedMemberSink& sink);

// Where the net state of each host record of a list lies (HOSTLIST_SHAPE_HOSTS): the record's
// id, its state and the offset of the state's 4 bytes, in order; a list of ids or a refusal
// has none. A list that cannot be walked is refused (HOSTLIST_E_*) with out empty.
struct PackedNetState {
    size_t offset = 0;
    std::u16string id;
    uint32_t state = 0;
};
RESULT64 ReadPackedNetStates(const uint8_t* data, size_t bytes, std::vector<PackedNetState>& out);

// Several groups' member lists in one reply (NODEMSG_LIST_GROUPS_HOSTS_PACKED), little-endian:
//
//   u32 magic "HGMS" | u32 count | count x (u32 group id | u32 bytes | that group's list)
//
// Each group's list is the reply the single-group form gives for it: its members, or its
// own code (a group without members, a group that is not there). A request refused whole
// is answered by one list of the single form carrying the code.
constexpr uint32_t HOSTLISTS_MAGIC = 0x534D4748;  // "HGMS"
constexpr size_t HOSTLISTS_HEADER_BYTES = 8;
constexpr size_t HOSTLISTS_PART_HEADER_BYTES = 8;
// Most groups one request may name.
constexpr size_t HOSTLISTS_MAX_GROUPS = 500;

// Writes a u32 little-endian at out (4 bytes).
void PutPackedU32(uint8_t* out, uint32_t value);

// Reads a reply of several lists: the whole reply is checked first (its parts' bounds;
// 0, or a HOSTLIST_E_* refusal with nothing handed out), then each part goes to sink in
// order. A reply of the single form (a refusal of the whole request) gives its code in
// code and no parts.
using PackedGroupListSink = std::function<void(uint32_t groupId, const uint8_t* list, size_t bytes)>;
RESULT64 ReadPackedGroupLists(const uint8_t* data, size_t bytes, RESULT64& code, const PackedGroupListSink& sink);
