// The remote disk module (RemoteDiskMgr.dll): the disks, partitions and folders of a
// managed computer, as the console sees them.
//
// The console binds "GetRemoteDiskUIImp" with its message centre and gets IUIRemoteDiskMgr.
// Each operation is one request of module 103 to the console service, its message type the
// operation's place in the interface (RemoteDiskOp). The service hands it unchanged to the
// agent of the computer that the request's "HostId" names, and the agent answers from its
// own disks and file system. Without a centre every operation answers
// REMOTEDISK_E_NOT_AVAILABLE.
//
// Request and reply documents are IJBuilder: the JSON document builder with a reference
// count. The caller owns the request; each operation stores a new reply document in *reply
// (or null when no reply came) and the caller releases it. Every request carries "HostId".
//
//   FindFirst          "HostId", "Path", "Filter", "FindNum"  -> "ErrorCode", "Handle", "FindNum", "KV_FIND_DATA"
//   FindNext           "HostId", "Path", "Handle", "FindNum"  -> "ErrorCode", "FindNum", "KV_FIND_DATA"
//   FindClose          "HostId", "Handle", "Path"             -> "ErrorCode"
//   GetPartitionCount  "HostId", "DiskIndex"                  -> "PartitionNum"
//   RefreshDisks       "HostId"                               -> "ErrorCode"
//   GetPartitions      "HostId", "DiskIndex", "PartitionNum"  -> "KV_PARTITIONINFO"
//   GetDisks           "HostId", "DiskCount"                  -> "KV_DISKINFO"
//   GetDiskCount       "HostId"                               -> "DisksNum"
//
// Every reply also carries "ErrorCode", the operation's result. A listing's last page
// carries REMOTEDISK_END_OF_LISTING as its "ErrorCode": the end, not a failure.
#pragma once

#include <cstdint>

#include "JBuilder.h"
#include "OVObject.h"

#define HVK_REMOTE_DISK_MODULE "RemoteDiskMgr.dll"

// The message-centre module id of the requests.
constexpr uint32_t REMOTEDISK_MODULE = 103;

// The message type of each operation: its place in IUIRemoteDiskMgr.
enum RemoteDiskOp : uint32_t {
    REMOTEDISK_FIND_FIRST = 1,
    REMOTEDISK_FIND_NEXT = 2,
    REMOTEDISK_FIND_CLOSE = 3,
    REMOTEDISK_GET_PARTITION_COUNT = 4,
    REMOTEDISK_REFRESH_DISKS = 5,
    REMOTEDISK_GET_PARTITIONS = 6,
    REMOTEDISK_GET_DISKS = 7,
    REMOTEDISK_GET_DISK_COUNT = 8,
};

// No message centre bound: nothing can reach a computer.
constexpr RESULT64 REMOTEDISK_E_NOT_AVAILABLE = 0x1f40006;

// A listing has no further entries (a backup-engine code: bit 0x8000, number 613 in the
// upper 16 bits). Never a failure.
constexpr uint32_t REMOTEDISK_END_OF_LISTING = 0x02658075;

// The JSON document builder with a reference count: new documents have count 1, the
// final Release deletes the document in the module that made it.
class IJBuilder : public CJBuilder, public virtual IOVObject {
public:
    IJBuilder() = default;
};

class IUIRemoteDiskMgr : public virtual IOVObject {
public:
    virtual RESULT64 FindFirst(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 FindNext(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 FindClose(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 GetPartitionCount(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 RefreshDisks(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 GetPartitions(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 GetDisks(IJBuilder* request, IJBuilder** reply) = 0;
    virtual RESULT64 GetDiskCount(IJBuilder* request, IJBuilder** reply) = 0;
};
