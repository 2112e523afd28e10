// The content path list of the task editor's content window: a scrolling list of unique
// texts, one row per text, each row with a delete square that shows while the mouse is over
// it. By keyboard each row is a stop of Tab, drawn as under the mouse while it has the focus,
// and Delete, Backspace or Space removes it (the focus goes to the next row, else the one
// before). The list reports every change with all its texts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class CQFBox;
class CQFLabel;

class CTaskItem : public QWidget {
    Q_OBJECT
public:
    CTaskItem(const QString& text, QWidget* parent);
    ~CTaskItem() override;

    QString GetText() const { return m_text; }
    // The row that draws the list's top line.
    void SetFirst(bool first);
    bool IsFirst() const { return m_first; }
    // The delete square in row coordinates.
    QRect DeleteRect() const;

signals:
    void OnDelItem(CTaskItem* item);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CQFBox* m_box = nullptr;
    CQFLabel* m_label = nullptr;
    CQFLabel* m_deletePlace = nullptr;
    QString m_text;
    bool m_hovered = false;
    bool m_first = false;
};

class CTaskItemGroup : public QWidget {
    Q_OBJECT
public:
    explicit CTaskItemGroup(QWidget* parent);
    ~CTaskItemGroup() override;

    // Adds a row unless the text is listed (exact, letter case counts); emits ItemChanged
    // only when a row was added.
    void AddItem(const QString& text);
    // Adds each text not listed yet, then emits ItemChanged once.
    void AddItems(const QStringList& texts);
    QStringList GetItemTexts() const;
    const QList<CTaskItem*>& Rows() const { return m_rows; }

signals:
    void ItemChanged(QStringList& list);

public slots:
    void OnItemDeleted(CTaskItem* item);

private:
    bool Contains(const QString& text) const;
    void AppendRow(const QString& text);

    CQFBox* m_box = nullptr;
    QWidget* m_parent = nullptr;
    QList<CTaskItem*> m_rows;
};
