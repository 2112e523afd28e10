/*
 * Builds popup menus whose entries carry a QVariant, so that an entry can later be found and
 * disabled by its data, and opens them shifted by a stored offset.
 */
#include "facelib/QFMenu.h"

CQFMenuItem::CQFMenuItem(const QString& text, QObject* parent) : QAction(text, parent) {}

CQFMenuItem::CQFMenuItem(const QIcon& icon, const QString& text, QObject* parent)
    : QAction(icon, text, parent)
{
}

CQFMenu::CQFMenu(QWidget* parent) : QMenu(parent) {}

CQFMenu::CQFMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

CQFMenuItem* CQFMenu::AddAction(const QString& text, const QVariant& data)
{
    auto* item = new CQFMenuItem(text, this);
    item->setData(data);
    addAction(item);
    return item;
}

CQFMenuItem* CQFMenu::AddAction(const QString& picture, const QString& text, const QVariant& data)
{
    auto* item = picture.isEmpty() ? new CQFMenuItem(text, this) : new CQFMenuItem(QIcon(picture), text, this);
    item->setData(data);
    addAction(item);
    return item;
}

QAction* CQFMenu::AddMenu(QMenu* menu)
{
    if (!menu) {
        return nullptr;
    }
    // A menu without a parent is adopted, because addMenu takes no ownership. Its own window flags
    // are passed along, since setParent without flags would clear them and it would no longer be a
    // popup.
    if (!menu->parent()) {
        menu->setParent(this, menu->windowFlags());
    }
    return addMenu(menu);
}

void CQFMenu::SetOffset(int x, int y) { m_offset = QPoint(x, y); }

void CQFMenu::DisabledMenuItem(const QVariant& data, bool disabled)
{
    // Entries with equal data change together; without a match nothing changes.
    for (QAction* action : actions()) {
        if (action->data() == data) {
            action->setEnabled(!disabled);
        }
    }
}

void CQFMenu::PopupAt(const QPoint& globalPos) { popup(globalPos + m_offset); }
