// The right-button menu of a page's list, for whichever view shows the rows: made on first
// use as a child of the list's view and rebuilt for the operations of the selection. The
// entry chosen goes out as sigMenuTriggered, which the list passes on to its page.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class CPageList;
class CRightMenu;

class CListMenu : public QObject {
    Q_OBJECT
public:
    explicit CListMenu(CPageList* list);

    // The menu as last built, or null.
    CRightMenu* Menu() const { return m_menu; }
    // The menu of the operation mask, with groupId for its choice of groups (made if need be).
    void Rebuild(int mask, const QString& groupId);
    // Shows the menu for a point of the view's viewport: nothing when computers and task rows
    // are selected together on the Groups page, or when nothing is offered; the operations of
    // the rows in hand on a row, else the list's own (without those on rows while rows are
    // selected but none is in hand, RowInHand.h). New Single Task and Edit Task are off for a
    // computer whose state is not normal.
    void Show(const QPoint& position);
    // Passes the entry chosen on as sigMenuTriggered (a null action is ignored).
    void Choose(QAction* action);

signals:
    void sigMenuTriggered(int iMenuId, const QString& strData);

private:
    CPageList* m_list;
    CRightMenu* m_menu = nullptr;
};
