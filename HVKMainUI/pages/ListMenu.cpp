/*
 * Decides what the right-button menu offers at a point and shows it. Show reads the selection,
 * asks the list for the operation mask, rebuilds the menu from it, greys entries for computers
 * that are not in the normal state, and then runs it. A choice comes back through the menu's
 * triggered signal to Choose, which sends it on.
 */
#include "ListMenu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include "OpBtnId.h"
#include "PageList.h"
#include "RightMenu.h"
#include "RowInHand.h"

CListMenu::CListMenu(CPageList* list) : m_list(list) {}

void CListMenu::Rebuild(int mask, const QString& groupId)
{
    if (!m_menu) {
        // The menu is made once and reused, so the signal is connected once; a connection at each
        // rebuild would report one choice several times.
        m_menu = new CRightMenu(mask, m_list->GetPageKind(), groupId, m_list->View());
        connect(m_menu, &QMenu::triggered, this, &CListMenu::Choose);
        return;
    }
    m_menu->SetGroupId(groupId);
    m_menu->Rebuild(mask);
}

void CListMenu::Show(const QPoint& position)
{
    QStringList ids;
    m_list->GetSelectedIds(ids, false);
    QString pressedParent;
    QMap<QString, QStringList> tasks;
    m_list->GetSelectedTaskHosts(tasks, &pressedParent);
    const int pageKind = m_list->GetPageKind();
    if (pageKind == PAGE_KIND_GROUPS && !ids.isEmpty() && !tasks.isEmpty())
        return;

    // On the rows in hand their actions, elsewhere the list's own; with no row in hand the
    // actions on rows are left out (RowInHand.h). Built afresh for each showing, so that the
    // menu offers what the title bar offers now.
    QAbstractItemView* view = m_list->View();
    const RowsInHand held = HeldRows(view);
    const bool onRows = held == RowsInHand::Selection && view->indexAt(position).isValid();
    // A click on empty space asks for the list's own operations even while rows are selected.
    int mask = m_list->GetOperationMask(pageKind, !onRows);
    if (held == RowsInHand::Refused)
        mask &= ~RowActionsMask(pageKind);
    Rebuild(mask, onRows ? m_list->GetListId() : QString());
    if (m_menu->actions().isEmpty())
        return;

    _HOST_INFO_DATA record{};
    // Only the first selected computer is checked. If no record is cached, the entry stays as the
    // rebuild left it.
    if (!ids.isEmpty() && m_list->FindCachedRecord(ids.first(), &record))
        m_menu->DisabledMenuItem(QVariant(OPBTN_NEW_SINGLE_TASK), record.netstate != HOST_STATE_NORMAL);
    if (!tasks.isEmpty() && !pressedParent.isEmpty() && m_list->FindCachedRecord(pressedParent, &record))
        m_menu->DisabledMenuItem(QVariant(OPBTN_EDIT_TASK), record.netstate != HOST_STATE_NORMAL);
    // Blocks until the menu closes, so the disabling has to be done before it.
    m_menu->exec(view->viewport()->mapToGlobal(position));
}

void CListMenu::Choose(QAction* action)
{
    if (!action)
        return;
    int op = 0;
    QString text;
    CRightMenu::ChoiceOf(action, &op, &text);
    emit sigMenuTriggered(op, text);
}
