/*
 * Turns many log entries into their detail texts with few service calls. Entries are gathered into
 * batches, each answered in one buffer that holds all the lengths first and then the details back
 * to back, and the buffer is cut up by those lengths. The result has one slot per entry, so an
 * entry that is not asked for keeps an empty text in its place. A batch that cannot be used is
 * read again entry by entry.
 */
#include "LogDetailBatch.h"

#include <cstring>

#include "LogDetailText.h"
#include "cmd/CmdReceiver.h"

namespace {

// Built byte by byte, lowest first, so the result depends on neither alignment nor the host's byte
// order: the hex bytes 10 02 00 00 give 528.
uint32_t LengthAt(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// One call for the entries at asked (positions in entries); false when its answer cannot
// be used, and nothing is written then.
bool ReadBatch(IHVKLog* log, const std::vector<const _tagHVK_LOG_ITEM*>& entries, const std::vector<size_t>& asked,
               uint64_t room, const LogTextServices& services, std::vector<QString>& texts)
{
    std::vector<uint64_t> ids;
    ids.reserve(asked.size());
    for (size_t k : asked) {
        const uint64_t id = entries[k]->u64LogId;  // packed: read by value
        ids.push_back(id);
    }
    std::vector<uint8_t> buffer(room);
    uint32_t length = static_cast<uint32_t>(room);
    const RESULT64 r = log->GetLogDetails(ids.data(), static_cast<uint32_t>(ids.size()), buffer.data(), &length);
    const uint64_t header = 4ull * ids.size();
    if (ResultKind(r) != 0 || length < header || length > room)
        return false;
    // The sum is 64-bit, so large lengths cannot wrap round to a small total; once it fits the
    // answer, each slice taken below lies inside the buffer.
    uint64_t total = header;
    for (size_t j = 0; j < ids.size(); ++j)
        total += LengthAt(&buffer[4 * j]);
    if (total > length)
        return false;
    uint64_t at = header;
    for (size_t j = 0; j < ids.size(); ++j) {
        const _tagHVK_LOG_ITEM& entry = *entries[asked[j]];
        const uint32_t bytes = LengthAt(&buffer[4 * j]);
        // One by one, a detail longer than the entry says does not fit its buffer: no text.
        if (bytes <= entry.u32DetailSize)
            texts[asked[j]] = LogDetailTextOfAnswer(entry, &buffer[at], bytes, services);
        at += bytes;
    }
    return true;
}

}  // namespace

bool LogDetailsServed(IHVKLog* log, const _tagHVK_LOG_ITEM& entry)
{
    if (!log)
        return false;
    const uint64_t id = entry.u64LogId;
    uint32_t length = 0;
    return ResultKind(log->GetLogDetails(&id, 1, nullptr, &length)) != LOG_KIND_NOT_SERVED;
}

std::vector<QString> ReadLogDetailTexts(IHVKLog* log, const std::vector<const _tagHVK_LOG_ITEM*>& entries,
                                        const LogTextServices& services)
{
    std::vector<QString> texts(entries.size());
    if (!log)
        return texts;
    size_t next = 0;
    while (next < entries.size()) {
        std::vector<size_t> asked;
        uint64_t room = 0;
        for (; next < entries.size(); ++next) {
            const uint32_t size = entries[next]->u32DetailSize;
            if (size == 0 || size > CMD_MAX_REPLY_BYTES)
                continue;
            // The limits apply only once the batch holds an entry, so the outer loop always moves
            // on. With room at 8388000, a size of 1000 would make 8389004, above 8388608, so that
            // entry opens the next batch.
            if (!asked.empty() && (asked.size() == LOG_DETAILS_MAX_IDS || room + 4 + size > LOG_DETAILS_BATCH_BYTES))
                break;
            asked.push_back(next);
            room += 4ull + size;
        }
        if (asked.empty())
            break;
        if (room > 0xFFFFFFFFull || !ReadBatch(log, entries, asked, room, services, texts)) {
            for (size_t k : asked)
                texts[k] = ReadLogDetailText(log, *entries[k], services);
        }
    }
    return texts;
}
