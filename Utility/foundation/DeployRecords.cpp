// The resets of the deployment records that both roles of DeployMgr and the console share.
#include <cstring>

#include "interfaces/IUIDeployMgr.h"

void ResetSetupProgress(SetupProgress* record)
{
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->State = SETUP_STATE_WAITING;
    }
}

void ResetUploadProgress(UploadProgress* record)
{
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->State = SETUP_STATE_WAITING;
    }
}

void ResetClientInfoProgress(GetClientInfoProgress* record)
{
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->State = SETUP_STATE_WAITING;
    }
}
