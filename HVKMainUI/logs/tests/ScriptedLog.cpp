/*
 * Plays the log service from memory: entries supplies the pages and queries, details supplies the
 * texts, and fields set by a test choose which calls fail. A served call first writes itself into
 * calls, so a test can check both the order and the arguments. Paging keeps one cursor, which
 * GetFirstLogs rewinds and GetNextLogs moves on under the fixed handle 7. QueryLogs leaves that
 * cursor alone and works out each page from the id bounds in its JSON query, matching entries
 * through the helpers above it.
 */
#include "ScriptedLog.h"

#include <algorithm>
#include <cstring>

#include "Json.h"
#include "KstString.h"
#include "interfaces/LogQuery.h"

_tagHVK_LOG_ITEM MakeEntry(uint64_t id, uint32_t operate, uint32_t source, uint32_t result, const std::u16string& task,
                           const std::u16string& computer, uint32_t mode, uint64_t start, uint64_t end)
{
    _tagHVK_LOG_ITEM item;
    // Zeroing first leaves a name shorter than 80 units terminated, since only its own characters
    // are copied over the zeros.
    std::memset(&item, 0, sizeof item);
    item.u64LogId = id;
    item.u32Operate = operate;
    item.u32Source = source;
    item.u32Result = result;
    // At most 80 UTF-16 units are copied, two bytes each; a name that long leaves no terminator
    // within those 80 units.
    std::memcpy(item.szTaskName, task.data(), std::min<size_t>(task.size(), 80) * 2);
    std::memcpy(item.szComputerName, computer.data(), std::min<size_t>(computer.size(), 80) * 2);
    item.u32BackupMode = mode;
    item.u64StartTime = start;
    item.u64EndTime = end;
    return item;
}

void ScriptedLog::Record(std::string call)
{
    std::lock_guard<std::mutex> lock(m_callsLock);
    calls.push_back(std::move(call));
}

// Copies from the shared cursor until the room or the entries run out, so a call after the last
// entry gets 0.
uint32_t ScriptedLog::Page(_tagHVK_LOG_ITEM* logs, uint32_t room)
{
    uint32_t n = 0;
    while (n < room && m_next < entries.size()) {
        logs[n++] = entries[m_next++];
    }
    return n;
}

RESULT64 ScriptedLog::GetFirstLogs(uint64_t* handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts,
                                   const _tagHVK_LOG_FILTER* filter)
{
    Record("first " + std::to_string(*counts));
    static const _tagHVK_LOG_FILTER zero{};
    firstFilterAllZero = filter && std::memcmp(filter, &zero, sizeof zero) == 0;
    // A scripted failure returns before the cursor, the call counter and the handle are touched.
    if (firstResult != 0) {
        return firstResult;
    }
    m_next = 0;
    m_nextCalls = 0;
    *handle = 7;
    const uint32_t n = Page(logs, *counts);
    *counts = firstAnswerCount ? firstAnswerCount : n;
    return 0;
}

RESULT64 ScriptedLog::GetNextLogs(uint64_t handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts)
{
    Record("next " + std::to_string(*counts));
    // A wrong handle short-circuits, so it does not use up a call number. The count is taken
    // before it is raised: failingNext 0 fails the first call, and -1 matches none. A failed call
    // leaves the cursor where it was.
    if (handle != 7 || m_nextCalls++ == failingNext) {
        return MakeResult(1, KIND_FAILED);
    }
    *counts = Page(logs, *counts);
    return 0;
}

RESULT64 ScriptedLog::EndGet(uint64_t handle)
{
    Record("end");
    return handle == 7 ? 0 : MakeResult(2, KIND_BAD_ARGUMENT);
}

RESULT64 ScriptedLog::GetLogDetail(uint64_t id, void* buffer, uint32_t* length)
{
    Record("detail " + std::to_string(id) + " " + std::to_string(*length));
    // Runs after Record has released its lock, so a callback that waits does not hold up other
    // threads recording their calls.
    if (onDetail) {
        onDetail(id);
    }
    if (detailResult != 0) {
        return detailResult;
    }
    auto it = details.find(id);
    if (it == details.end()) {
        return MakeResult(3, KIND_NOT_ONE_ROW);
    }
    // Bytes including the terminator: a text of 3 units needs (3 + 1) * 2 = 8.
    const uint32_t needed = static_cast<uint32_t>((it->second.size() + 1) * 2);
    if (*length < needed) {
        *length = needed;
        return MakeResult(4, KIND_BUFFER_TOO_SMALL);
    }
    std::memcpy(buffer, it->second.c_str(), needed);
    *length = detailLengthAnswer ? detailLengthAnswer : needed;
    return 0;
}

RESULT64 ScriptedLog::GetLogDetails(const uint64_t* ids, uint32_t count, void* out, uint32_t* length)
{
    if (!servesDetails) {
        return IHVKLog::GetLogDetails(ids, count, out, length);
    }
    Record("details " + std::to_string(count) + " " + std::to_string(*length));
    if (detailsResult != 0) {
        return detailsResult;
    }
    // The reply is one 4-byte length per id, then the texts packed in the same order. For two ids,
    // one with "ab" and one without a text, that is 8 + 6 = 14 bytes, with lengths 6 and 0.
    uint64_t needed = 4ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = details.find(ids[i]);
        needed += it == details.end() ? 0 : (it->second.size() + 1) * 2;
    }
    if (!out || *length < needed) {
        *length = static_cast<uint32_t>(needed);
        return MakeResult(5, KIND_BUFFER_TOO_SMALL);
    }
    auto* bytes = static_cast<uint8_t*>(out);
    uint8_t* text = bytes + 4ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = details.find(ids[i]);
        const uint32_t size = it == details.end() ? 0 : static_cast<uint32_t>((it->second.size() + 1) * 2);
        std::memcpy(bytes + 4ull * i, &size, 4);
        if (size) {
            std::memcpy(text, it->second.c_str(), size);
            text += size;
        }
    }
    *length = static_cast<uint32_t>(needed);
    return 0;
}

RESULT64 ScriptedLog::RemoveLogs(const _tagHVK_LOG_FILTER* filter)
{
    // The filter is kept before the outcome is decided, so failed removals appear here too.
    // Entries are selected by id alone, and an id that matches none still succeeds.
    removalFilters.push_back(*filter);
    const uint64_t id = filter->u64LogId;
    Record("remove " + std::to_string(id));
    if (failingRemovals.count(id)) {
        return MakeResult(0x777, KIND_FAILED);
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const _tagHVK_LOG_ITEM& entry) { return entry.u64LogId == id; }),
                  entries.end());
    return 0;
}

namespace {

std::u16string Lower(std::u16string text)
{
    // Folds ASCII letters only; other characters must match exactly.
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool Holds(const char16_t* field, size_t units, const std::u16string& text)
{
    std::u16string value(field, units);
    // Cuts at the first zero, or keeps all units when the field is full and has no terminator.
    value.resize(value.find(u'\0') == std::u16string::npos ? units : value.find(u'\0'));
    return Lower(value).find(Lower(text)) != std::u16string::npos;
}

bool InCodes(const JsonValue& part, const char16_t* key, uint32_t code)
{
    const JsonValue* list = nullptr;
    if (!JsonMemberArray(part, key, list)) return false;
    for (const JsonValue& c : *list) {
        // Compared as 64 bits, so a large number in the query cannot be truncated into a matching
        // code.
        if (c.is_number_unsigned() && c.get<uint64_t>() == code) return true;
    }
    return false;
}

bool FlagOf(const JsonValue& part, const char16_t* key)
{
    bool flag = false;
    JsonMemberBool(part, key, flag);
    return flag;
}

bool PartMatches(const JsonValue& part, const std::u16string& text, const _tagHVK_LOG_ITEM& e)
{
    // An empty part matches every entry. Otherwise one hit among the alternatives is enough; the
    // computer name is searched only for entries whose source is LOG_SOURCE_COMPUTER, the task
    // name for all.
    if (text.empty()) return true;
    const uint32_t op = e.u32Operate, source = e.u32Source, mode = e.u32BackupMode, result = e.u32Result;
    return InCodes(part, LOG_QUERY_OPERATE, op) || (FlagOf(part, LOG_QUERY_OPERATE_OTHER) && op > 12) ||
           InCodes(part, LOG_QUERY_SOURCE, source) ||
           (source == LOG_SOURCE_COMPUTER && Holds(e.szComputerName, 80, text)) ||
           (FlagOf(part, LOG_QUERY_SOURCE_OTHER) && source > 2) || Holds(e.szTaskName, 80, text) ||
           (FlagOf(part, LOG_QUERY_EMPTY_TASK) && e.szTaskName[0] == 0) || InCodes(part, LOG_QUERY_MODE, mode) ||
           (FlagOf(part, LOG_QUERY_MODE_OTHER) && mode > 2) || InCodes(part, LOG_QUERY_RESULT, result);
}

}  // namespace

RESULT64 ScriptedLog::QueryLogs(const void* query, uint32_t bytes, _tagHVK_LOG_ITEM* logs, uint32_t* counts)
{
    if (!servesQuery) {
        return LOG_E_QUERY_NOT_SERVED;
    }
    JsonValue q;
    if (!JsonParseBytes(q, query, bytes)) {
        return MakeResult(9, KIND_BAD_ARGUMENT);
    }
    uint64_t below = 0, above = 0;
    bool oldest = false;
    JsonMemberUInt64(q, LOG_QUERY_BELOW, below);
    // When not served, above stays 0 and oldest false, whatever the query asks.
    if (servesFarEnd) {
        JsonMemberUInt64(q, LOG_QUERY_ABOVE, above);
        JsonMemberBool(q, LOG_QUERY_OLDEST_FIRST, oldest);
    }
    const JsonValue* parts = nullptr;
    JsonMemberArray(q, LOG_QUERY_PARTS, parts);
    // With below 50, above 20 and the parts "a" and "b", the call reads "query 50>20 a|b".
    std::string call = std::string(oldest ? "oldest " : "query ") + std::to_string(below) +
                       (above ? ">" + std::to_string(above) : std::string()) + " ";
    std::vector<std::u16string> texts;
    for (size_t i = 0; parts && i < parts->size(); ++i) {
        std::u16string text;
        JsonMemberString((*parts)[i], LOG_QUERY_TEXT, text);
        texts.push_back(text);
        call += (i ? "|" : "") + Utf16ToUtf8(text);
    }
    Record(call);
    // Numbered from 0, counting only queries that were served and parsed. The callback runs before
    // the failure check and before entries is copied, so entries it changes show in this answer.
    const int number = m_queryCalls++;
    if (onQuery) {
        onQuery(number);
    }
    if (number == failingQuery) {
        return MakeResult(0x55, KIND_FAILED);
    }
    // Sorts a copy, because Page depends on the order of entries itself.
    std::vector<_tagHVK_LOG_ITEM> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [oldest](const _tagHVK_LOG_ITEM& a, const _tagHVK_LOG_ITEM& b) {
        const uint64_t x = a.u64LogId, y = b.u64LogId;
        return oldest ? x < y : x > y;
    });
    uint32_t n = 0;
    for (const _tagHVK_LOG_ITEM& e : sorted) {
        if (n == *counts) break;
        const uint64_t id = e.u64LogId;
        // Both bounds are exclusive: below 50 and above 20 leave ids 21 to 49. A below of 0 means
        // no upper bound.
        if ((below != 0 && id >= below) || id <= above) continue;
        bool all = true;
        // Every part must match; with no parts, each entry within the bounds is taken.
        for (size_t i = 0; all && i < texts.size(); ++i) all = PartMatches((*parts)[i], texts[i], e);
        if (all) logs[n++] = e;
    }
    *counts = n;
    return 0;
}
