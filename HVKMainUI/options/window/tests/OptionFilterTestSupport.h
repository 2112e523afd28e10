// What the tests of the page "File filter" share: the rows' texts, hovering, the dialogs
// and the questions of the page.
#pragma once

#include <QApplication>
#include <QEvent>

#include "FilterAddWnd.h"
#include "FilterItem.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace optiontest {

inline QStringList Texts(const QList<CFilterItem*>& rows)
{
    QStringList texts;
    for (const CFilterItem* row : rows) {
        texts << row->GetText();
    }
    return texts;
}

// The pointer enters or leaves the row.
inline void Hover(CFilterItem* row, bool enter)
{
    QEvent event(enter ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(row, &event);
}

// The row's buttons that show.
inline QStringList VisibleButtons(CFilterItem* row)
{
    QStringList names;
    for (QPushButton* button : {static_cast<QPushButton*>(row->EditButton()), static_cast<QPushButton*>(row->ResetButton()),
                                static_cast<QPushButton*>(row->DeleteButton())}) {
        if (button->isVisible()) {
            names << button->text();
        }
    }
    return names;
}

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
