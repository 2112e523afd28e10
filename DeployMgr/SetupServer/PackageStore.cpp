// The package store: uploads of client packages into the setup folder, the list of stored
// packages, and the purge of files that no row names.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "KstString.h"
#include "Msg2Json.h"
#include "RecordText.h"
#include "SetupClock.h"
#include "SetupDatabase.h"
#include "SetupServer.h"
#include "WriteLog.h"
#include "hvkos/FolderEntries.h"
#include "hvkos/SystemError.h"

namespace {

namespace fs = std::filesystem;

// The most that one pass of CopyPackage reads and writes, so a large package is not held in memory
// whole.
constexpr uint32_t kCopyChunkBytes = 1024 * 1024;

// The remote file service bounds a part file as it is written to the package limit.
static_assert(DEPLOY_MAX_PACKAGE_BYTES == FIO_REMOTE_FILE_MAX_BYTES, "the part file's bound is the package limit");

// Windows numbers of the copy errors that GetCopyErr knows.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorDiskFull = 112;

// The capacities include the terminator, so the checks refuse a length equal to them: the longest
// text that fits is one unit shorter.
constexpr size_t kVersionUnits = sizeof(UploadProgress::Version) / sizeof(char16_t);
constexpr size_t kFileNameUnits = sizeof(UploadProgress::FileName) / sizeof(char16_t);

// A name of a file in one folder: not empty, not "." or "..", no separator, drive colon
// or zero unit.
bool IsPlainFileName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    // The length 4 is needed: without it the text would end at the zero unit, and a name holding
    // one would pass.
    return name.find_first_of(std::u16string(u"\\/:\0", 4)) == std::u16string::npos;
}

fs::path PathOf(const std::u16string& text)
{
    return fs::path(WideToAnsi(text.data(), text.size()));
}

void DeleteFile(const std::u16string& path)
{
    // The error is dropped on purpose: a file that is already gone, or cannot be removed, does not
    // change the caller's result.
    std::error_code ignored;
    fs::remove(PathOf(path), ignored);
}

// The last system error of a failed file call in the Windows numbers of GetCopyErr.
uint32_t CopyErrorNumber()
{
    // To be called right after the failed call, since a later one may replace the last error. A
    // full disk and an exceeded quota both become 112; a number not listed is passed on unchanged.
    const int error = hvkos::LastSystemError();
    switch (error) {
    case ENOENT:
        return kErrorFileNotFound;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    default:
        return static_cast<uint32_t>(error);
    }
}

}  // namespace

// Serves both the copies to a computer and the copy into the setup folder, so it expects Windows
// numbers; local errors go through CopyErrorNumber first. An unknown number, 0 included, gives
// COPY_FAILED.
RESULT64 CSetupServer::GetCopyErr(uint32_t lastError)
{
    switch (lastError) {
    case kErrorFileNotFound:
        return HVK_RAISE_CODE(SETUPSVR_E_COPY_NOT_FOUND);
    case static_cast<uint32_t>(FIO_ERROR_SHARING_VIOLATION):
        return HVK_RAISE_CODE(SETUPSVR_E_COPY_IN_USE);
    case kErrorDiskFull:
        return HVK_RAISE_CODE(SETUPSVR_E_COPY_DISK_FULL);
    default:
        WriteLog(u"CSetupServer::GetCopyErr unknown exit code 0x%x.\n", lastError);
        return HVK_RAISE_CODE(SETUPSVR_E_COPY_FAILED);
    }
}

// Copies the part file to its place through the file service, so that the share modes of
// its handle table hold for the stored package too. 0, or the GetCopyErr code.
static RESULT64 CopyPackage(IFileOP* files, const std::u16string& from, const std::u16string& to)
{
    const int64_t in = files->Open(from.c_str(), FIO_GENERIC_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING);
    if (in == FIO_INVALID_HANDLE) {
        return CSetupServer::GetCopyErr(CopyErrorNumber());
    }
    const int64_t out = files->Open(to.c_str(), FIO_GENERIC_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS);
    if (out == FIO_INVALID_HANDLE) {
        // Taken before Close, which could replace the last error.
        const uint32_t error = CopyErrorNumber();
        files->Close(in);
        return CSetupServer::GetCopyErr(error);
    }
    RESULT64 r = 0;
    std::vector<uint8_t> chunk(kCopyChunkBytes);
    for (;;) {
        uint32_t read = 0;
        if (files->Read(in, chunk.data(), kCopyChunkBytes, &read) != 0) {
            r = CSetupServer::GetCopyErr(CopyErrorNumber());
            break;
        }
        // A successful read of no bytes is the end of the file and the only way out of the loop
        // with r still 0.
        if (read == 0) {
            break;
        }
        uint32_t written = 0;
        // A short write is a failure even when the call reports success; otherwise the stored
        // package would miss bytes.
        if (files->Write(out, chunk.data(), read, &written) != 0 || written != read) {
            r = CSetupServer::GetCopyErr(CopyErrorNumber());
            break;
        }
    }
    files->Close(out);
    files->Close(in);
    // Both handles are closed by now, so the incomplete copy can be removed and no part of a
    // package stays in the setup folder. When the target could not be opened, this point is not
    // reached and nothing is deleted.
    if (r != 0) {
        DeleteFile(to);
    }
    return r;
}

// Starts an upload: checks the request, then under the lock opens a part file in the staging
// folder and notes it in m_uploads under the edition code. The reply gives the file handle.
// OnUploadEnd later takes the entry out and moves the package into the setup folder.
RESULT64 CSetupServer::OnUploadBegin(uint64_t connection, const char16_t* json, uint32_t bytes, char16_t* reply,
                                     uint32_t* replyBytes)
{
    JsonValue answer;
    if (!json || !reply) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_BEGIN_ARGS), reply, replyBytes);
    }
    const JsonValue request = MsgToJson(json, bytes);
    int32_t kvVersion = 0;
    std::u16string version;
    std::u16string fileName;
    if (!JsonMemberInt(request, u"KVVersion", kvVersion)) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_BEGIN_KVVERSION), reply, replyBytes);
    }
    // Version is not stored here. It is checked by the same rule as in OnUploadEnd, so a text that
    // would be refused there is refused before the package is sent.
    if (!JsonMemberString(request, u"Version", version) || version.size() >= kVersionUnits) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_BEGIN_VERSION), reply, replyBytes);
    }
    if (!JsonMemberString(request, u"FileName", fileName) || !IsPlainFileName(fileName) ||
        fileName.size() >= kFileNameUnits) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_BEGIN_FILENAME), reply, replyBytes);
    }
    WriteLog(u"{UPLOAD_BEGIN} task info [KVVersion: %d, Versino: %s, FileName: %s].\n", kvVersion, version.c_str(),
             fileName.c_str());

    RESULT64 r = 0;
    {
        CAutoLock lock(&m_lock);
        if (!m_fileOp || !m_database) {
            r = HVK_RAISE(KIND_NO_INTERFACE);
        } else if (m_uploads.count(kvVersion) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_UPLOAD_OPEN);
        } else {
            // The packages of other versions stay until this upload has ended whole: an
            // upload that fails or is cancelled leaves the store as it was.
            char16_t staging[FIO_MAX_PATH] = {};
            r = m_fileOp->GetStagingFolder(staging);
            if (r == 0) {
                // The name is appended without a separator, so the staging folder's text has to
                // end with one. The same holds for m_setupFolder.
                const std::u16string part = FieldText(staging) + fileName;
                // A new part file only while the staging folder has room (IFileOP.h): open
                // uploads of other edition codes and the consoles' own files fill it too.
                std::error_code statusError;
                // symlink_status looks at the entry itself, so a link counts as existing even if
                // its target is gone. Writing over an existing part file adds no entry, which is
                // why the room is checked only for a new name.
                const bool exists = fs::exists(fs::symlink_status(PathOf(part), statusError));
                if (!exists && hvkos::CountEntriesBelow(PathOf(FieldText(staging)).string(),
                                                        FIO_STAGING_MAX_ENTRIES) >= FIO_STAGING_MAX_ENTRIES) {
                    r = HVK_RAISE_CODE(SETUPSVR_E_STAGING_FULL);
                } else {
                    const int64_t handle =
                        m_fileOp->Open(part.c_str(), FIO_GENERIC_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS);
                    if (handle == FIO_INVALID_HANDLE) {
                        r = HVK_RAISE_CODE(SETUPSVR_E_PART_FILE);
                    } else {
                        answer["filehandle"] = handle;
                        // Noted only after the file is open, so a failed begin leaves the edition
                        // code free. The connection is kept so that OnUploadEnd can tell who began
                        // the upload.
                        m_uploads[kvVersion] = OpenUpload{handle, connection, part};
                    }
                }
            }
        }
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

// Ends an upload in a fixed order: close the part file and forget the upload, copy the part into
// the setup folder, save the row, and only then delete what it replaces. A failure on the way
// returns before the packages of other versions are touched.
RESULT64 CSetupServer::OnUploadEnd(uint64_t connection, const char16_t* json, uint32_t bytes, char16_t* reply,
                                   uint32_t* replyBytes)
{
    JsonValue answer;
    if (!json || !reply) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_ARGS), reply, replyBytes);
    }
    if (!m_database) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_NO_DATABASE), reply, replyBytes);
    }
    if (m_setupFolder.empty() || !m_fileOp) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_NO_FOLDER), reply, replyBytes);
    }
    const JsonValue request = MsgToJson(json, bytes);
    int32_t kvVersion = 0;
    std::u16string version;
    std::u16string fileName;
    bool finish = false;
    if (!JsonMemberInt(request, u"KVVersion", kvVersion)) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_KVVERSION), reply, replyBytes);
    }
    if (!JsonMemberString(request, u"Version", version) || version.size() >= kVersionUnits) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_VERSION), reply, replyBytes);
    }
    if (!JsonMemberString(request, u"FileName", fileName) || !IsPlainFileName(fileName) ||
        fileName.size() >= kFileNameUnits) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_FILENAME), reply, replyBytes);
    }
    if (!JsonMemberBool(request, u"finish", finish)) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_FINISH), reply, replyBytes);
    }
    WriteLog(u"{UPLOAD_END} task info [KVVersion: %d, Version: %s, FileName: %s, finish: %d].\n", kvVersion,
             version.c_str(), fileName.c_str(), finish ? 1 : 0);

    {
        CAutoLock lock(&m_lock);
        // Finding, checking and erasing the entry happen under one lock, so of two ends for the
        // same edition code only one goes on; the other gets END_NOT_OPEN.
        auto it = m_uploads.find(kvVersion);
        if (it == m_uploads.end()) {
            return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_NOT_OPEN), reply, replyBytes);
        }
        if (it->second.connection != connection) {
            // Only the console that began an upload ends it; the upload goes on.
            WriteLog(u"{UPLOAD_END} refused: the upload of %d was begun by another console.\n", kvVersion);
            return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_END_NOT_OWNER), reply, replyBytes);
        }
        // The writing handle has to be closed before CopyPackage opens the part file, which it
        // shares for reading only. The entry is erased after that because the handle is read from
        // it.
        m_fileOp->Close(it->second.handle);
        m_uploads.erase(it);
    }

    char16_t staging[FIO_MAX_PATH] = {};
    // The upload is no longer listed from here on, so after a later failure the console has to
    // begin again.
    RESULT64 r = m_fileOp->GetStagingFolder(staging);
    if (r != 0) {
        return SetReplyErrorCode(answer, r, reply, replyBytes);
    }
    const std::u16string part = FieldText(staging) + fileName;
    // finish false is a cancel: the part file goes, the store stays as it was, and the reply is 0.
    if (!finish) {
        DeleteFile(part);
        return SetReplyErrorCode(answer, 0, reply, replyBytes);
    }
    std::error_code sizeError;
    // On an error file_size returns the largest number, so the error is tested first; otherwise a
    // missing part file would be reported as too large. It goes on to CopyPackage instead, which
    // fails to open it. A package of exactly the limit is accepted.
    const uintmax_t partBytes = fs::file_size(PathOf(part), sizeError);
    if (!sizeError && partBytes > DEPLOY_MAX_PACKAGE_BYTES) {
        DeleteFile(part);
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_PACKAGE_TOO_LARGE), reply, replyBytes);
    }

    // On failure no row has changed yet, so the list still shows what it showed before.
    r = CopyPackage(m_fileOp.Get(), part, m_setupFolder + fileName);
    if (r != 0) {
        return SetReplyErrorCode(answer, r, reply, replyBytes);
    }
    DeleteFile(part);

    std::u16string oldName;
    UploadProgress stored;
    ResetUploadProgress(&stored);
    // The old file name has to be read before SaveUpload writes the record for the same edition
    // code. Without an earlier row oldName stays empty, and DeleteUnusedPackage then does nothing.
    if (m_database->GetUpload(kvVersion, stored) == 0) {
        oldName = FieldText(stored.FileName);
    }
    UploadProgress record;
    // Clears the whole record before its fields are set. version and fileName were checked against
    // the field sizes above, so both fit with their terminators.
    std::memset(&record, 0, sizeof record);
    record.KVVersion = kvVersion;
    CopyToField(record.Version, version);
    CopyToField(record.FileName, fileName);
    FormatLocalTimeNow(record.Time, sizeof(record.Time) / sizeof(record.Time[0]));
    r = m_database->SaveUpload(record);
    if (r != 0) {
        return SetReplyErrorCode(answer, r, reply, replyBytes);
    }
    answer["Time"] = JsonFromWide(FieldText(record.Time));
    // Only now, with the new package whole and stored, do the other versions go.
    DeleteOtherPackages(version, fileName);
    // The rows go after the files, because DeleteOtherPackages gets the file names from these
    // rows. A failure is only logged: the new package is already stored, and the reply stays 0.
    if (m_database->DeleteUploadsNotOfVersion(version) != 0) {
        WriteLog(u"[DeployMgr] the packages of versions other than %s stay listed\n", version.c_str());
    }
    // Removes the file this edition code had before. If code 3 changes from a.exe to b.exe, a.exe
    // is deleted unless another row of this version, say that of code 4, still names it. With an
    // unchanged name the new row names it and it stays.
    DeleteUnusedPackage(version, oldName);
    return SetReplyErrorCode(answer, 0, reply, replyBytes);
}

RESULT64 CSetupServer::OnGetUploadList(const char16_t* json, uint32_t bytes, char16_t* reply,
                                       uint32_t* replyBytes)
{
    JsonValue answer;
    if (!json || !reply) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_LIST_ARGS), reply, replyBytes);
    }
    if (!m_database) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_LIST_NO_DATABASE), reply, replyBytes);
    }
    const JsonValue request = MsgToJson(json, bytes);
    std::u16string version;
    if (!JsonMemberString(request, u"Version", version)) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_LIST_VERSION), reply, replyBytes);
    }
    JsonValue items;
    const RESULT64 r = m_database->ListUploadsOfVersion(version, items);
    answer = JsonValue::object();
    // Items is set whatever the result; the console tells a failed query from an empty list by
    // ErrorCode.
    answer["Items"] = std::move(items);
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

RESULT64 CSetupServer::OnGetUpload(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue answer;
    if (!json || !reply) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_GET_ARGS), reply, replyBytes);
    }
    if (!m_database) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_GET_NO_DATABASE), reply, replyBytes);
    }
    const JsonValue request = MsgToJson(json, bytes);
    int32_t kvVersion = 0;
    if (!JsonMemberInt(request, u"KVVersion", kvVersion)) {
        return SetReplyErrorCode(answer, HVK_RAISE_CODE(SETUPSVR_E_GET_KVVERSION), reply, replyBytes);
    }
    UploadProgress record;
    ResetUploadProgress(&record);
    const RESULT64 r = m_database->GetUpload(kvVersion, record);
    // The fields are added only for a row that was read; otherwise the reply holds just the
    // ErrorCode.
    if (r == 0) {
        answer["KVVersion"] = record.KVVersion;
        answer["FileName"] = JsonFromWide(FieldText(record.FileName));
        answer["Time"] = JsonFromWide(FieldText(record.Time));
    }
    return SetReplyErrorCode(answer, r, reply, replyBytes);
}

// Deletes the files directly in the setup folder whose names are in no package row. Subfolders are
// left alone.
void CSetupServer::PurgeSetupFolder()
{
    if (!m_database || m_setupFolder.empty()) {
        return;
    }
    JsonValue items;
    // A failed query must end here: with no names collected, each stored package would look unused
    // and be deleted.
    if (m_database->ListUploads(items) != 0) {
        return;
    }
    std::set<std::u16string> named;
    for (size_t i = 0; i < items.size(); ++i) {
        std::u16string name;
        if (JsonMemberString(items[i], u"FileName", name)) {
            named.insert(name);
        }
    }
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop and not an
    // exception.
    for (const auto& entry : fs::directory_iterator(PathOf(m_setupFolder), error)) {
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        // The name on disk is turned back into UTF-16, the form in which the rows hold it, before
        // it is looked up.
        if (named.count(AnsiToWide(name.data(), name.size())) == 0) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// Empties the staging folder of regular files, whatever their names. It does not look at
// m_uploads, so it has to run while no upload is open, or a part file in use would go too.
void CSetupServer::PurgeStagingFolder()
{
    char16_t staging[FIO_MAX_PATH] = {};
    if (!m_fileOp || m_fileOp->GetStagingFolder(staging) != 0) {
        return;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(PathOf(FieldText(staging)), error)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// Deletes the files named by rows of other versions, except keep, the package just stored. An
// older version may have used the same name: if the row of version 1 names setup.exe and version 2
// has just brought its own setup.exe, the new file would be lost without that test.
void CSetupServer::DeleteOtherPackages(const std::u16string& version, const std::u16string& keep)
{
    JsonValue items;
    if (!m_database || m_database->ListUploadsNotOfVersion(version, items) != 0) {
        return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        std::u16string name;
        // A name from a row is checked like one from a request, so a separator or ".." in it
        // cannot lead the deletion out of the setup folder.
        if (JsonMemberString(items[i], u"FileName", name) && IsPlainFileName(name) && name != keep) {
            DeleteFile(m_setupFolder + name);
        }
    }
}

// Deletes a replaced package unless a row of this version still names it. To be called after the
// new row is saved, as the rows decide. When they cannot be listed the file is kept.
void CSetupServer::DeleteUnusedPackage(const std::u16string& version, const std::u16string& fileName)
{
    if (fileName.empty() || !IsPlainFileName(fileName) || !m_database) {
        return;
    }
    JsonValue items;
    if (m_database->ListUploadsOfVersion(version, items) != 0) {
        return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        std::u16string name;
        if (JsonMemberString(items[i], u"FileName", name) && name == fileName) {
            return;
        }
    }
    DeleteFile(m_setupFolder + fileName);
}
