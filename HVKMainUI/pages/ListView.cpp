#include "ListView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTreeView>

#include "ListHeader.h"

namespace {

// Shift+F10 asks for the row menu as the Menu key does: a keyboard's menu request at the
// view's current row, which the view answers with its own menu.
class CMenuKeyFilter : public QObject {
public:
    explicit CMenuKeyFilter(QTreeView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        // Where the window system places the Menu key's request for the focus widget.
        const QPoint pos = m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, m_view->mapToGlobal(pos), key->modifiers());
        QCoreApplication::sendEvent(m_view, &request);
        return true;
    }

private:
    QTreeView* m_view;
};

}  // namespace

void SetUpListView(QTreeView* view, QAbstractItemDelegate* delegate)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->setMouseTracking(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(new CMenuKeyFilter(view));
    view->setRootIsDecorated(false);
    view->setItemDelegate(delegate);
    view->setHeader(new CListHeader(view));
}
