// What the service reads of a task document: the id, the name, the backup kind with the
// one-computer bit, and the flat schedule's backup mode.
#pragma once

#include <cstdint>
#include <string>

#include "JBuilder.h"

struct TaskDocFields {
    std::u16string id;        // 1 to 39 characters
    std::u16string name;      // 1 to 79 characters
    uint32_t type = 0;        // source "backuptype", bit 31 for a task of one computer
    uint32_t backupmode = 0;  // scheme "backupmode", 0 when absent
};

enum class TaskDocField { None, Id, BackupType, Name };

// Reads in the order id, backup kind, name; the first that fails is returned.
TaskDocField ReadTaskDocFields(CJBuilder& document, TaskDocFields& out);
