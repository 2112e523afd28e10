// The detail window of a log entry, opened by a double click on its row: the row's cells
// under the column titles and the detail text, all of it plain text; and the same double
// click and the window's two ways to close given through the X server.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include "facelib/QFButtons.h"
#include <QTextEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include "LogDetail.h"
#include "LogDetailWin.h"
#include "Logs.h"
#include "LogsPageFixture.h"
#include "hvktest/GuiTest.h"

using namespace logstest;

namespace {

struct Shown {
    QString title;
    QSize size;
    QStringList labels;   // the label column, top to bottom
    QStringList fields;   // the field column's labels
    QList<Qt::TextFormat> formats;
    QString detail;
    bool readOnly = false;
};

Shown Read(CLogDetailWin* window)
{
    Shown shown;
    shown.title = window->GetWindowTitle();
    shown.size = window->size();
    QFormLayout* form = window->Form();
    for (int row = 0; row < form->rowCount(); ++row) {
        if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
            shown.labels << qobject_cast<QLabel*>(item->widget())->text();
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        if (!field)
            continue;
        if (auto* label = qobject_cast<QLabel*>(field->widget())) {
            shown.fields << label->text();
            shown.formats << label->textFormat();
        } else if (auto* box = qobject_cast<QTextEdit*>(field->widget())) {
            shown.detail = box->toPlainText();
            shown.readOnly = box->isReadOnly();
        }
    }
    return shown;
}

QTreeWidgetItem* RowOf(CLogDetail* list, uint64_t id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (CLogDetail::RowLogId(list->topLevelItem(i)) == id)
            return list->topLevelItem(i);
    }
    return nullptr;
}

}  // namespace

TEST_F(LogsPageTest, DoubleClickShowsTheRowAndItsDetailAsWritten)
{
    const std::u16string record = uR"({"deploypclist":[{"pcname":"<b>PC1</b>","result":0}]})";
    _tagHVK_LOG_ITEM deploy =
        MakeEntry(7, LOG_OP_DEPLOY_TASK, LOG_SOURCE_COMPUTER, 0, u"<b>x</b>", u"<i>PC</i>", 2, At(0), At(1));
    deploy.u32DetailSize = static_cast<uint32_t>((record.size() + 1) * 2);
    _tagHVK_LOG_ITEM huge = MakeEntry(8, LOG_OP_ADD_COMPUTER, LOG_SOURCE_CONSOLE, 0, u"", u"", 0, At(2), At(2));
    huge.u32DetailSize = 0xFFFFFFFF;
    log.entries = {deploy, huge};
    log.details[7] = record;
    log.details[8] = uR"({"mgr_computer_name":"PC8","result":0})";
    ShowLogs();

    Shown shown;
    auto open = [&](uint64_t id) {
        QTreeWidgetItem* row = RowOf(List(), id);
        ASSERT_NE(row, nullptr);
        shown = Shown();
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            auto* detail = qobject_cast<CLogDetailWin*>(window);
            ASSERT_NE(detail, nullptr);
            shown = Read(detail);
            if (id == 7)
                hvktest::SaveScreenshot(window, QStringLiteral("log-detail-window"));
            hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_OK));
        });
        // A double click as the system delivers it: a click, then the double click.
        const QPoint centre = List()->visualItemRect(row).center();
        hvktest::UserClick(List()->viewport(), centre);
        hvktest::UserDoubleClick(List()->viewport(), centre);
        EXPECT_EQ(hvktest::PendingModalScripts(), 0);
    };

    open(7);
    EXPECT_EQ(shown.title, "Detail");
    EXPECT_EQ(shown.size, QSize(648, 700));
    EXPECT_EQ(shown.labels, CLogDetail::HeaderLabels());
    EXPECT_EQ(shown.fields, QStringList({"Deploy task", "<i>PC</i>", "<b>x</b>", "Different", "2024-05-01 10:00:00",
                                         "2024-05-01 10:01:00", "Successful"}));
    for (Qt::TextFormat format : shown.formats)
        EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown.detail, "Deploy Task: \nComputer name: <b>PC1</b>\nresult: success\n");
    EXPECT_TRUE(shown.readOnly);

    // A detail size beyond what a reply may carry is not asked for: the detail stays empty.
    log.calls.clear();
    open(8);
    EXPECT_EQ(shown.fields.value(0), "Add computer");
    EXPECT_EQ(shown.detail, "");
    EXPECT_TRUE(log.calls.empty());
}

// The same through the X server with xdotool: a row double-clicked as a person does, its
// detail read, and the window closed, once by "Close" and once by the title bar's button.
TEST_F(LogsPageTest, DoubleClickThroughTheDesktopOpensTheRowAndClosesAgain)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    const std::u16string record = uR"({"deploypclist":[{"pcname":"PC1","result":0}]})";
    log.entries = FiveEntries();
    log.entries[2].u32DetailSize = static_cast<uint32_t>((record.size() + 1) * 2);
    log.details[3] = record;
    ShowLogs();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List() && List()->topLevelItemCount() == 5; }, hvktest::kAnswerMs));

    struct Case {
        uint64_t id;
        bool titleClose;
        const char* operation;
        const char* detail;
    };
    const Case cases[] = {{3, false, "Deploy task", "Deploy Task: \nComputer name: PC1\nresult: success\n"},
                          {4, true, "Zaruvo task", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QTreeWidgetItem* row = RowOf(List(), c.id);
        ASSERT_NE(row, nullptr);
        Shown shown;
        bool closed = false;
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            auto* detail = qobject_cast<CLogDetailWin*>(window);
            ASSERT_NE(detail, nullptr);
            shown = Read(detail);
            if (!c.titleClose) {
                EXPECT_TRUE(hvktest::SaveScreenshot(window, "log-detail-desktop"));
            }
            QWidget* close = c.titleClose ? static_cast<QWidget*>(window->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE))
                                          : window->GetBtn(CQFPopWnd::BTN_OK);
            ASSERT_TRUE(hvktest::DesktopClick(close));
            closed = hvktest::ProcessUntil([&] { return !window->isVisible(); }, hvktest::kAnswerMs);
        });
        ASSERT_TRUE(hvktest::DesktopDoubleClick(List()->viewport(), List()->visualItemRect(row).center()));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return hvktest::PendingModalScripts() == 0; }, hvktest::kAnswerMs))
            << "the double click opened no detail window";
        EXPECT_TRUE(closed);
        EXPECT_EQ(shown.fields.value(0), c.operation);
        EXPECT_EQ(shown.fields.value(2), row->text(2)) << "the row's own cells";
        EXPECT_EQ(shown.detail, c.detail);
    }
}
