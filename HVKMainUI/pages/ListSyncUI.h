// The wait indicator of a list's loads: the list's delegate animates while the load runs.
#pragma once

#include "OVObject.h"
#include "facelib/QFSyncObj.h"

class CListItemDelegate;

class CListSyncUI : public CQFSyncObj, public virtual IOVObject {
public:
    // Keeps the delegate without owning it (may be null).
    explicit CListSyncUI(CListItemDelegate* delegate);
    ~CListSyncUI() override;

    void run(CQFEvtLoop* loop) override;
    void exit(CQFEvtLoop* loop) override;

private:
    CListItemDelegate* m_delegate;
};
