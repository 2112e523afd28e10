/*
 * Builds and reads a compact little-endian form of host lists, in which each text is a 32-bit byte
 * length followed by its bytes. The packer starts with a header whose count is still zero, appends
 * texts and numbers, and fills the count in at the end. Reading goes through a bounds-checked
 * cursor, first the header and then the records. The functions that take a sink walk the whole
 * reply once before calling it, so a reply with broken framing reaches no sink.
 */
#include "HostListPack.h"

#include <cstring>

#include "KstString.h"

namespace {

// The least significant byte goes first on any machine, as Reader::U32 expects: 0x01020304 is
// stored as 04 03 02 01.
void Put32(std::string& out, uint32_t v)
{
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    out.append(b, 4);
}

void Put64(std::string& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// A cursor over the reply that never reads past its end.
class Reader {
public:
    Reader(const uint8_t* data, size_t bytes) : m_data(data), m_left(bytes) {}
    size_t Left() const { return m_left; }
    const uint8_t* At() const { return m_data; }
    bool U32(uint32_t& v)
    {
        if (m_left < 4)
            return false;
        v = static_cast<uint32_t>(m_data[0]) | static_cast<uint32_t>(m_data[1]) << 8 |
            static_cast<uint32_t>(m_data[2]) << 16 | static_cast<uint32_t>(m_data[3]) << 24;
        Skip(4);
        return true;
    }
    bool U64(uint64_t& v)
    {
        uint32_t low = 0, high = 0;
        // All 8 bytes are asked for before the first read, so a short rest is refused without
        // using up its low half.
        if (m_left < 8 || !U32(low) || !U32(high))
            return false;
        v = static_cast<uint64_t>(high) << 32 | low;
        return true;
    }
    // A text into a field of width units, cut as the console cuts every server text.
    bool Text(char16_t* field, size_t width, std::u16string& scratch)
    {
        uint32_t n = 0;
        // The length comes from the reply, so it is held against the bytes left before anything is
        // read with it.
        if (!U32(n) || n > m_left)
            return false;
        size_t units = 0;
        if (IsAscii(m_data, n)) {
            // Most texts: one unit a byte, straight into the field.
            units = n < width - 1 ? n : width - 1;
            for (size_t i = 0; i < units; ++i)
                field[i] = m_data[i];
        } else {
            AnsiToWide(reinterpret_cast<const char*>(m_data), n, scratch);
            units = scratch.size() < width - 1 ? scratch.size() : width - 1;
            std::memcpy(field, scratch.data(), units * sizeof(char16_t));
        }
        field[units] = 0;
        // Passes all n bytes, not just the units stored, or a cut text would shift everything
        // after it: 20 ASCII bytes for a field of 16 units store 15 and a terminator, and skip 20.
        Skip(n);
        return true;
    }
    bool Text(std::u16string& out)
    {
        uint32_t n = 0;
        if (!U32(n) || n > m_left)
            return false;
        if (IsAscii(m_data, n))
            out.assign(m_data, m_data + n);
        else
            AnsiToWide(reinterpret_cast<const char*>(m_data), n, out);
        Skip(n);
        return true;
    }

    bool SkipText()
    {
        uint32_t n = 0;
        if (!U32(n) || n > m_left)
            return false;
        Skip(n);
        return true;
    }

    // Past n bytes (at most Left()).
    void Skip(size_t n)
    {
        m_data += n;
        m_left -= n;
    }

private:
    static bool IsAscii(const uint8_t* p, size_t n)
    {
        // ORing the bytes together keeps the top bit if one of them had it: 0x41 | 0xC3 is 0xC3,
        // which is not below 0x80.
        uint8_t any = 0;
        for (size_t i = 0; i < n; ++i)
            any |= p[i];
        return any < 0x80;
    }
    const uint8_t* m_data;
    size_t m_left;
};

// The width is deduced from the array, so it cannot disagree with the field it bounds.
template <size_t N>
bool Field(Reader& in, char16_t (&field)[N], std::u16string& scratch)
{
    return in.Text(field, N, scratch);
}

bool ReadHost(Reader& in, PackedHostMember& m, std::u16string& scratch, _HOST_INFO_DATA* into)
{
    _HOST_INFO_DATA& r = *into;
    uint32_t port = 0;
    // The order of these reads is the format itself: nothing in the bytes names a field, so
    // swapping two would misread the rest. The chain stops at the first short value and leaves the
    // record partly filled.
    if (!in.Text(m.id) || !in.U32(r.OSVersion) || !Field(in, r.IP, scratch) ||
        !Field(in, r.ComputerName, scratch) || !in.U32(r.netstate) || !in.U32(r.UserType) ||
        !Field(in, r.UserName, scratch) || !Field(in, r.UserKey, scratch) ||
        !Field(in, r.NetMac, scratch) || !in.U32(r.KVReleaseVersion) ||
        !Field(in, r.KVVersion, scratch) || !in.U32(port))
        return false;
    // m.id keeps the whole id, while the record's HOSTID gets as much as fits before its
    // terminator.
    size_t units = m.id.size() < std::size(r.HOSTID) - 1 ? m.id.size() : std::size(r.HOSTID) - 1;
    std::memcpy(r.HOSTID, m.id.data(), units * sizeof(char16_t));
    r.HOSTID[units] = 0;
    // The port's low 16 bits, as a JSON object's port is read; 0 is the agent's default.
    const uint16_t low = static_cast<uint16_t>(port);
    // A sent 65537 gives port 1, and 65536, whose low bits are 0, gives the default.
    r.inputport = low != 0 ? low : HOST_DEFAULT_AGENT_PORT;
    return true;
}

}  // namespace

void CHostListPacker::Begin(RESULT64 code, uint32_t shape, size_t expected)
{
    m_bytes.clear();
    m_count = 0;
    // About what a host record of a site takes; a larger one grows the buffer once or twice.
    m_bytes.reserve(HOSTLIST_HEADER_BYTES + expected * (shape == HOSTLIST_SHAPE_HOSTS ? 160 : 44));
    Put32(m_bytes, HOSTLIST_MAGIC);
    Put64(m_bytes, code);
    Put32(m_bytes, shape);
    // Holds the place of the count, at offset 16 after the magic (4 bytes), code (8) and shape
    // (4); Finish writes over it.
    Put32(m_bytes, 0);
}

void CHostListPacker::Text(std::u16string_view text)
{
    WideToAnsi(text.data(), text.size(), m_utf8);
    // The length is that of the converted bytes, not of the UTF-16 units, because the reader steps
    // over the text by bytes.
    Put32(m_bytes, static_cast<uint32_t>(m_utf8.size()));
    m_bytes.append(m_utf8);
}

void CHostListPacker::Number(uint32_t value) { Put32(m_bytes, value); }

const std::string& CHostListPacker::Finish()
{
    // Without a Begin there is no header to fill in, and the bytes are returned as they are.
    if (m_bytes.size() >= HOSTLIST_HEADER_BYTES) {
        for (int i = 0; i < 4; ++i)
            m_bytes[16 + i] = static_cast<char>(m_count >> (8 * i));
    }
    return m_bytes;
}

namespace {

struct Header {
    uint64_t code = 0;
    uint32_t shape = 0;
    uint32_t count = 0;
};

// The header, and whether the records it announces can be there at all.
RESULT64 ReadHeader(Reader& in, Header& h)
{
    // This one test covers the four reads below, which is why their results are not looked at.
    if (in.Left() < HOSTLIST_HEADER_BYTES)
        return HOSTLIST_E_SHORT;
    uint32_t magic = 0;
    in.U32(magic);
    in.U64(h.code);
    in.U32(h.shape);
    in.U32(h.count);
    if (magic != HOSTLIST_MAGIC)
        return HOSTLIST_E_MAGIC;
    // With a non-zero code the shape and count are left unchecked, so callers must test h.code
    // before using either.
    if (h.code != 0)
        return 0;
    if (h.shape != HOSTLIST_SHAPE_IDS && h.shape != HOSTLIST_SHAPE_HOSTS)
        return HOSTLIST_E_SHAPE;
    // Every record holds at least its texts' lengths and its numbers: a count beyond what
    // the bytes can hold is not believed, nor given room.
    const size_t smallest = h.shape == HOSTLIST_SHAPE_HOSTS ? 7 * 4 + 5 * 4 : 4;
    // A host record takes at least 48 bytes, 7 text lengths and 5 numbers: 100 bytes left can hold
    // 2, so a count of 3 is refused. Dividing the bytes avoids multiplying an unchecked count.
    if (h.count > in.Left() / smallest)
        return HOSTLIST_E_COUNT;
    return 0;
}

// One pass over the records: into sink's records, or (sink null) only checked.
RESULT64 ReadRecords(Reader& in, const Header& h, const PackedMemberSink* sink)
{
    std::u16string scratch;
    PackedHostMember member;
    for (uint32_t i = 0; i < h.count; ++i) {
        // The checking pass, and a sink that returns null, read into this spare record instead.
        _HOST_INFO_DATA* into = &member.record;
        bool whole;
        if (h.shape == HOSTLIST_SHAPE_HOSTS) {
            // The id comes first: the sink learns it before the record is read.
            Reader peek = in;
            // Read on a copy of the cursor: in still stands at the id, which ReadHost reads again
            // as part of the record.
            if (!peek.Text(member.id))
                return HOSTLIST_E_TRUNCATED;
            if (sink) {
                into = (*sink)(member.id);
                if (!into)
                    into = &member.record;
            }
            // The texts end at their terminators, so without this the units behind them would keep
            // what an earlier record left there.
            std::memset(into, 0, sizeof(*into));
            whole = ReadHost(in, member, scratch, into);
        } else {
            whole = in.Text(member.id);
            if (whole && sink)
                (*sink)(member.id);
        }
        if (!whole)
            return HOSTLIST_E_TRUNCATED;
    }
    return in.Left() != 0 ? HOSTLIST_E_TRAILING : 0;
}

}  // namespace

RESULT64 ReadPackedHostList(const uint8_t* data, size_t bytes, RESULT64& code, uint32_t& shape,
                            const PackedMemberSink& sink)
{
    code = 0;
    shape = 0;
    if (data == nullptr)
        return HOSTLIST_E_SHORT;
    Header h;
    Reader check(data, bytes);
    RESULT64 r = ReadHeader(check, h);
    if (r != 0)
        return r;
    // An error code is a complete answer: the call succeeds, shape stays 0 and the sink is not
    // called.
    if (h.code != 0) {
        code = h.code;
        return 0;
    }
    // Marks the first record, so that the second pass can start there again.
    const Reader records = check;
    try {
        // Without a sink this pass only checks, so a reply that is cut off or too long is refused
        // before the caller has received a single record.
        r = ReadRecords(check, h, nullptr);
        if (r != 0)
            return r;
        // Set before the second pass because a sink may look at it, as the one in the
        // PackedHostList overload does.
        shape = h.shape;
        Reader fill = records;
        return ReadRecords(fill, h, &sink);
    } catch (...) {
        return MakeResult(0x3f9, KIND_NO_MEMORY);
    }
}

RESULT64 ReadPackedHostList(const uint8_t* data, size_t bytes, PackedHostList& out)
{
    out = PackedHostList{};
    // Built apart from out and moved over only when whole, so a failure leaves out empty.
    PackedHostList list;
    try {
        RESULT64 r = ReadPackedHostList(data, bytes, list.code, list.shape, [&list](const std::u16string& id) {
            PackedHostMember& m = list.members.emplace_back();
            m.id = id;
            m.hasRecord = list.shape == HOSTLIST_SHAPE_HOSTS;
            // ReadRecords has finished with this pointer before it calls the sink again, so
            // members may move its entries when it grows.
            return &m.record;
        });
        if (r != 0)
            return r;
    } catch (...) {
        return MakeResult(0x3f9, KIND_NO_MEMORY);
    }
    out = std::move(list);
    return 0;
}

RESULT64 ReadPackedNetStates(const uint8_t* data, size_t bytes, std::vector<PackedNetState>& out)
{
    out.clear();
    if (data == nullptr)
        return HOSTLIST_E_SHORT;
    Header h;
    Reader in(data, bytes);
    RESULT64 r = ReadHeader(in, h);
    // An error code or a list of bare ids carries no states: the result is 0 and out stays empty.
    if (r != 0 || h.code != 0 || h.shape != HOSTLIST_SHAPE_HOSTS)
        return r;
    try {
        // ReadHeader has held the count against the bytes present, so the reply's size bounds the
        // room asked for.
        out.reserve(h.count);
        for (uint32_t i = 0; i < h.count; ++i) {
            PackedNetState s;
            uint32_t number = 0;
            // HOSTID, OSVersion, IP, ComputerName, then the state.
            if (!in.Text(s.id) || !in.U32(number) || !in.SkipText() || !in.SkipText())
                return HOSTLIST_E_TRUNCATED;
            // The offset counts from the start of the reply, where PutPackedU32 can write another
            // state in place. For a first record with a 4-byte id, an 8-byte IP and an empty name
            // it is 20 + 8 + 4 + 12 + 4 = 48.
            s.offset = static_cast<size_t>(in.At() - data);
            // The state, UserType, UserName, UserKey, NetMac, KVReleaseVersion, KVVersion, port.
            if (!in.U32(s.state) || !in.U32(number) || !in.SkipText() || !in.SkipText() || !in.SkipText() ||
                !in.U32(number) || !in.SkipText() || !in.U32(number))
                return HOSTLIST_E_TRUNCATED;
            out.push_back(std::move(s));
        }
    } catch (...) {
        out.clear();
        return MakeResult(0x3f9, KIND_NO_MEMORY);
    }
    if (in.Left() != 0) {
        out.clear();
        return HOSTLIST_E_TRAILING;
    }
    return 0;
}

void PutPackedU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

RESULT64 ReadPackedGroupLists(const uint8_t* data, size_t bytes, RESULT64& code, const PackedGroupListSink& sink)
{
    code = 0;
    Reader in(data, bytes);
    uint32_t magic = 0;
    if (!in.U32(magic))
        return HOSTLIST_E_SHORT;
    if (magic == HOSTLIST_MAGIC) {
        // A second cursor starts over, since in has already passed the magic that ReadHeader wants
        // to read.
        Reader whole(data, bytes);
        Header h;
        const RESULT64 r = ReadHeader(whole, h);
        if (r != 0)
            return r;
        if (h.code == 0)
            return HOSTLIST_E_MAGIC;  // one group's members: not an answer to this request
        code = h.code;
        return 0;
    }
    if (magic != HOSTLISTS_MAGIC)
        return HOSTLIST_E_MAGIC;
    uint32_t count = 0;
    if (!in.U32(count))
        return HOSTLIST_E_SHORT;
    // Each part needs at least its own header, so a larger count cannot be true and is refused
    // before the loop.
    if (count > in.Left() / HOSTLISTS_PART_HEADER_BYTES)
        return HOSTLIST_E_COUNT;
    // First pass: every part lies within the reply, and nothing follows the last.
    const Reader parts = in;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        if (!in.U32(id) || !in.U32(size) || size > in.Left())
            return HOSTLIST_E_TRUNCATED;
        in.Skip(size);
    }
    if (in.Left() != 0)
        return HOSTLIST_E_TRAILING;
    in = parts;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        // The results go unchecked because the first pass has read these same bytes successfully.
        in.U32(id);
        in.U32(size);
        // The sink gets a pointer into the reply itself, valid only as long as data is. Only the
        // part's bounds have been checked, so the sink has to validate what the part holds.
        sink(id, in.At(), size);
        in.Skip(size);
    }
    return 0;
}
