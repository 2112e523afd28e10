// The page headers (CFoucsLabel, CTabPageItem), the combo model with a flags word per row,
// the month and day selector, and the schedule row.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "ComboxItemMode.h"
#include "DocText.h"
#include "FoucsLabel.h"
#include "MonthDaySelecter.h"
#include "ScheduleItem.h"
#include "TabPageItem.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"

namespace {

const QColor kFocus(QStringLiteral("#4baeb2"));

// Three headers stacked beside their pages, grouped and with item 0 selected. The layouts make the
// labels and pages children of window; the items have no parent, so the destructor deletes them
// while the window still exists.
struct HeaderGroup {
    HeaderGroup()
    {
        auto* layout = new QHBoxLayout(&window);
        auto* headers = new QVBoxLayout();
        layout->addLayout(headers);
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QWidget();
            items << new CTabPageItem(44);
            items[i]->Init(QStringLiteral("Header %1").arg(i), pages[i]);
            headers->addWidget(items[i]->GetLabel());
            layout->addWidget(pages[i]);
        }
        // A second loop, because SetGroup is given the list with the three items already in it.
        for (CTabPageItem* item : items) {
            item->SetGroup(items);
        }
        items[0]->Select();
        window.resize(400, 200);
        window.show();
    }
    ~HeaderGroup() { qDeleteAll(items); }

    QWidget window;
    QWidget* pages[3];
    QList<CTabPageItem*> items;
};

TEST(TabPageItems, OneHeaderCurrentAndOnlyItsStripPainted)
{
    HeaderGroup group;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group.window));
    // The spies come after the group is built, so the Select in its constructor is not counted.
    QSignalSpy clicked1(group.items[1], &CTabPageItem::sigCurItemClicked);
    QSignalSpy clicked0(group.items[0], &CTabPageItem::sigCurItemClicked);

    auto stripColour = [&group](int i) {
        QWidget* strip = group.items[i]->GetLabel()->Strip();
        return hvktest::PixelAt(strip, QPoint(1, strip->height() / 2));
    };
    EXPECT_EQ(stripColour(0), kFocus);
    EXPECT_NE(stripColour(1), kFocus);
    EXPECT_EQ(group.items[0]->GetLabel()->Strip()->width(), 3);
    EXPECT_EQ(group.items[0]->GetLabel()->TextLabel()->palette().color(QPalette::WindowText), kFocus);

    // One click moves the visible page, the selected state and the strip colour together. The item
    // that loses the selection announces nothing, as clicked0 shows further down.
    hvktest::UserClick(group.items[1]->GetLabel());
    EXPECT_EQ(clicked1.count(), 1);
    EXPECT_TRUE(group.pages[1]->isVisible());
    EXPECT_FALSE(group.pages[0]->isVisible());
    EXPECT_TRUE(group.items[1]->IsSelected());
    EXPECT_FALSE(group.items[0]->IsSelected());
    EXPECT_EQ(stripColour(1), kFocus);
    EXPECT_NE(stripColour(0), kFocus);
    EXPECT_EQ(group.items[0]->GetLabel()->TextLabel()->palette().color(QPalette::WindowText), QColor(102, 102, 102));

    // The current header again, and Select on the current item: nothing is announced.
    hvktest::UserClick(group.items[1]->GetLabel());
    group.items[1]->Select();
    EXPECT_EQ(clicked1.count(), 1);
    EXPECT_EQ(clicked0.count(), 0);

    // New colours show from the next change of the focused state.
    CFoucsLabel* label = group.items[2]->GetLabel();
    // The first colour is for the focused state: the text keeps its grey (102) until Select
    // focuses the label, then turns red.
    label->SetColors(Qt::red, Qt::blue);
    EXPECT_EQ(label->TextLabel()->palette().color(QPalette::WindowText), QColor(102, 102, 102));
    group.items[2]->Select();
    EXPECT_EQ(label->TextLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// An item whose Init got a null page cannot be selected and stays outside the group, even though
// SetGroup is called on it.
TEST(TabPageItems, AnItemWithoutAPageTakesNoPart)
{
    QWidget page;
    CTabPageItem withPage(44), without(44);
    withPage.Init("with", &page);
    without.Init("without", nullptr);
    const QList<CTabPageItem*> group{&withPage, &without};
    withPage.SetGroup(group);
    without.SetGroup(group);
    without.Select();
    EXPECT_FALSE(without.IsSelected());
    withPage.Select();
    EXPECT_TRUE(withPage.IsSelected());
    // The item without a page got no group: focusing it leaves the other focused.
    without.GetLabel()->SetFocused(true);
    EXPECT_TRUE(withPage.IsSelected());
    // No layout has adopted these labels, so the test deletes them itself.
    delete withPage.GetLabel();
    delete without.GetLabel();
}

// Follows row b, whose flags differ from the default of 255, through an insertion and a removal,
// then checks that a new list starts from the default again.
TEST(ComboModel, FlagsPerRowFollowTheRows)
{
    QComboBox combo;
    auto* model = new CComboxItemMode();
    // setModel does not take ownership; the parent makes the combo delete the model.
    model->setParent(&combo);
    combo.setModel(model);
    combo.addItems({"a", "b", "c"});
    EXPECT_EQ(model->GetItemFlags(1), 255);
    EXPECT_EQ(int(model->flags(model->index(1, 0))), 255);
    ASSERT_TRUE(model->SetItemFlags(1, Qt::ItemIsSelectable));
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model->SetItemFlags(3, 0));
    // b moves from row 1 to row 2 and takes its flags along.
    combo.insertItem(0, "first");
    EXPECT_EQ(model->GetItemFlags(2), int(Qt::ItemIsSelectable));
    // Removes "first" and a: b lands on row 0, c on row 1 with its default.
    model->removeRows(0, 2);
    EXPECT_EQ(model->GetItemFlags(0), int(Qt::ItemIsSelectable));
    EXPECT_EQ(model->GetItemFlags(1), 255);
    model->setStringList({"x", "y"});
    EXPECT_EQ(model->GetItemFlags(0), 255);
    // Past the last row the answer is 0, not the default 255.
    EXPECT_EQ(model->GetItemFlags(2), 0);
}

// The order matters: the places tested below expect the two special texts after the 31 days.
QStringList DayItems()
{
    QStringList items;
    for (int day = 1; day <= 31; ++day) {
        items << QString::number(day);
    }
    return items << CMonthDaySelecter::LastDayText() << CMonthDaySelecter::SelectAllText();
}

CQFCheckBox* Box(CMonthDaySelecter& selecter, const QString& text)
{
    for (CQFCheckBox* box : selecter.CheckBoxes()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

// A day's place is its index divided by 7 and the remainder: 28 has index 27, so row 3, column 6.
// In the last row 29 to 31 take three columns and the two special boxes two each, which fills the
// seven.
TEST(MonthDaySelecter, DaysInSevenColumns)
{
    CMonthDaySelecter days(DayItems(), 7);
    auto* grid = days.Popup()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    const struct {
        const char* text;
        int row, column, span;
    } places[] = {{"1", 0, 0, 1}, {"7", 0, 6, 1}, {"8", 1, 0, 1}, {"28", 3, 6, 1}, {"29", 4, 0, 1},
                  {"31", 4, 2, 1}, {"Last day", 4, 3, 2}, {"Select all", 4, 5, 2}};
    for (const auto& p : places) {
        const int at = grid->indexOf(Box(days, p.text));
        ASSERT_GE(at, 0) << p.text;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        EXPECT_EQ(row, p.row) << p.text;
        EXPECT_EQ(column, p.column) << p.text;
        EXPECT_EQ(columns, p.span) << p.text;
    }
}

// A click on the control opens the pop-up and the next one closes it, which applies the boxes and
// announces the change. The stages build on one another: each starts from the choice the one
// before left, and changed counts across them.
TEST(MonthDaySelecter, OpensChoosesAndShowsTheChoice)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* months = new CMonthDaySelecter({"Select all", "January", "February", "March"}, 1);
    layout->addWidget(months);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changed(months, &CMonthDaySelecter::sigItemsChanged);

    hvktest::UserClick(months, QPoint(), Qt::RightButton);
    EXPECT_FALSE(months->Popup()->isVisible());
    hvktest::UserClick(months);
    ASSERT_TRUE(months->Popup()->isVisible());
    // March is clicked before January, yet the choice is listed in the order of the items.
    hvktest::UserClick(Box(*months, "March"));
    hvktest::UserClick(Box(*months, "January"));
    hvktest::UserClick(months);
    EXPECT_FALSE(months->Popup()->isVisible());
    EXPECT_EQ(months->text(), "January, March");
    EXPECT_EQ(months->GetSelectedItems(), QStringList({"January", "March"}));
    // Two boxes were clicked but one signal came: closing sends it, not the boxes.
    EXPECT_EQ(changed.count(), 1);

    // "Select all" checks and unchecks everything, and follows the other boxes.
    hvktest::UserClick(months);
    hvktest::UserClick(Box(*months, "Select all"));
    EXPECT_TRUE(Box(*months, "February")->isChecked());
    // One box off takes "Select all" off; putting it back completes the set and checks "Select
    // all" again.
    hvktest::UserClick(Box(*months, "February"));
    EXPECT_FALSE(Box(*months, "Select all")->isChecked());
    hvktest::UserClick(Box(*months, "February"));
    EXPECT_TRUE(Box(*months, "Select all")->isChecked());
    hvktest::UserClick(months);
    EXPECT_EQ(months->text(), "January, February, March");

    // Reopened with everything chosen, "Select all" is checked; leaving the pop-up (it loses
    // activation while the pointer is elsewhere) applies the boxes even without a change.
    Box(*months, "Select all")->setChecked(false);
    // Opening sets the box from the current choice, still the three months, so the unchecking just
    // above is undone.
    hvktest::UserClick(months);
    EXPECT_TRUE(Box(*months, "Select all")->isChecked());
    QCursor::setPos(months->mapToGlobal(QPoint(-50, -50)));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(months->Popup(), &deactivate);
    EXPECT_FALSE(months->Popup()->isVisible());
    // Two closings by click and this one by deactivation, which counts although the choice stayed
    // the same.
    EXPECT_EQ(changed.count(), 3);

    // Reopened with everything chosen, "Select all" clears every box.
    hvktest::UserClick(months);
    hvktest::UserClick(Box(*months, "Select all"));
    hvktest::UserClick(months);
    EXPECT_EQ(months->text(), "");
}

// With no items there is no pop-up at all, so a click has nothing to open; SetSelectedItems still
// shows texts that are in no list.
TEST(MonthDaySelecter, AnEmptyListNeverOpens)
{
    CMonthDaySelecter empty({}, 1);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    EXPECT_EQ(empty.Popup(), nullptr);
    hvktest::UserClick(&empty);
    empty.SetSelectedItems({"a", "b"});
    EXPECT_EQ(empty.text(), "a, b");
}

// 1260 minutes become 21:00 in the summary. GetText and the tooltip hold the full sentence; the
// label shortens it when the row is narrow, ending in an ellipsis (U+2026).
TEST(ScheduleRow, SummaryTooltipAndElision)
{
    CScheduleItem row(doctest::Doc(R"({"scheduletype":2,"dailyperiod":2,"dailytimes":1260,"timestart":"2024/05/01","backupmode":2})"));
    EXPECT_EQ(row.GetText(), "Every 2 days At 21:00, From 2024/05/01");
    EXPECT_EQ(row.SummaryLabel()->toolTip(), "<font color=black>Every 2 days At 21:00, From 2024/05/01</font>");
    EXPECT_EQ(row.GetZaruvoMode(), 2);
    EXPECT_EQ(row.height(), 28);

    row.resize(250, 28);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    hvktest::ProcessPosted();
    const QString narrow = row.SummaryLabel()->text();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    row.resize(900, 28);
    // Waits up to 2000 ms for the label to regain the full text after the widening.
    hvktest::ProcessUntil([&row] { return row.SummaryLabel()->text() == row.GetText(); }, 2000);
    EXPECT_EQ(row.SummaryLabel()->text(), row.GetText());

    QSignalSpy edit(&row, &CScheduleItem::sigEditItem);
    QSignalSpy remove(&row, &CScheduleItem::sigDelItem);
    hvktest::UserClick(row.EditLink());
    hvktest::UserClick(row.DeleteLink());
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(remove.count(), 1);

    // Type 7 lies outside 1-5 and gives an empty summary, leaving a bare font element in the
    // tooltip; the backup mode given as a string reads as 0.
    CScheduleItem empty(doctest::Doc(R"({"scheduletype":7,"backupmode":"1"})"));
    EXPECT_EQ(empty.SummaryLabel()->toolTip(), "<font color=black></font>");
    EXPECT_EQ(empty.GetZaruvoMode(), 0);
}

}  // namespace
