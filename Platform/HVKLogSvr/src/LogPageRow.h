// A page's rows read straight into their records: the columns of kLogPageColumns (id,
// operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id,
// task_id, task_name, host_name, total_size). A NULL column leaves 0 or an empty text, and
// an empty zaruvo_mode (a record that names no backup mode) LOG_BACKUP_MODE_NONE.
#pragma once

#include <cstdint>

#include "IHVKLog.h"
#include "interfaces/IHvkDB.h"

// Fills item (cleared first) from the row's first 13 columns.
void ReadLogPageRow(const IDbRow& row, _tagHVK_LOG_ITEM& item);

// The rows of a page, in the caller's records.
struct PageFill {
    _tagHVK_LOG_ITEM* items;
    uint32_t capacity;
    uint32_t count;
};

// The typed row call-back that fills a PageFill; rows past its capacity are skipped.
int OnPageRow(void* context, const IDbRow& row);
