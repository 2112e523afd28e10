// The task wizard over fakes of the task interface, the host manager and the console
// server's files: what reaches CreateTask and UpdateTask, the default names, the name and
// image-path checks, the last-used scheme file, failures and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <fstream>

#include "AddTaskSrcWnd.h"
#include "AddTaskWnd.h"
#include "EnumGroupMachine.h"
#include "LocalEnumTree.h"
#include "MsgBox.h"
#include "NavigationHooks.h"
#include "PageServices.h"
#include "ScheduleMgrWnd.h"
#include "SchemeFile.h"
#include "TaskFakes.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvkos/DataFolder.h"
#include "hvktest/GuiTest.h"
#include "nlohmann/json.hpp"

using tasktest::Bound;

namespace {

// The path as a QString, the form in which the tests compare it and look it up in the fake files.
const QString kSchemePath = QString::fromLatin1(tasktest::kSchemePath);

// Tests compare parsed values, so spacing in the JSON text makes no difference. Malformed text
// throws, which fails the test.
JsonValue Doc(const std::string& text) { return JsonValue::parse(text); }

// Runs the window with the script; gives its result.
int RunWith(CAddTaskWnd& window, std::function<void(CAddTaskWnd*)> script)
{
    // The script must be in place before Run, which blocks until the window closes. It runs while
    // the window is open and has to end with a click that closes it, or Run would not return. The
    // cast holds because this window is the next modal one.
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CAddTaskWnd*>(popup)); });
    return window.Run();
}

// Takes a CQFPopWnd button id, so it serves the wizard as well as the boxes and windows it opens.
void Click(CQFPopWnd* window, int button) { hvktest::UserClick(window->GetBtn(button)); }

// Answers the next box with OK and keeps its text.
void ExpectBox(QString* text)
{
    // Has to be called before the action that raises the box. The string is written through the
    // pointer while the box is open, so it must still exist then; the text is read before the
    // click closes the box.
    hvktest::OnNextModal([text](CQFPopWnd* box) {
        *text = static_cast<CMsgBox*>(box)->TextLabel()->text();
        Click(box, CQFPopWnd::BTN_OK);
    });
}

// Searches direct children only and gives the first match. A null parent or an unknown text gives
// null, which ClickCheck reports as a failure.
QStandardItem* Child(QStandardItem* parent, const QString& text)
{
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text)
            return parent->child(row);
    }
    return nullptr;
}

void ClickCheck(CEnumGroupMachine* w, QStandardItem* item)
{
    ASSERT_NE(item, nullptr);
    const QModelIndex index = item->index();
    const QRect row = w->Tree()->visualRect(index);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree. The delegate works out where the check box lies within the row.
    hvktest::UserClick(w->Tree()->viewport(), w->Tree()->Delegate()->CheckArea(row, index).center());
}

// Builds the file's bytes from two JSON texts with the program's own writer, so the tests need not
// know the layout.
std::vector<uint8_t> SchemeFileOf(const std::string& schedule, const std::string& cleanup)
{
    CJBuilder scheme;
    CJBuilder preserve;
    JsonParseUtf8(scheme.Value(), schedule);
    JsonParseUtf8(preserve.Value(), cleanup);
    return BuildSchemeFile(scheme, preserve);
}

}  // namespace

TEST(TaskWizard, CreateGetsEachReadyComputerOnce)
{
    // The fakes come before the window in every test: its constructor already reads from them, and
    // being declared first they are destroyed last.
    Bound fakes;
    fakes.nodeMgr.groups[10] = uifakes::Group(10, 2, QStringLiteral("Lab"));
    fakes.nodeMgr.groups[11] = uifakes::Group(11, 2, QStringLiteral("Office"));
    for (const char* id : {"H1", "H2", "H3", "H4"})
        fakes.nodeMgr.hosts[id] = uifakes::Host(id, QStringLiteral("PC-%1").arg(id), QStringLiteral("127.0.18.1"));
    // H3 belongs to both groups and H4 is not ready. Choosing both groups should therefore give
    // four computers, of which three reach CreateTask.
    fakes.nodeMgr.members[10] = QStringList{"H1", "H2", "H3"};
    fakes.nodeMgr.members[11] = QStringList{"H3", "H4"};
    fakes.nodeMgr.notReady.insert(QStringLiteral("H4"));

    // An empty first argument opens the wizard for a new task, an empty third one for a task not
    // bound to a single computer.
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    const int result = RunWith(window, [&](CAddTaskWnd* w) {
        // Set before the link is used, because the picker runs inside the emit below. When the
        // emit returns, the choice has already been taken over.
        hvktest::OnNextModal([](CQFPopWnd* popup) {
            auto* picker = static_cast<CEnumGroupMachine*>(popup);
            // The tree fills after the picker opens. Looking for a group before loading has ended
            // could find nothing.
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); },
                                              10000));
            ClickCheck(picker, Child(picker->Root(), QStringLiteral("Lab")));
            ClickCheck(picker, Child(picker->Root(), QStringLiteral("Office")));
            Click(picker, CQFPopWnd::BTN_OK);
        });
        emit w->DeployLink()->sigLinkerClick();
        EXPECT_EQ(w->ChosenComputers(), QStringList({"H1", "H2", "H3", "H4"})) << "H3 of both groups once";
        // The link counts the chosen computers, including H4; the ready ones are sorted out only
        // on saving.
        EXPECT_EQ(w->DeployLink()->text(), QStringLiteral("Deployed 4 machine(s)"));
        Click(w, CQFPopWnd::BTN_OK);
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    ASSERT_EQ(fakes.task.created.size(), 1u);
    EXPECT_EQ(fakes.task.created[0].hosts, (std::vector<QString>{"H1", "H2", "H3"})) << "H4 is not ready";
    const JsonValue doc = Doc(fakes.task.created[0].text);
    EXPECT_EQ(QString::fromStdString(doc["id"].get<std::string>()), window.GetNewTaskId());
    // The size is passed in bytes of UTF-16 text with its terminating null: a document of 100
    // characters gives 100 * 2 + 2 = 202.
    EXPECT_EQ(fakes.task.created[0].bytes, QString::fromStdString(fakes.task.created[0].text).size() * 2u + 2u);
    EXPECT_EQ(doc["source"]["backupcontent"], Doc(R"(["System", "Boot"])"));
    // The document spells this key "storaage"; reading or writing it under another spelling would
    // miss the destination.
    EXPECT_EQ(doc["storaage"], Doc(R"({"path": "C:\\", "type": false})"));
}

// The description takes no tab characters: Tab (or Ctrl+Tab) there leads on to the scheme
// box, as from any other field, so the rest of the window can be reached by the keyboard.
TEST(TaskWizard, TabLeavesTheDescriptionEmptyForTheNextControl)
{
    Bound fakes;
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "Tab" : "Ctrl+Tab");
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        RunWith(window, [&](CAddTaskWnd* w) {
            // Keys reach the window that has the keyboard, which may come to it after it shows.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->isActiveWindow(); }, hvktest::kAnswerMs))
                << "the window never took the keyboard";
            // The click gives the name field the focus, so the first Tab starts from a known place
            // and lands in the description.
            hvktest::UserClick(w->NameField());
            hvktest::UserKey(w->NameField(), Qt::Key_Tab);
            EXPECT_TRUE(w->DescriptionField()->hasFocus());
            hvktest::UserKey(w->DescriptionField(), Qt::Key_Tab, modifiers);
            EXPECT_EQ(QApplication::focusWidget(), w->SchemeBox());
            // Qt's multi-line editors insert a tab character by default, so the text is checked as
            // well as the focus.
            EXPECT_EQ(w->DescriptionField()->toPlainText(), QString());
            Click(w, CQFPopWnd::BTN_CANCEL);
        });
    }
}

TEST(TaskWizard, DefaultNamesAreMadeUnique)
{
    struct Case {
        QStringList tasks;
        QString expected;
    };
    // The search tries the plain name, then (0), (1) and so on, and takes the first free one. With
    // the plain name and (0) taken, the result is (1). Letter case counts, so "disk zaruvo" does
    // not block "Disk Zaruvo".
    const Case cases[] = {
        {{}, QStringLiteral("Disk Zaruvo")},
        {{QStringLiteral("Disk Zaruvo")}, QStringLiteral("Disk Zaruvo(0)")},
        {{QStringLiteral("Disk Zaruvo"), QStringLiteral("Disk Zaruvo(0)")}, QStringLiteral("Disk Zaruvo(1)")},
        {{QStringLiteral("disk zaruvo")}, QStringLiteral("Disk Zaruvo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tasks.join(QLatin1Char('|')).toStdString());
        // Made anew for each case so that no names carry over, and filled before the window, whose
        // constructor picks the name.
        Bound fakes;
        fakes.task.SetTaskNames(c.tasks);
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        EXPECT_EQ(window.NameField()->text(), c.expected);
    }
    Bound fakes;
    fakes.task.SetTaskNames({QStringLiteral("Photos(2)")});
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    // The number is added to the whole base; the 2 already there is not counted up.
    EXPECT_EQ(window.DefaultTaskName(QStringLiteral("Photos(2)")), QStringLiteral("Photos(2)(0)"))
        << "a base that ends in a number in brackets still ends the search";
}

// The one-computer wizard also steers clear of the computer's own one-computer tasks, which
// the task list leaves out and the service would refuse a second one of.
TEST(TaskWizard, TheDefaultNameOfAOneComputerTaskAvoidsThatComputersTasks)
{
    Bound fakes;
    fakes.task.SetTaskNames({QStringLiteral("Disk Zaruvo")});
    fakes.task.tasksOnPc[QStringLiteral("H1")] = {
        uifakes::TaskOnPc(QStringLiteral("0000000B-0000-4000-8000-000000000001"), QStringLiteral("H1"),
                          QStringLiteral("Disk Zaruvo(0)"), 0, 0)};
    fakes.task.tasksOnPc[QStringLiteral("H2")] = {
        uifakes::TaskOnPc(QStringLiteral("0000000B-0000-4000-8000-000000000002"), QStringLiteral("H2"),
                          QStringLiteral("Disk Zaruvo(1)"), 0, 0)};
    // For H1 the plain name is taken in the task list and (0) by its own task, so (1) is the first
    // free name although H2 uses it.
    CAddTaskWnd window(QString(), nullptr, QStringLiteral("H1"), QStringLiteral("PC-H1"), 0);
    EXPECT_EQ(window.DefaultTaskName(QString()), QStringLiteral("Disk Zaruvo(1)"))
        << "H2's task is no obstacle on H1";
    // A new one-computer task is deployed as it is saved: its button says so.
    EXPECT_EQ(window.GetBtn(CQFPopWnd::BTN_OK)->text(), QStringLiteral("Deploy"));
    CAddTaskWnd shared(QString(), nullptr, QString(), QString(), 0);
    EXPECT_EQ(shared.GetBtn(CQFPopWnd::BTN_OK)->text(), QStringLiteral("Save"));
}

// Choosing an earlier content again brings back the name and the kind it had, until the
// user types a name of their own.
TEST(TaskWizard, TheContentHistoryBringsBackNameAndKind)
{
    Bound fakes;
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    RunWith(window, [](CAddTaskWnd* w) {
        // Kept so that the first content can be chosen again below.
        const QString disks = w->ContentBox()->currentText();
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Disk Zaruvo"));
        hvktest::OnNextModal([](CQFPopWnd* popup) {
            auto* content = static_cast<CAddTaskSrcWnd*>(popup);
            emit content->TabHeader()->sigFocusItemChanged(1);  // files: C:\Users
            Click(content, CQFPopWnd::BTN_OK);
        });
        // Runs the content window modally and returns after its OK, so the next lines see the new
        // content. The untouched default name changes along with the kind.
        w->onSelectSrc();
        EXPECT_EQ(w->ContentBox()->currentText(), QStringLiteral("[C:\\Users] "));
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Files backup"));
        EXPECT_EQ(w->Kind(), kTaskKindFile);

        w->ContentBox()->setCurrentText(disks);
        // In Qt, setting the text from code does not emit textActivated, which stands for a choice
        // by the user, so the test emits it.
        emit w->ContentBox()->textActivated(disks);
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Disk Zaruvo"));
        EXPECT_EQ(w->Kind(), kTaskKindDisk);

        // A typed name stays.
        hvktest::UserClick(w->NameField());
        hvktest::UserKey(w->NameField(), Qt::Key_End);
        hvktest::UserKey(w->NameField(), Qt::Key_X);
        // Would bring back "Files backup" if the name were still the default. The x typed above
        // made it the user's own.
        emit w->ContentBox()->textActivated(QStringLiteral("[C:\\Users] "));
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Disk Zaruvox"));
        Click(w, CQFPopWnd::BTN_CANCEL);
    });
}

TEST(TaskWizard, NameFieldRefusesTypedOrPastedColonAndBackslash)
{
    Bound fakes;
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    RunWith(window, [](CAddTaskWnd* w) {
        CQFLineEdit* name = w->NameField();
        hvktest::UserClick(name);
        // Empties the field by keys, as a user would, to get rid of the default name.
        hvktest::UserKey(name, Qt::Key_A, Qt::ControlModifier);
        hvktest::UserKey(name, Qt::Key_Delete);
        EXPECT_TRUE(name->text().isEmpty());
        // Typing goes key by key: the colon and the backslash are dropped and the characters
        // around them stay.
        hvktest::UserType(name, QStringLiteral("Daily:C\\x"));
        EXPECT_EQ(name->text(), QStringLiteral("DailyCx"));
        // A paste with a refused character is turned down as a whole. If only the colon were
        // removed, the name would become "DailyCxD".
        QApplication::clipboard()->setText(QStringLiteral("D:"));
        hvktest::UserKey(name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(name->text(), QStringLiteral("DailyCx"));
        // Shows that pasting works as such, so the paste before it was refused for its colon.
        QApplication::clipboard()->setText(QStringLiteral(" set"));
        hvktest::UserKey(name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(name->text(), QStringLiteral("DailyCx set"));
        Click(w, CQFPopWnd::BTN_CANCEL);
    });
}

TEST(TaskWizard, ImagePathOf258Passes259IsRefused)
{
    Bound fakes;
    // N = "HVK-SERVER_" + 20 letters = 31; the path adds 1 + 31 + 1 + 31 + 28 to the destination.
    const QString name(20, QLatin1Char('n'));
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    window.NameField()->setText(name);
    // "D:\" and 163 letters make 166 characters; with the 92 added by the path that is 258, the
    // longest accepted. One more letter below gives 259.
    window.DestinationBox()->insertItem(0, QStringLiteral("D:\\") + QString(163, QLatin1Char('d')));
    // Inserting above the current item leaves that item selected in Qt, so the new one has to be
    // chosen explicitly.
    window.DestinationBox()->setCurrentIndex(0);
    EXPECT_EQ(window.CheckImagePathLength(), 0u);
    window.DestinationBox()->insertItem(0, QStringLiteral("D:\\") + QString(164, QLatin1Char('d')));
    window.DestinationBox()->setCurrentIndex(0);
    EXPECT_EQ(window.CheckImagePathLength(), ADDTASK_E_PATH_TOO_LONG);

    QString box;
    const int result = RunWith(window, [&](CAddTaskWnd* w) {
        ExpectBox(&box);
        Click(w, CQFPopWnd::BTN_OK);
        // The check stops the save before the service is called and leaves the window open, so the
        // script needs Cancel to end Run.
        EXPECT_TRUE(w->isVisible());
        Click(w, CQFPopWnd::BTN_CANCEL);
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(box.contains(QStringLiteral("0x(7790304)"))) << box.toStdString();
    EXPECT_TRUE(fakes.task.created.empty());
}

TEST(TaskWizard, LastUsedSchemeIsWrittenOnlyWithScheduleOrCleanupAndReadBack)
{
    // Shared by all the blocks below: the scheme file and the list of created tasks carry over
    // from one to the next, while each block opens a new window that looks for the file afresh.
    Bound fakes;
    {
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        EXPECT_EQ(window.LastUsedSchemePath(), kSchemePath);
        EXPECT_EQ(window.SchemeBox()->count(), 1) << "no file: no \"Last used scheme\"";
        EXPECT_EQ(window.CleanupLink()->text(), QStringLiteral("Zaruvo Cleanup: Off"));
        RunWith(window, [](CAddTaskWnd* w) { Click(w, CQFPopWnd::BTN_OK); });
        ASSERT_EQ(fakes.task.created.size(), 1u);
        EXPECT_FALSE(fakes.files.HasFile(kSchemePath)) << "no schedule and no clean-up: nothing written";
    }
    {
        // A clean-up set in the scheme window is kept, even though the service refuses the task.
        fakes.task.createResult = MakeResult(0x123, KIND_TASK_IN_USE);
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        QString box;
        RunWith(window, [&](CAddTaskWnd* w) {
            hvktest::OnNextModal([](CQFPopWnd* popup) {
                auto* scheme = static_cast<CScheduleMgrWnd*>(popup);
                EXPECT_EQ(scheme->GetWindowTitle(), QStringLiteral("Zaruvo scheme - Custom"));
                // The type at index 1 together with the count choice is shown as "Number" and
                // stored as preserveunittype 2, which is read back from the file below.
                scheme->CleanupType()->setCurrentIndex(1);
                hvktest::UserTick(scheme->CountRadio());
                Click(scheme, CQFPopWnd::BTN_OK);
            });
            // The link passes 1 for the clean-up and 0 for the schedule. The schedule is not
            // touched in the scheme window, so its link still says Off.
            emit w->CleanupLink()->sigLinkerClick(1);
            EXPECT_EQ(w->CleanupLink()->text(), QStringLiteral("Zaruvo Cleanup: Number"));
            EXPECT_EQ(w->ScheduleLink()->text(), QStringLiteral("Schedule: Off"));
            ExpectBox(&box);
            Click(w, CQFPopWnd::BTN_OK);
            Click(w, CQFPopWnd::BTN_CANCEL);
        });
        // The leading digits are the 0x123 given to MakeResult above. The failure test further
        // down gets 2b70303 from 0x2b7 in the same way.
        EXPECT_TRUE(box.contains(QStringLiteral("0x(1230303)"))) << box.toStdString();
        ASSERT_TRUE(fakes.files.HasFile(kSchemePath));
        CJBuilder schedule;
        CJBuilder cleanup;
        const std::vector<uint8_t> bytes = fakes.files.File(kSchemePath);
        ASSERT_TRUE(ReadSchemeFile(bytes.data(), bytes.size(), schedule, cleanup));
        EXPECT_EQ(cleanup.Value()["preserveunittype"], 2);
    }
    {
        // Chosen without opening the scheme window: its clean-up always, its schedule only
        // because none was set here.
        fakes.task.createResult = 0;
        // Replaces the file written by the block before. It has to be there before the window is
        // made, as the second entry of the scheme box depends on it. Schedule type 3 is shown as
        // Weekly.
        fakes.files.PutFile(kSchemePath, SchemeFileOf(R"({"scheme": [{"scheduletype": 3, "time": "21:00"}]})",
                                                      R"({"preserveunittype": 2, "preservenumber": 4})"));
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        ASSERT_EQ(window.SchemeBox()->count(), 2);
        window.SchemeBox()->setCurrentIndex(1);
        EXPECT_EQ(window.ScheduleLink()->text(), QStringLiteral("Schedule: Weekly"));
        EXPECT_EQ(window.CleanupLink()->text(), QStringLiteral("Zaruvo Cleanup: Number"));
        RunWith(window, [](CAddTaskWnd* w) {
            // The scheme window names the last used scheme it shows; cancelled, it changes nothing.
            hvktest::OnNextModal([](CQFPopWnd* popup) {
                EXPECT_EQ(static_cast<CScheduleMgrWnd*>(popup)->GetWindowTitle(),
                          QStringLiteral("Zaruvo scheme - Custom(Last used scheme)"));
                Click(popup, CQFPopWnd::BTN_CANCEL);
            });
            emit w->ScheduleLink()->sigLinkerClick(0);
            EXPECT_EQ(w->ScheduleLink()->text(), QStringLiteral("Schedule: Weekly"));
            Click(w, CQFPopWnd::BTN_OK);
        });
        // One call from the first block, the refused one from the second and this one: the fake
        // records a call even when it answers with an error.
        ASSERT_EQ(fakes.task.created.size(), 3u);
        const JsonValue doc = Doc(fakes.task.created.back().text);
        // The file holds no backuptype; the wizard adds it beside the schedule list.
        EXPECT_EQ(doc["scheme"], Doc(R"({"scheme": [{"scheduletype": 3, "time": "21:00"}], "backuptype": 1})"));
        EXPECT_EQ(doc["preserve"], Doc(R"({"preserveunittype": 2, "preservenumber": 4})"));
    }
    {
        // A truncated file (its length runs past the end) is offered but read as nothing.
        std::vector<uint8_t> bytes = SchemeFileOf(R"({"scheme": [{"scheduletype": 2}]})", R"({"preserveunittype": 1})");
        bytes.resize(14);
        fakes.files.PutFile(kSchemePath, bytes);
        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
        window.SchemeBox()->setCurrentIndex(1);
        EXPECT_EQ(window.ScheduleLink()->text(), QStringLiteral("Schedule: Off"));
        // Differs from the Off of a new wizard: with a scheme chosen but no clean-up read from it,
        // the link says None.
        EXPECT_EQ(window.CleanupLink()->text(), QStringLiteral("Zaruvo Cleanup: None"));
    }
}

TEST(TaskWizard, EditReadsTheDetailInTwoStepsAndUpdatesKeepingOptions)
{
    Bound fakes;
    const QString id = QStringLiteral("6B1F3A52-0C4D-4E8F-9A0B-1C2D3E4F5A6B");
    // The backslashes in this raw string are JSON escapes: the path reads \\nas\img, and the
    // description holds a real line break.
    fakes.task.details[id] = QString::fromUtf8(R"({"id": "6B1F3A52-0C4D-4E8F-9A0B-1C2D3E4F5A6B", "name": "Weekly",
        "description": "kept\nlines", "storaage": {"path": "\\\\nas\\img", "type": true, "name": "backup",
        "password": "pw"}, "source": {"backuptype": 2, "backupsinglemachine": 0, "backupcontent": ["C:\\Users"]},
        "scheme": {"scheme": [{"scheduletype": 3}], "backuptype": 2}, "preserve": {"preserveunittype": 1},
        "option": {"performance": {"compression": 3}}, "legacy": 1})");
    // An id as the first argument opens the wizard for editing, and the constructor fetches the
    // detail, so the fields are already filled when it returns.
    CAddTaskWnd window(id, nullptr, QString(), QString(), 0);
    EXPECT_EQ(fakes.task.detailCalls, 2) << "the size first, then the text";
    EXPECT_EQ(window.Kind(), kTaskKindFile);
    EXPECT_EQ(window.ContentBox()->currentText(), QStringLiteral("[C:\\Users] "));
    EXPECT_EQ(window.DestinationBox()->currentText(), QStringLiteral("\\\\nas\\img"));
    EXPECT_EQ(window.NameField()->text(), QStringLiteral("Weekly"));
    EXPECT_EQ(window.DescriptionField()->toPlainText(), QStringLiteral("kept\nlines"));
    EXPECT_EQ(window.ScheduleLink()->text(), QStringLiteral("Schedule: Weekly"));
    EXPECT_EQ(window.CleanupLink()->text(), QStringLiteral("Zaruvo Cleanup: Time"));
    // Editing offers no choice of computers, so code that uses this link must allow for null.
    EXPECT_EQ(window.DeployLink(), nullptr);
    EXPECT_EQ(window.GetBtn(CQFPopWnd::BTN_OK)->text(), QStringLiteral("Save"));

    const int result = RunWith(window, [](CAddTaskWnd* w) { Click(w, CQFPopWnd::BTN_OK); });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_TRUE(fakes.task.created.empty());
    ASSERT_EQ(fakes.task.updated.size(), 1u);
    EXPECT_EQ(fakes.task.updated[0].second, ~0ull);
    const JsonValue doc = Doc(fakes.task.updated[0].first);
    // Saving without a change gives back the detail as it was, including the options, which these
    // tests never set in the wizard. Only the unknown key "legacy" is not carried over.
    EXPECT_EQ(doc, Doc(R"({"id": "6B1F3A52-0C4D-4E8F-9A0B-1C2D3E4F5A6B", "name": "Weekly",
        "description": "kept\nlines", "storaage": {"path": "\\\\nas\\img", "type": true, "name": "backup",
        "password": "pw"}, "source": {"backuptype": 2, "backupsinglemachine": 0, "backupcontent": ["C:\\Users"]},
        "scheme": {"scheme": [{"scheduletype": 3}], "backuptype": 2}, "preserve": {"preserveunittype": 1},
        "option": {"performance": {"compression": 3}}})"))
        << doc.dump(2);
}

TEST(TaskWizard, ServiceFailureKeepsTheWindowAndRecordsUsage)
{
    Bound fakes;
    // Kept in a variable because the same number is expected again in the usage report.
    const RESULT64 refused = MakeResult(0x2b7, KIND_TASK_IN_USE);
    fakes.task.createResult = refused;
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    QString box;
    const int result = RunWith(window, [&](CAddTaskWnd* w) {
        // Replaces the default name so that the check after the failure shows whether the user's
        // input survived.
        w->NameField()->setText(QStringLiteral("Nightly"));
        ExpectBox(&box);
        Click(w, CQFPopWnd::BTN_OK);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Nightly"));
        Click(w, CQFPopWnd::BTN_CANCEL);
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(box.contains(QStringLiteral("0x(2b70303)"))) << box.toStdString();
    const std::vector<nlohmann::json> reports = uifakes::UsageReports();
    // One press of OK makes one report, even though the service refused; Cancel adds none.
    ASSERT_EQ(reports.size(), 1u);
    const nlohmann::json& values = reports[0]["values"];
    // The keys are the ids as decimal text: 0x3000 is stored under "12288". The fallback 0 differs
    // from the expected number, so a missing entry fails the check as well.
    EXPECT_EQ(values.value(std::to_string(0x3000), 0ull), 6ull);
    EXPECT_EQ(values.value(std::to_string(0x3001), 0ull), 3ull);
    EXPECT_EQ(values.value(std::to_string(0x3007), 0ull), refused);
    const nlohmann::json& texts = reports[0]["texts"];
    // The texts are the kind, the content as shown in its box, and the destination. An empty
    // fallback makes a missing one fail.
    EXPECT_EQ(texts.value(std::to_string(0x3002), ""), "Disk");
    EXPECT_EQ(texts.value(std::to_string(0x3003), ""), "[System] [Boot] ");
    EXPECT_EQ(texts.value(std::to_string(0x3008), ""), "C:\\");
}

TEST(TaskWizard, CancelWorksWithoutTheTaskInterfaceAndOkDoesNothing)
{
    Bound fakes(false, false);
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    const int result = RunWith(window, [](CAddTaskWnd* w) {
        // No script is set for a box, and an unexpected modal window fails the test, so OK has to
        // do nothing without raising one.
        Click(w, CQFPopWnd::BTN_OK);
        EXPECT_TRUE(w->isVisible());
        Click(w, CQFPopWnd::BTN_CANCEL);
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
}

TEST(TaskWizard, ProceedNeedsContentDestinationAndName)
{
    Bound fakes;
    CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
    // The defaults already fill content, destination and name, so a new task can be saved at once.
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    // A name of blanks alone counts as none, and the button follows the text without the window
    // being shown.
    window.NameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    window.NameField()->setText(QStringLiteral("  Two   words "));
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    RunWith(window, [](CAddTaskWnd* w) { Click(w, CQFPopWnd::BTN_OK); });
    ASSERT_EQ(fakes.task.created.size(), 1u);
    // Blanks at the ends are removed and inner runs become one, so "  Two   words " is saved as
    // "Two words".
    EXPECT_EQ(Doc(fakes.task.created[0].text)["name"], "Two words");
}

TEST(TaskWizard, HooksOpenTheWizardButNoNewTaskOfOneComputerWithoutItsSourceArea)
{
    Bound fakes;
    // Fills the page services and the navigation hooks that are called below.
    InstallTaskWizard();
    // Would fail the test: a modal window without a script.
    GetPageServices().RunTaskWizard(QString(), nullptr, QStringLiteral("H1"), QStringLiteral("PC-H1"), 0);
    bool opened = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        opened = true;
        Click(popup, CQFPopWnd::BTN_CANCEL);
    });
    // Starts with some text so that the empty result proves that a cancelled run clears it.
    QString id = QStringLiteral("unchanged");
    EXPECT_EQ(GetNavigationHooks().runNewTaskWizard(nullptr, &id), CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(id.isEmpty());
    // The hooks are global to the process; resetting them keeps the wizard from staying installed
    // for later tests.
    GetNavigationHooks() = NavigationHooks();
}
