// The installation items the console role sends and receives (module 102).
#pragma once

#include "Json.h"
#include "interfaces/IUIDeployMgr.h"

// A batch item of SETUP or CANCEL_SETUP: the record's "ClientIP", "UserName", "Password"
// (empty unless withPassword), "KVVersion", "OSVersion", "OSName", "OSLanguage",
// "KVVerName", "Process", "State" and "err".
JsonValue SetupBatchItem(const SetupProgress& record, bool withPassword);

// Reads a pushed progress item ("ClientIP", "OSVersion", "OSName", "OSLanguage",
// "KVFileName", "KVVerName", "Process", "State", "Time", "err", "ErrDesc"), and with
// taskItem also "UserName" and "KVVersion" of a GET_SETUP_LIST item, into those fields of
// record. False, and the record unchanged, when one is missing, of another type or longer
// than its field. A "Password" is never taken.
bool ReadSetupItem(const JsonValue& item, bool taskItem, SetupProgress& record);
