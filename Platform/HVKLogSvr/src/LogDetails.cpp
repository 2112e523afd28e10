// GetLogDetails: the detail texts of many entries in one call, for a console that exports
// thousands of entries (one round trip a page instead of one an entry).
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "HVKLogSvr.h"
#include "KstString.h"

namespace {

// The texts the statement found, by id.
struct DetailRows {
    // An id that is missing here has no entry, while an entry with no text is present with an
    // empty string; the answer keeps the two apart by length, 0 against 2.
    std::unordered_map<uint64_t, std::u16string> texts;
};

int OnDetailRow(void* context, const IDbRow& row)
{
    auto* rows = static_cast<DetailRows*>(context);
    size_t units = 0;
    const char16_t* text = row.Text16(1, &units);
    rows->texts[static_cast<uint64_t>(row.Int64(0))] = text ? std::u16string(text, units) : std::u16string();
    return 0;
}

// Writes the lowest byte first whatever the machine's own order, to an address that need not be
// aligned: 0x01020304 becomes 04 03 02 01.
void PutLength(uint8_t* at, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(at, bytes, 4);
}

}  // namespace

// The answer is one 4-byte length per id asked, in the order asked, then the texts one after
// another. For ids 5, 9, 5, where 5 holds "ab" and 9 does not exist, the lengths are 6, 0 and 6,
// and the whole takes 12 + 12 = 24 bytes.
RESULT64 CHVKLogSvr::GetLogDetails(const uint64_t* pu64LogIDs, uint32_t u32Count, void* pDetails,
                                   uint32_t* pu32BufferLen)
{
    try {
        if (!pu64LogIDs || !pu32BufferLen || u32Count == 0) {
            return HVK_RAISE_CODE(LOGSVR_E_DETAILS_ARGS);
        }
        if (u32Count > LOG_DETAILS_MAX_IDS) {
            return HVK_RAISE_CODE(LOGSVR_E_DETAILS_TOO_MANY);
        }
        // The ids travel as one bound JSON array: the statement's text never changes.
        std::vector<uint64_t> ids(u32Count);
        // Copied first, as the caller's ids may be unaligned.
        std::memcpy(ids.data(), pu64LogIDs, ids.size() * sizeof(uint64_t));
        std::string list = "[";
        for (size_t i = 0; i < ids.size(); ++i) {
            list += (i ? "," : "") + std::to_string(ids[i]);
        }
        list += "]";
        IHvkDB* db = m_db.Get();
        if (!db) {
            return HVK_RAISE_CODE(DBACCESS_E_QUERY_NO_DB);
        }
        DetailRows rows;
        // The statement gives each entry once and in no promised order, so the rows go into a map
        // and the loops below restore order and repeats.
        RESULT64 r = db->QueryTyped(u"select id, detail from log where id in (select value from json_each(?))",
                                    &OnDetailRow, &rows, DbValues{DbValue(Utf8ToUtf16(list))});
        if (r != 0) {
            return r;
        }
        // Counted over the ids asked, not the rows found: a repeated id needs room for its text
        // each time.
        uint64_t needed = 4ull * ids.size();
        for (uint64_t id : ids) {
            auto it = rows.texts.find(id);
            if (it != rows.texts.end()) {
                needed += (it->second.size() + 1) * 2;
            }
        }
        if (needed > 0xFFFFFFFFull) {
            return HVK_RAISE(KIND_FAILED);
        }
        if (!pDetails || *pu32BufferLen < needed) {
            *pu32BufferLen = static_cast<uint32_t>(needed);
            return LOGSVR_E_DETAILS_TOO_SMALL;
        }
        auto* out = static_cast<uint8_t*>(pDetails);
        uint8_t* text = out + 4ull * ids.size();
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = rows.texts.find(ids[i]);
            // The cast cannot cut the size, as the total was found to fit 32 bits above.
            const uint32_t bytes = it == rows.texts.end() ? 0 : static_cast<uint32_t>((it->second.size() + 1) * 2);
            PutLength(out + 4 * i, bytes);
            if (bytes) {
                std::memcpy(text, it->second.c_str(), bytes);
                text += bytes;
            }
        }
        *pu32BufferLen = static_cast<uint32_t>(needed);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
