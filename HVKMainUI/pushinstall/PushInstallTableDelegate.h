// The painter and editor of the remote-installation table: the hovered and the pressed row
// in their colours, a light line under every row, each item's icon and elided text, the
// password as dots only, line-edit editors for the user name and the password, the end of
// an edit (sigEditFinish with the row edited) and the pointing hand over the cells whose
// click opens the help address.
#pragma once

#include <QStyledItemDelegate>

class QTableWidget;

class CPushInstallTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The table is also the delegate's parent.
    explicit CPushInstallTableDelegate(QTableWidget* table);
    ~CPushInstallTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // Follows the pointer (hover row, cursor) and the last press; always false, so the
    // view handles every event as usual.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The dots of a password: one circle of 6 pixels every 9 pixels from the rectangle's left,
    // vertically centred, while the left of a dot lies inside the rectangle.
    static void PaintPasswordDots(const QString& text, QPainter* painter, const QRect& rect);

    int HoverRow() const { return m_hoverRow; }
    // The row marked as chosen: the one last pressed or made current by the keys.
    int PressedRow() const { return m_pressedRow; }

signals:
    // An editor of the row closed (its text is in the model).
    void sigEditFinish(int row);

private:
    void OnHoverMove(const QModelIndex& index);

    QTableWidget* m_table;
    int m_hoverRow = -1;
    int m_pressedRow = -1;
};
