// Package uploads: started here and run by the worker (SetupWorker.cpp, PackageUpload.cpp);
// the server's stored packages.
#include "ItemLists.h"
#include "ProductVersion.h"
#include "RecordText.h"
#include "SetupEntries.h"
#include "SetupUI.h"
#include "WriteLog.h"

namespace {

// Taken from the record's own field, so the limit given to ArgumentText in StartUpload follows the
// field if its size changes.
constexpr size_t kVersionUnits = sizeof(UploadProgress::Version) / sizeof(char16_t);

// The text after the last '\' or '/'; false when the path holds neither.
bool FileNamePart(const std::u16string& path, std::u16string& name)
{
    const size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string::npos) {
        return false;
    }
    // Whichever separator comes last counts, so mixed paths work: "D:\kit/setup.zip" gives
    // "setup.zip".
    name = path.substr(slash + 1);
    return true;
}

// A stored package of the reply (GET_UPLOAD, or an item of GET_UPLOAD_LIST) makes the record a
// finished upload; false, and the record unchanged, when the item is not one.
bool TakeStoredPackage(const JsonValue& item, int32_t editionCode, UploadProgress& record)
{
    int32_t code = 0;
    std::u16string fileName, time;
    // All three members must be there and the edition must match, which is what lets GetUploadList
    // offer every item of a reply to every entry and have the foreign ones turned down.
    if (!JsonMemberInt(item, u"KVVersion", code) || !JsonMemberString(item, u"FileName", fileName) ||
        !JsonMemberString(item, u"Time", time) || code != editionCode) {
        return false;
    }
    // The texts go into a copy because CopyToField clears its field before it refuses a text that
    // is too long. Written straight into the record, a Time that does not fit would leave it with
    // a new FileName and an empty Time.
    UploadProgress taken = record;
    if (!CopyToField(taken.FileName, fileName) || !CopyToField(taken.Time, time)) {
        return false;
    }
    taken.State = SETUP_STATE_SUCCEEDED;
    record = taken;
    return true;
}

// An entry that nobody started: looked at only.
bool IsIdle(const UploadEntry& entry)
{
    // KVVersion stays 0 until StartUpload claims the entry or a server answer is worked into it,
    // so the three tests together tell a mere placeholder from an upload that is queued, running
    // or ended.
    return !entry.start && entry.record.KVVersion == 0 && entry.record.State == SETUP_STATE_WAITING;
}

}  // namespace

// Only queues the upload: after the checks the entry is filled under the lock and marked, and
// ScheduleUploads starts its thread on a later tick. A return of 0 therefore says nothing about
// the transfer, whose outcome shows in the record.
RESULT64 CSetupUI::StartUpload(const char16_t* packagePath, int32_t editionCode, const char16_t* versionText)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_INIT);
        }
        if (!m_localFiles) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_NO_LOCAL_FILES);
        }
        if (!m_remoteFiles) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_NO_REMOTE_FILES);
        }
        if (!packagePath) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_NULL_PATH);
        }
        const std::u16string path(packagePath);
        std::u16string fileName;
        // A throwaway record that tests whether the name fits FileName before any entry is
        // touched; the same copy into the real record further down then cannot fail.
        UploadProgress probe;
        if (!FileNamePart(path, fileName) || !CopyToField(probe.FileName, fileName)) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_NO_FILE_NAME);
        }
        if (!IsEditionCode(editionCode)) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_EDITION);
        }
        std::u16string version;
        if (!ArgumentText(versionText, kVersionUnits, version)) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_VERSION);
        }
        CAutoLock lock(&m_lock);
        UploadEntry* entry = FindOrAddUpload(editionCode);
        const int32_t state = entry->record.State;
        // A cancelled entry is still waiting for the worker to erase it, and CancelUpload waits
        // for just that, so it must not be taken over here. An entry in another state is reused: a
        // finished one starts afresh, and one still queued gets the new path and version.
        if (state == SETUP_STATE_RUNNING || state == SETUP_STATE_CANCELLED) {
            return SETUPUI_E_UPLOAD_BUSY;
        }
        ResetUploadProgress(&entry->record);
        entry->path = path;
        entry->record.KVVersion = editionCode;
        CopyToField(entry->record.Version, version);
        CopyToField(entry->record.FileName, fileName);
        // Set under the same lock as the fields above, so the worker cannot see the mark on a
        // half-filled entry.
        entry->start = true;
        // Kept for GetUploadList, which asks the server about this version when it cannot answer
        // from its own entries.
        m_uploadVersion = version;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Hands the server's answer to the caller as JSON and leaves m_uploads alone, unlike
// GetUploadList, which merges the same answer into the entries.
RESULT64 CSetupUI::GetUploadedPackages(const char16_t* versionText, IJson** reply)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_PACKAGES_INIT);
        }
        if (!versionText) {
            return HVK_RAISE_CODE(SETUPUI_E_PACKAGES_VERSION);
        }
        JsonValue request = JsonValue::object();
        request["Version"] = JsonFromWide(versionText);
        const RESULT64 r = SendForReply(GET_UPLOAD_LIST, request, reply);
        if (ResultKind(r) != 0) {
            return r;
        }
        // A request that succeeded but carries no Items array counts as a failure, so a caller who
        // gets 0 can walk the list without testing for it.
        if (!JsonMemberIsArray((*reply)->Value(), u"Items")) {
            return HVK_RAISE_CODE(SETUPUI_E_PACKAGES_NO_ITEMS);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CSetupUI::GetUploadedPackage(int32_t editionCode, IJson** reply)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_PACKAGE_INIT);
        }
        if (!IsEditionCode(editionCode)) {
            return HVK_RAISE_CODE(SETUPUI_E_PACKAGE_EDITION);
        }
        return SendForReply(GET_UPLOAD, JsonValue{{"KVVersion", editionCode}}, reply);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Answers from memory when all three editions have an entry, otherwise asks the server and merges.
// With entries for 1 and 2 only, the first loop copies two records and adds an entry for 3; two is
// not three, so the list is cleared, the server is asked, and the last loop returns all entries
// with 3 filled from the reply.
RESULT64 CSetupUI::GetUploadList(IItems<UploadProgress>** items)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_LIST_INIT);
        }
        IItems<UploadProgress>* out = PrepareItems(items);
        if (!out) {
            return HVK_RAISE(items ? KIND_NO_MEMORY : KIND_BAD_ARGUMENT);
        }
        std::u16string version;
        {
            // The lock ends with this block, before the request goes out: the worker and the other
            // calls need it, and the request may take as long as its timeout.
            CAutoLock lock(&m_lock);
            for (int32_t code = 1; code <= 3; ++code) {
                if (const UploadEntry* entry = FindUpload(code)) {
                    out->push_back(entry->record);
                } else {
                    // The added entry is not copied to the list, so the count stays below three
                    // and the server is asked; it also gives the last loop a slot to fill for this
                    // edition.
                    FindOrAddUpload(code);
                }
            }
            if (out->size() == 3) {
                return 0;
            }
            // The last loop appends every entry again, so records copied so far would appear
            // twice.
            out->clear();
            // The server answers only for one console version: the one this console last
            // uploaded with, else this build's.
            version = m_uploadVersion.empty() ? std::u16string(HVK_PRODUCT_VERSION_U16) : m_uploadVersion;
        }
        JsonValue request = JsonValue::object();
        request["Version"] = JsonFromWide(version);
        JsonValue reply;
        const RESULT64 r = SendRequest(GET_UPLOAD_LIST, request, reply, kSetupRequestTimeoutSeconds);
        if (ResultKind(r) != 0) {
            WriteLog(u"SetupUI: GET_UPLOAD_LIST failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
            return r;
        }
        const JsonValue* list = nullptr;
        if (!JsonMemberArray(reply, u"Items", list)) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_LIST_NO_ITEMS);
        }
        CAutoLock lock(&m_lock);
        for (auto& slot : m_uploads) {
            UploadEntry& entry = *slot.second;
            // An entry with a KVVersion has a record of its own, perhaps from an upload started
            // while the request was out, and the server's answer must not overwrite it.
            if (entry.record.KVVersion == 0) {
                entry.record.KVVersion = slot.first;
                // The loop does not stop at a match, so of two usable items for one edition the
                // later one wins.
                for (const JsonValue& item : *list) {
                    TakeStoredPackage(item, slot.first, entry.record);
                }
            }
            out->push_back(entry.record);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// A known edition is answered from its entry without a request. For an unknown one an entry is
// added first, then the server is asked with the lock released, and the answer is merged only if
// the entry is still idle.
RESULT64 CSetupUI::GetUploadProgress(int32_t editionCode, UploadProgress* record)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_PROGRESS_INIT);
        }
        if (!IsEditionCode(editionCode)) {
            return HVK_RAISE_CODE(SETUPUI_E_UPLOAD_PROGRESS_EDITION);
        }
        if (!record) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        {
            CAutoLock lock(&m_lock);
            if (const UploadEntry* entry = FindUpload(editionCode)) {
                *record = entry->record;
                return 0;
            }
            FindOrAddUpload(editionCode);
        }
        JsonValue reply;
        const RESULT64 r = SendRequest(GET_UPLOAD, JsonValue{{"KVVersion", editionCode}}, reply,
                                       kSetupRequestTimeoutSeconds);
        if (ResultKind(r) != 0) {
            WriteLog(u"SetupUI: GET_UPLOAD failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
            return r;
        }
        CAutoLock lock(&m_lock);
        // Looked up again and not kept from the first block, because the worker may have erased
        // the entry while the lock was free.
        UploadEntry* entry = FindOrAddUpload(editionCode);
        // An upload started meanwhile keeps its own record.
        if (IsIdle(*entry)) {
            entry->record.KVVersion = editionCode;
            // The result can be ignored: when the server has no stored package for this edition,
            // the record keeps its waiting state and carries just the edition code.
            TakeStoredPackage(reply, editionCode, entry->record);
        }
        *record = entry->record;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Marks the entry and then waits for the worker to erase it, which ScheduleUploads does only once
// the upload's thread has ended. Without an entry the condition holds from the start.
RESULT64 CSetupUI::CancelUpload(int32_t editionCode)
{
    try {
        if (!Initialised()) {
            return HVK_RAISE_CODE(SETUPUI_E_CANCEL_UPLOAD_INIT);
        }
        if (!IsEditionCode(editionCode)) {
            return HVK_RAISE_CODE(SETUPUI_E_CANCEL_UPLOAD_EDITION);
        }
        {
            CAutoLock lock(&m_lock);
            if (UploadEntry* entry = FindUpload(editionCode)) {
                // Set whatever the state was. An upload still queued is then never started, since
                // the worker starts only waiting entries, and a finished one is dropped from the
                // list.
                entry->record.State = SETUP_STATE_CANCELLED;
            }
        }
        return WaitUntil([&] { return FindUpload(editionCode) == nullptr; }, SETUPUI_E_WAIT_CANCEL_UPLOAD);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
