// Every text the schedule editor asks the translator for, on each of its pages, is one the
// catalogue tool (lupdate) finds in the schedule windows' sources: a text it cannot see never
// reaches a language's catalogue and shows in English whatever the language.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <string>

#include "FoucsLabel.h"
#include "ScheduleItemWnd.h"
#include "TabPageItem.h"
#include "hvktest/CatalogueTexts.h"
#include "hvktest/GuiTest.h"

TEST(ScheduleTexts, EveryTextTheEditorAsksForIsOneTheCatalogueToolFinds)
{
    hvktest::AskedTexts asked;
    CJBuilder entry;
    CScheduleItemWnd window(entry, QStringLiteral("\\\\server\\share"));
    window.show();
    for (int page = 0; page < CScheduleItemWnd::PAGE_COUNT; ++page) {
        hvktest::UserClick(window.Headers()[page]->GetLabel());
        ASSERT_EQ(window.CurrentPage(), page);
    }
    hvktest::ProcessPosted();

    std::string why;
    const std::set<hvktest::CatalogueText> scanned =
        hvktest::ScannedTexts(QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI/schedules"), why);
    ASSERT_FALSE(scanned.empty()) << why;
    const QString context = QStringLiteral("CScheduleItemWnd");
    const std::set<QString> texts = asked.Asked(context);
    EXPECT_GT(texts.size(), 30u);
    for (const QString& text : texts) {
        EXPECT_TRUE(scanned.count({context, text})) << text.toStdString();
    }
}
