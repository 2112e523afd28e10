// Group records read ahead of the navigation's first refresh: filled on the thread that reads
// them while the main window is made, and each taken once by its row, so that the refresh's
// rows do not read them again one by one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "interfaces/IUINodeMgr.h"

class CGroupRecordsAhead {
public:
    void Put(uint32_t groupId, const _Group_Data& record);
    // The reading has ended (also when it failed or did not run).
    void Finish();
    // Until Finish.
    void WaitFinished();
    // The group's record when it was read ahead and not taken yet.
    bool Take(uint32_t groupId, _Group_Data* record);

private:
    std::mutex m_lock;
    std::condition_variable m_finishedWake;
    bool m_finished = false;
    std::map<uint32_t, _Group_Data> m_records;
};
