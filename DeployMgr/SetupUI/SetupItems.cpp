/*
 * Turns an installation record into the JSON item of an outgoing batch, and reads an incoming item
 * back into a record. Reading runs in three stages: the members into locals, the locals into a
 * copy of the record, and the copy over the record. A failure in the first two stages ends the
 * call before the record is touched.
 */
#include "SetupItems.h"

#include "RecordText.h"

JsonValue SetupBatchItem(const SetupProgress& record, bool withPassword)
{
    JsonValue item = JsonValue::object();
    item["ClientIP"] = JsonFromWide(FieldText(record.ClientIP));
    item["UserName"] = JsonFromWide(FieldText(record.UserName));
    // The key stays in the item even when the password is withheld, so both kinds of item have the
    // same members.
    item["Password"] = withPassword ? JsonFromWide(FieldText(record.Password)) : JsonValue("");
    item["KVVersion"] = record.KVVersion;
    item["OSVersion"] = record.OSVersion;
    item["OSName"] = JsonFromWide(FieldText(record.OSName));
    item["OSLanguage"] = record.OSLanguage;
    item["KVVerName"] = JsonFromWide(FieldText(record.KVVerName));
    item["Process"] = record.Process;
    item["State"] = record.State;
    item["err"] = record.err;
    return item;
}

bool ReadSetupItem(const JsonValue& item, bool taskItem, SetupProgress& record)
{
    std::u16string clientIP, userName, osName, fileName, verName, time, errDesc;
    int32_t osVersion = 0, osLanguage = 0, kvVersion = 0, process = 0, state = 0;
    uint64_t err = 0;
    if (!JsonMemberString(item, u"ClientIP", clientIP) || !JsonMemberInt(item, u"OSVersion", osVersion) ||
        !JsonMemberString(item, u"OSName", osName) || !JsonMemberInt(item, u"OSLanguage", osLanguage) ||
        !JsonMemberString(item, u"KVFileName", fileName) || !JsonMemberString(item, u"KVVerName", verName) ||
        !JsonMemberInt(item, u"Process", process) || !JsonMemberInt(item, u"State", state) ||
        !JsonMemberString(item, u"Time", time) || !JsonMemberUInt64(item, u"err", err) ||
        !JsonMemberString(item, u"ErrDesc", errDesc)) {
        return false;
    }
    if (taskItem &&
        (!JsonMemberString(item, u"UserName", userName) || !JsonMemberInt(item, u"KVVersion", kvVersion))) {
        return false;
    }
    // Starting from a copy keeps the fields the item does not supply, such as the Password already
    // stored.
    SetupProgress taken = record;
    if (!CopyToField(taken.ClientIP, clientIP) || !CopyToField(taken.OSName, osName) ||
        !CopyToField(taken.KVFileName, fileName) || !CopyToField(taken.KVVerName, verName) ||
        !CopyToField(taken.Time, time) || !CopyToField(taken.ErrDesc, errDesc)) {
        return false;
    }
    // Without taskItem the local userName was not read, and copying it would overwrite the name in
    // the record.
    if (taskItem && !CopyToField(taken.UserName, userName)) {
        return false;
    }
    taken.OSVersion = osVersion;
    taken.OSLanguage = osLanguage;
    taken.Process = process;
    taken.State = state;
    taken.err = err;
    if (taskItem) {
        taken.KVVersion = kvVersion;
    }
    record = taken;
    return true;
}
