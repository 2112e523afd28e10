/*
 * Turns rows of a prepared SQLite statement into fixed-size log records. StatementPage rewinds the
 * statement, binds cursor and limit, and hands each row it steps to, up to kLogPage, to
 * ReadLogRow, which fills one record by column position. The order of the columns in
 * kLogPageStatement and the indexes in ReadLogRow must therefore change together.
 */
#include "LogPage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KstString.h"

namespace logsbench {

namespace {

// Writes no terminator and no padding: the field must come in zeroed, and at most N - 1 units are
// filled so that its last one stays zero.
template <size_t N>
void CopyColumn(char16_t (&field)[N], sqlite3_stmt* s, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // Asked for after the text, so that it is the length of the UTF-8 form.
    const size_t bytes = static_cast<size_t>(sqlite3_column_bytes(s, column));
    if (!text) return;
    size_t i = 0;
    for (; i < bytes && i < N - 1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) break;
        field[i] = c;
    }
    if (i == bytes || i == N - 1) return;
    // All units before i were ASCII, so the decoding starts on a character boundary.
    const std::u16string rest = Utf8ToUtf16(std::string(text + i, bytes - i));
    std::copy_n(rest.data(), std::min(rest.size(), N - 1 - i), field + i);
}

}  // namespace

void ReadLogRow(sqlite3_stmt* row, _tagHVK_LOG_ITEM& item)
{
    item = _tagHVK_LOG_ITEM{};
    item.u64LogId = static_cast<uint64_t>(sqlite3_column_int64(row, 0));
    item.u32Operate = static_cast<uint32_t>(sqlite3_column_int64(row, 1));
    item.u32Source = static_cast<uint32_t>(sqlite3_column_int64(row, 2));
    item.u32Result = static_cast<uint32_t>(sqlite3_column_int64(row, 3));
    item.u64ErrorCode = static_cast<uint64_t>(sqlite3_column_int64(row, 4));
    // A NULL would read as 0, which is itself a stored mode.
    item.u32BackupMode = sqlite3_column_type(row, 5) == SQLITE_NULL ? LOG_BACKUP_MODE_NONE
                                                                    : static_cast<uint32_t>(sqlite3_column_int64(row, 5));
    item.u64StartTime = static_cast<uint64_t>(sqlite3_column_int64(row, 6));
    item.u64EndTime = static_cast<uint64_t>(sqlite3_column_int64(row, 7));
    CopyColumn(item.szComputerId, row, 8);
    CopyColumn(item.szTaskId, row, 9);
    CopyColumn(item.szTaskName, row, 10);
    CopyColumn(item.szComputerName, row, 11);
    item.u32DetailSize = static_cast<uint32_t>(sqlite3_column_int64(row, 12));
}

// The log service's page statement, as it runs it for a console.
const char kLogPageStatement[] =
    "select id, operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, "
    "task_id, task_name, host_name, total_size from log where id > ? order by id limit ?";

// One page of the statement at the cursor, copied into records as the service copies its
// rows; the number of records.
uint32_t StatementPage(sqlite3_stmt* page, int64_t after, _tagHVK_LOG_ITEM* items)
{
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(page);
    sqlite3_bind_int64(page, 1, after);
    sqlite3_bind_int(page, 2, kLogPage);
    uint32_t count = 0;
    while (count < kLogPage && sqlite3_step(page) == SQLITE_ROW) {
        ReadLogRow(page, items[count++]);
    }
    return count;
}

}  // namespace logsbench
