#include "LogPageRow.h"

#include <cstring>
#include <string>

#include "KstString.h"

namespace {

// A text column into a cleared field, cut one unit short of it. The column is read as the
// UTF-8 the database keeps, so the engine neither converts nor allocates: ASCII goes
// across unit by unit, and only a text with other characters is decoded as a whole.
template <size_t N>
void CopyColumnText(char16_t (&field)[N], const IDbRow& row, int column)
{
    size_t bytes = 0;
    const char* text = row.Text8(column, &bytes);
    if (!text) {
        return;
    }
    size_t i = 0;
    for (; i < bytes && i < N - 1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            break;
        }
        field[i] = c;
    }
    if (i == bytes || i == N - 1) {
        return;
    }
    const std::u16string rest = Utf8ToUtf16(std::string(text + i, bytes - i));
    std::memcpy(field + i, rest.data(), (rest.size() < N - 1 - i ? rest.size() : N - 1 - i) * 2);
}

}  // namespace

void ReadLogPageRow(const IDbRow& row, _tagHVK_LOG_ITEM& item)
{
    std::memset(&item, 0, sizeof item);
    // Numbers as they are stored; a NULL column leaves its fallback.
    auto number = [&](int column, int64_t fallback) { return row.IsNull(column) ? fallback : row.Int64(column); };
    item.u64LogId = static_cast<uint64_t>(number(0, 0));
    item.u32Operate = static_cast<uint32_t>(number(1, 0));
    item.u32Source = static_cast<uint32_t>(number(2, 0));
    item.u32Result = static_cast<uint32_t>(number(3, 0));
    item.u64ErrorCode = static_cast<uint64_t>(number(4, 0));
    item.u32BackupMode = static_cast<uint32_t>(number(5, LOG_BACKUP_MODE_NONE));
    item.u64StartTime = static_cast<uint64_t>(number(6, 0));
    item.u64EndTime = static_cast<uint64_t>(number(7, 0));
    CopyColumnText(item.szComputerId, row, 8);
    CopyColumnText(item.szTaskId, row, 9);
    CopyColumnText(item.szTaskName, row, 10);
    CopyColumnText(item.szComputerName, row, 11);
    item.u32DetailSize = static_cast<uint32_t>(number(12, 0));
}

int OnPageRow(void* context, const IDbRow& row)
{
    auto* page = static_cast<PageFill*>(context);
    if (page->count == page->capacity) {
        return 0;
    }
    ReadLogPageRow(row, page->items[page->count]);
    ++page->count;
    return 0;
}

