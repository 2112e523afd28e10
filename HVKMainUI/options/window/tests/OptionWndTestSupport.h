// What the options window's tests share: documents, running the window with a script, and
// the console's boxes as the modal driver meets them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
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

// Scrolls each area that holds the widget until the widget shows whole in it, as a user
// does: a click on the scroll bar beside its handle turns one page.
inline void ScrollTo(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if (!area || !area->viewport()->isAncestorOf(widget)) {
            continue;
        }
        QScrollBar* bar = area->verticalScrollBar();
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QRect place(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
            const QRect shown = area->viewport()->rect();
            if (shown.contains(place) || !bar->isVisible()) {
                break;
            }
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.subControls = QStyle::SC_All;
            option.orientation = bar->orientation();
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            option.singleStep = bar->singleStep();
            option.pageStep = bar->pageStep();
            const QStyle::SubControl page =
                place.bottom() > shown.bottom() ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage;
            const QRect pageArea = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, page, bar);
            const int before = bar->value();
            hvktest::UserClick(bar, pageArea.center());
            if (bar->value() == before) {
                ADD_FAILURE() << "the scroll bar did not turn to " << widget->metaObject()->className();
                return;
            }
        }
    }
}

// Shows the page that holds the widget, through its header, and scrolls it into sight, as a
// user would.
inline void Reveal(QWidget* widget)
{
    auto* window = qobject_cast<COptionWnd*>(widget->window());
    if (!window) {
        return;
    }
    for (CTabPageItem* item : window->TabItems()) {
        if (item->GetPage()->isAncestorOf(widget) && !item->GetPage()->isVisible()) {
            hvktest::UserClick(item->GetLabel());
        }
    }
    ScrollTo(widget);
}

inline void Click(QAbstractButton* button)
{
    Reveal(button);
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        // On the indicator: a box wider than its text takes clicks on its text only.
        hvktest::UserTick(button);
    } else {
        hvktest::UserClick(button);
    }
}

// Types over the edit's text as a user does (a click into it, all of it selected, then the
// keys).
inline void Type(QLineEdit* edit, const QString& text)
{
    Reveal(edit);
    hvktest::UserClick(edit);
    // Under an X server the dialog's activation may come after the click: until the field
    // has the focus, typing would click it again and so undo the selection below.
    hvktest::ProcessUntil([edit] { return edit->hasFocus(); }, hvktest::kAnswerMs);
    hvktest::UserKey(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        hvktest::UserKey(edit, Qt::Key_Delete);
    } else {
        hvktest::UserType(edit, text);
    }
}

inline void ShowPage(COptionWnd& window, const QString& title)
{
    for (CTabPageItem* item : window.TabItems()) {
        if (item->GetLabel() && item->GetLabel()->GetText() == title) {
            hvktest::UserClick(item->GetLabel());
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
