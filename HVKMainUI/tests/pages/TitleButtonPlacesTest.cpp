// The buttons of every page's title bar stay where they are whatever is selected: with no
// row chosen, with one, and when another row (or a task row) is chosen, every button has the
// same place, disabled while its operation cannot act. A click where a button stood before a
// row was chosen lands on that button.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>
#include <functional>

#include "LogTitle.h"
#include "OpBtnId.h"
#include "PageList.h"
#include "PagesOverFakes.h"
#include "RightBase.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"

using namespace pagestest;

namespace {

struct PlacesCase {
    const char* name;
    int kind;
    QString item;
    bool taskRows;   // a task row is chosen too (the Groups page)
    int width;       // of the page; 0 for the fixture's, wide enough for every text
    const char* picture;
};

// The right-hand pages' width in the main window at the console's usual 1,175 pixels.
constexpr int kUsualPageWidth = 945;
constexpr int kNarrowPageWidth = 640;

class TitleButtonPlaces : public PagesOverFakes {};

QString Bits(const std::map<int, ButtonPlace>& places)
{
    QString text;
    for (const auto& [bit, place] : places) {
        if (!place.place.isEmpty())
            text += QStringLiteral("%1%2@%3 ").arg(place.enabled ? "" : "-").arg(bit, 0, 16).arg(place.place.left());
    }
    return text;
}

}  // namespace

TEST_F(TitleButtonPlaces, EveryButtonKeepsItsPlaceWithAndWithoutASelectionAndBetweenRows)
{
    const PlacesCase cases[] = {
        {"Groups, the default group", PAGE_KIND_GROUPS, "0", true, 0, "title-places-groups-default"},
        {"Groups, a static group", PAGE_KIND_GROUPS, "3", true, 0, "title-places-groups-static"},
        {"Groups, the default group at the usual width", PAGE_KIND_GROUPS, "0", true, kUsualPageWidth,
         "title-places-groups-default-usual-width"},
        {"Groups, a static group at the usual width", PAGE_KIND_GROUPS, "3", true, kUsualPageWidth,
         "title-places-groups-static-usual-width"},
        {"Tasks", PAGE_KIND_TASKS, kTask, false, 0, "title-places-tasks"},
        {"Tasks at the usual width", PAGE_KIND_TASKS, kTask, false, kUsualPageWidth, "title-places-tasks-usual-width"},
        {"Logs", PAGE_KIND_LOGS, "Logs", false, 0, "title-places-logs"},
        // A window made narrow: the pictures alone, none behind the drop-down.
        {"Tasks in a narrow window", PAGE_KIND_TASKS, kTask, false, kNarrowPageWidth, "title-places-tasks-narrow"},
        {"Logs in a narrow window", PAGE_KIND_LOGS, "Logs", false, kNarrowPageWidth, "title-places-logs-narrow"},
    };
    for (const PlacesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.width > 0)
            window->resize(c.width, window->height());
        Show(c.kind, c.item, 3);
        CRightTitle* title = Page(c.kind)->GetTitleBar();
        ASSERT_NE(title, nullptr);
        // Every button of the page in the bar itself, none behind the drop-down.
        EXPECT_TRUE(title->OverflowButtons().isEmpty()) << title->OverflowButtons().size();
        QAbstractItemView* view = List(c.kind)->View();
        if (c.taskRows)
            static_cast<QTreeView*>(view)->expandAll();
        ASSERT_TRUE(SettledPlaces(title));
        const std::map<int, ButtonPlace> without = ButtonPlaces(title);
        hvktest::SaveScreenshot(content, QString::fromLatin1(c.picture) + "-without-a-selection");

        // One row chosen by a click, then another, then a task row: the same places.
        QAbstractItemModel* model = view->model();
        std::vector<QModelIndex> rows = {model->index(0, 0), model->index(1, 0)};
        if (c.taskRows)
            rows.push_back(model->index(0, 0, model->index(1, 0)));
        std::map<int, ButtonPlace> withRow;
        for (const QModelIndex& row : rows) {
            ASSERT_TRUE(row.isValid());
            hvktest::UserClick(view->viewport(), RowPoint(view, row));
            ASSERT_TRUE(SettledPlaces(title));
            const std::map<int, ButtonPlace> with = ButtonPlaces(title);
            for (const auto& [bit, place] : with)
                EXPECT_EQ(place.place, without.at(bit).place)
                    << "0x" << std::hex << bit << " moved: " << Bits(without).toStdString() << "| "
                    << Bits(with).toStdString();
            if (row == rows[1])
                withRow = with;
        }
        hvktest::SaveScreenshot(content,
                                QString::fromLatin1(c.picture) + (c.taskRows ? "-with-a-task-row" : "-with-a-row"));

        // Back to the second computer: a click where each of its buttons stood before any row
        // was chosen lands on that button (the page's own handling of the click is left out).
        hvktest::UserClick(view->viewport(), RowPoint(view, rows[1]));
        ASSERT_TRUE(SettledPlaces(title));
        QObject::disconnect(title, &CRightTitle::sigTitleBtnClicked, Page(c.kind), nullptr);
        QSignalSpy clicks(title, &CRightTitle::sigTitleBtnClicked);
        int tried = 0;
        for (const auto& [bit, place] : withRow) {
            if (!place.enabled || without.at(bit).place.isEmpty())
                continue;
            ++tried;
            CQFToolButton* button = title->GetToolBtn(bit);
            clicks.clear();
            hvktest::UserClick(window, without.at(bit).place.center());
            if (QMenu* menu = button->GetMenu()) {
                // The button drops its menu down at once.
                hvktest::ProcessPosted();
                EXPECT_EQ(QApplication::activePopupWidget(), menu) << "0x" << std::hex << bit << "'s drop-down";
                menu->close();
                hvktest::ProcessPosted();
            } else {
                ASSERT_EQ(clicks.count(), 1) << "0x" << std::hex << bit;
                EXPECT_EQ(clicks.at(0).at(0).toInt(), bit);
            }
        }
        EXPECT_GT(tried, 0) << Bits(without).toStdString() << "| " << Bits(withRow).toStdString();
    }
}

// The Logs page shows its three buttons in their places, greyed, whenever there is nothing for
// them to act on: an empty log, a search without hits, the page entered by View Logs before a
// row is chosen; the search box stays where it stands with a row chosen.
TEST_F(TitleButtonPlaces, TheLogsPageKeepsItsButtonsWithNothingToActOn)
{
    auto logsTitle = [&] { return qobject_cast<CLogTitle*>(Page(PAGE_KIND_LOGS)->GetTitleBar()); };
    auto searchPlace = [&] {
        CQFLineEdit* box = logsTitle()->SearchBox();
        return QRect(box->mapTo(box->window(), QPoint(0, 0)), box->size());
    };
    // The places with a row chosen.
    Show(PAGE_KIND_LOGS, "Logs", 3);
    QAbstractItemView* view = List(PAGE_KIND_LOGS)->View();
    hvktest::UserClick(view->viewport(), RowPoint(view, view->model()->index(0, 0)));
    ASSERT_TRUE(SettledPlaces(logsTitle()));
    const std::map<int, ButtonPlace> withRow = ButtonPlaces(logsTitle());
    const QRect searchWithRow = searchPlace();

    struct Case {
        const char* name;
        std::function<void()> reach;
        int enabled;  // of the three
    };
    const Case cases[] = {
        {"an empty log",
         [&] {
             log.entries.clear();
             Show(PAGE_KIND_LOGS, "Logs", 0);
         },
         0},
        {"a search without hits",
         [&] {
             Show(PAGE_KIND_LOGS, "Logs", 3);
             hvktest::UserType(logsTitle()->SearchBox(), QStringLiteral("no such entry"));
             ASSERT_TRUE(hvktest::ProcessUntil([&] { return List(PAGE_KIND_LOGS)->TopLevelRowCount() == 0; },
                                               hvktest::kAnswerMs));
         },
         0},
        {"entered by View Logs",
         [&] {
             Show(PAGE_KIND_GROUPS, "0", 3);
             QAbstractItemView* computers = List(PAGE_KIND_GROUPS)->View();
             hvktest::UserClick(computers->viewport(), RowPoint(computers, computers->model()->index(1, 0)));
             ASSERT_TRUE(SettledPlaces(Page(PAGE_KIND_GROUPS)->GetTitleBar()));
             hvktest::UserClick(Page(PAGE_KIND_GROUPS)->GetTitleBar()->GetToolBtn(OPBTN_VIEW_LOGS));
             ASSERT_TRUE(hvktest::ProcessUntil(
                 [&] { return Page(PAGE_KIND_LOGS) && Page(PAGE_KIND_LOGS)->isVisible(); }, hvktest::kAnswerMs));
         },
         -1},  // Export as the entries found allow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.reach();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SettledPlaces(logsTitle()));
        const std::map<int, ButtonPlace> places = ButtonPlaces(logsTitle());
        hvktest::SaveScreenshot(content, QStringLiteral("title-places-logs-nothing-%1").arg(&c - cases));
        for (const int bit : {OPBTN_LOG_DETAIL, OPBTN_EXPORT_LOGS, OPBTN_DELETE_LOGS}) {
            EXPECT_FALSE(places.at(bit).place.isEmpty()) << "0x" << std::hex << bit << " is not shown";
            EXPECT_EQ(places.at(bit).place, withRow.at(bit).place) << "0x" << std::hex << bit << " moved";
            if (c.enabled >= 0 || bit != OPBTN_EXPORT_LOGS) {
                EXPECT_EQ(places.at(bit).enabled, ((c.enabled < 0 ? 0 : c.enabled) & bit) != 0)
                    << "0x" << std::hex << bit;
            }
        }
        EXPECT_EQ(searchPlace(), searchWithRow) << "the search box moved";
    }
}
