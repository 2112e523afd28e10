// The console's side of the remote disk module: each operation is one module-103 request to
// the console service (the centre's default peer), which hands it to the computer's agent.
#pragma once

#include "OVObject.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace remotedisk {

class CRemoteDiskUI : public IUIRemoteDiskMgr {
public:
    // The first reply room; a reply that does not fit makes it grow up to kMaxReplyBytes.
    static constexpr uint32_t kFirstReplyBytes = 64 * 1024;
    static constexpr uint32_t kMaxReplyBytes = 32 * 1024 * 1024;

    // centre: a reference is added; null makes every operation answer
    // REMOTEDISK_E_NOT_AVAILABLE.
    explicit CRemoteDiskUI(IMsgCenterImp* centre);
    ~CRemoteDiskUI() override;

    RESULT64 FindFirst(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 FindNext(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 FindClose(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetPartitionCount(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 RefreshDisks(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetPartitions(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetDisks(IJBuilder* request, IJBuilder** reply) override;
    RESULT64 GetDiskCount(IJBuilder* request, IJBuilder** reply) override;

private:
    RESULT64 Call(uint32_t type, IJBuilder* request, IJBuilder** reply);

    IMsgCenterImp* m_centre;
};

}  // namespace remotedisk
