// The page of a kind whose own page is not available: a title with the page's name and an
// empty page, so the main window runs without it.
#pragma once

#include "RightBase.h"

class CPlaceholderPage : public CRightBase {
    Q_OBJECT
public:
    CPlaceholderPage(int pageKind, CQFSyncObj* syncObj);

    CRightTitle* MakeTitle() override;
    QList<CPageList*> MakeTabs() override;
    QWidget* MakeEmptyPage() override;
    void ShowList(bool show) override;
};
