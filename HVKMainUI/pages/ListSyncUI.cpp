/*
 * Starts the delegate's animation before the base class's run and stops it before the base class's
 * exit; a null delegate is skipped.
 */
#include "ListSyncUI.h"

#include "ListItemDelegate.h"

CListSyncUI::CListSyncUI(CListItemDelegate* delegate) : m_delegate(delegate) {}

CListSyncUI::~CListSyncUI() = default;

void CListSyncUI::run(CQFEvtLoop* loop)
{
    if (m_delegate)
        m_delegate->StartAnimation();
    CQFSyncObj::run(loop);
}

void CListSyncUI::exit(CQFEvtLoop* loop)
{
    if (m_delegate)
        m_delegate->StopAnimation();
    CQFSyncObj::exit(loop);
}
