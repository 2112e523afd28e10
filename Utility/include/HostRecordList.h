// A group's computer records as IHostRecords hands them out: each record shared and never
// written once handed out, so that a holder reads it unchanged for as long as it keeps the
// list. The console's cache hands out its own records this way; a list that reads records
// one by one holds its copies the same way.
#pragma once

#include <memory>
#include <vector>

#include "interfaces/IUINodeMgr.h"

using HostRecordPtr = std::shared_ptr<const _HOST_INFO_DATA>;

class CHostRecordList : public IHostRecords {
public:
    explicit CHostRecordList(std::vector<HostRecordPtr> records);
    uint32_t GetCount() override;
    const _HOST_INFO_DATA* GetRecord(uint32_t index) override;

private:
    std::vector<HostRecordPtr> m_records;
};
