// What the tests of the page "File filter" share: the rows' texts, hovering, the dialogs
// and the questions of the page.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScrollArea>

#include "FilterAddWnd.h"
#include "FilterListView.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace optiontest {

inline QStringList Texts(const CFilterListView* list) { return list->Model()->Texts(); }
inline int Rows(const CFilterListView* list) { return list->Model()->rowCount(); }

// The row's rectangle in the list's viewport, the page shown and scrolled to it.
inline QRect RowRect(CFilterListView* list, int row)
{
    Reveal(list);
    // Rows added or a section switched on lay the page out anew on the next pass.
    QApplication::processEvents();
    const QRect rect = list->visualRect(list->Model()->index(row));
    for (QWidget* up = list->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            const QPoint at = list->viewport()->mapTo(scroll->widget(), rect.center());
            scroll->ensureVisible(at.x(), at.y(), 0, rect.height());
            QApplication::processEvents();
            break;
        }
    }
    return rect;
}

// The pointer moves onto the row, through the window system (a move onto the point where
// the pointer already is would be no move at all: it comes from a pixel beside).
inline void Hover(CFilterListView* list, int row)
{
    const QPoint at = RowRect(list, row).center();
    if (list->viewport()->mapFromGlobal(QCursor::pos()) == at) {
        hvktest::UserMove(list->viewport(), at - QPoint(1, 0));
    }
    hvktest::UserMove(list->viewport(), at);
}
// The pointer moves off the list, onto the window's title.
inline void Unhover(CFilterListView* list) { hvktest::UserMove(list->window(), QPoint(4, 4)); }

// The list's buttons that show, and the row they show on (-1: none).
inline QStringList VisibleButtons(const CFilterListView* list)
{
    QStringList names;
    for (QPushButton* button : {static_cast<QPushButton*>(list->EditButton()),
                                static_cast<QPushButton*>(list->ResetButton()),
                                static_cast<QPushButton*>(list->DeleteButton())}) {
        if (button->isVisible()) {
            names << button->text();
        }
    }
    return names;
}

// A button of the row, clicked as a user does: the pointer onto the row, then the click.
inline void ClickRowButton(CFilterListView* list, int row, QPushButton* button)
{
    // From off the list: after a question the pointer may still be where it was.
    Unhover(list);
    Hover(list, row);
    ASSERT_EQ(list->ButtonRow(), row);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    hvktest::UserClick(button);
}

// A click on the row beside its buttons.
inline void ClickRow(CFilterListView* list, int row)
{
    const QRect rect = RowRect(list, row);
    hvktest::UserClick(list->viewport(), QPoint(rect.right() - 3, rect.center().y()));
}

// The text the row shows.
inline QString ShownText(CFilterListView* list, int row) { return list->ShownText(row, list->viewport()->width()); }

// Runs script in the next filter dialog.
inline void InFilterDialog(const std::function<void(CFilterAddWnd&)>& script)
{
    hvktest::OnNextModal([script](CQFPopWnd* window) {
        auto* dialog = qobject_cast<CFilterAddWnd*>(window);
        ASSERT_NE(dialog, nullptr) << "not the filter dialog";
        script(*dialog);
    });
}

inline void ClickOk(CQFPopWnd& dialog) { Click(dialog.GetBtn(CQFPopWnd::BTN_OK)); }

// Adds exclusion entries as a user does: ADD, the text typed, OK.
inline void AddEntries(COptionWnd& window, const QString& text)
{
    InFilterDialog([text](CFilterAddWnd& dialog) {
        Type(dialog.EntryField(), text);
        ASSERT_EQ(dialog.EntryField()->text(), text);
        ASSERT_TRUE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled()) << text.toStdString();
        ClickOk(dialog);
    });
    Click(window.Filter().excludeAdd);
}

// The next modal is the console's question: it is recorded and answered.
inline void AnswerBox(BoxSeen& seen, int answer)
{
    hvktest::OnNextModal([&seen, answer](CQFPopWnd* window) {
        auto* box = qobject_cast<CMsgBox*>(window);
        ASSERT_NE(box, nullptr) << "not a message box";
        seen.shown = true;
        seen.text = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
        box->SetResult(answer);
        box->UnRun();
    });
}

}  // namespace optiontest
