// The content window and its path list: the items and suggestions it opens with, Add, the
// tabs, Save following the list, and the list's rows, deletion and change signal.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "AddTaskSrcWnd.h"
#include "TaskItemGroup.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"

namespace {

// Gives the entries in drop-down order, so comparing the result with an expected list checks order
// and repeats as well as presence.
QStringList ComboEntries(QComboBox* combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

// Moves the pointer onto the row as a person moves it there and waits until the row has
// taken it (its delete square shows only then), then clicks at the point, asked of the row
// as it shows now.
void ClickRow(CTaskItem* row, const std::function<QPoint()>& point)
{
    hvktest::UserMove(row, QPoint(row->width() / 2, row->height() / 2));
    // A fatal assertion leaves only the function it stands in, which has to return void. If the
    // pointer never arrives, no click is made, but the calling test runs on.
    ASSERT_TRUE(hvktest::ProcessUntil([row] { return row->underMouse(); }, hvktest::kAnswerMs))
        << row->GetText().toStdString() << " never had the pointer";
    hvktest::UserClick(row, point());
}

// Passes a function instead of a ready point, so that DeleteRect is read after the pointer has
// reached the row. Treat the row as gone afterwards and fetch the rows anew.
void DeleteRow(CTaskItem* row)
{
    ClickRow(row, [row] { return row->DeleteRect().center(); });
}

}  // namespace

TEST(ContentWindow, OpensWithTheItemsAndTheRestOfTheSuggestions)
{
    CAddTaskSrcWnd window(QStringLiteral("[All Volumes] [D:] "), false, true);
    // Starts at the opposite of the expected value, so the check below proves that GetContent
    // wrote the flag.
    bool disk = false;
    EXPECT_EQ(window.GetContent(&disk), QStringList({"All Volumes", "D:"}));
    EXPECT_TRUE(disk);
    EXPECT_EQ(window.TabHeader()->focusItem(), 0);
    // The window's own items come first, then the suggestions. "All Volumes" is skipped because it
    // is already listed. No other text is filtered, so a suggestion "D:" would be expected twice.
    QStringList expected{"All Volumes", "D:"};
    for (const QString& s : CAddTaskSrcWnd::DiskSuggestions()) {
        if (s != QStringLiteral("All Volumes"))
            expected << s;
    }
    EXPECT_EQ(ComboEntries(window.DiskCombo()), expected);
    EXPECT_EQ(ComboEntries(window.FileCombo()), CAddTaskSrcWnd::FileSuggestions());
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());

    // Text without brackets is taken as one item.
    CAddTaskSrcWnd bare(QStringLiteral("D:"), false, true);
    EXPECT_EQ(bare.GetContent(&disk), QStringList({"D:"}));
}

TEST(ContentWindow, AddTakesTheDriveOfAPathAndSaveFollowsTheList)
{
    CAddTaskSrcWnd window(QString(), false, true);
    window.show();
    // The clicks below are sent to the window as a user's would be, so it has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hvktest::kAnswerMs));
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    // Only the drive of a typed path is kept, in upper case: "e:\zaruvo\data" is listed as "E:".
    window.DiskCombo()->setEditText(QStringLiteral("e:\\zaruvo\\data"));
    EXPECT_TRUE(window.DiskAddButton()->isEnabled());
    hvktest::UserClick(window.DiskAddButton());
    window.DiskCombo()->setEditText(QStringLiteral("All Volumes"));
    hvktest::UserClick(window.DiskAddButton());
    // Adding the same text again brings no second row: three clicks on Add leave two items.
    hvktest::UserClick(window.DiskAddButton());
    bool disk = false;
    EXPECT_EQ(window.GetContent(&disk), QStringList({"E:", "All Volumes"}));
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());

    window.DiskCombo()->setEditText(QString());
    EXPECT_FALSE(window.DiskAddButton()->isEnabled());

    // Deleting every row disables Save; adding one enables it again.
    const QList<CTaskItem*> rows = window.DiskList()->Rows();
    // Walks the list copied above, because each deletion changes the rows that the window itself
    // holds.
    for (CTaskItem* row : rows)
        DeleteRow(row);
    EXPECT_TRUE(window.GetContent(&disk).isEmpty());
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    window.DiskCombo()->setEditText(QStringLiteral("c:\\"));
    hvktest::UserClick(window.DiskAddButton());
    EXPECT_EQ(window.GetContent(&disk), QStringList({"C:"}));
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
}

TEST(ContentWindow, FirstSwitchToFilesPutsTheDefaultsAndEditKeepsTheKind)
{
    CAddTaskSrcWnd window(QStringLiteral("[System] [Boot] "), false, true);
    // Stands for the user's switch to the second tab: index 1 is files, 0 is disks.
    emit window.TabHeader()->sigFocusItemChanged(1);
    bool disk = true;
    EXPECT_EQ(window.GetContent(&disk), QStringList({"C:\\Users"}));
    EXPECT_FALSE(disk);
    EXPECT_EQ(window.FileCombo()->itemText(0), QStringLiteral("C:\\Users"));
    // An unchanged count shows that the default path is one of the suggestions and is not added a
    // second time.
    EXPECT_EQ(window.FileCombo()->count(), CAddTaskSrcWnd::FileSuggestions().size());
    // Each kind keeps its own list. GetContent reads the one of the current tab, so going back
    // finds both disk items again.
    emit window.TabHeader()->sigFocusItemChanged(0);
    EXPECT_EQ(window.GetContent(&disk), QStringList({"System", "Boot"})) << "the disk list stayed";
    EXPECT_TRUE(disk);

    // Opened for editing, the window cannot change the kind: the disk tab is disabled.
    CAddTaskSrcWnd edited(QStringLiteral("[C:\\Users] "), true, false);
    EXPECT_FALSE(edited.TabHeader()->isItemEnabled(0));
    EXPECT_TRUE(edited.TabHeader()->isItemEnabled(1));
    EXPECT_EQ(edited.GetContent(&disk), QStringList({"C:\\Users"}));
    EXPECT_FALSE(disk);
}

TEST(PathList, DuplicatesDeletionAndTheChangeSequence)
{
    QWidget host;
    host.resize(400, 300);
    auto* list = new CTaskItemGroup(&host);
    list->resize(400, 300);
    // Holds one entry for each signal, with the full list of texts at that moment, so missing or
    // surplus signals show up too.
    QList<QStringList> changes;
    QObject::connect(list, &CTaskItemGroup::ItemChanged, [&](QStringList& texts) { changes << texts; });
    host.show();

    list->AddItem(QStringLiteral("C:"));
    list->AddItem(QStringLiteral("C:"));
    list->AddItem(QStringLiteral("c:"));
    list->AddItem(QString());
    EXPECT_EQ(changes, (QList<QStringList>{{"C:"}, {"C:", "c:"}, {"C:", "c:", ""}}))
        << "a listed text changes nothing; letter case counts; an empty text is taken";
    ASSERT_EQ(list->Rows().size(), 3);
    EXPECT_TRUE(list->Rows()[0]->IsFirst());
    EXPECT_FALSE(list->Rows()[1]->IsFirst());

    changes.clear();
    CTaskItem* first = list->Rows()[0];
    // This point lies in the row's top left corner, away from the delete square.
    ClickRow(first, [] { return QPoint(2, 2); });
    EXPECT_TRUE(changes.isEmpty()) << "a release outside the square does nothing";
    DeleteRow(first);
    EXPECT_EQ(changes, (QList<QStringList>{{"c:", ""}}));
    EXPECT_FALSE(list->Rows()[0]->IsFirst()) << "the mark does not move";
    // The row is looked up again for each call, since the one before it has been deleted.
    DeleteRow(list->Rows()[0]);
    DeleteRow(list->Rows()[0]);
    EXPECT_EQ(changes.last(), QStringList());
    list->AddItems({QStringLiteral("D:"), QStringLiteral("E:"), QStringLiteral("D:")});
    EXPECT_EQ(changes.last(), QStringList({"D:", "E:"}));
    // The list had become empty, so the next row added gets the first mark again.
    EXPECT_TRUE(list->Rows()[0]->IsFirst());
    EXPECT_EQ(list->GetItemTexts(), QStringList({"D:", "E:"}));
    const int before = changes.size();
    list->AddItems({QStringLiteral("D:")});
    EXPECT_EQ(changes.size(), before + 1) << "AddItems reports once even when nothing was added";
}

// A row shows its rule as it stands: markup in a rule is text, not formatting.
TEST(PathList, RowsShowTheirTextAsPlainText)
{
    QWidget host;
    host.resize(400, 300);
    auto* list = new CTaskItemGroup(&host);
    list->resize(400, 300);
    host.show();
    const QString rule = QStringLiteral("<b>x</b> [y]");
    list->AddItem(rule);
    ASSERT_EQ(list->Rows().size(), 1);
    auto* label = list->Rows()[0]->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), rule);
    // QLabel's text() returns the string as it was set even when it is drawn as rich text, so only
    // the format proves that the markup is shown literally.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
