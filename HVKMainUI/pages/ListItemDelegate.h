// The painter of every cell of the right-hand lists: background by selection and hover, the
// accent bar of a selected row, the state picture, elided text, the secondary italic text
// after a task name, the expand arrow after a count, the bottom line; rows 36 pixels high.
// It also carries the list's loading animation.
#pragma once

#include <QStyledItemDelegate>

class CQFAnimationObj;

class CListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CListItemDelegate(QObject* parent = nullptr);
    ~CListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const;

    // The arrow picture drawn after the count of a top-level row's second or fourth column,
    // empty when the count is 0 or the cell carries none.
    static QString ExpandArrowFor(const QStyleOptionViewItem& option, const QModelIndex& index);

    // The width a cell of a view in viewFont needs to paint text whole (without a picture).
    static int TextRoom(const QFont& viewFont, const QString& text);

private:
    // The widget library's animation object; it is a QObject of its own, so the delegate
    // holds it rather than deriving from it.
    CQFAnimationObj* m_animation;
};
