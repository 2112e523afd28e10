// A remote disk module made of tables: disks, partitions per disk and the pages of folder
// listings, each request recorded with its document. Put in place of the console's module
// with SetRemoteDiskMgrForTests.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace srctest {

class ScriptedRemoteDisk : public IUIRemoteDiskMgr {
public:
    struct Call {
        std::string op;
        JsonValue request;
    };

    // The tables (set before use).
    JsonValue disks = JsonValue::array();         // "KV_DISKINFO"
    std::map<int, JsonValue> partitions;          // DiskNo -> "KV_PARTITIONINFO"
    std::map<std::string, RESULT64> failures;     // op (or "GetPartitions:<DiskNo>") -> result
    std::map<std::string, std::vector<std::vector<JsonValue>>> folders;  // UTF-8 path -> pages of entries
    // Called before each request is answered (on the caller's thread), e.g. to hold it.
    std::function<void(const Call& call)> beforeAnswer;

    std::vector<Call> Calls() const;
    int Count(const std::string& op) const;

    RESULT64 FindFirst(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 FindNext(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 FindClose(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetPartitionCount(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 RefreshDisks(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetPartitions(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetDisks(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetDiskCount(IJBuilder* request, IJBuilder** reply) override;

private:
    RESULT64 Answer(const std::string& op, IJBuilder* request, IJBuilder** reply, JsonValue answer,
                    const std::string& failureKey = std::string());
    JsonValue Page(const std::string& path, size_t page, int32_t handle) const;

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::map<int32_t, std::pair<std::string, size_t>> m_open;  // handle -> path, next page
    int32_t m_nextHandle = 7;
};

// Records of the tables.
JsonValue Disk(int diskNo, bool gpt, bool dynamic, uint64_t sectors, uint32_t sectorSize, bool offline = false,
               bool readOnly = false);
// label: the UTF-16 label; guid: the 16 bytes at 240 of the label block.
JsonValue Partition(int partitionNo, char driver, const std::u16string& label, uint64_t totalSecs, uint64_t usedSecs,
                    uint32_t sectorSize, int volumeType = 4);
std::string LabelBlock(const std::u16string& label, const uint8_t* guid = nullptr);
JsonValue FindEntry(const std::string& name, bool folder, uint64_t size = 0, uint64_t lastWrite = 0,
                    bool fullPath = true);

}  // namespace srctest
