// Computer records of the list's own, for a host manager that hands out no shared records:
// copies read one by one, held as the shared ones are.
#pragma once

#include <vector>

#include "interfaces/IUINodeMgr.h"

class CHostRecordCopies : public IHostRecords {
public:
    explicit CHostRecordCopies(std::vector<_HOST_INFO_DATA> records);
    uint32_t GetCount() override;
    const _HOST_INFO_DATA* GetRecord(uint32_t index) override;

private:
    std::vector<_HOST_INFO_DATA> m_records;
};
