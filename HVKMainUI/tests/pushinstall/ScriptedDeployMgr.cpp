/*
 * Plays the deployment manager for the push-install tests: each call records its arguments or adds
 * to a counter, then answers from values the test has placed in the public fields. Strings come in
 * through Text, lists go out through Fill and JSON through Reply, as copies of the script. Script
 * and records share one non-recursive lock. SetClientInfo and SetTask take that lock themselves,
 * so AddClient and AddSetup call them only after letting it go.
 */
#include "ScriptedDeployMgr.h"

#include "PushInstallServices.h"
#include "TextBuffers.h"

namespace {

template <class T>
class Items : public IItems<T> {};

// Makes a list only when the caller's pointer is null. A list passed in is reused and its old
// contents are replaced, not appended to, so polling twice into the same list does not double the
// records.
template <class T>
RESULT64 Fill(IItems<T>** out, const std::vector<T>& records)
{
    if (!out) {
        return MakeResult(7, KIND_BAD_ARGUMENT);
    }
    if (!*out) {
        *out = new Items<T>();
    }
    (*out)->assign(records.begin(), records.end());
    return 0;
}

// The value is copied into the place JsonPrepareOut gives, so a caller that changes its reply does
// not change the script. Getting no place is reported as a lack of memory.
RESULT64 Reply(IJson** out, const JsonValue& value)
{
    JsonValue* target = JsonPrepareOut(out);
    if (!target) {
        return MakeResult(8, KIND_NO_MEMORY);
    }
    *target = value;
    return 0;
}

// A null argument is recorded as an empty string, so the records compare equal for both.
QString Text(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

}  // namespace

ScriptedDeployMgr::ScriptedDeployMgr() = default;

void ScriptedDeployMgr::Bind()
{
    // The lambda keeps a bare pointer to this object, so the source has to be cleared before the
    // object is gone; the destructor does that.
    SetPushInstallDeployMgrSource([this] { return static_cast<IUIDeployMgr*>(this); });
}

ScriptedDeployMgr::~ScriptedDeployMgr() { SetPushInstallDeployMgrSource(nullptr); }

RESULT64 ScriptedDeployMgr::GetSetupOption(IJson** reply)
{
    auto lock = Lock();
    const RESULT64 made = Reply(reply, optionReply);
    // The scripted error wins over the outcome of Reply, but the reply has been written by then. A
    // caller can therefore get an error together with a filled reply.
    return optionResult != 0 ? optionResult : made;
}

RESULT64 ScriptedDeployMgr::SetSetupOption(IJson* request)
{
    auto lock = Lock();
    // Keeps a copy of the request's value; a null request is stored as a default JsonValue and
    // still answered with the scripted result.
    savedOption = request ? request->Value() : JsonValue();
    return setOptionResult;
}

RESULT64 ScriptedDeployMgr::AddClient(const char16_t* clientIP, const char16_t* userName, const char16_t* password)
{
    // The scripted state is copied out under the lock and used after the block. Calling
    // SetClientInfo inside the block would lock the same mutex twice on one thread.
    int32_t answer = 0;
    {
        auto lock = Lock();
        addedClients.push_back({Text(clientIP), Text(userName), Text(password), 0});
        answer = answerClients;
    }
    // Zero means no answer, so a record of state 0 cannot be scripted this way. Any other state
    // also resets the version and error of a record the computer already has, through the defaults
    // of SetClientInfo.
    if (answer != 0) {
        SetClientInfo(Text(clientIP), answer);
    }
    return 0;
}

RESULT64 ScriptedDeployMgr::GetClientInfos(IItems<GetClientInfoProgress>** items)
{
    auto lock = Lock();
    return Fill(items, clientInfos);
}

RESULT64 ScriptedDeployMgr::RemoveClient(const char16_t* clientIP)
{
    auto lock = Lock();
    removedClients << Text(clientIP);
    return 0;
}

RESULT64 ScriptedDeployMgr::StartUpload(const char16_t* packagePath, int32_t editionCode, const char16_t* versionText)
{
    auto lock = Lock();
    // The upload is recorded before the result is given, so refused starts are in the list too.
    uploads.push_back({Text(packagePath), Text(versionText), QString(), editionCode});
    return startUploadResult;
}

RESULT64 ScriptedDeployMgr::GetUploadedPackages(const char16_t*, IJson** reply)
{
    auto lock = Lock();
    ++packageQueries;
    const RESULT64 made = Reply(reply, packagesReply);
    return packagesResult != 0 ? packagesResult : made;
}

RESULT64 ScriptedDeployMgr::GetUploadProgress(int32_t, UploadProgress* record)
{
    auto lock = Lock();
    *record = upload;
    return 0;
}

RESULT64 ScriptedDeployMgr::CancelUpload(int32_t)
{
    auto lock = Lock();
    ++cancelledUploads;
    // Only a cancel that succeeds puts the upload back to waiting; a scripted failure leaves its
    // state as it was, though the attempt is counted either way.
    if (cancelUploadResult == 0) {
        upload.State = SETUP_STATE_WAITING;
    }
    return cancelUploadResult;
}

RESULT64 ScriptedDeployMgr::AddSetup(const char16_t* clientIP, const char16_t* userName, const char16_t* password,
                                     int32_t editionCode)
{
    int32_t answer = 0;
    {
        auto lock = Lock();
        addedSetups.push_back({Text(clientIP), Text(userName), Text(password), editionCode});
        answer = answerSetups;
    }
    // Runs outside the lock for the same reason as in AddClient, since SetTask locks too.
    if (answer != 0) {
        SetTask(Text(clientIP), answer);
    }
    return 0;
}

RESULT64 ScriptedDeployMgr::GetSetupList(IItems<SetupProgress>** items)
{
    auto lock = Lock();
    ++setupListQueries;
    return Fill(items, tasks);
}

RESULT64 ScriptedDeployMgr::GetSetupProgress(const char16_t* clientIP, SetupProgress* record)
{
    auto lock = Lock();
    // On failure the caller's record is left untouched. A listed computer gets a zeroed record,
    // not its entry in tasks.
    if (!clientIP || !record || !listedAfterCancel.contains(Text(clientIP))) {
        return MakeResult(5, KIND_FAILED);
    }
    *record = SetupProgress{};
    return 0;
}

RESULT64 ScriptedDeployMgr::CancelSetups(const char16_t* const* clientIPs, uint32_t count)
{
    auto lock = Lock();
    QStringList names;
    for (uint32_t i = 0; i < count; ++i) {
        names << Text(clientIPs[i]);
    }
    // One entry for each call, even for a count of 0, so a test can tell a single call for two
    // computers from two calls for one.
    cancelledSetups.push_back(names);
    return cancelSetupsResult;
}

// Replaces the whole reply. Codes {1, 2} give two items that differ only in KVVersion, and no
// codes give an empty Items array with ErrorCode 0, which is a successful answer without packages.
void ScriptedDeployMgr::SetPackages(const std::vector<int>& codes, const std::string& fileName,
                                    const std::string& time)
{
    auto lock = Lock();
    JsonValue items = JsonValue::array();
    for (int code : codes) {
        items.push_back({{"KVVersion", code}, {"Version", "1.0"}, {"FileName", fileName}, {"Time", time}});
    }
    packagesReply = {{"Items", items}, {"ErrorCode", 0}};
}

// Updates the computer's record or appends one, so there is one record for each name set here. A
// call without a version or error clears those of an earlier call.
void ScriptedDeployMgr::SetClientInfo(const QString& machine, int32_t state, const QString& version, uint64_t err)
{
    auto lock = Lock();
    GetClientInfoProgress* record = nullptr;
    for (GetClientInfoProgress& r : clientInfos) {
        if (FieldText(r.ClientIP) == machine) {
            record = &r;
        }
    }
    if (!record) {
        clientInfos.emplace_back();
        record = &clientInfos.back();
        // The reset comes before the name is copied, so that it cannot wipe the name by which
        // later calls find the record.
        ResetClientInfoProgress(record);
        CopyToField(record->ClientIP, machine);
    }
    record->State = state;
    CopyToField(record->KVVerName, version);
    record->err = err;
}

void ScriptedDeployMgr::ClearClientInfos()
{
    auto lock = Lock();
    clientInfos.clear();
}

// Works like SetClientInfo, on tasks. After a call with state 1 and another with state 2 and step
// 50 for the same computer, one task remains, with State 2 and Process 50.
void ScriptedDeployMgr::SetTask(const QString& machine, int32_t state, int32_t step, uint64_t err,
                                const QString& version)
{
    auto lock = Lock();
    SetupProgress* record = nullptr;
    for (SetupProgress& r : tasks) {
        if (FieldText(r.ClientIP) == machine) {
            record = &r;
        }
    }
    if (!record) {
        tasks.emplace_back();
        record = &tasks.back();
        ResetSetupProgress(record);
        CopyToField(record->ClientIP, machine);
    }
    record->State = state;
    record->Process = step;
    record->err = err;
    CopyToField(record->KVVerName, version);
}
