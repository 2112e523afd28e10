// The widgets the windows build on: what each promises beyond its Qt base.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSemaphore>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>

#include "facelib/QFAnimation.h"
#include "facelib/QFButtons.h"
#include "facelib/QFDateTime.h"
#include "facelib/QFEvtLoop.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"
#include "facelib/QTSingleThread.h"
#include "hvkos/FileTime.h"
#include "hvktest/GuiTest.h"

// The spy is connected before the first setFocusItem(), so the count of 0 covers that call. The
// count then adds up over the whole test, so the later clicks that must stay silent are compared
// with 1, not 0.
TEST(FocusTabHeader, SetFocusItemIsSilentAndAClickOnAnotherEnabledItemEmits)
{
    CFocusTabHeader header;
    header.appendHeaderItem(QStringLiteral("Disk/Volume"), 0, QStringLiteral("id_disk"));
    header.appendHeaderItem(QStringLiteral("File"), 1, QStringLiteral("id_file"));
    header.appendHeaderItem(QStringLiteral("Other"), 2, QStringLiteral("id_other"));
    header.show();
    QSignalSpy changed(&header, &CFocusTabHeader::sigFocusItemChanged);
    header.setFocusItem(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(header.focusItem(), 0);
    QTest::mouseClick(header.itemWidget(1), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(header.focusItem(), 1);
    QTest::mouseClick(header.itemWidget(1), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1) << "the focused item again: nothing";
    header.setItemEnabled(2, false);
    QTest::mouseClick(header.itemWidget(2), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1) << "a disabled item: nothing";
    // The id given as the third argument of appendHeaderItem() is expected back as the object name
    // of the item's widget.
    EXPECT_EQ(header.itemWidget(0)->objectName(), QStringLiteral("id_disk"));
}

TEST(Inputs, TextEditKeepsItsMaximum)
{
    CQFTextEdit edit;
    edit.setMaxLength(5);
    // Setting text from code is cut like typing: eight letters against a maximum of 5 leave the
    // first five, "abcde".
    edit.setPlainText(QStringLiteral("abcdefgh"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcde"));
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("xyz"));
    EXPECT_EQ(edit.text().size(), 5);
    // -1 lifts the maximum, so the three digits join the five characters already there and the
    // size becomes 8.
    edit.setMaxLength(-1);
    QTest::keyClicks(&edit, QStringLiteral("123"));
    EXPECT_EQ(edit.text().size(), 8);
}

TEST(Inputs, LineEditReportsLostFocusAndKeepsItsIcon)
{
    QWidget holder;
    // The path names no picture that has to exist; the field must still hand back the path exactly
    // as it was given.
    auto* edit = new CQFLineEdit(QStringLiteral("/nowhere/icon.png"), &holder);
    auto* other = new QLineEdit(&holder);
    other->move(0, 40);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    // Qt sends focus events to widgets of the active window, so the window is activated before
    // focus moves from one field to the other.
    holder.activateWindow();
    QSignalSpy lost(edit, &CQFLineEdit::sigLoseFocus);
    edit->setFocus();
    other->setFocus();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(edit->IconPath(), QStringLiteral("/nowhere/icon.png"));
}

TEST(Inputs, IPInputReadsAndWritesAnAddress)
{
    CQFIPInputWidget input;
    EXPECT_TRUE(input.IsEmpty());
    EXPECT_EQ(input.IPAddrString(), QString()) << "nothing typed: the empty text";
    input.setIP(QStringLiteral("127.0.2.10"));
    EXPECT_EQ(input.IPAddrString(), QStringLiteral("127.0.2.10"));
    // Parts are numbered from 0, so ipPart1 is the second field. The dots are kept around an empty
    // part, which makes a half-typed address differ from an untouched input, whose text is empty.
    input.findChild<QLineEdit*>(QStringLiteral("ipPart1"))->clear();
    EXPECT_EQ(input.IPAddrString(), QStringLiteral("127..2.10")) << "a field left empty stays empty";
    input.setIP(QStringLiteral("0.0.0.0"));
    EXPECT_EQ(input.IPAddrString(), QStringLiteral("0.0.0.0"));
    input.setIP(QStringLiteral("1.2"));
    EXPECT_TRUE(input.IsEmpty()) << "no address: cleared";
    input.show();
    auto* first = input.findChild<QLineEdit*>(QStringLiteral("ipPart0"));
    ASSERT_NE(first, nullptr);
    first->setFocus();
    // The check only rules out the full 999. It leaves open what the field keeps of the typing,
    // for example 99.
    QTest::keyClicks(first, QStringLiteral("999"));
    EXPECT_NE(first->text(), QStringLiteral("999")) << "each field takes 0 to 255";
}

TEST(Inputs, DateSelectorSetsAndGets)
{
    CQFDateSelector selector;
    // A leap day tests the order in which year, month and day are applied: if day 29 met February
    // of a common year on the way, it could be cut to 28 and GetDate() would differ.
    selector.SetDate(QDate(2024, 2, 29));
    EXPECT_EQ(selector.GetDate(), QDate(2024, 2, 29));
}

TEST(Menu, EntriesCarryDataBindingAndCanBeDisabled)
{
    CQFMenu menu;
    CQFMenuItem* deploy = menu.AddAction(QStringLiteral("Deploy"), QVariant(0x4));
    CQFMenuItem* single = menu.AddAction(QString(), QStringLiteral("New Single Task"), QVariant(0x4000000));
    CQFMenu sub(QStringLiteral("Tasks"));
    sub.AddAction(QStringLiteral("t1"), QVariant(QStringLiteral("id1")));
    QAction* subEntry = menu.AddMenu(&sub);
    ASSERT_NE(subEntry, nullptr);
    EXPECT_EQ(subEntry->menu(), &sub);
    EXPECT_EQ(deploy->data().toInt(), 0x4);
    // The entry is found by the data it was added with, not by its pointer or text. The second
    // argument defaults to disabling, and passing false enables the same entry again; the other
    // entry must stay as it was.
    menu.DisabledMenuItem(QVariant(0x4000000));
    EXPECT_FALSE(single->isEnabled());
    EXPECT_TRUE(deploy->isEnabled());
    menu.DisabledMenuItem(QVariant(0x4000000), false);
    EXPECT_TRUE(single->isEnabled());
    EXPECT_EQ(deploy->bindMenu(), nullptr);
    // Only the stored pointer is tested, so the menu that holds the entry can serve as the bound
    // menu. Before this call bindMenu() is null.
    deploy->setBindMenu(&menu);
    EXPECT_EQ(deploy->bindMenu(), &menu);
    menu.SetOffset(3, 4);
    EXPECT_EQ(menu.Offset(), QPoint(3, 4));
}

TEST(Buttons, ToolButtonClickOrMenuAndItsPicturePath)
{
    // The pictures need not exist: icon() gives back a path, and before any hover that is the
    // first of the list.
    CQFToolButton button({QStringLiteral("/res/a.png"), QStringLiteral("/res/a_hover.png")}, QStringLiteral("Add"), 0x8,
                         CQFToolButton::ALIGN_BELOW);
    button.resize(80, 70);
    button.show();
    EXPECT_EQ(button.icon(), QStringLiteral("/res/a.png"));
    EXPECT_EQ(button.text(), QStringLiteral("Add"));
    EXPECT_EQ(button.GetBtnID(), 0x8);
    QSignalSpy clicked(&button, &CQFToolButton::sigClick);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 0x8);
    CQFMenu menu;
    button.SetMenu(&menu);
    EXPECT_EQ(button.GetMenu(), &menu);
    QSignalSpy triggered(&button, &CQFToolButton::sigActionTriggered);
    QAction* entry = menu.AddAction(QStringLiteral("To group"), QVariant(1));
    // The menu's signal is emitted by hand, so no popup has to open. It reaches the button only
    // because SetMenu() made the button listen to this menu.
    emit menu.triggered(entry);
    EXPECT_EQ(triggered.count(), 1);
}

TEST(Buttons, ImageButtonReleasesWithItsId)
{
    CQFImageButton button({}, 255);
    // With no pictures the button has nothing to take a size from, so it gets one here;
    // mouseClick() without a position aims at the centre of the widget.
    button.resize(20, 20);
    button.show();
    QSignalSpy released(&button, &CQFImageButton::btn_released);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).toInt(), 255);
}

TEST(Buttons, PushButtonPaintsTheColoursOfItsState)
{
    // Braces are needed: with round brackets the line would declare a function taking a function
    // that returns QString. The empty text also keeps letters off the centre pixel sampled below.
    CQFPushBtn button{QString()};
    button.resize(60, 30);
    // The list is indexed by state. The checks below tie the first colour to normal, the second to
    // hover and the fourth to disabled.
    button.setBgColor({QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)});
    button.setFrmColor({QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)});
    EXPECT_EQ(hvktest::PixelAt(&button, QPoint(30, 15)), QColor(255, 0, 0));
    button.setState(CBtnObj::STATE_HOVER);
    EXPECT_EQ(hvktest::PixelAt(&button, QPoint(30, 15)), QColor(0, 255, 0));
    // Disabling replaces the hover state set by hand, and enabling again gives normal, not the
    // earlier hover.
    button.setEnabled(false);
    EXPECT_EQ(button.state(), CBtnObj::STATE_DISABLED);
    EXPECT_EQ(hvktest::PixelAt(&button, QPoint(30, 15)), QColor(128, 128, 128));
    button.setEnabled(true);
    EXPECT_EQ(button.state(), CBtnObj::STATE_NORMAL);
    // A shorter list repeats its last colour.
    button.setTextColor({QColor(1, 2, 3)});
    EXPECT_EQ(button.textColor(CBtnObj::STATE_DISABLED), QColor(1, 2, 3));
}

TEST(Buttons, LinkerButtonReportsItsId)
{
    CQFLinkerButton link(QStringLiteral("Edit"), CQFLinkerButton::LINK_ACTION, 7);
    link.show();
    // The signal has two overloads under one name, so qOverload picks the one each spy listens to.
    // A single click must emit both, once each.
    QSignalSpy plain(&link, qOverload<>(&CQFLinkerButton::sigLinkerClick));
    QSignalSpy withId(&link, qOverload<int>(&CQFLinkerButton::sigLinkerClick));
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(plain.count(), 1);
    ASSERT_EQ(withId.count(), 1);
    EXPECT_EQ(withId.at(0).at(0).toInt(), 7);
}

// A wait button given its frames as files reads each when it is first shown, and leaves out
// the files that are not there: its animation then runs over the others.
TEST(SyncObjects, WaitButtonReadsEachFrameFileWhenItIsFirstShown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The side length identifies a picture: each version of a file is saved with its own size, so
    // the size of currentPixmap() tells which file, and which version of it, is on show.
    const auto picture = [&](const QString& name, int side) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::red);
        return pixmap.save(folder.filePath(name), "PNG");
    };
    ASSERT_TRUE(picture(QStringLiteral("first.png"), 2));
    ASSERT_TRUE(picture(QStringLiteral("second.png"), 3));
    CQFWaitBtn button({}, QStringLiteral("Save"), QStringLiteral("Saving"), nullptr, false);
    button.SetFramePaths({folder.filePath(QStringLiteral("first.png")), folder.filePath(QStringLiteral("gone.png")),
                          folder.filePath(QStringLiteral("second.png"))});
    EXPECT_TRUE(button.currentPixmap().isNull()) << "no frame while no wait runs";
    // Changed before it is first shown: the wait shows the file as it is then.
    ASSERT_TRUE(picture(QStringLiteral("second.png"), 5));
    // The first frame must be there as soon as Show() returns, since the next check runs no event
    // loop in between.
    button.Show(true);
    EXPECT_EQ(button.currentPixmap().size(), QSize(2, 2));
    // A size of 5 and not 3 shows that the file was read when its frame came up, not when
    // SetFramePaths() was called.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return button.currentPixmap().size() == QSize(5, 5); }, hvktest::kAnswerMs))
        << "the second frame is the third file: the missing one is left out";
    // Read once: a later change of the file is not seen.
    ASSERT_TRUE(picture(QStringLiteral("second.png"), 7));
    // Waiting for the first frame is needed: the 5 by 5 picture is still current, so the next wait
    // would pass at once without a second round. A file read again in that round would give 7 by
    // 7, and the wait would time out.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return button.currentPixmap().size() == QSize(2, 2); }, hvktest::kAnswerMs));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return button.currentPixmap().size() == QSize(5, 5); }, hvktest::kAnswerMs));
    button.Show(false);
    EXPECT_TRUE(button.currentPixmap().isNull());
}

TEST(SyncObjects, WaiterShowsOverItsParentOnlyWhileTheWaitRuns)
{
    QWidget page;
    page.resize(300, 200);
    page.show();
    CQFUISyncWaiter waiter(QStringLiteral("Deleting logs..."), &page);
    EXPECT_FALSE(waiter.isVisible());
    CQFEvtLoop loop;
    bool shownDuringWait = false;
    // The timer fires inside the loop that waiter.run() spins, so this is where the wait can be
    // observed. The findings go into a flag because the waiter is hidden again once run() returns,
    // and exit() here is what lets run() return.
    QTimer::singleShot(20, [&] {
        shownDuringWait = waiter.isVisible() && waiter.geometry() == page.rect();
        waiter.exit(&loop);
    });
    waiter.run(&loop);
    EXPECT_TRUE(shownDuringWait);
    EXPECT_FALSE(waiter.isVisible());
}

TEST(SyncObjects, LoopExitedBeforeItRunsReturnsAtOnce)
{
    CQFEvtLoop loop;
    // The exit has to be remembered until Run(). A plain QEventLoop forgets an exit() made before
    // exec().
    loop.Exit();
    loop.Run();  // would block for ever otherwise
    EXPECT_TRUE(loop.IsExited());
}

namespace {

// Run() blocks until the test releases the gate, so the test decides how long the thread is busy.
// The result is the number of the run, 1 and then 2, and the counter is atomic because Run() is
// meant for another thread than the test's.
class CountingItem : public IQTSingThreadImp {
public:
    RESULT64 Run() override
    {
        gate.acquire();
        return ++runs;
    }
    QSemaphore gate;
    std::atomic<int> runs{0};
};

}  // namespace

TEST(SingleThread, RunsOneItemAtATimeAndCountsCompletedRuns)
{
    // The item is declared before the thread, so it is destroyed after it and outlives any use the
    // thread makes of it.
    CountingItem item;
    CQTSingleThread thread;
    EXPECT_FALSE(thread.IsStartAndRun());
    EXPECT_EQ(thread.GetRunTime(), 0);
    ASSERT_TRUE(thread.execute(&item));
    EXPECT_TRUE(thread.IsStartAndRun());
    // The first run is still held at the gate, so this call has to be refused; the count stays 0
    // because only finished runs are counted.
    EXPECT_FALSE(thread.execute(&item)) << "busy";
    EXPECT_EQ(thread.GetRunTime(), 0);
    item.gate.release();
    // Count and result are read right after the thread reports idle, so both must be set before it
    // does.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !thread.IsStartAndRun(); }, 5000));
    EXPECT_EQ(thread.GetRunTime(), 1);
    EXPECT_EQ(thread.GetLastResult(), 1u);
    thread.ResetRunTime();
    EXPECT_EQ(thread.GetRunTime(), 0);
    // The semaphore keeps this permit, so releasing before execute() just lets the second run pass
    // without blocking.
    item.gate.release();
    ASSERT_TRUE(thread.execute(&item));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return thread.GetRunTime() == 1; }, 5000));
    // The reset cleared the thread's count but not the item's own counter, so the count is 1 while
    // the result is 2.
    EXPECT_EQ(thread.GetLastResult(), 2u);
}

TEST(Animation, StepsThroughItsFramesWhileStarted)
{
    QPixmap a(4, 4);
    a.fill(Qt::red);
    QPixmap b(4, 4);
    b.fill(Qt::blue);
    CQFAnimationObj animation({a, b}, 10);
    QSignalSpy frames(&animation, &CQFAnimationObj::frameChanged);
    animation.start();
    EXPECT_TRUE(animation.isRunning());
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return frames.count() >= 2; }, 5000));
    animation.stop();
    EXPECT_FALSE(animation.isRunning());
    EXPECT_FALSE(animation.currentPixmap().isNull());
    // With no frames, start() and currentPixmap() must cope with an empty list, and the picture is
    // null.
    CQFAnimationObj empty(QList<QPixmap>(), 10);
    empty.start();
    EXPECT_TRUE(empty.currentPixmap().isNull());
    empty.stop();
}

TEST(BrowserIcons, PicturesAreWrittenOnceIntoThePrivateCache)
{
    // The caller owns the object the factory returns, hence the unique_ptr.
    std::unique_ptr<CQFBrowserIconProc> icons(CQFBrowserIconProc::CreateBrowseIconProc());
    const QString computer = icons->GetSysPixBufFileName(CQFBrowserIconProc::ICON_COMPUTER);
    const QString folder = icons->GetSysPixBufFileName(CQFBrowserIconProc::ICON_FOLDER);
    ASSERT_FALSE(computer.isEmpty());
    EXPECT_NE(computer, folder);
    EXPECT_TRUE(computer.startsWith(QString::fromStdString(hvktest::CurrentGuiFolders().cache)));
    EXPECT_FALSE(QPixmap(computer).isNull());
    EXPECT_EQ(icons->GetSysPixBufFileName(CQFBrowserIconProc::ICON_COMPUTER), computer);
    // Neither text file exists; the name alone decides the picture, so two names ending in .txt
    // share one.
    const QString text = icons->GetFileFileName("notes.txt");
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(icons->GetFileFileName("other.txt"), text) << "one picture per file type";
}

TEST(DateTime, TextsOfOneMoment)
{
    // 1614834367 is 18690 days and 18367 seconds after 1970 began: 4 March 2021, then 5 hours, 6
    // minutes and 7 seconds. The expected texts are therefore UTC, with no zone offset.
    const IQFDateTime moment = IQFDateTime::FromFileTime(hvkos::FileTimeFromUnix(1614834367));
    EXPECT_EQ(moment.DateText(), QStringLiteral("2021-03-04"));
    EXPECT_EQ(moment.TimeText(), QStringLiteral("05:06:07"));
    EXPECT_EQ(IQFDateTime::FromSeconds(0).Text(), QStringLiteral("1970-01-01 00:00:00"));
    EXPECT_EQ(IQFDateTime::FromParts(2020, 1, 2, 3, 4, 5).Text(), QStringLiteral("2020-01-02 03:04:05"));
    // A default-made moment holds no date, and its text is empty instead of the 1970 date that
    // FromSeconds(0) gives.
    EXPECT_TRUE(IQFDateTime().DateText().isEmpty());
}

TEST(Box, PacksInOrderAndDrawsItsFrame)
{
    CQFBox box(false, true);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    box.PackStart(first);
    box.PackStart(second, true, true, 6);
    box.SetBorderWidth(4);
    box.SetFrameColor(QColor(121, 121, 121));
    box.resize(200, 40);
    // The positions are checked after show() because that is when the layout places the labels.
    box.show();
    EXPECT_LT(first->x(), second->x());
    EXPECT_EQ(box.Layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    // The point lies on the left edge, halfway down the height of 40 and inside the border of 4,
    // where no label can cover the frame.
    EXPECT_EQ(hvktest::PixelAt(&box, QPoint(0, 20)), QColor(121, 121, 121));
}

TEST(StateWidget, SelectionAndDisabledState)
{
    CQFStateWidget row;
    row.SetSelected(true);
    EXPECT_EQ(row.GetState(), CQFStateWidget::STATE_SELECTED);
    row.SetState(CQFStateWidget::STATE_DISABLED);
    // Disabled outranks selection: taking the selection away must not turn the row back to normal.
    row.SetSelected(false);
    EXPECT_EQ(row.GetState(), CQFStateWidget::STATE_DISABLED);
    row.SetState(7);
    EXPECT_EQ(row.GetState(), CQFStateWidget::STATE_DISABLED) << "no such state";
}
