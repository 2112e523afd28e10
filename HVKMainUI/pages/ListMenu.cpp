#include "ListMenu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include "OpBtnId.h"
#include "PageList.h"
#include "RightMenu.h"

CListMenu::CListMenu(CPageList* list) : m_list(list) {}

void CListMenu::Rebuild(int mask, const QString& groupId)
{
    if (!m_menu) {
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

    const int mask = m_list->GetOperationMask(pageKind, true);
    QAbstractItemView* view = m_list->View();
    if (!m_menu || !view->indexAt(position).isValid())
        Rebuild(mask, QString());

    _HOST_INFO_DATA record{};
    if (!ids.isEmpty() && m_list->FindCachedRecord(ids.first(), &record))
        m_menu->DisabledMenuItem(QVariant(OPBTN_NEW_SINGLE_TASK), record.netstate != HOST_STATE_NORMAL);
    if (!tasks.isEmpty() && !pressedParent.isEmpty() && m_list->FindCachedRecord(pressedParent, &record))
        m_menu->DisabledMenuItem(QVariant(OPBTN_EDIT_TASK), record.netstate != HOST_STATE_NORMAL);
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
