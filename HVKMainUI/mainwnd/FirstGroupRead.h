// The first refresh's reads of the groups, begun on a thread of their own as the main window
// is made: the service's answers (for a large group, its member list; every group's record
// and counts) then come while the window is still being built and painted, and the
// navigation's own reads find them in the host manager's cache. The refresh itself still
// runs as before; this only reads ahead.
#pragma once

#include <memory>
#include <thread>

#include "GroupRecordsAhead.h"

class CFirstGroupRead {
public:
    CFirstGroupRead();
    // The records read, for the navigation's first refresh.
    std::shared_ptr<CGroupRecordsAhead> Records() const { return m_records; }
    // Waits for the reads: they use the host manager that the window's end may release.
    ~CFirstGroupRead();
    CFirstGroupRead(const CFirstGroupRead&) = delete;
    CFirstGroupRead& operator=(const CFirstGroupRead&) = delete;

private:
    std::shared_ptr<CGroupRecordsAhead> m_records = std::make_shared<CGroupRecordsAhead>();
    std::thread m_reader;
};
