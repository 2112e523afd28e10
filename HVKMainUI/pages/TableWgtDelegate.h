// The painter and editor of the console's table cells: hover and press highlighting, a bottom
// line per row, elided text with an optional icon, the password column drawn as dots, and
// line editors for the two account columns (user name and password).
#pragma once

#include <QStyledItemDelegate>

class QTableWidget;

class CTableWgtDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The table is also the delegate's parent. readOnly: no editors, the password as text.
    CTableWgtDelegate(QTableWidget* table, bool readOnly);
    ~CTableWgtDelegate() override;

    // The account columns; by default 1 (user name) and 2 (password), as the multiple-add
    // window lays them out. -1 for none.
    void SetAccountColumns(int userColumn, int passwordColumn);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    int HoverRow() const { return m_hoverRow; }
    // The row marked as chosen: the one last pressed or made current by the keys.
    int PressedRow() const { return m_pressedRow; }

    // How many password dots a text of that many characters gets in a text rectangle of that
    // width: one per character while a dot's start lies before the right edge.
    static int PasswordDotCount(int characters, int width);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool IsAccountColumn(int column) const;
    void PaintPasswordDots(QPainter* painter, const QRect& rect, int characters) const;

    QTableWidget* m_table;
    int m_hoverRow = -1;
    int m_pressedRow = -1;
    bool m_readOnly;
    int m_userColumn = 1;
    int m_passwordColumn = 2;
};
