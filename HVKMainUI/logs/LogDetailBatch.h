// The detail texts of many log entries read through IHVKLog::GetLogDetails, a batch of
// entries a call, for the export: each text exactly as ReadLogDetailText gives it.
#pragma once

#include <QString>

#include <vector>

#include "IHVKLog.h"
#include "LogTextServices.h"

// The most answer bytes one call asks for: a batch whose details are larger is split.
constexpr uint32_t LOG_DETAILS_BATCH_BYTES = 8u * 1024 * 1024;

// False when log does not serve GetLogDetails (an older service), asked once with the
// entry's id and no room.
bool LogDetailsServed(IHVKLog* log, const _tagHVK_LOG_ITEM& entry);

// The texts of entries, in their order: in calls of at most LOG_DETAILS_MAX_IDS ids and
// LOG_DETAILS_BATCH_BYTES; the entries of a call that fails or answers a malformed layout
// are read one by one. Entries whose detail size is 0 or above a reply's limit are not
// asked for (empty texts, as one by one).
std::vector<QString> ReadLogDetailTexts(IHVKLog* log, const std::vector<const _tagHVK_LOG_ITEM*>& entries,
                                        const LogTextServices& services);
