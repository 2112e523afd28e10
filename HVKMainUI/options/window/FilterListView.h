// One list of the page "File filter" as an item view over its model: rows of 40 pixels,
// the exclusion entry or the group (with its check mark) drawn by a delegate, and one bar of
// buttons (Delete on an exclusion row; Edit with Reset on a standard group, with Delete on
// another group) that the row in hand takes while the list is enabled: the row under the
// pointer, or the current row while the keyboard is in the list (the library's row buttons).
// So a thousand rows cost no widget each, and never can two rows show their buttons at once.
// A click anywhere else on a group row checks or unchecks the group.
//
// By keys the list is one stop of Tab, as the library's views are: the arrows move the
// current row, Space checks or unchecks a group, Tab goes on through the row's buttons,
// Delete deletes the row (as its Delete button does).
//
// The view is as tall as its rows: the page around it scrolls, as it always did.
#pragma once

#include <QListView>
#include <QString>

#include "FilterListModel.h"

class CQFPushBtn;
class QWidget;

class CFilterListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    // Takes the model as its child.
    explicit CFilterListView(CFilterListModel* model, QWidget* parent = nullptr);

    CFilterListModel* Model() const { return m_model; }
    // The row that shows the buttons (-1: none).
    int ButtonRow() const { return m_buttonRow; }
    CQFPushBtn* EditButton() const { return m_edit; }
    CQFPushBtn* DeleteButton() const { return m_delete; }
    CQFPushBtn* ResetButton() const { return m_reset; }
    // The text the row shows in its width: cut at its end to the room the buttons leave (a
    // standard group's name is always whole).
    QString ShownText(int row, int width) const;

signals:
    void sigDelete(int row);
    void sigEdit(int row);
    void sigReset(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CQFPushBtn* NewButton(const char* text, const QString& name);
    // The bar onto the row (-1 hides it).
    void ShowButtonsAt(int row);
    void FitHeight();
    void OnButton();

    CFilterListModel* m_model;
    QWidget* m_bar = nullptr;
    CQFPushBtn* m_edit = nullptr;
    CQFPushBtn* m_delete = nullptr;
    CQFPushBtn* m_reset = nullptr;
    int m_buttonRow = -1;
};
