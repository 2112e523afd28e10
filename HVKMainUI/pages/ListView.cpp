#include "ListView.h"

#include <QTreeView>

#include "ListHeader.h"

void SetUpListView(QTreeView* view, QAbstractItemDelegate* delegate)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->setMouseTracking(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setRootIsDecorated(false);
    view->setItemDelegate(delegate);
    view->setHeader(new CListHeader(view));
}
