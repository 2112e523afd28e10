// The console's windows in each language (HVK_TEST_LANGUAGE, "en" or "zh") at the screen
// resolution the run gives (HVK_TEST_DPI, set as QT_FONT_DPI), under the console's own style sheet, against
// hvk-service and one agent on loopback: the Groups page with the agent and its detail
// window, the Tasks page, the task wizard with its options and schedule windows, the
// remote-installation window and the Logs page, and the smaller windows they open. Each
// button, check box, drop-down list, header and one-line label holds its whole text; in
// Chinese no text of the English catalogue that Chinese translates shows (also as a tool
// tip, a placeholder or a list item). Under Xvfb each is kept as a screenshot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <functional>
#include <QTextDocument>
#include "hvktest/CatalogueTexts.h"
#include <map>
#include <memory>
#include <set>
#include <string>

#include "PageList.h"
#include "ConsoleConfig.h"
#include "SettingWin.h"
#include "ServerLoginWnd.h"
#include "PasswordModifyWnd.h"
#include "GroupAddWnd.h"
#include "AboutWin.h"
#include "ConsoleMain.h"
#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "ComputerAddWnd.h"
#include "EnumGroupMachine.h"
#include "FilterAddWnd.h"
#include "FilterRecords.h"
#include "FoucsLabel.h"
#include "Groups.h"
#include "KstString.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "LivePopWnd.h"
#include "LogDetail.h"
#include "Logs.h"
#include "MainWin.h"
#include "MachineDetail.h"
#include "MultiComputerAddWnd.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "OptionCmdSettingDlg.h"
#include "OptionWnd.h"
#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "StartUp.h"
#include "TabPageItem.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"
#include "hvktest/WholeTexts.h"

namespace {

constexpr int kLongWait = 120000;

using Catalogue = std::map<hvktest::CatalogueText, QString>;
using hvktest::ReadCatalogue;

// The English display texts that the Chinese catalogue shows otherwise: one of them on a
// Chinese window is a text the catalogue misses (or reaches under another context).
std::set<QString> EnglishOnlyTexts()
{
    const QString folder = QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI/lang/");
    const Catalogue english = ReadCatalogue(folder + QStringLiteral("PLX_en.ts"));
    const Catalogue chinese = ReadCatalogue(folder + QStringLiteral("PLX_zh.ts"));
    std::set<QString> same;
    for (const auto& [key, text] : chinese) {
        same.insert(text);
    }
    std::set<QString> texts;
    for (const auto& [key, display] : english) {
        const auto translated = chinese.find(key);
        if (translated != chinese.end() && translated->second != display && !same.count(display)) {
            texts.insert(display);
        }
    }
    return texts;
}

// The English texts a Chinese window shows.
QStringList EnglishShown(QWidget* window, const std::set<QString>& englishOnly)
{
    QStringList found;
    auto english = [&](const QString& where, const QString& text) {
        if (englishOnly.count(text.trimmed()) || englishOnly.count(text)) {
            found << QStringLiteral("%1 shows English \"%2\"").arg(where, text);
        }
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->width() <= 1) {
            continue;
        }
        const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                              widget->objectName();
        if (!widget->toolTip().isEmpty()) {
            english(where + QStringLiteral(" tool tip"), widget->toolTip());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            english(where + QStringLiteral(" placeholder"), edit->placeholderText());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int item = 0; item < combo->count(); ++item) {
                // The task source's rules ("System", "Boot", ...) are names the agents read.
                const QString text = combo->itemText(item);
                if (!CAddTaskSrcWnd::DiskSuggestions().contains(text) &&
                    !CAddTaskSrcWnd::FileSuggestions().contains(text)) {
                    english(where + QStringLiteral(" item"), text);
                }
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            english(where, button->text());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            english(where, label->text());
        } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            for (int column = 0; column < tree->columnCount(); ++column) {
                english(where + QStringLiteral(" header"), tree->headerItem()->text(column));
            }
        } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (QTableWidgetItem* header = table->horizontalHeaderItem(column)) {
                    english(where + QStringLiteral(" header"), header->text());
                }
            }
        }
    }
    return found;
}

// What this run looks at: the language and the screen resolution, each run on loopback
// addresses and ports of its own.
struct WindowsRun {
    QString language;
    int dpi;
    int index;  // 0 to 3: zh 96, zh 120, en 96, en 120
};

WindowsRun ThisRun()
{
    WindowsRun run;
    run.language = qEnvironmentVariable("HVK_TEST_LANGUAGE", QStringLiteral("zh"));
    // The resolution the test entry asks for, which the windows must then have.
    run.dpi = qEnvironmentVariableIntValue("HVK_TEST_DPI");
    if (run.dpi == 0) {
        run.dpi = 96;
    }
    run.index = (run.language == QLatin1String("en") ? 2 : 0) + (run.dpi >= 120 ? 1 : 0);
    return run;
}

void ExpectWhole(const WindowsRun& run, QWidget* window, const QString& name, const std::set<QString>& englishOnly)
{
    hvktest::ProcessPosted();
    const QString screenshot = QStringLiteral("console_%1%2_%3")
                                   .arg(run.language, run.dpi == 96 ? QString() : QStringLiteral("_%1dpi").arg(run.dpi), name);
    hvktest::SaveScreenshot(window, screenshot);
    QStringList problems = hvktest::CutTexts(window);
    if (run.language == QLatin1String("zh")) {
        problems << EnglishShown(window, englishOnly);
    }
    EXPECT_TRUE(problems.isEmpty()) << screenshot.toStdString() << ":\n"
                                    << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(ConsoleWindows, ShowTheirTextsWholeInTheLanguage)
{
    const WindowsRun run = ThisRun();
    ASSERT_TRUE(run.language == QLatin1String("zh") || run.language == QLatin1String("en"));
    ASSERT_EQ(QWidget().logicalDpiY(), run.dpi);
    const std::set<QString> englishOnly = EnglishOnlyTexts();
    ASSERT_GT(englishOnly.size(), 100u);

    hvktest::ConsoleSystemOptions options;
    options.tag = "console-windows";
    const std::string net = "127.0." + std::to_string(31 + (run.index == 0 ? 0 : run.index + 2)) + ".";
    options.serviceAddress = net + "1";
    options.consoleAddress = net + "2";
    options.firstPort = static_cast<uint16_t>(55100 + 30 * run.index);
    options.agents = {{"ZHPC11", net + "11", true, "ZHWG", true}};
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    // The automatic update check would ask a web address: off.
    Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
    SetLanguageSetting(run.language);
    ASSERT_EQ(GetLanguageSetting(), run.language);
    auto session = std::make_unique<hvktest::ConsoleSession>(system);
    ASSERT_TRUE(session->Open(why)) << why;
    // The catalogues and the window configuration of the language, as the start-up does.
    QTranslator* translator = nullptr;
    InstallLanguageTranslator(*qApp, translator);
    std::unique_ptr<QTranslator> translatorHolder(translator);
    ASSERT_NE(translator, nullptr);
    QTranslator qtTranslator;
    InstallQtTranslator(*qApp, qtTranslator);
    CopyLanguageConfig(*qApp);
    InstallConsolePages();

    QEventLoop loop;
    auto* window = new CMainWin(&loop);
    window->resize(1175, 832);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->LeftContent()->GroupList()->topLevelItemCount() >= 1; },
                                      kLongWait));

    {
        SCOPED_TRACE("the Groups page with the agent");
        window->LeftContent()->RefreshGroupList(false, false);
        hvktest::UserClickRow(window->LeftContent()->GroupList(), window->LeftContent()->GroupList()->topLevelItem(0));
        auto* page = qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] { return page->CurrentList() && page->CurrentList()->TopLevelRowCount() == 1; }, kLongWait));
        ExpectWhole(run, window, QStringLiteral("groups"), englishOnly);
        // The agent's detail window.
        QAbstractItemView* view = page->CurrentList()->View();
        hvktest::UserClick(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
        ASSERT_TRUE(view->selectionModel()->isRowSelected(0, QModelIndex()));
        bool shown = false;
        hvktest::OnNextModal(
            [&](CQFPopWnd* popup) {
                shown = true;
                ExpectWhole(run, popup, QStringLiteral("computer_detail"), englishOnly);
                hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
            },
            kLongWait);
        CQFToolButton* info = page->GetTitleBar()->GetToolBtn(OPBTN_COMPUTER_INFO);
        ASSERT_TRUE(info && hvktest::ProcessUntil([&] { return info->isVisible() && info->isEnabled(); }, kLongWait));
        hvktest::UserClick(info);
        EXPECT_TRUE(shown);
    }
    {
        SCOPED_TRACE("the Tasks page and the task wizard");
        window->onSwitchRightContent(PAGE_KIND_TASKS, QString());
        ASSERT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_TASKS);
        ExpectWhole(run, window, QStringLiteral("tasks"), englishOnly);
        ASSERT_TRUE(GetNavigationHooks().runNewTaskWizard);
        bool shown = false;
        hvktest::OnNextModal(
            [&](CQFPopWnd* popup) {
                shown = true;
                ExpectWhole(run, popup, QStringLiteral("task_wizard"), englishOnly);
                hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
            },
            kLongWait);
        QString taskId;
        GetNavigationHooks().runNewTaskWizard(window, &taskId);
        EXPECT_TRUE(shown);
    }
    {
        SCOPED_TRACE("the options window, each page; the filter page with its file types");
        const std::u16string text = u"{\"performance\":{\"compression\":1}}";
        CJBuilder document(text.c_str(), static_cast<unsigned>(text.size() * 2));
        WriteDefaultFileFilter(document);
        COptionWnd options(&document, 0, true, false);
        options.show();
        for (int i = 0; i < options.TabItems().size(); ++i) {
            hvktest::UserClick(options.TabItems()[i]->GetLabel());
            ASSERT_TRUE(options.TabItems()[i]->GetPage()->isVisible()) << i;
            ExpectWhole(run, &options, QStringLiteral("options_%1").arg(i + 1), englishOnly);
        }
    }
    {
        SCOPED_TRACE("the schedule windows: each tab of the scheme, each page of an entry");
        CJBuilder scheme;
        CJBuilder cleanup;
        const QString storage = QStringLiteral("\\\\server\\share");
        for (int tab : {CScheduleMgrWnd::TAB_SCHEDULE, CScheduleMgrWnd::TAB_CLEANUP, CScheduleMgrWnd::TAB_ADVANCED}) {
            CScheduleMgrWnd manager(scheme, cleanup, storage, tab);
            manager.show();
            ExpectWhole(run, &manager, QStringLiteral("schedule_tab_%1").arg(tab + 1), englishOnly);
        }
        CJBuilder entry;
        CScheduleItemWnd editor(entry, storage);
        editor.show();
        for (int page = 0; page < CScheduleItemWnd::PAGE_COUNT; ++page) {
            hvktest::UserClick(editor.Headers()[page]->GetLabel());
            ASSERT_EQ(editor.CurrentPage(), page);
            ExpectWhole(run, &editor, QStringLiteral("schedule_entry_%1").arg(page + 1), englishOnly);
        }
    }
    {
        SCOPED_TRACE("the remote-installation window");
        CPushInstallWnd installer(window, false);
        installer.resize(1000, 640);
        installer.show();
        ExpectWhole(run, &installer, QStringLiteral("remote_installation"), englishOnly);
    }
    {
        SCOPED_TRACE("the smaller windows");
        CmdSetting command;
        const std::vector<std::pair<QString, std::function<QWidget*()>>> windows = {
            {"add_computer", [&] { return new CComputerAddWnd(false, window); }},
            {"add_computers", [&] { return new CMultiComputerAddWnd(window); }},
            {"txt_import", [&] { return new CTxtImportWnd(window); }},
            {"group_picker", [&] { return new CEnumGroupMachine(window); }},
            {"remote_installation_settings", [&] { return new CPushInstallSettings(window); }},
            {"task_source", [&] { return new CAddTaskSrcWnd(QString(), false, true, window); }},
            {"task_storage",
             [&] { return new CAddTaskDstWnd(QStringLiteral("/srv/images"), QString(), QString(), 1, window); }},
            {"file_type", [&] { return new CFilterAddWnd(window); }},
            {"command", [&] { return new COptionCmdSettingDlg(&command, true, window); }},
            {"new_group", [&] { return new CGroupAddWnd(window); }},
            {"settings", [&] { return new CSettingWin(window); }},
            {"about", [&] { return new CAboutWin(window); }},
            {"password", [&] { return new CPasswordModifyWnd(window); }},
            {"login", [&] { return new CServerLoginWnd(true); }},
        };
        for (const auto& [name, make] : windows) {
            SCOPED_TRACE(name.toStdString());
            std::unique_ptr<QWidget> shown(make());
            shown->show();
            ExpectWhole(run, shown.get(), name, englishOnly);
            if (auto* live = dynamic_cast<CLivePopWnd*>(shown.get())) {
                // A window with workers ends as the console ends it (the login window after its
                // run): it releases itself once they have ended. Deleted, it stayed listed.
                live->UnRun();
                shown.release();
            }
        }
    }
    {
        // A group whose name is longer than the navigation is wide, and the agent added to it
        // and taken out again, so that the Logs page holds the longest operation name.
        COvAutoPtr<IUINodeMgr> nodeMgr(session->Shared()->GetNodeMgr());
        ASSERT_TRUE(nodeMgr);
        _Group_Data group{};
        group.type = GROUP_TYPE_STATIC;
        const std::u16string name = u"Accounting and payroll workstations, second floor";
        std::copy(name.begin(), name.end(), group.Name);
        ASSERT_EQ(nodeMgr->CreateGroup(&group), 0u);
        uint32_t groupId = group.id;
        ASSERT_EQ(nodeMgr->AddGroupMember(system.AgentIds()[0].c_str(), &groupId), 0u);
        ASSERT_EQ(nodeMgr->RemoveGroupMember(system.AgentIds()[0].c_str(), &groupId), 0u);
    }
    window->LeftContent()->RefreshGroupList(false, false);
    {
        SCOPED_TRACE("the Logs page");
        window->onSwitchRightContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
        auto* page = qobject_cast<CLogs*>(window->RightContent()->GetPage(PAGE_KIND_LOGS));
        ASSERT_NE(page, nullptr);
        // The group's member change left its record (the longest operation name).
        const QString removed = QCoreApplication::translate("CLogDetail", "Delete computer from group");
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] {
                return page->CurrentLogList() &&
                       !page->CurrentLogList()->findItems(removed, Qt::MatchExactly, 0).isEmpty();
            },
            kLongWait));
        ExpectWhole(run, window, QStringLiteral("logs"), englishOnly);
    }

    QMetaObject::invokeMethod(window, [window] { window->RunTitleCommand(BASE_BTN_CLOSE); }, Qt::QueuedConnection);
    loop.exec();
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    // The console's end waits for every live window: none may stay listed.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return registry->Count() == 0; }, kLongWait)) << registry->Count();
    delete window;
    session.reset();
}

}  // namespace
