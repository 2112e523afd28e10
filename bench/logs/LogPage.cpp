#include "LogPage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KstString.h"

namespace logsbench {

namespace {

template <size_t N>
void CopyText(char16_t (&field)[N], const unsigned char* utf8)
{
    std::memset(field, 0, sizeof field);
    if (utf8 == nullptr) {
        return;
    }
    const std::u16string text = Utf8ToUtf16(reinterpret_cast<const char*>(utf8));
    std::memcpy(field, text.data(), std::min(text.size(), N - 1) * 2);
}

}  // namespace

// The log service's page statement, as it runs it for a console.
const char kLogPageStatement[] =
    "select id, operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, "
    "task_id, task_name, host_name, total_size from log where id > ? order by id limit ?";

// One page of the statement at the cursor, copied into records as the service copies its
// rows; the number of records.
uint32_t StatementPage(sqlite3_stmt* page, int64_t after, _tagHVK_LOG_ITEM* items)
{
    sqlite3_reset(page);
    sqlite3_bind_int64(page, 1, after);
    sqlite3_bind_int(page, 2, kLogPage);
    uint32_t count = 0;
    while (count < kLogPage && sqlite3_step(page) == SQLITE_ROW) {
        _tagHVK_LOG_ITEM item;
        std::memset(&item, 0, sizeof item);
        item.u64LogId = static_cast<uint64_t>(sqlite3_column_int64(page, 0));
        item.u32Operate = static_cast<uint32_t>(sqlite3_column_int64(page, 1));
        item.u32Source = static_cast<uint32_t>(sqlite3_column_int64(page, 2));
        item.u32Result = static_cast<uint32_t>(sqlite3_column_int64(page, 3));
        item.u64ErrorCode = static_cast<uint64_t>(sqlite3_column_int64(page, 4));
        item.u32BackupMode = sqlite3_column_type(page, 5) == SQLITE_NULL
                                 ? LOG_BACKUP_MODE_NONE
                                 : static_cast<uint32_t>(sqlite3_column_int64(page, 5));
        item.u64StartTime = static_cast<uint64_t>(sqlite3_column_int64(page, 6));
        item.u64EndTime = static_cast<uint64_t>(sqlite3_column_int64(page, 7));
        CopyText(item.szComputerId, sqlite3_column_text(page, 8));
        CopyText(item.szTaskId, sqlite3_column_text(page, 9));
        CopyText(item.szTaskName, sqlite3_column_text(page, 10));
        CopyText(item.szComputerName, sqlite3_column_text(page, 11));
        item.u32DetailSize = static_cast<uint32_t>(sqlite3_column_int64(page, 12));
        std::memcpy(&items[count++], &item, sizeof item);
    }
    return count;
}

}  // namespace logsbench
