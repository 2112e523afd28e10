// The drop-down lists of the schedule windows under the console's own style sheet, in each
// language the console ships: every item shows whole, drawn as the box draws it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTranslator>
#include <QtTest/QTest>
#include <functional>

#include "ConsoleConfig.h"
#include "DocText.h"
#include "FoucsLabel.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "StartUp.h"
#include "TabPageItem.h"
#include "facelib/QFInputs.h"
#include "hvktest/ComboWidth.h"
#include "hvktest/GuiTest.h"

namespace {

using doctest::Doc;

// The language's catalogue and the console's style sheet, for the test's length.
class StyledCombos : public ::testing::TestWithParam<const char*> {
protected:
    // A failed assertion here skips the test body, yet TearDown() still runs. The catalogue goes
    // in before any window is built, since texts are translated as the widgets are made.
    void SetUp() override
    {
        const QString code = QString::fromLatin1(GetParam());
        // arg() fills both markers with the same code, so "zh" loads lang/zh/PLX_zh.qm.
        ASSERT_TRUE(m_translator.load(GetLangBaseFolder() + QStringLiteral("lang/%1/PLX_%1.qm").arg(code)));
        QCoreApplication::installTranslator(&m_translator);
        // Kept before ApplyStyleSheet() replaces it, so that TearDown() can put the application
        // back as it was for the next test.
        m_sheet = qApp->styleSheet();
        ApplyStyleSheet(*qApp);
        // Without combo box rules in the sheet the tests would measure plainly styled boxes and
        // could pass while proving nothing.
        ASSERT_TRUE(qApp->styleSheet().contains(QStringLiteral("QComboBox")));
    }
    void TearDown() override
    {
        qApp->setStyleSheet(m_sheet);
        // The application holds only a pointer to the translator, so it is taken out while the
        // member still lives.
        QCoreApplication::removeTranslator(&m_translator);
    }

private:
    QTranslator m_translator;
    QString m_sheet;
};

// Run() holds the test until the window ends, so the checks are handed to OnNextModal() first and
// run while the window is open.
TEST_P(StyledCombos, ScheduleEditorShowsEveryItemWhole)
{
    // Every page once: a Daily entry opens with the interval row that holds the unit box.
    CJBuilder entry = Doc(R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":30,"dailyintervalunit":0,)"
                          R"("dailystart":0,"dailyend":1439,"timestart":"2026/05/01"})");
    CScheduleItemWnd window(entry, QStringLiteral("\\\\server\\share"));
    hvktest::OnNextModal([&](CQFPopWnd*) {
        // One row for each box to check: the page to open, the name shown in a failure, and how to
        // reach the box. The box is looked up after its page has been opened. The Daily and Event
        // pages have two rows each, so their headers are clicked twice.
        const struct {
            int page;
            const char* name;
            std::function<QComboBox*(const CScheduleItemWnd::PageWidgets&)> box;
        } cases[] = {
            {CScheduleItemWnd::PAGE_ONETIME, "one-time type", [](auto& w) { return w.backupMode; }},
            {CScheduleItemWnd::PAGE_DAILY, "daily interval unit", [](auto& w) { return w.times.unit; }},
            {CScheduleItemWnd::PAGE_DAILY, "daily type", [](auto& w) { return w.backupMode; }},
            {CScheduleItemWnd::PAGE_WEEKLY, "weekly interval unit", [](auto& w) { return w.times.unit; }},
            {CScheduleItemWnd::PAGE_MONTHLY, "monthly interval unit", [](auto& w) { return w.times.unit; }},
            {CScheduleItemWnd::PAGE_EVENT, "event", [](auto& w) { return w.event; }},
            {CScheduleItemWnd::PAGE_EVENT, "event type", [](auto& w) { return w.backupMode; }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The page is changed through its header, as a user would do it; the visibility check
            // below depends on this.
            hvktest::UserClick(window.Headers()[c.page]->GetLabel());
            QComboBox* box = c.box(window.Widgets(c.page));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isVisible());
            // An empty text means no item is cut. Otherwise the same text becomes the failure
            // message, so it names what was found.
            EXPECT_TRUE(hvktest::ComboItemsCut(box).isEmpty()) << hvktest::ComboItemsCut(box).toStdString();
            if (hvktest::ScreenshotRun()) {
                // Runs after the width check, so choosing the last item for the picture can't
                // affect that row's result.
                box->setCurrentIndex(box->count() - 1);
                EXPECT_TRUE(hvktest::SaveScreenshot(&window, QStringLiteral("styled-combos-%1-editor-%2")
                                                                 .arg(GetParam())
                                                                 .arg(c.page)));
            }
        }
        // Ends the modal run; without it Run() below would keep waiting.
        window.UnRun();
    });
    window.Run();
}

TEST_P(StyledCombos, SchemeWindowShowsEveryItemWhole)
{
    CJBuilder scheme = Doc(R"({"backuptype":1,"scheme":[]})");
    CJBuilder preserve = Doc("{}");
    CScheduleMgrWnd window(scheme, preserve, QStringLiteral("\\\\server\\share"), CScheduleMgrWnd::TAB_CLEANUP);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        ASSERT_TRUE(window.Page(CScheduleMgrWnd::TAB_CLEANUP)->isVisible());
        // The rule's unit box shows with the rule.
        window.CleanupType()->setCurrentIndex(1);
        // The casts give the braced list a single element type, which the loop needs even if the
        // two getters return different combo classes.
        for (QComboBox* box : {static_cast<QComboBox*>(window.CleanupType()),
                               static_cast<QComboBox*>(window.TimeUnit())}) {
            ASSERT_TRUE(box->isVisible());
            EXPECT_TRUE(hvktest::ComboItemsCut(box).isEmpty()) << hvktest::ComboItemsCut(box).toStdString();
        }
        if (hvktest::ScreenshotRun()) {
            // Index 2 is the third unit. It is chosen for the picture only, after both boxes have
            // been checked.
            window.TimeUnit()->setCurrentIndex(2);
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, QStringLiteral("styled-combos-%1-cleanup").arg(GetParam())));
        }
        window.UnRun();
    });
    window.Run();
}

// Each value runs both tests, four in all. A new language needs its code here and a catalogue
// under that code, which also becomes part of the picture names.
INSTANTIATE_TEST_SUITE_P(Languages, StyledCombos, ::testing::Values("en", "zh"));

}  // namespace
