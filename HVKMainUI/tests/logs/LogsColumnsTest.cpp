// The Logs list's first column widths under the console's own style sheet: at the width the
// list has in the main window of the usual size, with a log long enough for the vertical bar,
// every column shows its texts whole, Result included; a computer or task name longer than its
// column carries the whole name as its tip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "LogDetail.h"
#include "LogsPageFixture.h"
#include "RightContent.h"
#include "hvktest/GuiTest.h"
#include "hvktest/WholeTexts.h"

namespace logstest {

namespace {

// The list's width in the main window at 1175 x 832 pixels (beside the navigation's first
// width), as the console windows test's screenshots show it.
constexpr int kListWidthInTheUsualWindow = 920;
constexpr uint32_t kOperations = 13;

}  // namespace

TEST_F(LogsPageTest, AtTheUsualWindowWidthEveryColumnShowsItsTextsWhole)
{
    qApp->setStyleSheet(hvktest::ConsoleStyleSheet());
    // Every operation with every result, each mode, and more rows than the list has room for.
    const uint32_t results[] = {0, LOG_RESULT_WARNING, LOG_RESULT_FAILED};
    uint64_t id = 1;
    for (uint32_t operate = 0; operate < kOperations; ++operate) {
        for (uint32_t result : results) {
            const bool computer = id % 2 == 0;
            log.entries.push_back(MakeEntry(id, operate, computer ? LOG_SOURCE_COMPUTER : LOG_SOURCE_CONSOLE, result,
                                            u"Nightly backup of the accounting share",
                                            computer ? u"ACCOUNTING-WORKSTATION-07" : u"",
                                            static_cast<uint32_t>(id % 3), At(static_cast<int>(id)),
                                            At(static_cast<int>(id) + 599)));
            ++id;
        }
    }
    ShowLogs();
    CLogDetail* list = List();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == static_cast<int>(id - 1); }, 10000));
    content->resize(content->width() + kListWidthInTheUsualWindow - list->width(), 832);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->width() == kListWidthInTheUsualWindow; }, 5000));
    hvktest::ProcessPosted();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "every column in sight";

    const QStringList cut = hvktest::CutTexts(content);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    hvktest::SaveScreenshot(content, QStringLiteral("logs_page_usual_width"));
    qApp->setStyleSheet(QString());
}

}  // namespace logstest
