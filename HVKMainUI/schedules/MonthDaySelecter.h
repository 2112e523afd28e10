// A read-only field with a drop-down arrow: a click opens a pop-up of check boxes over a
// list of items (optionally with "Select all"); closing the pop-up shows the chosen items in
// the field, joined by ", ", and emits sigItemsChanged. A click outside the pop-up, a click on
// the field or Escape closes it. By keyboard, as a drop-down: Space, F4 or Alt+Down on the
// field opens it with its first box focused, Tab goes round the boxes, Space ticks one, and
// Escape or Enter closes it.
#pragma once

#include <QList>
#include <QPixmap>
#include <QStringList>

#include <functional>

#include "facelib/QFInputs.h"

class CQFBox;
class CQFCheckBox;

class CMonthDaySelecter : public CQFLineEdit {
    Q_OBJECT
public:
    // columns: 1 packs the boxes top to bottom, more lays them out in a grid.
    CMonthDaySelecter(const QStringList& items, int columns);
    ~CMonthDaySelecter() override;

    // Stores the list and shows it; no signal, and the boxes follow only at the next opening.
    void SetSelectedItems(const QStringList& items);
    // What the field shows for a choice of a set of setSize items (not counting "Select
    // all"); by default the chosen items joined by ", ". Shown again at once.
    using ChoiceText = std::function<QString(const QStringList& chosen, int setSize)>;
    void SetChoiceText(ChoiceText text);
    QStringList GetSelectedItems() const { return m_selected; }

    // The pop-up (null for an empty item list) and its boxes, in item order.
    CQFBox* Popup() const { return m_popup; }
    const QList<CQFCheckBox*>& CheckBoxes() const { return m_boxes; }

    // The shared texts that take two grid cells and that select everything.
    static QString SelectAllText();
    static QString LastDayText();

signals:
    void sigItemsChanged();

private slots:
    void slotCheckAll(bool checked);
    void slotCheckBoxStateChanged(bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildPopup();
    void OpenPopup();
    // Hides the pop-up and takes its ticks (nothing when it is hidden).
    void ClosePopup();
    void ApplySelection();

    QStringList m_items;
    int m_columns;
    QStringList m_selected;
    ChoiceText m_choiceText;
    CQFBox* m_popup = nullptr;
    QList<CQFCheckBox*> m_boxes;
    CQFCheckBox* m_selectAll = nullptr;
    QPixmap m_arrow;
};
