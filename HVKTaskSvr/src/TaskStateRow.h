// One deployment row joined with its task, as the consoles see it in a status record.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/IHVKTask.h"

// The twelve columns of kStateColumns, in their order.
struct StateRow {
    uint64_t id = 0;
    std::u16string taskId, computerId;
    uint64_t version = 0;
    uint32_t status = 0;
    uint64_t lastExcute = 0;
    uint32_t lastResult = 0, running = 0;
    std::u16string name;
    uint32_t type = 0;
    uint64_t taskVersion = 0;
    uint32_t stateSvr = 0;

    virtual ~StateRow() = default;
    // Reads the first twelve of count column texts (fewer: nothing).
    virtual void SetColumns(int count, char** texts);
};

// The select of the twelve columns from task_deploy and task, up to its "where ".
extern const char16_t kStateColumns[];

// The status record of one row.
void FillStatus(const StateRow& row, _tagHVK_TASK_STATUS& record);
