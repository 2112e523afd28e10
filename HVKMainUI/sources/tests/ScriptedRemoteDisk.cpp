/*
 * Answers disk and folder requests from tables that a test fills, and builds the records for those
 * tables. Each request method makes its reply from the tables under m_lock, lets the lock go and
 * passes the reply to Answer, which records the call, runs the test's hook and looks up a planned
 * failure. Folder listings also share m_open: FindFirst enters a handle, FindNext moves its page
 * on and FindClose removes it. The lock is not recursive, so Answer must be called without it and
 * Page with it.
 */
#include "ScriptedRemoteDisk.h"

#include <openssl/evp.h>

#include <cstring>

namespace srctest {

std::vector<ScriptedRemoteDisk::Call> ScriptedRemoteDisk::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

int ScriptedRemoteDisk::Count(const std::string& op) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    int n = 0;
    for (const Call& call : m_calls) {
        n += call.op == op ? 1 : 0;
    }
    return n;
}

// Failure codes and replies are independent: a planned failure returns its code, yet the table's
// answer is still handed out with it.
RESULT64 ScriptedRemoteDisk::Answer(const std::string& op, IJBuilder* request, IJBuilder** reply, JsonValue answer,
                                    const std::string& failureKey)
{
    Call call{op, request ? request->Value() : JsonValue()};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before the hook runs, so a test can count a request that is still being held.
        m_calls.push_back(call);
    }
    // Called without the lock: a hook may block, or read Calls, while other threads go on sending
    // requests.
    if (beforeAnswer) {
        beforeAnswer(call);
    }
    RESULT64 result = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A given failureKey replaces the op, so a partition request fails only by a key such as
        // "GetPartitions:0", not by the plain op name.
        auto failure = failures.find(failureKey.empty() ? op : failureKey);
        if (failure != failures.end()) {
            result = failure->second;
        }
    }
    *reply = nullptr;
    // A null answer leaves the reply null. Otherwise the document is new for each call and is not
    // kept here; it passes to the caller.
    if (!answer.is_null()) {
        auto* doc = new IJBuilder();
        doc->Value() = std::move(answer);
        *reply = doc;
    }
    return result;
}

// Takes no lock itself, as the callers already hold m_lock while it reads folders.
JsonValue ScriptedRemoteDisk::Page(const std::string& path, size_t page, int32_t handle) const
{
    JsonValue out = JsonValue::object();
    const auto folder = folders.find(path);
    if (folder == folders.end()) {
        // An unknown path gives just an error code, with no entry list and no handle.
        out["ErrorCode"] = 0x30001;
        return out;
    }
    const std::vector<std::vector<JsonValue>>& pages = folder->second;
    JsonValue entries = JsonValue::array();
    if (page < pages.size()) {
        for (const JsonValue& entry : pages[page]) {
            entries.push_back(entry);
        }
    }
    out["KV_FIND_DATA"] = entries;
    out["FindNum"] = entries.size();
    // The last page itself carries the end code: of two pages, page 0 gives 0 and page 1 the end.
    // A folder without pages ends at once, since 1 >= 0.
    out["ErrorCode"] = page + 1 >= pages.size() ? static_cast<int32_t>(REMOTEDISK_END_OF_LISTING) : 0;
    // Only FindFirst passes a handle. Handles start at 7, so 0 is free to mean none.
    if (handle != 0) {
        out["Handle"] = handle;
    }
    return out;
}

RESULT64 ScriptedRemoteDisk::FindFirst(IJBuilder* request, IJBuilder** reply)
{
    const std::string path = request->Value().value("Path", std::string());
    int32_t handle = 0;
    JsonValue page;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (folders.count(path) != 0) {
            handle = m_nextHandle++;
            // Page 0 goes out with this reply, so the first FindNext starts at 1.
            m_open[handle] = {path, 1};
        }
        page = Page(path, 0, handle);
    }
    return Answer("FindFirst", request, reply, page);
}

RESULT64 ScriptedRemoteDisk::FindNext(IJBuilder* request, IJBuilder** reply)
{
    const int32_t handle = request->Value().value("Handle", 0);
    JsonValue page;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto open = m_open.find(handle);
        // A handle that was closed or never given out gets an error code inside the reply, while
        // the call itself still returns 0.
        if (open == m_open.end()) {
            page = JsonValue{{"ErrorCode", 0x60002}};
        } else {
            // The page moves on before Answer looks for a planned failure, so a FindNext that is
            // made to fail still uses up its page.
            page = Page(open->second.first, open->second.second++, 0);
        }
    }
    return Answer("FindNext", request, reply, page);
}

RESULT64 ScriptedRemoteDisk::FindClose(IJBuilder* request, IJBuilder** reply)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An unknown handle removes nothing and is still answered with success; closing twice
        // shows only in the recorded calls.
        m_open.erase(request->Value().value("Handle", 0));
    }
    return Answer("FindClose", request, reply, JsonValue{{"ErrorCode", 0}});
}

RESULT64 ScriptedRemoteDisk::GetPartitionCount(IJBuilder* request, IJBuilder** reply)
{
    const int disk = request->Value().value("DiskIndex", -1);
    JsonValue answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = partitions.find(disk);
        // A disk without an entry counts as having no partitions, not as an error.
        answer = JsonValue{{"PartitionNum", it == partitions.end() ? 0 : it->second.size()}, {"ErrorCode", 0}};
    }
    return Answer("GetPartitionCount", request, reply, answer, "GetPartitionCount:" + std::to_string(disk));
}

RESULT64 ScriptedRemoteDisk::RefreshDisks(IJBuilder* request, IJBuilder** reply)
{
    return Answer("RefreshDisks", request, reply, JsonValue{{"ErrorCode", 0}});
}

RESULT64 ScriptedRemoteDisk::GetPartitions(IJBuilder* request, IJBuilder** reply)
{
    const int disk = request->Value().value("DiskIndex", -1);
    JsonValue answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = partitions.find(disk);
        // For an unknown disk the answer stays null, so the caller gets a null reply with result
        // 0, unless a failure is planned.
        if (it != partitions.end()) {
            answer = JsonValue{{"KV_PARTITIONINFO", it->second}, {"ErrorCode", 0}};
        }
    }
    return Answer("GetPartitions", request, reply, answer, "GetPartitions:" + std::to_string(disk));
}

RESULT64 ScriptedRemoteDisk::GetDisks(IJBuilder* request, IJBuilder** reply)
{
    JsonValue answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        answer = JsonValue{{"KV_DISKINFO", disks}, {"ErrorCode", 0}};
    }
    return Answer("GetDisks", request, reply, answer);
}

RESULT64 ScriptedRemoteDisk::GetDiskCount(IJBuilder* request, IJBuilder** reply)
{
    JsonValue answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Taken from the same table as GetDisks, so the count and the list agree.
        answer = JsonValue{{"DisksNum", disks.size()}, {"ErrorCode", 0}};
    }
    return Answer("GetDiskCount", request, reply, answer);
}

JsonValue Disk(int diskNo, bool gpt, bool dynamic, uint64_t sectors, uint32_t sectorSize, bool offline, bool readOnly)
{
    return JsonValue{{"DiskNo", diskNo},           {"IsDynamic", dynamic},        {"bIsDynamic", dynamic ? 1 : 0},
                     {"bIsGPT", gpt ? 1 : 0},       {"bIsOffline", offline ? 1 : 0}, {"bIsReadOnly", readOnly ? 1 : 0},
                     {"s64PhysicalSecs", sectors}, {"u32SectorSize", sectorSize}};
}

std::string LabelBlock(const std::u16string& label, const uint8_t* guid)
{
    uint8_t block[256] = {};
    // At most 238 bytes, or 119 UTF-16 units, are copied; longer labels are cut. Bytes 238 and 239
    // stay zero and end the text before the 16 bytes at 240, which fill the block to 256.
    std::memcpy(block, label.data(), std::min<size_t>(label.size() * 2, 238));
    if (guid) {
        std::memcpy(block + 240, guid, 16);
    }
    // 256 bytes make 86 groups of 4 characters, 344 in all, plus the zero that EVP_EncodeBlock
    // adds and leaves out of its returned length.
    unsigned char text[400] = {};
    const int n = EVP_EncodeBlock(text, block, sizeof(block));
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

JsonValue Partition(int partitionNo, char driver, const std::u16string& label, uint64_t totalSecs, uint64_t usedSecs,
                    uint32_t sectorSize, int volumeType)
{
    // The drive letter travels as a number, so 'C' is sent as 67. The step through unsigned char
    // keeps it from turning negative where char is signed.
    return JsonValue{{"PartitionNo", partitionNo},
                     {"Driver", static_cast<int>(static_cast<unsigned char>(driver))},
                     {"Label", LabelBlock(label)},
                     {"TotalSecs", totalSecs},
                     {"UsedSecs", usedSecs},
                     {"SectorSize", sectorSize},
                     {"VolumeType", volumeType},
                     {"IsPrimary", 1}};
}

JsonValue FindEntry(const std::string& name, bool folder, uint64_t size, uint64_t lastWrite, bool fullPath)
{
    // The size is split as Windows find data has it: (5 << 32) + 7 gives a low part of 7 and a
    // high part of 5. The attributes are the Windows bits for a directory (0x10) and an archive
    // file (0x20).
    return JsonValue{{"FileName", name},
                     {"FileAttributes", folder ? 0x10 : 0x20},
                     {"FileSizeLow", static_cast<uint32_t>(size)},
                     {"FileSizeHigh", static_cast<uint32_t>(size >> 32)},
                     {"LastWriteTime", lastWrite},
                     {"IsFullPath", fullPath}};
}

}  // namespace srctest
