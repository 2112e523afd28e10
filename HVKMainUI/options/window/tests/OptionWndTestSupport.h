// What the options window's tests share: documents, running the window with a script, and
// the console's boxes as the modal driver meets them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTextDocumentFragment>
#include <QtTest/QTest>
#include <functional>
#include <string>

#include "FilterRecords.h"
#include "FoucsLabel.h"
#include "Json.h"
#include "KstString.h"
#include "MsgBox.h"
#include "OptionWnd.h"
#include "TabPageItem.h"
#include "hvktest/GuiTest.h"

namespace optiontest {

inline CJBuilder Parse(const std::string& utf8)
{
    const std::u16string text = Utf8ToUtf16(utf8);
    return CJBuilder(text.c_str(), static_cast<unsigned>(text.size() * 2));
}

inline JsonValue Json(const std::string& utf8)
{
    JsonValue value;
    EXPECT_TRUE(JsonParseUtf8(value, utf8)) << utf8;
    return value;
}

// "performance" without "useexcludefilter", which the filter page writes into it.
inline JsonValue PerformanceKeys(const JsonValue& document)
{
    JsonValue performance = document["performance"];
    performance.erase("useexcludefilter");
    return performance;
}

// The document the task editor makes for a new task.
inline CJBuilder NewTaskDoc()
{
    CJBuilder doc = Parse(R"({"performance":{"compression":1}})");
    WriteDefaultFileFilter(doc);
    return doc;
}

// Runs the window modally on the document; script drives it while it runs.
inline int RunWindow(CJBuilder& doc, int mode, const std::function<void(COptionWnd&)>& script,
                     bool fileTypes = false, bool systemBackup = false)
{
    COptionWnd window(&doc, mode, fileTypes, systemBackup);
    hvktest::OnNextModal([&](CQFPopWnd*) { script(window); });
    return window.Run();
}

// Shows the page that holds the widget, through its header, as a user would.
inline void Reveal(QWidget* widget)
{
    auto* window = qobject_cast<COptionWnd*>(widget->window());
    if (!window) {
        return;
    }
    for (CTabPageItem* item : window->TabItems()) {
        if (item->GetPage()->isAncestorOf(widget) && !item->GetPage()->isVisible()) {
            QTest::mouseClick(item->GetLabel(), Qt::LeftButton);
        }
    }
}

inline void Click(QAbstractButton* button)
{
    Reveal(button);
    if (qobject_cast<QCheckBox*>(button)) {
        // On the indicator: a box wider than its text takes clicks on its text only.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// Types over the edit's text as a user does (select all, then the keys).
inline void Type(QLineEdit* edit, const QString& text)
{
    Reveal(edit);
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Delete);
    } else {
        QTest::keyClicks(edit, text);
    }
}

inline void ShowPage(COptionWnd& window, const QString& title)
{
    for (CTabPageItem* item : window.TabItems()) {
        if (item->GetLabel() && item->GetLabel()->GetText() == title) {
            QTest::mouseClick(item->GetLabel(), Qt::LeftButton);
            ASSERT_TRUE(item->GetPage()->isVisible()) << title.toStdString();
            return;
        }
    }
    FAIL() << "no page " << title.toStdString();
}

// What a box showed.
struct BoxSeen {
    bool shown = false;
    QString caption;
    QString text;
};

// The next modal is expected to be one of the console's boxes: it is recorded and
// answered with OK.
inline void ExpectBox(BoxSeen& seen)
{
    hvktest::OnNextModal([&seen](CQFPopWnd* window) {
        auto* box = qobject_cast<CMsgBox*>(window);
        ASSERT_NE(box, nullptr) << "not a message box";
        seen.shown = true;
        seen.caption = box->GetWindowTitle();
        seen.text = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
        box->SetResult(CQFPopWnd::BTN_OK);
        box->UnRun();
    });
}

}  // namespace optiontest
