// The right-hand part of the main window: the three pages (Groups, Tasks, Logs), one shown
// at a time. It makes the pages through one factory per page kind, hands each page its wait
// indicator, initialises a page when it is first shown, passes the pages' signals on to the
// main window and turns a page's "View Logs" into a search on the Logs page.
#pragma once

#include <QList>
#include <QStringList>
#include <QTabWidget>
#include <functional>

#include "OVObject.h"

class CQFSyncObj;
class CRightBase;

// Makes the page of a kind with its first wait indicator (one reference, the caller's).
using RightPageFactory = std::function<CRightBase*(CQFSyncObj* syncObj)>;

// The factory of a page kind (0 Groups, 1 Tasks, 2 Logs), set before the container is made;
// a kind without one (or whose factory gives null) gets a plain placeholder page.
void SetRightPageFactory(int pageKind, RightPageFactory factory);
RightPageFactory GetRightPageFactory(int pageKind);

class CRightContent : public QTabWidget, public virtual IOVObject {
    Q_OBJECT
public:
    explicit CRightContent(CQFSyncObj* syncObj);
    ~CRightContent() override;

    // Shows a page and an item of it ("_NULL_ID_" for none), initialising the page first
    // when it was never shown. A switch to a page that is initialising is kept and shown when
    // its initialisation ends.
    void SwitchContent(int page, const QString& id);
    void SetPageSyncObj(CQFSyncObj* syncObj, int page);
    // The page of a tab (no reference added), or null.
    CRightBase* GetPage(int page) const;

signals:
    void refresh(int pageKind);
    void logout();
    void selectLeftItem(int section);
    void OnSigSwitchswitchContent(int page, QString id);

public slots:
    void onRefresh(int pageKind);
    void onLogout();
    void onShowLog(QStringList terms);

private:
    QList<CRightBase*> m_pages;
};
