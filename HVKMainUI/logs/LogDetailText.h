// The detail text of a log entry: its detail record (the UTF-16 JSON of the operation that
// wrote the entry) read through the log service and turned into a few labelled lines
// chosen by the entry's operation. The detail window and the export show the same text.
#pragma once

#include <QString>

#include "IHVKLog.h"
#include "JBuilder.h"
#include "LogTextServices.h"

// "disk/partition backup" for 1, "file backup" for 2, else empty.
QString ZaruvoTypeText(int32_t type);

// The lines of the record for the entry's operation; empty when nothing that counts was
// found, or for an operation above 12. A delete-task entry always shows its own name and
// result.
QString FormatLogDetail(const _tagHVK_LOG_ITEM& entry, CJBuilder& record, const LogTextServices& services);

// Reads the entry's record through log and formats it; empty without a log, for a detail
// size of 0 or above the largest reply a call may carry (nothing is allocated then), for a
// failing or empty answer and for a record that does not parse. The answered length is
// never taken past the buffer.
QString ReadLogDetailText(IHVKLog* log, const _tagHVK_LOG_ITEM& entry, const LogTextServices& services);

// The text of an answered record of length bytes (as the service gave it, within the
// entry's detail size): empty for 0 bytes or a record that does not parse.
QString LogDetailTextOfAnswer(const _tagHVK_LOG_ITEM& entry, const void* bytes, uint32_t length,
                              const LogTextServices& services);
