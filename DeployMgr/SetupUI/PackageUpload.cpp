// One package upload, on its entry's thread: the local file is read through DiskIO's local
// file service and written, 10240 bytes at a time, into the file that UPLOAD_BEGIN opened
// on the service, through DiskIO's remote one; UPLOAD_END tells the service whether the
// file is complete.
#include <vector>

#include "RecordText.h"
#include "SetupEntries.h"
#include "SetupUI.h"
#include "WriteLog.h"

namespace {

void LogFailure(const char16_t* what, RESULT64 r)
{
    WriteLog(u"SetupUI: the upload's %s failed, err = 0x%I64x\n", what, static_cast<unsigned long long>(r));
}

}  // namespace

// Sends UPLOAD_BEGIN, copies the file chunk by chunk and closes with UPLOAD_END. r carries the
// first failure through the steps, and the block at the end turns it into the entry's State and
// err. The lock is held only for short accesses to the entry, never across file or network calls.
void CSetupUI::UploadPackage(UploadEntry* entry)
{
    std::u16string path;
    JsonValue request = JsonValue::object();
    {
        CAutoLock lock(&m_lock);
        path = entry->path;
        request["KVVersion"] = entry->record.KVVersion;
        request["Version"] = JsonFromWide(FieldText(entry->record.Version));
        request["FileName"] = JsonFromWide(FieldText(entry->record.FileName));
    }
    RESULT64 r = 0;
    std::u16string time;
    // Opened before UPLOAD_BEGIN, so a package that cannot be read ends the upload before the
    // service is asked for a file.
    const int64_t local = m_localFiles->Open(path.c_str(), FIO_GENERIC_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING);
    if (local == FIO_INVALID_HANDLE) {
        r = HVK_RAISE_CODE(SETUPUI_E_PACKAGE_NOT_OPENED);
    } else {
        JsonValue reply;
        r = SendRequest(UPLOAD_BEGIN, request, reply, kSetupRequestTimeoutSeconds);
        if (ResultKind(r) != 0) {
            LogFailure(u"UPLOAD_BEGIN", r);
            // UPLOAD_BEGIN failed, so there is no UPLOAD_END to send and only the local file needs
            // closing.
            m_localFiles->Close(local);
        } else {
            // From here on every way out sends UPLOAD_END, so that the service never keeps
            // an incomplete file as a package.
            int64_t remote = 0;
            // The size comes from seeking to the end, so the file has to be rewound before the
            // loop or the first read would find nothing. A size of zero is refused, which also
            // keeps the percentage below from dividing by zero.
            int64_t size = 0;
            if (!JsonMemberInt64(reply, u"filehandle", remote)) {
                r = HVK_RAISE_CODE(SETUPUI_E_NO_FILE_HANDLE);
            } else if ((r = m_localFiles->Seek(local, 0, &size, FIO_SEEK_END)) != 0) {
                LogFailure(u"size", r);
            } else if (size <= 0) {
                r = HVK_RAISE_CODE(SETUPUI_E_EMPTY_PACKAGE);
            } else if (static_cast<uint64_t>(size) > DEPLOY_MAX_PACKAGE_BYTES) {
                r = HVK_RAISE_CODE(SETUPUI_E_PACKAGE_TOO_LARGE);
            } else if ((r = m_localFiles->Seek(local, 0, nullptr, FIO_SEEK_BEGIN)) != 0) {
                LogFailure(u"seek", r);
            } else {
                std::vector<uint8_t> chunk(kUploadChunkBytes);
                uint64_t total = 0;
                for (;;) {
                    {
                        // A cancel is noticed between chunks, so a chunk in progress is still
                        // finished. The lock ends with this block, before the read and the write.
                        CAutoLock lock(&m_lock);
                        if (entry->record.State == SETUP_STATE_CANCELLED) {
                            r = HVK_RAISE_CODE(SETUPUI_E_UPLOAD_CANCELLED);
                            break;
                        }
                    }
                    uint32_t read = 0;
                    if ((r = m_localFiles->Read(local, chunk.data(), kUploadChunkBytes, &read)) != 0) {
                        LogFailure(u"read", r);
                        break;
                    }
                    // End of file, the one way out of the loop that leaves r at 0.
                    if (read == 0) {
                        break;
                    }
                    // Tested before the write, so no byte beyond the limit is sent.
                    if (total + read > DEPLOY_MAX_PACKAGE_BYTES) {
                        // The file grew while it was read.
                        r = HVK_RAISE_CODE(SETUPUI_E_PACKAGE_TOO_LARGE);
                        break;
                    }
                    uint32_t written = 0;
                    if ((r = m_remoteFiles->Write(remote, chunk.data(), read, &written)) != 0) {
                        LogFailure(u"write", r);
                        break;
                    }
                    if (written != read) {
                        r = HVK_RAISE_CODE(SETUPUI_E_SHORT_WRITE);
                        break;
                    }
                    total += read;
                    CAutoLock lock(&m_lock);
                    // Whole percent, rounded down: a file of 25600 bytes goes in chunks of 10240,
                    // 10240 and 5120 bytes and shows 40, 80 and 100.
                    entry->record.Process = static_cast<int32_t>(total * 100 / static_cast<uint64_t>(size));
                }
            }
            m_localFiles->Close(local);
            const bool complete = ResultKind(r) == 0;
            // The same request goes out again, so UPLOAD_END carries the package fields
            // UPLOAD_BEGIN had, plus finish.
            request["finish"] = complete;
            JsonValue ended;
            const RESULT64 end = SendRequest(UPLOAD_END, request, ended, kSetupRequestTimeoutSeconds);
            // Only a complete upload takes its result from UPLOAD_END; otherwise r keeps the
            // earlier failure, which is the one worth reporting.
            if (complete) {
                r = end;
                if (ResultKind(r) == 0) {
                    JsonMemberString(ended, u"Time", time);
                }
            }
        }
    }
    CAutoLock lock(&m_lock);
    UploadProgress& record = entry->record;
    // Also catches a cancel that came after the loop's last check, even when UPLOAD_END has
    // already reported the file complete.
    if (record.State == SETUP_STATE_CANCELLED) {
        record.err = SETUPUI_E_UPLOAD_REMOVED;
    } else if (ResultKind(r) != 0) {
        record.State = SETUP_STATE_FAILED;
        record.err = r;
    } else {
        record.State = SETUP_STATE_SUCCEEDED;
        CopyToField(record.Time, time);
    }
}
