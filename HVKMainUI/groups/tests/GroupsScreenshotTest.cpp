// The Groups page and its windows as an administrator meets them, over the fakes: the page
// with computers and task rows, the add-computer window with a failure, the multiple-add
// window after a run, the picker and the computer details. Under Xvfb each is kept as a
// screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <algorithm>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTranslator>
#include <QtTest/QTest>

#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConsoleConfig.h"
#include "EnumGroupMachine.h"
#include "Groups.h"
#include "ListDetail.h"
#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "LocalEnumTree.h"
#include "MachineDetail.h"
#include "MultiComputerAddWnd.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "AsynExec.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using uifakes::Group;
using uifakes::Host;
using uifakes::TaskOnPc;

namespace {

// Gtest builds a new fixture for each test, so the fakes start from the same four computers every
// time and a test may change a state or add a failure without touching the next one.
class GroupsScreenshots : public ::testing::Test {
protected:
    uifakes::BoundFakes fakes;
    uifakes::EnglishCatalogue english;

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no window is ever compared
        // with English words when the catalogue or the configuration could not be loaded.
        ASSERT_TRUE(english.Loaded());
        ASSERT_TRUE(Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/en/uiconfig"))));
        auto& n = fakes.nodeMgr;
        n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "");
        n.groups[2] = Group(2, GROUP_TYPE_STATIC, "Accounting");
        CopyToField(n.groups[2].Describe, QStringLiteral("Ground floor, finance team"));
        n.groups[3] = Group(3, GROUP_TYPE_RULE_OS, "Windows 10 desktops");
        n.groups[4] = Group(4, GROUP_TYPE_STATIC, "Branch office");
        // The ids H1 to H4 are what the tests use to address the computers; the names are what the
        // rows show. Two computers are in order, one has a failed logon and one is not connected,
        // so the list holds three different states from the start.
        const struct {
            const char* id;
            const char* name;
            uint32_t state;
        } computers[] = {{"H1", "ACC-PC01", HOST_STATE_NORMAL},
                         {"H2", "ACC-PC02", HOST_STATE_NORMAL},
                         {"H3", "RECEPTION", HOST_STATE_LOGON_FAILED},
                         {"H4", "WAREHOUSE", HOST_STATE_NOT_CONNECTED}};
        int address = 31;
        for (const auto& c : computers) {
            n.hosts.insert(c.id, Host(c.id, c.name, QStringLiteral("127.0.17.%1").arg(address++), c.state));
            // The version is written into the stored entry, so the insert has to come first; a
            // later insert under the same id would replace the entry and lose it.
            CopyToField(n.hosts[c.id].KVVersion, QStringLiteral("13.0"));
        }
        // Group 0 holds every computer, and each is also in at least one other group: H1 is in 0,
        // 2 and 3. The page tests wait for the four rows of group 0, so a computer added here
        // changes their counts too.
        n.members[0] = QStringList{"H1", "H2", "H3", "H4"};
        n.members[2] = QStringList{"H1", "H2"};
        n.members[3] = QStringList{"H1", "H3"};
        n.members[4] = QStringList{"H4"};
        // Only H1 gets hardware, the computer whose details the ComputerDetails test opens.
        n.hardware.insert("H1", {QStringLiteral("16 GB"), {{"Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz", 6}}});
        auto& t = fakes.task;
        // T1 runs on both H1 and H2 with the same name, so one task appears under two computers.
        // H3 and H4 have no tasks and stay without child rows.
        t.tasksOnPc["H1"] = {TaskOnPc("T1", "H1", "Nightly disk backup", TASKSTATE_IDLE, 0),
                             TaskOnPc("T2", "H1", "Weekly documents", TASKSTATE_RUNNING, 0),
                             TaskOnPc("T3", "H1", "ACC-PC01 system", TASKSTATE_WAITING, 2, TASKFLAG_SINGLE_MACHINE)};
        // The indexes follow the order of the list just above: 1 is T2, the running task, and 0 is
        // T1. The two last-run values lie 86400 apart, which is one day in seconds.
        t.tasksOnPc["H1"][1].u32Running = 42;
        t.tasksOnPc["H1"][0].u64LastExcute = 1781510400;
        t.tasksOnPc["H1"][1].u64LastExcute = 1781424000;
        t.tasksOnPc["H2"] = {TaskOnPc("T1", "H2", "Nightly disk backup", TASKSTATE_IDLE, 5)};
        // Schedules are kept by task id, not by computer, so the T1 entry serves both H1 and H2.
        // T3 is left without one.
        t.details.insert("T1", R"({"scheme":{"scheme":[{"scheduletype":1,"oncetime":"2099/06/15","dailytime":120}]}})");
        t.details.insert("T2", R"({"scheme":{"scheme":[{"scheduletype":5,"eventtype":4,"timestart":"2020/01/01"}]}})");
    }

    // The Groups page in the console's look, the window active, once its list shows the four
    // computers of the default group.
    void ShowGroupsPage(CQFSyncObj& wait, CRightContent*& content, CComputerListDetail*& list)
    {
        // Callers end by clearing the page factory and the page services, so the page has to be
        // installed afresh on every call; the language loop below comes through here twice within
        // one test.
        InstallGroupsPage();
        content = new CRightContent(&wait);
        content->resize(1000, 620);
        content->setStyleSheet(hvktest::ConsoleStyleSheet());
        content->show();
        // Qt gives keyboard focus to widgets of the active window, and a bare X server such as
        // Xvfb has no window manager to activate one. The key presses sent to the list later rely
        // on this.
        QApplication::setActiveWindow(content);
        content->SwitchContent(PAGE_KIND_GROUPS, "0");
        auto* page = qobject_cast<CGroups*>(content->GetPage(PAGE_KIND_GROUPS));
        // An ASSERT returns only from this helper, not from the test that called it. That is why
        // the results go out through reference parameters and why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(page, nullptr);
        list = dynamic_cast<CComputerListDetail*>(page->CurrentList());
        ASSERT_NE(list, nullptr);
        // The rows arrive while events are processed, so callers may look up any of the four
        // computers only once this wait has succeeded.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->TopLevelRowCount() == 4; }, 10000));
    }
};

}  // namespace

// Takes the same steps as ShowGroupsPage, but without the console's style sheet and without
// activating the window, as it sends no keys or clicks and selects through the selection model.
TEST_F(GroupsScreenshots, PageWithComputersAndTaskRows)
{
    InstallGroupsPage();
    // The page content keeps company with this object through a pointer, so it is declared first
    // and the content is released before the test ends and the object goes out of scope.
    CQFSyncObj wait;
    auto* content = new CRightContent(&wait);
    content->resize(1000, 620);
    content->show();
    content->SwitchContent(PAGE_KIND_GROUPS, "0");
    auto* page = qobject_cast<CGroups*>(content->GetPage(PAGE_KIND_GROUPS));
    ASSERT_NE(page, nullptr);
    auto* list = dynamic_cast<CComputerListDetail*>(page->CurrentList());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->TopLevelRowCount() == 4; }, 10000));
    QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex row = model->index(i, 0);
        // Only rows with children are opened; from the data in SetUp these are ACC-PC01 with three
        // tasks and ACC-PC02 with one.
        if (model->rowCount(row) > 0) {
            list->setExpanded(row, true);
        }
        if (row.data().toString() == "ACC-PC01") {
            // With the computer's row as parent, index 1 is its second task row. The Rows flag
            // widens the selection from the first column to the whole row.
            list->selectionModel()->select(model->index(1, 0, row),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    hvktest::SaveScreenshot(content, QStringLiteral("groups-page-computers-and-tasks"));
    // Opened task rows do not count as top-level rows, so the number stays at the four computers.
    EXPECT_EQ(list->TopLevelRowCount(), 4);
    content->hide();
    content->Release();
    // The factory and the services live beyond the test, unlike the fakes they were used with.
    // They are cleared after the page is released, so the next test starts without them.
    SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
    GetPageServices() = PageServices();
}

// The list as an administrator works it while computers check in: two rows picked with a
// click and a Ctrl+click, a check-in that changes both (one comes back, one's account can no
// longer be read), a sort by the header, Ctrl+A, End and Home. The rows change in place: the
// picked computers stay picked and show their new state pictures.
TEST_F(GroupsScreenshots, ACheckInChangesPickedRowsInPlace)
{
    CQFSyncObj wait;
    CRightContent* content = nullptr;
    CComputerListDetail* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowGroupsPage(wait, content, list));
    CComputerListModel* model = list->Model();
    // The row is looked up by id on every click, because a sort can move it. Scrolling comes
    // before visualRect, which gives the place in the viewport as it is now scrolled.
    auto click = [&](const QString& id, Qt::KeyboardModifiers modifiers) {
        const QModelIndex row = model->RowOf(id);
        list->scrollTo(row);
        hvktest::UserClick(list->viewport(), list->visualRect(row).center(), Qt::LeftButton, modifiers);
    };
    // The ids are sorted so that the comparisons depend neither on the order of the clicks nor on
    // the order of the rows.
    auto picked = [&] {
        QStringList ids;
        list->GetSelectedIds(ids, false);
        ids.sort();
        return ids;
    };
    auto picture = [&](const QString& id) { return model->RowOf(id).data(LIST_ROLE_PICTURE).toString(); };
    // The locked picture is taken from the plain failed logon. H4 will later carry an extra flag
    // beside that state and must still show this same picture.
    const QString locked = CListDetail::StateIconPath(HOST_STATE_LOGON_FAILED);
    const QString normal = CListDetail::StateIconPath(HOST_STATE_NORMAL);

    click("H3", Qt::NoModifier);
    click("H4", Qt::ControlModifier);
    ASSERT_EQ(picked(), QStringList({"H3", "H4"}));
    EXPECT_EQ(picture("H3"), locked);
    EXPECT_EQ(list->GetOperationMask(PAGE_KIND_GROUPS, false), 0x1039c) << "two computers of the default group";
    // Both rows are selected, but the pressed id follows the last click, which was on H4.
    EXPECT_EQ(list->GetPressedParentId(), QStringLiteral("H4"));

    // The check-in: RECEPTION's account is good again, WAREHOUSE connects with an account the
    // service cannot read.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        // H3 goes from a failed logon to normal, and H4 from not connected to a failed logon with
        // an unreadable account. Nothing here tells the list to reload; it has to pick up the
        // change by itself.
        n.hosts["H3"].netstate = HOST_STATE_NORMAL;
        n.hosts["H4"].netstate = HOST_STATE_LOGON_FAILED | HOST_STATE_ACCOUNT_UNREADABLE;
    });
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return picture("H3") == normal && picture("H4") == locked; }, 10000));
    EXPECT_EQ(picked(), QStringList({"H3", "H4"})) << "the picked rows stay picked";
    // The picture alone cannot tell the two kinds of failed logon apart, so the row must keep the
    // full state with both flags.
    EXPECT_EQ(model->RowOf("H4").data(LIST_ROLE_NETSTATE).toUInt(),
              HOST_STATE_LOGON_FAILED | HOST_STATE_ACCOUNT_UNREADABLE);
    hvktest::SaveScreenshot(content, QStringLiteral("groups-list-check-in-keeps-the-picked-rows"));

    // A click on "Machine" sorts by name, and once more the other way round; the picks stay.
    QHeaderView* header = list->header();
    // Reads the names from the model's own rows, so a sort shows here only if the model's order
    // changes, as it does in this list.
    auto names = [&] {
        QStringList shown;
        for (int i = 0; i < model->rowCount(); ++i) {
            shown << model->index(i, 0).data().toString();
        }
        return shown;
    };
    // Aims at the middle of the first column's header. sectionViewportPosition already allows for
    // sideways scrolling, so the point fits the header's viewport.
    auto clickHeader = [&] {
        hvktest::UserClick(header->viewport(),
                           QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
    };
    clickHeader();
    const QStringList first = names();
    clickHeader();
    const QStringList second = names();
    QStringList ascending = {"ACC-PC01", "ACC-PC02", "RECEPTION", "WAREHOUSE"};
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Either direction may come first, but the second click must give the reverse. Two clicks that
    // leave the same order fail, whichever order it is.
    EXPECT_TRUE((first == ascending && second == descending) || (first == descending && second == ascending))
        << first.join(",").toStdString() << " then " << second.join(",").toStdString();
    EXPECT_EQ(picked(), QStringList({"H3", "H4"}));
    hvktest::SaveScreenshot(content, QStringLiteral("groups-list-sorted-by-name"));

    // Ctrl+A picks every computer; End and Home move to the last and the first row.
    hvktest::UserKey(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(picked(), QStringList({"H1", "H2", "H3", "H4"}));
    hvktest::UserKey(list, Qt::Key_End);
    // Rows count from 0, so the last of four computers is row 3. No computer is opened in this
    // test, so End cannot land on a task row.
    EXPECT_EQ(list->currentIndex().row(), 3);
    hvktest::UserKey(list, Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);

    content->hide();
    content->Release();
    SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
    GetPageServices() = PageServices();
}

TEST_F(GroupsScreenshots, AddComputerWithAFailure)
{
    fakes.nodeMgr.failures.insert("PC-UNKNOWN", MakeResult(0x21, 0x1b));
    // The names are stored before the window is built; the test itself types only the account and
    // the password. PC-UNKNOWN is the name set up to fail above.
    Util::writeIni("AddComputer", "Account", QStringList{"ACC-PC01", "PC-UNKNOWN"}, "userconfig");
    CComputerAddWnd window;
    // Run blocks until the window closes, so the steps have to be registered before it. They then
    // act on the open window, and the click on Cancel at their end lets Run return.
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CComputerAddWnd*>(popup);
        w->UserField()->setText("administrator");
        w->PasswordField()->setText("wrong");
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        hvktest::SaveScreenshot(w, QStringLiteral("groups-add-computer-failed"));
        // There is no wait after the Confirm click, so the failure must already be shown when the
        // click returns. The window stays open on a failure, which is why Cancel is still needed.
        EXPECT_TRUE(w->ErrorRow()->isVisible());
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    window.Run();
}

TEST_F(GroupsScreenshots, MultipleAddBeforeAndAfterARun)
{
    // Failures are found by computer name: PC-OLD fails, and the other three rows are left to
    // succeed.
    fakes.nodeMgr.failures.insert("PC-OLD", MakeResult(0x22, KIND_FAILED));
    CMultiComputerAddWnd window;
    for (const char* name : {"ACC-PC03", "ACC-PC04", "PC-OLD", "127.0.17.40:4698"}) {
        window.AddRow(name, "administrator", "secret");
    }
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CMultiComputerAddWnd*>(popup);
        // The slot is called directly in place of a pointer moving over the table; row 1 is the
        // second row, so the first picture shows it as entered.
        w->on_cell_enter(1, 0);
        hvktest::SaveScreenshot(w, QStringLiteral("groups-multiple-add-rows"));
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        // The rows show their results one by one after the worker is done.
        const auto everyResultShown = [w] {
            for (int row = 0; row < w->Table()->rowCount(); ++row) {
                QTableWidgetItem* result = w->Table()->item(row, CMultiComputerAddWnd::COL_RESULT);
                // A row counts as finished only when its result cell exists and carries a value
                // under UserRole; a cell without that value is still waiting.
                if (!result || !result->data(Qt::UserRole).isValid()) {
                    return false;
                }
            }
            return true;
        };
        // IsDone alone is not enough, since the last results may still be on their way to the
        // table. An EXPECT is used, so the closing click below is still sent if the wait runs out.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->IsDone() && everyResultShown(); }, 10000));
        hvktest::SaveScreenshot(w, QStringLiteral("groups-multiple-add-results"));
        // The same button that started the run closes the window once the run is done.
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    window.Run();
    // The window object outlives its modal run, so the failed names can still be asked for after
    // it has closed.
    EXPECT_EQ(window.FailedNames(), QStringList({"PC-OLD"}));
}

TEST_F(GroupsScreenshots, PickerWithAPresetGroup)
{
    CEnumGroupMachine picker;
    picker.SetWindowTitle(QCoreApplication::translate("CGroups", "[Title]Deploy Task"));
    QMap<QString, QStringList> preset;
    // The preset maps a group id to computer ids. Group 2 has H1 and H2 as members but only H1 is
    // preset, so the picture shows a group that is picked in part.
    preset.insert("2", QStringList{"H1"});
    picker.SetPreset(preset);
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CEnumGroupMachine*>(popup);
        // The tree fills while events run. The picture has to wait until loading is over and the
        // second group row holds its two computers.
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] { return w->Root()->rowCount() > 0 && !w->IsLoading() && w->Root()->child(1)->rowCount() == 2; },
            10000));
        hvktest::SaveScreenshot(w, QStringLiteral("groups-picker"));
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    picker.Run();
}

TEST_F(GroupsScreenshots, ComputerDetails)
{
    CMachineDetail detail(QStringLiteral("H1"));
    // The data is loaded before BuildWindow, and a result of 0 means success. No window exists yet
    // to wait on, hence the null synchronisation object.
    ASSERT_EQ(RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), detail.ExeMgr(), &detail,
                          &CMachineDetail::LoadData, QStringLiteral("H1")),
              0u);
    detail.BuildWindow();
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CMachineDetail*>(popup);
        hvktest::SaveScreenshot(w, QStringLiteral("groups-computer-details"));
        // The header's mark and the shown page are set by two separate calls, so both get the same
        // index, 1.
        w->TabHeader()->setFocusItem(1);
        w->on_index_changed(1);
        hvktest::SaveScreenshot(w, QStringLiteral("groups-computer-details-tasks"));
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    detail.Run();
}

// A computer whose stored account the service cannot read shows the locked picture of a
// failed logon; words tell the two apart, in the row's tool tip (the pointer resting on the
// row) and beside the name in Computer Info, in English and in Chinese.
TEST_F(GroupsScreenshots, AnAccountThatCannotBeReadIsSaidSoInWords)
{
    // The states are set before any window exists and hold for both languages, as the fakes are
    // not rebuilt between the rounds of the loop.
    fakes.nodeMgr.hosts["H3"].netstate = HOST_STATE_LOGON_FAILED;
    fakes.nodeMgr.hosts["H4"].netstate = HOST_STATE_LOGON_FAILED | HOST_STATE_ACCOUNT_UNREADABLE;
    const struct {
        QString code;
        QString unreadable;
        QString failed;
    } languages[] = {
        {"en", "The account cannot be read.", "The logon with the account failed."},
        {"zh", QStringLiteral("无法读取该账户。"), QStringLiteral("使用该账户登录失败。")},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.code.toStdString());
        // Over the English catalogue, as the console loads a language.
        QTranslator translator;
        // Both %1 marks are replaced by the one argument, so "zh" gives ../lang/zh/PLX_zh.qm.
        ASSERT_TRUE(translator.load(Util::getResFullPath(QString("../lang/%1/PLX_%1.qm").arg(language.code))));
        // Qt asks the translator installed last first and falls back to the earlier ones. It has
        // to be in place before the page is built, so that the page's texts are looked up in this
        // language.
        QCoreApplication::installTranslator(&translator);

        CQFSyncObj wait;
        CRightContent* content = nullptr;
        CComputerListDetail* list = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowGroupsPage(wait, content, list));
        CComputerListModel* model = list->Model();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content, hvktest::kAnswerMs));

        // The pointer rests on a row: its tool tip, or none for a computer in order.
        auto rest = [&](const QString& id) {
            const QModelIndex row = model->RowOf(id);
            list->scrollTo(row);
            hvktest::UserMove(list->viewport(), list->visualRect(row).center());
        };
        const struct {
            const char* id;
            QString words;
        } rows[] = {{"H4", language.unreadable}, {"H3", language.failed}, {"H1", QString()}};
        // H1 comes last on purpose for the check: the tip of H3 is up by then, so the empty words
        // prove that moving to a computer in order takes a tip away.
        for (const auto& row : rows) {
            SCOPED_TRACE(row.id);
            rest(row.id);
            if (row.words.isEmpty()) {
                EXPECT_TRUE(hvktest::ProcessUntil([] { return !QToolTip::isVisible(); }, hvktest::kAnswerMs));
                continue;
            }
            // The text is compared together with the visibility, because the tip of the row before
            // may still be up when the pointer reaches the next one.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return QToolTip::isVisible() && QToolTip::text() == row.words; },
                                              hvktest::kAnswerMs))
                << QToolTip::text().toStdString();
            if (hvktest::ScreenshotRun() && QString(row.id) == "H4") {
                // The tool tip is a window of its own: the screen's picture of the page holds it.
                const QRect area(content->mapToGlobal(QPoint(0, 0)), content->size());
                // Saving a picture does not create its directory, so it is made first.
                QDir().mkpath(qEnvironmentVariable("HVK_SCREENSHOT_DIR"));
                EXPECT_TRUE(QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .save(qEnvironmentVariable("HVK_SCREENSHOT_DIR") +
                                          QStringLiteral("/groups-account-cannot-be-read-%1.png").arg(language.code),
                                      "PNG"));
            }
        }
        // The page is taken down within each round, since the next language builds its own, and
        // Computer Info below works without it.
        content->hide();
        content->Release();
        SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
        GetPageServices() = PageServices();

        // Computer Info: the words beside the name, with the link that mends it.
        for (const auto& row : rows) {
            SCOPED_TRACE(row.id);
            CMachineDetail detail(QString::fromLatin1(row.id));
            ASSERT_EQ(RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), detail.ExeMgr(), &detail,
                                  &CMachineDetail::LoadData, QString::fromLatin1(row.id)),
                      0u);
            detail.BuildWindow();
            hvktest::OnNextModal([&](CQFPopWnd* popup) {
                auto* w = static_cast<CMachineDetail*>(popup);
                // A child widget reports itself visible only while its window is shown, so these
                // checks have to run inside the modal callback. For H1 the words are empty, and
                // both the label and the link must be hidden.
                EXPECT_EQ(w->StateWordsLabel()->isVisible(), !row.words.isEmpty());
                EXPECT_EQ(w->StateWordsLabel()->text(), row.words);
                EXPECT_EQ(w->EditLink()->isVisible(), !row.words.isEmpty());
                if (QString(row.id) == "H4") {
                    hvktest::SaveScreenshot(
                        w, QStringLiteral("groups-computer-details-account-cannot-be-read-%1").arg(language.code));
                }
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            });
            detail.Run();
        }
        // Removed before the next round, so that the second language lies over the English
        // catalogue and not over the first one.
        QCoreApplication::removeTranslator(&translator);
    }
}
