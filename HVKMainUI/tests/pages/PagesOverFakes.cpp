/*
 * Builds the console's three right-hand pages on scripted data and gives the tests helpers to
 * show, read and aim at them. SetUp binds the fakes, replaces some page services with recorders,
 * installs the page factories and then puts the container in a window; TearDown undoes this with
 * the pages going before the fakes. Show brings a page to a steady state, after which the button
 * and row helpers give usable positions. The call helpers read what the pages asked of the fakes
 * since SetUp.
 */
#include "PagesOverFakes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QVBoxLayout>

#include "Groups.h"
#include "Logs.h"
#include "OpBtnId.h"
#include "PageList.h"
#include "PageServices.h"
#include "RightBase.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "Tasks.h"
#include "facelib/QFButtons.h"
#include "hvktest/GuiTest.h"
#include "hvkos/FileTime.h"

namespace pagestest {

const QString kTask = QStringLiteral("0000000A-0000-4000-8000-000000000001");

namespace {

// Gives a FILETIME, counted in units of 100 ns: the Unix seconds are scaled by 10,000,000 before
// the epoch offset, itself in those units, is added. At(1) is thus 600,000,000 more than At(0).
uint64_t At(int minutes)
{
    const uint64_t unixSeconds = 1714557600ULL + static_cast<uint64_t>(minutes) * 60;  // 2024-05-01 10:00 UTC
    return unixSeconds * 10000000ULL + hvkos::kFileTimeUnixEpoch;
}

// Keeps the order and the duplicates of the calls. The prefix must stand at position 0, so
// "EnableTask " turns "EnableTask T1 A,B on" into "T1 A,B on" and skips a call that merely
// contains it.
QStringList Without(const std::vector<std::string>& calls, const std::string& prefix)
{
    QStringList found;
    for (const std::string& call : calls) {
        if (call.rfind(prefix, 0) == 0)
            found << QString::fromStdString(call.substr(prefix.size()));
    }
    return found;
}

}  // namespace

void PagesOverFakes::SetUp()
{
    boxes = 0;
    errors.clear();
    wizards.clear();
    log.calls.clear();
    fakes = std::make_unique<tasktest::Bound>();
    auto& n = fakes->nodeMgr;
    n.groups[0] = uifakes::Group(0, GROUP_TYPE_DEFAULT, QStringLiteral("Default"));
    n.groups[3] = uifakes::Group(3, GROUP_TYPE_STATIC, QStringLiteral("Lab"));
    n.groups[4] = uifakes::Group(4, GROUP_TYPE_STATIC, QStringLiteral("Office"));
    for (const char* id : {"H1", "H2", "H3"}) {
        n.hosts.insert(id, uifakes::Host(id, QStringLiteral("PC-%1").arg(id), QStringLiteral("127.0.220.2")));
        fakes->task.tasksOnPc[id] = {uifakes::TaskOnPc(kTask, id, "Nightly", TASKSTATE_IDLE, 0)};
    }
    // The default group and Lab hold the same three computers, while Office is bound to an empty
    // list, so a group without rows can be shown too.
    n.members[0] = QStringList{"H1", "H2", "H3"};
    n.members[3] = QStringList{"H1", "H2", "H3"};
    n.members[4] = QStringList{};
    fakes->task.SetTaskNames({QStringLiteral("Nightly")});

    // The three pairs of times do not overlap (10:00 to 10:01, 10:02 to 10:03, 10:04 to 10:05),
    // which leaves one possible order by time.
    log.entries = {MakeEntry(1, LOG_OP_BACKUP_TASK, LOG_SOURCE_COMPUTER, 0, u"Task-A", u"PC-H1", 1, At(0), At(1)),
                   MakeEntry(2, LOG_OP_BACKUP_TASK, LOG_SOURCE_COMPUTER, 0, u"Task-B", u"PC-H2", 1, At(2), At(3)),
                   MakeEntry(3, LOG_OP_BACKUP_TASK, LOG_SOURCE_COMPUTER, 0, u"Task-C", u"PC-H3", 1, At(4), At(5))};

    PageServices& services = GetPageServices();
    // The log is a member of the fixture, so a reference is added for whoever receives the
    // pointer, who can then release it like any other interface.
    services.getLogImp = [this]() -> IHVKLog* {
        log.AddRef();
        return &log;
    };
    services.getProductName = [] { return QStringLiteral("HVK Console"); };
    // Answers at once instead of opening a modal box that would wait for a click. boxAnswer is
    // read at the call, so a test can change it after SetUp.
    services.showMsgBox = [this](int, const QString&, QWidget*, const QString&, int, const QString&) {
        ++boxes;
        return boxAnswer;
    };
    services.showError = [this](RESULT64 code, QWidget*) { errors.push_back(code); };
    services.runTaskWizard = [this](const QString& taskId, QWidget*, const QString& hostId, const QString&, int) {
        wizards.push_back({taskId, hostId});
    };
    InstallGroupsPage();
    InstallTasksPage();
    InstallLogsPage();
    // The container in a window of its own, as the main window holds it.
    window = new QWidget();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    content = new CRightContent(&wait);
    layout->addWidget(content);
    // Wide enough for every button of the bars: none goes into the drop-down of the rest.
    window->resize(1700, 700);
}

void PagesOverFakes::TearDown()
{
    window->hide();
    // The container is reference counted: taken out of the window first, it ends through Release
    // and is not deleted a second time with its parent.
    content->setParent(nullptr);
    content->Release();
    content = nullptr;
    delete window;
    window = nullptr;
    for (int kind : {PAGE_KIND_GROUPS, PAGE_KIND_TASKS, PAGE_KIND_LOGS})
        SetRightPageFactory(kind, nullptr);
    // The fakes go last, because the pages may still use them while they are being destroyed.
    fakes.reset();
}

// A failed ASSERT leaves only this function, so a caller that must not go on has to check for a
// fatal failure itself.
void PagesOverFakes::Show(int kind, const QString& item, int rows)
{
    // A hidden page merges no fetched rows, so the window has to be visible before the wait for
    // the row count.
    window->show();
    content->SwitchContent(kind, item);
    ASSERT_NE(List(kind), nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List(kind)->TopLevelRowCount() == rows; }, hvktest::kAnswerMs))
        << List(kind)->TopLevelRowCount();
    ASSERT_TRUE(SettledPlaces(Page(kind)->GetTitleBar()));
    // A desktop gives the shown window the keyboard; a display without a window manager does
    // not, so the window asks for it as that would.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(hvktest::ProcessUntil([this] { return window->isActiveWindow(); }, hvktest::kAnswerMs));
    // The window was activated before the page made its controls: its first stop of Tab gets
    // the focus then, as at the activation of a window that has them.
}

CRightBase* PagesOverFakes::Page(int kind) const { return content->GetPage(kind); }

// Null while the page has not been made, as well as when it has no current list.
CPageList* PagesOverFakes::List(int kind) const { return Page(kind) ? Page(kind)->CurrentList() : nullptr; }

QStringList PagesOverFakes::NodeCalls(const std::string& prefix) { return Without(fakes->nodeMgr.Calls(), prefix); }

QStringList PagesOverFakes::TaskCalls(const std::string& prefix) { return Without(fakes->task.Calls(), prefix); }

QStringList PagesOverFakes::LogCalls(const std::string& prefix) { return Without(log.calls, prefix); }

QPoint RowPoint(QAbstractItemView* view, const QModelIndex& index)
{
    // Scrolling comes first because the rectangle is relative to the viewport and moves with it.
    view->scrollTo(index);
    return view->visualRect(index.sibling(index.row(), 0)).center();
}

std::map<int, ButtonPlace> ButtonPlaces(CRightTitle* title)
{
    std::map<int, ButtonPlace> places;
    for (int i = 0; i < OpBtnCount(); ++i) {
        CQFToolButton* button = title->GetToolBtn(OpBtnTable()[i].bit);
        if (!button)
            continue;
        const bool shown = button->isVisible();
        // A hidden button gets an empty place and counts as disabled, so whatever geometry it kept
        // cannot make two snapshots differ.
        places[button->GetBtnID()] = {shown ? QRect(button->mapTo(title->window(), QPoint(0, 0)), button->size())
                                            : QRect(),
                                      shown && button->isEnabled()};
    }
    return places;
}

bool SettledPlaces(CRightTitle* title)
{
    // Each try compares a snapshot with one taken after a round of posted events; a bar that keeps
    // moving until the time limit gives false.
    return hvktest::ProcessUntil(
        [title] {
            const std::map<int, ButtonPlace> before = ButtonPlaces(title);
            hvktest::ProcessPosted();
            return before == ButtonPlaces(title);
        },
        hvktest::kAnswerMs);
}

}  // namespace pagestest
