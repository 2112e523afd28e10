// The main window over fakes of the host manager and the task interface: the first refresh
// and its order, the refresh table, log off and close, settings, the title bar's web pages and
// the main menu of both editions, the About box opened from it through the X server; and the
// login window's Browse, which start-up wires.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <algorithm>
#include <cstdlib>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTreeWidgetItem>

#include <QComboBox>
#include <QTimer>

#include "ConsoleConfig.h"
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QStandardItem>
#include <QtTest/QTest>

#include "AboutWin.h"
#include "ComputerAddWnd.h"
#include "ConsoleMain.h"
#include "PushInstallServices.h"
#include "TxtImportWnd.h"
#include "LeftContent.h"
#include "RightBase.h"
#include "LiveObjects.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "ServerLoginWnd.h"
#include "LeftListView.h"
#include "MainWin.h"
#include "BoundFakes.h"
#include "NavigationHooks.h"
#include "SettingWin.h"
#include "StartUp.h"
#include "WeChatQQMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "facelib/QFMenu.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"
#include "hvktest/WholeTexts.h"

using uifakes::BoundFakes;
using uifakes::CountOf;
using uifakes::FakeTask;
using uifakes::Group;

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CMainWin", text); }

// A menu as text: "text=data" per entry, "text[...]" for a sub-menu.
QString Describe(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (action->menu()) {
            entries << action->menu()->title() + "[" + Describe(action->menu()) + "]";
        } else {
            entries << action->text() + "=" + action->data().toString();
        }
    }
    return entries.join(", ");
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The automatic update check would bind the feed module: off here.
        Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
        fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)}};
        fakes.task.SetTasks({{"T1", "Task one"}});
    }
    void TearDown() override
    {
        delete window;
        GetNavigationHooks() = NavigationHooks();
        Util::ResetExitExe();
        if (styled) {
            qApp->setStyleSheet(QString());
            qApp->setPalette(palette);
        }
    }
    // A shown main window with the console's own look and window configuration, as start-up
    // gives them (for this window only), once its group list holds the fakes' groups.
    CListView* OpenStyled()
    {
        palette = qApp->palette();
        styled = true;
        CopyLanguageConfig(*qApp);
        window = new CMainWin(&loop);
        window->resize(1175, 832);
        window->show();
        CListView* list = window->LeftContent()->GroupList();
        const int groups = static_cast<int>(fakes.nodeMgr.groups.size());
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == groups; }, hvktest::kAnswerMs));
        hvktest::ProcessPosted();
        return list;
    }
    // A shown main window after its first refresh.
    void Open()
    {
        window = new CMainWin(&loop);
        window->resize(1175, 832);
        window->show();
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return Groups() == 1 && Tasks() == 1; }, hvktest::kAnswerMs));
    }
    int Groups() const { return window->LeftContent()->GroupList()->topLevelItemCount(); }
    int Tasks() const { return window->LeftContent()->TaskList()->topLevelItemCount(); }

    BoundFakes fakes;
    QEventLoop loop;
    CMainWin* window = nullptr;
    QPalette palette;
    bool styled = false;
};

TEST_F(MainWindow, FirstRefreshLoadsBothListsBeforeTheInstallationsAreResumed)
{
    int groupsSeen = -1;
    int tasksSeen = -1;
    QWidget* parentSeen = nullptr;
    GetNavigationHooks().resumePushInstall = [&](QWidget* parent) {
        parentSeen = parent;
        groupsSeen = Groups();
        tasksSeen = Tasks();
    };
    Open();
    EXPECT_EQ(parentSeen, window);
    EXPECT_EQ(groupsSeen, 1);
    EXPECT_EQ(tasksSeen, 1);
    EXPECT_GE(window->minimumWidth(), 580);
    EXPECT_GE(window->LeftContent()->minimumWidth(), 200);
    hvktest::SaveScreenshot(window, QStringLiteral("console_main_window"));
}

// While the window is still being made, before its first refresh can run (that needs the
// event loop), the groups and their records are already asked for on another thread, the
// default group's first: a large group's member list is then on its way while the window is
// built and painted, and each row of the refresh finds its record read. The first refresh
// still runs as before.
TEST_F(MainWindow, TheGroupsAreAskedForWhileTheWindowIsMade)
{
    fakes.nodeMgr.groups[7] = Group(7, GROUP_TYPE_STATIC, "Seven", 0, 0);
    bool refreshed = false;
    GetNavigationHooks().resumePushInstall = [&](QWidget*) { refreshed = true; };
    fakes.nodeMgr.ClearCalls();
    window = new CMainWin(&loop);
    // No event has been processed: the wait below does not process any either.
    EXPECT_TRUE(fakes.nodeMgr.WaitForCall("GetGroupInfo 7", hvktest::kAnswerMs)) << "calls: " << [&] {
        std::string all;
        for (const std::string& call : fakes.nodeMgr.Calls())
            all += call + "; ";
        return all;
    }();
    EXPECT_FALSE(refreshed);
    const std::vector<std::string> calls = fakes.nodeMgr.Calls();
    const auto first = std::find(calls.begin(), calls.end(), "GetGroupInfo 0");
    EXPECT_LT(first - calls.begin(), std::find(calls.begin(), calls.end(), "GetGroupInfo 7") - calls.begin())
        << "the group shown first is read first";
    window->resize(1175, 832);
    window->show();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return refreshed; }, hvktest::kAnswerMs));
    EXPECT_EQ(Groups(), 2);
    EXPECT_EQ(Tasks(), 1);
    EXPECT_EQ(CountOf(fakes.nodeMgr.Calls(), "GetGroupInfo 7"), 1) << "the row read its record again";
}

// A window closed as soon as it is made waits for what it asked ahead, whichever comes first.
TEST_F(MainWindow, AWindowEndedAtOnceWaitsForItsReadAhead)
{
    for (int round = 0; round < 20; ++round) {
        delete window;
        window = new CMainWin(&loop);
    }
    delete window;
    window = nullptr;
    // Every window's read had ended when its window was gone (none of them got to its first
    // refresh): twenty reads of the default group, none left running.
    const size_t calls = fakes.nodeMgr.Calls().size();
    EXPECT_GE(calls, 20u);
    EXPECT_EQ(CountOf(fakes.nodeMgr.Calls(), "GetGroupInfo 0"), 20);
    EXPECT_EQ(fakes.nodeMgr.Calls().size(), calls);
}

TEST_F(MainWindow, CountsOfTenThousandComputersShowWholeUnderTheStyleSheet)
{
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 3, 10003)},
                            {7, Group(7, GROUP_TYPE_STATIC, "Branch office", 9987, 10000)},
                            {8, Group(8, GROUP_TYPE_STATIC, "Servers", 12, 40)}};
    CListView* list = OpenStyled();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QString count = list->topLevelItem(i)->text(1);
        SCOPED_TRACE(count.toStdString());
        EXPECT_LE(CLeftListDelegate::CountColumnWidth(list->font(), count), list->columnWidth(1));
        EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), window->LeftContent()->width());
    }
    hvktest::SaveScreenshot(window, QStringLiteral("console_main_window_10000_computers"));
}

TEST_F(MainWindow, ALongGroupNameShowsItsStartWithItsTipAndWholeOnceTheNavigationIsWidened)
{
    const QString name = QStringLiteral("Accounting and payroll workstations, second floor");
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)},
                            {7, Group(7, GROUP_TYPE_STATIC, name, 2, 2)}};
    CListView* list = OpenStyled();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QModelIndex cell = list->model()->index(1, 0);
    ASSERT_EQ(cell.data().toString(), name);
    // The room the row needs for the whole name, as its delegate paints it.
    auto needs = [&] {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        return list->itemDelegate(cell)->sizeHint(option, cell).width();
    };
    EXPECT_GT(needs(), list->visualRect(cell).width()) << "the navigation's first width shortens the name";
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), name);
    const QStringList cut = hvktest::CutTexts(window);
    EXPECT_TRUE(cut.filter(name).isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    hvktest::SaveScreenshot(window, QStringLiteral("console_main_window_long_group_name"));

    // The administrator drags the splitter's handle to the right until the name fits.
    auto* splitter = window->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    QSplitterHandle* handle = splitter->handle(1);
    const int before = window->LeftContent()->width();
    const int more = needs() - list->visualRect(cell).width() + 10;
    hvktest::UserDrag(handle, handle->rect().center(), handle->rect().center() + QPoint(more, 0));
    hvktest::ProcessPosted();
    EXPECT_GE(window->LeftContent()->width(), before + more - 2);
    EXPECT_LE(needs(), list->visualRect(cell).width());
    hvktest::SaveScreenshot(window, QStringLiteral("console_main_window_long_group_name_widened"));
}

TEST_F(MainWindow, RefreshTable)
{
    Open();
    struct Case {
        int kind;
        bool groups;
        bool tasks;
    };
    // REFRESH_GROUP_COUNTS reads the listed groups' counts again and lists no new group.
    const Case cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {3, true, false},
                          {4, false, false}, {5, true, true},  {REFRESH_GROUP_COUNTS, false, false},
                          {-1, false, false}};
    uint32_t nextGroup = 1;
    int nextTask = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int groupsBefore = Groups();
        const int tasksBefore = Tasks();
        fakes.nodeMgr.groups[nextGroup] = Group(nextGroup, GROUP_TYPE_STATIC, QString("G%1").arg(nextGroup), 0, 0);
        ++nextGroup;
        fakes.task.tasks.push_back(FakeTask::Task(QString("T%1").arg(nextTask), QString("Task %1").arg(nextTask)));
        ++nextTask;
        window->onRefresh(c.kind);
        hvktest::ProcessPosted();
        EXPECT_EQ(Groups() > groupsBefore, c.groups);
        EXPECT_EQ(Tasks() > tasksBefore, c.tasks);
        // What this kind left for later comes with the next one that loads it.
        window->onRefresh(5);
        hvktest::ProcessPosted();
    }
}

TEST_F(MainWindow, LogOffOnlyWhileShownAndCloseEndsTheLoop)
{
    Open();
    int exitCode = -2;
    window->hide();
    window->onLogout();
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT) << "a hidden window does not log off";

    window->show();
    QMetaObject::invokeMethod(window, [&] { window->onLogout(); }, Qt::QueuedConnection);
    exitCode = loop.exec();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(window->GetRestartMode(), RESTART_LOGOFF);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Util::IsExitExe());

    delete window;
    window = nullptr;
    Open();
    window->show();
    QMetaObject::invokeMethod(window, [&] { window->RunTitleCommand(BASE_BTN_CLOSE); }, Qt::QueuedConnection);
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Util::IsExitExe()) << "the program is marked as exiting";
}

TEST_F(MainWindow, SettingsRestartTheWindowOnlyForAnotherLanguage)
{
    Open();
    SetLanguageSetting(QStringLiteral("en"));
    // OK with the language as it was: the window stays.
    hvktest::OnNextModal([](CQFPopWnd* window) { hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_OK)); });
    window->ShowSettings();
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT);
    EXPECT_TRUE(window->isVisible());

    // Another language, cancelled: nothing changes.
    hvktest::OnNextModal([](CQFPopWnd* window) {
        auto* settings = qobject_cast<CSettingWin*>(window);
        settings->LanguageBox()->setCurrentIndex(settings->LanguageBox()->count() - 1);
        hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    window->ShowSettings();
    EXPECT_EQ(GetLanguageSetting(), QStringLiteral("en"));
    EXPECT_TRUE(window->isVisible());

    // Chinese, OK: the loop ends for a new main window.
    hvktest::OnNextModal([](CQFPopWnd* window) {
        auto* settings = qobject_cast<CSettingWin*>(window);
        settings->LanguageBox()->setCurrentIndex(settings->LanguageBox()->count() - 1);
        hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_OK));
    });
    QMetaObject::invokeMethod(window, [&] { window->ShowSettings(); }, Qt::QueuedConnection);
    QTimer::singleShot(hvktest::kAnswerMs, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_EQ(GetLanguageSetting(), QStringLiteral("zh"));
    EXPECT_EQ(window->GetRestartMode(), RESTART_LANGUAGE);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, HelpAndOnlineServiceOpenOnlyWebPages)
{
    Open();
    window->RunTitleCommand(BASE_BTN_HELP);
    EXPECT_EQ(hvktest::OpenedUrls(), QList<QUrl>{QUrl(GetUrlFromIni(QStringLiteral("supportUrl")))});
    EXPECT_FALSE(GetUrlFromIni(QStringLiteral("supportUrl")).isEmpty());

    // The online-service address comes from a downloaded file.
    hvktest::TempFolder folder("hvk-followus-");
    CWeChatQQMgr::SetResourceFolderForTests(QString::fromStdString(folder.Path()));
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {{"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"", false},
                          {"https://orvane.example/service", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(hvktest::WriteTextFile(folder.File("mainland.ini"), std::string("[MainLand]\nQQUrl=") + c.address + "\n"));
        CWeChatQQMgr::GetInstance()->Reload();
        const int before = hvktest::OpenedUrls().size();
        window->RunTitleCommand(BASE_BTN_ONLINE);
        EXPECT_EQ(hvktest::OpenedUrls().size() > before, c.opened);
        EXPECT_TRUE(window->isVisible());
    }
    CWeChatQQMgr::SetResourceFolderForTests(QString());
    CWeChatQQMgr::DeleteInstance(5000);
}

// A point of the label's text in the colour given (the first, top to bottom, within a few
// steps of it: the glyphs' edges are blended); a null point when no pixel of the label has it.
QPoint PointInColour(QLabel* label, const QColor& colour)
{
    const QImage image = hvktest::Grab(label);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <= 12)
                return QPoint(x, y) * label->width() / qMax(1, image.width());
        }
    }
    return QPoint();
}

// The title bar's menu button, "About" in the menu it opens and the About box's product link,
// each clicked through the X server with xdotool; the title bar's close button ends the box.
TEST_F(MainWindow, AboutFromTheMainMenuThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    Open();
    const QString product = GetUrlFromIni(QStringLiteral("productUrl"));
    ASSERT_FALSE(product.isEmpty());
    bool shown = false;
    bool closed = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* about = qobject_cast<CAboutWin*>(popup);
        ASSERT_NE(about, nullptr) << "not the About box";
        shown = true;
        EXPECT_TRUE(hvktest::SaveScreenshot(about, "about-desktop"));
        const QPoint link = PointInColour(about->LinkLabel(), QColor(0x4b, 0xae, 0xb2));
        ASSERT_FALSE(link.isNull()) << "the product link shows no text in its colour";
        ASSERT_TRUE(hvktest::DesktopClick(about->LinkLabel(), link));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return hvktest::OpenedUrls().contains(QUrl(product)); },
                                          hvktest::kAnswerMs))
            << "the link took no click";
        ASSERT_TRUE(hvktest::DesktopClick(about->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)));
        closed = hvktest::ProcessUntil([&] { return !about->isVisible(); }, hvktest::kAnswerMs);
    });
    // The menu runs its own loop inside the click on its button: "About" is clicked from there.
    auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    hvktest::WhenTrue(
        window,
        [&] {
            QMenu* menu = openMenu();
            return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
        },
        [&] {
            QMenu* menu = openMenu();
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() == Tr("About")) {
                    EXPECT_TRUE(hvktest::DesktopClick(menu, menu->actionGeometry(action).center()));
                    return;
                }
            }
            ADD_FAILURE() << "no About in the menu";
            menu->close();
        });
    const QRect menuButton = window->CurrentLayout().buttons.value(BASE_BTN_MENU);
    ASSERT_FALSE(menuButton.isEmpty());
    ASSERT_TRUE(hvktest::DesktopClick(window, menuButton.center()));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown && hvktest::PendingModalScripts() == 0; }, hvktest::kAnswerMs))
        << "the menu opened no About box";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(window->isVisible());
}

// The main menu by the keyboard alone: F10, Alt pressed and released by itself, and the menu
// button as a stop of Tab (it shows the focus) pressed with Space or Enter each open it; the
// menu drops from its button with its first entry chosen, and Escape closes it.
TEST_F(MainWindow, TheKeyboardOpensTheMainMenu)
{
    OpenStyled();
    window->activateWindow();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->isActiveWindow(); }, hvktest::kAnswerMs))
        << "the window never took the keyboard";
    QWidget* stop = window->MenuStop();
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->geometry().contains(window->CurrentLayout().buttons.value(BASE_BTN_MENU)))
        << "over the menu button";
    EXPECT_NE(QApplication::focusWidget(), stop) << "the window's first focus stays with its content";
    struct Way {
        const char* name;
        std::function<void()> keys;
    };
    // Onto the menu button by Tab from the group list, as a person walks the window.
    auto tabToTheButton = [&] {
        window->LeftContent()->GroupList()->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 60 && QApplication::focusWidget() != stop; ++i) {
            hvktest::UserKey(window, Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), stop) << "the menu button is no stop of Tab";
    };
    const Way ways[] = {
        {"F10", [&] { hvktest::UserKey(window, Qt::Key_F10); }},
        {"Alt alone", [&] { hvktest::UserKey(window, Qt::Key_Alt); }},
        {"Tab to the button, Space", [&] {
             tabToTheButton();
             hvktest::UserKey(window, Qt::Key_Space);
         }},
        {"Tab to the button, Enter", [&] {
             tabToTheButton();
             hvktest::UserKey(window, Qt::Key_Return);
         }},
    };
    auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QString seen;
        QPoint at;
        QString active;
        hvktest::WhenTrue(
            window,
            [&] {
                QMenu* menu = openMenu();
                return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
            },
            [&] {
                QMenu* menu = openMenu();
                if (!menu) {
                    return;
                }
                seen = Describe(menu);
                at = menu->pos();
                active = menu->activeAction() ? menu->activeAction()->text() : QString();
                if (first && hvktest::ScreenshotRun()) {
                    EXPECT_TRUE(hvktest::SaveScreenshot(menu, "main_menu_by_keyboard"));
                }
                first = false;
                hvktest::UserKey(menu, Qt::Key_Escape);
            });
        way.keys();
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !seen.isEmpty() && !openMenu(); }, hvktest::kAnswerMs))
            << "no menu opened and closed";
        EXPECT_TRUE(seen.startsWith(Tr("Settings") + "=")) << seen.toStdString();
        EXPECT_EQ(active, Tr("Settings"));
        EXPECT_EQ(at, window->mapToGlobal(window->CurrentLayout().buttons.value(BASE_BTN_MENU).bottomLeft()));
    }
    // The button shows the focus: its picture with the focus differs from the one without.
    tabToTheButton();
    const QImage focused = window->grab(stop->geometry()).toImage();
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(window, "main_window_focus_on_menu_button"));
    }
    window->LeftContent()->GroupList()->setFocus(Qt::OtherFocusReason);
    EXPECT_NE(window->grab(stop->geometry()).toImage(), focused);
}

TEST(MainMenu, BothEditions)
{
    std::unique_ptr<CQFMenu> menu(CMainWin::BuildMainMenu(false, QStringLiteral("HVK-SERVER")));
    EXPECT_EQ(Describe(menu.get()),
              Tr("Settings") + "=0, " + Tr("Check for updates") + "=1, HVK-SERVER[" + Tr("Log off") + "=2, " +
                  Tr("Change password") + "=3], " + Tr("Contact Product Manager") + "[" + Tr("Facebook") + "=4, " +
                  Tr("Twitter") + "=5, " + Tr("Google+") + "=6, " + Tr("E-Mail") + "=7], " + Tr("About") + "=8");
    menu.reset(CMainWin::BuildMainMenu(true, QString()));
    EXPECT_EQ(Describe(menu.get()), Tr("Settings") + "=0, " + Tr("Check for updates") + "=1, [" + Tr("Log off") +
                                        "=2, " + Tr("Change password") + "=3], " + Tr("About") + "=8, " +
                                        Tr("Follow Gongzhonghao") + "=9");
}

TEST(LoginBrowse, TheComputerPickedInTheNetworkBrowserBecomesTheServer)
{
    BoundFakes fakes;
    fakes.nodeMgr.localGroups = QStringList{"HOME"};
    fakes.nodeMgr.localHosts["HOME"] = QStringList{"HOME-1", "HOME-2"};
    InstallConsolePages();
    auto* login = new CServerLoginWnd(true);
    QPushButton* browse = nullptr;
    for (QPushButton* button : login->findChildren<QPushButton*>()) {
        if (button->text() == QCoreApplication::translate("CServerLoginWnd", "Browse...")) {
            browse = button;
        }
    }
    ASSERT_NE(browse, nullptr);

    // The browser opens over the login window as it runs, as at start-up.
    auto pick = [&](int computer) {
        hvktest::OnNextModal([computer](CQFPopWnd* popup) {
            auto* w = static_cast<CLocalEnumWnd*>(popup);
            auto idle = [w] { return !w->Tree()->Delegate()->IsLoading(); };
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->Root()->rowCount() > 0 && idle(); }, hvktest::kAnswerMs));
            QStandardItem* home = w->Root()->child(0);
            ASSERT_EQ(home->text(), QStringLiteral("HOME"));
            const QRect row = w->Tree()->visualRect(home->index());
            hvktest::UserClick(w->Tree()->viewport(), w->Tree()->Delegate()->ArrowArea(row, home->index()).center());
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return home->rowCount() == 2 && idle(); }, hvktest::kAnswerMs));
            if (computer >= 0) {
                const QRect name = w->Tree()->visualRect(home->child(computer)->index());
                hvktest::UserClick(w->Tree()->viewport(), QPoint(name.left() + 120, name.center().y()));
            }
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        });
        hvktest::UserClick(browse);
    };
    QString picked;
    QString afterNothingPicked;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        pick(1);
        picked = login->ServerBox()->currentText();
        pick(-1);
        afterNothingPicked = login->ServerBox()->currentText();
        hvktest::UserClick(login->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
    });
    login->Run();
    EXPECT_EQ(picked, QStringLiteral("HOME-2"));
    EXPECT_EQ(afterNothingPicked, QStringLiteral("HOME-2")) << "nothing picked changes nothing";

    login->StartCloseTimer();
    COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return registry->Count() == 0; }, hvktest::kAnswerMs));
    registry->Release();
    CServerLoginWnd::SetServerBrowser(nullptr);
}

// The remote installation's "Add Computer to List" entries open the Groups area's windows:
// the add-computer window as a row entry (nothing sent, the password as typed) and the
// text-file window; a cancelled window gives nothing.
TEST(ConsolePages, RemoteInstallationRowsComeFromTheGroupsAreasWindows)
{
    BoundFakes fakes;
    InstallConsolePages();
    const PushInstallAddWindows& windows = GetPushInstallAddWindows();
    ASSERT_TRUE(windows.runComputerAdd && windows.runTxtImport);

    auto enter = [&](bool confirm, PushInstallNewComputer* out) {
        hvktest::OnNextModal([confirm](CQFPopWnd* popup) {
            auto* w = dynamic_cast<CComputerAddWnd*>(popup);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->IsRowEntry());
            w->NameField()->setEditText(QStringLiteral(" TARGET1 "));
            w->UserField()->setText(QStringLiteral(" installer "));
            w->PasswordField()->setText(QStringLiteral(" p w "));
            hvktest::UserClick(w->GetBtn(confirm ? CQFPopWnd::BTN_CONFIRM : CQFPopWnd::BTN_CANCEL));
        });
        return windows.runComputerAdd(nullptr, out);
    };
    PushInstallNewComputer computer;
    ASSERT_TRUE(enter(true, &computer));
    EXPECT_EQ(computer.machine, QStringLiteral("TARGET1"));
    EXPECT_EQ(computer.userName, QStringLiteral("installer"));
    EXPECT_EQ(computer.password, QStringLiteral(" p w "));
    EXPECT_TRUE(computer.description.isEmpty()) << "a typed name carries no product";
    PushInstallNewComputer cancelled;
    EXPECT_FALSE(enter(false, &cancelled));

    auto choose = [&](bool import) {
        hvktest::OnNextModal([import](CQFPopWnd* popup) {
            auto* w = dynamic_cast<CTxtImportWnd*>(popup);
            ASSERT_NE(w, nullptr);
            w->PathField()->setText(QStringLiteral("/tmp/machines.txt"));
            hvktest::UserClick(w->GetBtn(import ? CQFPopWnd::BTN_OK : CQFPopWnd::BTN_CANCEL));
        });
        return windows.runTxtImport(nullptr);
    };
    EXPECT_EQ(choose(true), QStringLiteral("/tmp/machines.txt"));
    EXPECT_TRUE(choose(false).isEmpty());
}

}  // namespace
