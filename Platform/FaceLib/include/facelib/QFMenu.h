// The console's menus: entries carry data and may be bound to the menu that shows them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QVariant>

class CQFMenuItem : public QAction {
    Q_OBJECT
public:
    explicit CQFMenuItem(const QString& text, QObject* parent = nullptr);
    CQFMenuItem(const QIcon& icon, const QString& text, QObject* parent = nullptr);
    void setBindMenu(QMenu* menu) { m_bindMenu = menu; }
    QMenu* bindMenu() const { return m_bindMenu; }

private:
    QPointer<QMenu> m_bindMenu;
};

class CQFMenu : public QMenu {
    Q_OBJECT
public:
    explicit CQFMenu(QWidget* parent = nullptr);
    explicit CQFMenu(const QString& title, QWidget* parent = nullptr);

    CQFMenuItem* AddAction(const QString& text, const QVariant& data = QVariant());
    // picture: a file path (empty: none).
    CQFMenuItem* AddAction(const QString& picture, const QString& text, const QVariant& data);
    // Appends a sub-menu; the menu does not take it over unless it has no parent.
    QAction* AddMenu(QMenu* menu);
    // Where the menu opens relative to the point it is popped up at.
    void SetOffset(int x, int y);
    void SetOffset(const QPoint& offset) { m_offset = offset; }
    QPoint Offset() const { return m_offset; }
    // Disables (or enables) every entry whose data equals data.
    void DisabledMenuItem(const QVariant& data, bool disabled = true);
    // Pops up at pos moved by the offset.
    void PopupAt(const QPoint& globalPos);

private:
    QPoint m_offset;
};
