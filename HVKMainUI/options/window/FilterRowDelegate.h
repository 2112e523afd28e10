// Draws a row of a list of the page "File filter": the text (never read as markup) cut to
// the room its buttons leave, with the check mark on a group row, on the hover colour while
// the row shows its buttons; 40 pixels high.
#pragma once

#include <QStyledItemDelegate>

class CFilterListView;
class QCheckBox;

class CFilterRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CFilterRowDelegate(CFilterListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    CFilterListView* m_view;
    // Never shown: the check mark is drawn as the console's check boxes are, under their
    // style sheet.
    QCheckBox* m_checkLook;
};
