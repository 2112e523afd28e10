/*
 * Runs one console, in this process, against a real service holding a prepared database, and times
 * what a user would wait for. The Bench object starts the service, swaps the database in while it
 * is stopped, logs in through the real login window and opens the main window; each measurement
 * then presses, waits in the event loop and prints a line against its target. Waiting rests on
 * WaitUntil and on PaintWatch, which records the moment of the first paint that counts. The order
 * matters: the fill is timed from the main window's creation, and later steps rely on the page an
 * earlier one left open. The process ends inside RunConsole.
 */
#include "ConsoleRun.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "NavButtons.h"
#include "FilterRecords.h"
#include "Groups.h"
#include "JBuilder.h"
#include "KstString.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "ListDetail.h"
#include "LogDetail.h"
#include <sqlite3.h>
#include <ctime>
#include "LogExport.h"
#include "Logs.h"
#include "TaskComputerList.h"
#include "MainWin.h"
#include "OpBtnId.h"
#include "OptionWnd.h"
#include "Report.h"
#include "RightContent.h"
#include "ServerLoginWnd.h"
#include "ServicePages.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFServices.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"

namespace consolebench {

namespace {

using Clock = std::chrono::steady_clock;

// The service, the console and the floor measurement each get a loopback address of their own.
constexpr char kServiceAddress[] = "127.0.73.1";
constexpr char kConsoleAddress[] = "127.0.73.2";
constexpr char kFloorAddress[] = "127.0.73.3";
constexpr uint16_t kFirstPort = 57300;

// Taken from the steady clock, so a change of the system time cannot disturb a figure.
double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Runs the event loop until the condition holds (checked every millisecond and after every
// batch of events); false when ms passed first.
bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // WaitForMoreEvents sleeps until an event comes. This timer supplies one every millisecond, so
    // the condition and the deadline are looked at even when nothing else happens.
    QTimer tick;
    tick.start(1);
    while (!condition()) {
        if (clock.elapsed() >= ms) {
            // Looked at once more, since the last batch of events may have met the condition just
            // as the time ran out.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A pause in which timers, paints and replies are still handled, unlike a sleep.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// -1 for a missing view or model, so a list that does not exist differs from an empty one and
// never passes a test for n rows.
int Rows(QAbstractItemView* view) { return view && view->model() ? view->model()->rowCount() : -1; }

// Counts paint events of the widgets below a watched one, and of every widget.
class PaintWatch : public QObject {
public:
    // A filter on the application sees each widget's events before the widget does. Paints in
    // nested event loops are therefore caught as well, which polling from outside would notice
    // only later.
    PaintWatch() { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    // Counts every paint, then decides whether this one belongs to the watched widget or something
    // below it while the condition in when holds. With neither target nor watched set, only the
    // total grows.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            auto* widget = qobject_cast<QWidget*>(object);
            // Asked anew at each paint, because the widget may not exist yet when the watch is set
            // up.
            QWidget* within = target ? target() : watched.data();
            if (within && widget && (widget == within || within->isAncestorOf(widget)) && (!when || when())) {
                // Only the first counted paint leaves its time and usage. Setting watchedPaints
                // back to 0 makes the next one record again, as MeasureFill does. The mark is
                // taken as the paint begins, before the widget draws.
                if (++watchedPaints == 1) {
                    firstWatchedPaint = Clock::now();
                    getrusage(RUSAGE_SELF, &atFirstWatchedPaint);
                }
            }
        }
        // The event goes on to its widget; returning true would keep the window from painting at
        // all.
        return false;
    }
    // Becomes null by itself when the widget is destroyed.
    QPointer<QWidget> watched;
    // Set: only the paints while it holds count for the watched widget.
    std::function<bool()> when;
    // Set: the widget whose paints count, found at each paint (in place of watched).
    std::function<QWidget*()> target;
    int paints = 0;
    int watchedPaints = 0;
    // When the first counted paint of the watched widget came: the main window's first
    // refresh runs in event loops of its own, so the benchmark's loop sees it only later.
    Clock::time_point firstWatchedPaint;
    // This process's CPU time and page faults then: steadier than the time on a loaded machine.
    rusage atFirstWatchedPaint{};
};

// This process's resident memory now (VmRSS), in MB; -1 when it cannot be read.
double ResidentMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value after the label is in kB: 204800 gives 200.0 MB.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

// User and system time added up: 1 s and 500,000 us make 1500 ms. Only the difference of two
// readings says something about a step.
double CpuMs(const rusage& r)
{
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The save dialog answers with the export's file, as CSV.
class ExportDialogs : public IQFFileDialogs {
public:
    // The open and folder dialogs answer empty, as if the user had cancelled.
    QString GetOpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString GetSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return path; }
    QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return QString(); }
    QString GetSaveFileNameAndType(QWidget*, const QString&, const QString&, const QString&,
                                   QString* chosenFilter) override
    {
        // The pointer may be null when the caller does not ask for the filter.
        if (chosenFilter) {
            *chosenFilter = LogExportCsvFilter();
        }
        return path;
    }
    // Must be set before an export starts; an empty path reads as a cancelled dialog.
    QString path;
};

// The records of a CSV file: line ends outside quotes (a detail's line breaks are inside).
long long CsvRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    long long records = 0;
    // Kept across blocks, since a block of 1 MiB may end in the middle of a quoted field.
    bool quoted = false;
    while (!file.atEnd()) {
        const QByteArray block = file.read(1 << 20);
        for (char c : block) {
            if (c == '"') {
                // A doubled quote inside a field flips this twice and leaves it as it was.
                quoted = !quoted;
            } else if (c == '\n' && !quoted) {
                // The header line counts as a record too, and a last line without a line end does
                // not. A file that cannot be opened gives 0, which the export check turns into -1
                // rows.
                ++records;
            }
        }
    }
    return records;
}

// Looks through /proc for a direct child of this process with that command name; -1 when there is
// none. The kernel keeps only 15 characters of the name, so a longer one would never match.
int ChildPid(const char* command)
{
    DIR* proc = opendir("/proc");
    int found = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        // Entries that are not processes turn into 0 here and are passed over.
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // A process may end between the listing and this read.
        if (!std::getline(in, line)) continue;
        // The line reads "pid (name) state parent ...". The name may itself hold spaces and
        // brackets, so it runs from the first opening to the last closing bracket.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        int parent = 0;
        char state = 0;
        // Two characters on from the closing bracket stands the state, and after it the parent's
        // pid.
        if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == getpid() &&
            name == command) {
            found = pid;
        }
    }
    if (proc) closedir(proc);
    return found;
}

// One benchmark run and what it keeps alive: service, session, translator, dialogs and main
// window. The hooks given to QFServices point into this object, so Stop has to clear them before
// it goes away.
class Bench {
public:
    explicit Bench(const RunOptions& options) : m_options(options) {}

    // Returns 0 when each figure could be taken and 1 otherwise. A figure that misses its target
    // is printed as such but does not change the status; only a missing one does.
    int Run()
    {
        if (!StartSystem() || !LogIn() || !OpenMainWindow()) {
            return 1;
        }
        if (!MeasureFill()) {
            return m_status;
        }
        // Comes before the fillOnly test, so a run with tasks measures the Tasks page even when
        // only the fill was asked for.
        if (m_options.tasks != 0) {
            MeasureTasksPage();
            return m_status;
        }
        if (m_options.fillOnly) {
            return m_status;
        }
        // Leaves the Logs page open; MeasureIdle goes back to Groups by itself, and the search
        // step returns to Logs.
        MeasureSwitchesAndLogPages();
        MeasureIdle();
        MeasureServicePages();
        MeasureSearchAndExport();
        MeasureOptionsWindow();
        return m_status;
    }

    // Ends the service and removes the run's folders.
    void Stop()
    {
        // Both refer to this object: the hook captured it, and the dialogs are one of its members.
        QFServices::SetModalHook(nullptr);
        QFServices::SetFileDialogs(nullptr);
        // The main window is still there at this point; RunConsole ends the process right after,
        // so it never has to cope with the missing service.
        m_system.reset();
        m_workFolder.reset();
    }

private:
    std::string N() const { return std::to_string(m_options.sizes.computers); }
    std::string L() const { return std::to_string(m_options.sizes.logs); }
    // In milliseconds, as WaitUntil and the timers take it: 600 s give 600000.
    int Patience() const { return m_options.patienceSeconds * 1000; }

    // Always false, so a caller can report and give up in one expression, as in "listed ||
    // Fail(...)".
    bool Fail(const std::string& what)
    {
        std::fprintf(stderr, "bench_console: %s\n", what.c_str());
        m_status = 1;
        return false;
    }

    // The service starts twice. The first start makes a database with this run's console account;
    // the second runs on the benchmark's data with that account carried over. The hooks are set
    // last, but still before LogIn runs the first modal window.
    bool StartSystem()
    {
        hvktest::ConsoleSystemOptions options;
        options.tag = "hvk-bench-console";
        options.serviceAddress = kServiceAddress;
        options.consoleAddress = kConsoleAddress;
        options.firstPort = kFirstPort;
        // One hour, far longer than the 60 s that the idle measurement takes by default.
        options.serviceEnvironment["HVK_ANNOUNCE_INTERVAL_MS"] = "3600000";
        m_system = std::make_unique<hvktest::ConsoleSystem>(options);
        std::string why;
        if (!m_system->Start(why)) {
            return Fail("the service did not start: " + why);
        }
        // The service made its database with this run's console account; the computers and
        // the log come from the cached database of these sizes.
        m_system->StopService();
        // The order is fixed: groups and tasks are written into the file that InstallDatabase has
        // just put in place, and a later install would replace them. With counts of 0 both steps
        // succeed without opening the database.
        if (!InstallDatabase(m_options.cachedDatabase, m_system->ServiceDatabase(), why) ||
            !AddStaticGroups(m_system->ServiceDatabase(), m_options.groups, m_options.sizes.computers, why) ||
            !AddTasks(m_system->ServiceDatabase(), m_options.tasks, m_options.sizes.computers, why) ||
            !m_system->RestartService(why)) {
            return Fail("the service did not start on the benchmark's database: " + why);
        }
        // Looked up only now, because the restart has given the service a new process. A -1 is not
        // an error yet; MeasureIdle reports it.
        m_servicePid = ChildPid("hvk-service");
        Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
        m_session = std::make_unique<hvktest::ConsoleSession>(*m_system);
        if (!m_session->Bind(why)) {
            return Fail(why);
        }
        QTranslator* translator = nullptr;
        InstallLanguageTranslator(*qApp, translator);
        // Kept for the whole run, since Qt does not own an installed translator and the texts
        // would fall back once it was deleted.
        m_translator.reset(translator);
        CopyLanguageConfig(*qApp);
        InstallConsolePages();
        QFServices::SetFileDialogs(&m_dialogs);
        // From here on each modal window is answered by OnModal; nobody sits at the screen to do
        // it.
        QFServices::SetModalHook([this](CQFPopWnd* popup) { OnModal(popup); });
        return true;
    }

    // Every window that runs modally comes here once it runs.
    void OnModal(CQFPopWnd* popup)
    {
        // The timers below fire later, when the window may already be gone; this pointer is null
        // then.
        QPointer<CQFPopWnd> window(popup);
        if (auto* login = qobject_cast<CServerLoginWnd*>(popup)) {
            // Filled in from a zero timer, so the hook returns first and the click comes from the
            // window's own event loop. Naming login as the context drops the call if the window is
            // deleted before.
            QTimer::singleShot(0, login, [this, login] {
                login->ServerBox()->setEditText(QString::fromStdString(m_system->ServiceAddress()));
                login->UserEdit()->setText(QString::fromStdU16String(m_system->AdminUser()));
                login->PasswordEdit()->setText(QString::fromStdU16String(m_system->AdminPassword()));
                login->GetBtn(CQFPopWnd::BTN_OK)->click();
            });
            // A login that neither succeeds nor fails (a refusal's box is answered above and
            // leaves the window waiting for another try) ends the run instead of holding it.
            QTimer::singleShot(Patience(), login, [window] {
                if (window) {
                    std::fprintf(stderr, "bench_console: the login window was still open after the patience\n");
                    window->close();
                }
            });
            return;
        }
        // An options window is passed on only while OpenOptions waits for one; at other times it
        // is closed like an unexpected message.
        if (m_onOptionWindow && qobject_cast<COptionWnd*>(popup)) {
            m_onOptionWindow(popup);
            return;
        }
        // Anything else (a message box) is noted and answered.
        std::fprintf(stderr, "bench_console: a window came up: %s\n", popup->metaObject()->className());
        // Pressing OK, or closing a window without that button, keeps an unexpected message from
        // blocking the run for good.
        QTimer::singleShot(0, popup, [window] {
            if (window && window->GetBtn(CQFPopWnd::BTN_OK)) {
                window->GetBtn(CQFPopWnd::BTN_OK)->click();
            } else if (window) {
                window->close();
            }
        });
    }

    // Run is expected to return only when the window has finished; OnModal types the account in
    // and presses OK meanwhile. The result is read before StartCloseTimer, and the window is not
    // touched after that call.
    bool LogIn()
    {
        auto* login = new CServerLoginWnd(true);
        login->Run();
        const bool loggedIn = login->IsLoggedIn();
        login->StartCloseTimer();
        return loggedIn || Fail("the login window did not log in");
    }

    bool OpenMainWindow()
    {
        // Watched from the start: the window's first refresh may fill and paint the list in
        // event loops of its own, before the benchmark's loop runs again.
        m_fillPaints = std::make_unique<PaintWatch>();
        // A paint of a half-filled list does not count; each row must be there first.
        m_fillPaints->when = [this] { return Filled(); };
        // The rows' own paint, not another widget's while they were merely held.
        m_fillPaints->target = [this]() -> QWidget* {
            // m_window stays null until the constructor below has returned, so paints that happen
            // inside it find no target and are left out.
            CPageList* list = m_window ? GroupsList() : nullptr;
            return list && list->View() ? list->View()->viewport() : nullptr;
        };
        // Usage and clock are read just before the window is made, which keeps the login out of
        // the figures.
        getrusage(RUSAGE_SELF, &m_windowStartUsage);
        m_windowStart = Clock::now();
        m_window = new CMainWin(&m_loop);
        m_phases.push_back({"constructed", MsSince(m_windowStart)});
        // A fixed size, because the number of visible rows affects the cost of a paint. The
        // comparison lists later take the size the real list gets here.
        m_window->resize(1175, 832);
        m_window->show();
        QApplication::setActiveWindow(m_window);
        m_phases.push_back({"shown", MsSince(m_windowStart)});
        // PressDefaultGroup takes the first row of this list, so at least one must exist before
        // MeasureFill runs.
        const bool listed =
            WaitUntil([&] { return m_window->LeftContent()->GroupList()->topLevelItemCount() >= 1; }, Patience());
        m_phases.push_back({"groups in the navigation", MsSince(m_windowStart)});
        return listed || Fail("the navigation shows no group");
    }

    // Where the time from the main window's creation went, each step's end from that start.
    void PrintPhases()
    {
        // The result reads like "constructed 80.0 ms; shown 120.0 ms; ...", in the order in which
        // the steps were added.
        std::string text = "from the main window's creation:";
        for (size_t i = 0; i < m_phases.size(); ++i) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.1f ms", m_phases[i].second);
            text += std::string(i ? ";" : "") + " " + m_phases[i].first + figure;
        }
        PrintNote(text);
        if (!m_usageNote.empty()) PrintNote(m_usageNote);
    }

    CRightBase* Page(int kind) const { return m_window->RightContent()->GetPage(kind); }
    // Null while the page does not exist or has no list yet; callers that poll must allow for
    // that.
    CPageList* GroupsList() const
    {
        CRightBase* page = Page(PAGE_KIND_GROUPS);
        return page ? page->CurrentList() : nullptr;
    }
    QAbstractItemView* LogsList() const
    {
        auto* page = qobject_cast<CLogs*>(Page(PAGE_KIND_LOGS));
        return page ? page->CurrentLogList() : nullptr;
    }
    // The kind of a page is also its index in the right-hand area, so the two can be compared
    // directly.
    bool IsCurrent(int kind) const { return m_window->RightContent()->currentIndex() == kind; }

    // Takes the first row of the navigation as the default group; Filled later checks that the
    // list opened really has the id "0".
    void PressDefaultGroup()
    {
        CListView* groups = m_window->LeftContent()->GroupList();
        QTreeWidgetItem* row = groups->topLevelItem(0);
        // Scrolled into view first, as the click goes to the row's place on the visible part of
        // the list.
        groups->scrollToItem(row);
        hvktest::UserClick(groups->viewport(), groups->visualItemRect(row).center());
    }

    void PressLogs() { hvktest::UserClick(m_window->LeftContent()->SectionButton(LEFT_SECTION_LOGS)); }

    // The Groups list filled from the main window's start, against a bare model and view
    // filled with the same texts.
    // The default group's list is current and holds every computer.
    bool Filled() const
    {
        // Called during paints as well, also before the window exists, so the null tests here are
        // needed.
        CPageList* list = m_window ? GroupsList() : nullptr;
        return list && IsCurrent(PAGE_KIND_GROUPS) && list->GetListId() == "0" &&
               Rows(list->View()) >= static_cast<int>(m_options.sizes.computers);
    }

    // Waits for the list, keeps the time of its first full paint, and then times two comparisons:
    // a plain Qt model with the same texts, and the console's list on its own. False ends the run,
    // because the later steps need a filled Groups page.
    bool MeasureFill()
    {
        const int n = static_cast<int>(m_options.sizes.computers);
        PaintWatch& paints = *m_fillPaints;
        // The main window may open on another page: the default group is chosen as a user does.
        if (!WaitUntil([&] { return IsCurrent(PAGE_KIND_GROUPS) && GroupsList(); }, 2000)) {
            PrintNote("the main window opened on no group: the fill is timed from a press of the default group");
            // The press is the new start, so phases and paints from before it are dropped; an
            // earlier paint would otherwise give a time before the start.
            m_windowStart = Clock::now();
            m_phases.clear();
            paints.watchedPaints = 0;
            PressDefaultGroup();
        }
        m_phases.push_back({"Groups page current", MsSince(m_windowStart)});
        // The result is not tested, as this wait only dates the phase; the next one decides
        // whether the fill succeeded.
        WaitUntil([&] { CPageList* list = GroupsList(); return list && Rows(list->View()) >= n; }, Patience());
        m_phases.push_back({"rows in the list", MsSince(m_windowStart)});
        // Until the list holds every row and has painted them, as the reference is timed.
        const bool done = WaitUntil([&] { return Filled() && paints.watchedPaints > 0; }, Patience());
        m_phases.push_back({"seen by the benchmark's loop", MsSince(m_windowStart)});
        // Uses the time PaintWatch recorded, not the moment this loop noticed it. It means
        // something only when done is true.
        const double fill =
            std::chrono::duration<double, std::milli>(paints.firstWatchedPaint - m_windowStart).count();
        // Copied out because the reset below destroys the watch.
        const rusage painted = paints.atFirstWatchedPaint;
        // Ends the filter so that it does not slow later measurements. The reference paints is
        // dangling from here on and must not be used again.
        m_fillPaints.reset();
        // Stands last in the note but can be earlier than the step before it, since the paint may
        // have come in a nested loop.
        m_phases.push_back({"rows painted", fill});
        const double resident = ResidentMb();
        if (done) {
            char usage[200];
            std::snprintf(usage, sizeof usage,
                          "until the rows' paint this process used %.1f ms of CPU (all its threads) and took %ld "
                          "page faults; it holds %.1f MB resident",
                          CpuMs(painted) - CpuMs(m_windowStartUsage),
                          painted.ru_minflt + painted.ru_majflt - m_windowStartUsage.ru_minflt -
                              m_windowStartUsage.ru_majflt,
                          resident);
            m_usageNote = usage;
        }
        const std::string what = "Groups list fill, N = " + N() +
                                 (m_options.groups != 0 ? " with " + std::to_string(m_options.groups) + " groups" : "");
        // Milliseconds first, then megabytes, the order in which the parent process reads them.
        // After a failed fill nothing is written, and the parent prints "not measured".
        if (done && !m_options.fillFigureFile.empty()) {
            std::ofstream(m_options.fillFigureFile) << fill << " " << resident << "\n";
        }
        if (!done) {
            PrintMissing(what, "the list held " + std::to_string(GroupsList() ? Rows(GroupsList()->View()) : -1) +
                                   " rows after " +
                                   std::to_string(m_options.patienceSeconds) + " s");
            m_status = 1;
            return false;
        }
        // Lets events that are still waiting run before the texts are read.
        RunFor(50);
        QAbstractItemView* list = GroupsList()->View();
        const QAbstractItemModel* model = list->model();
        // The shown texts are copied before the rounds begin, so reading them is not part of
        // either figure.
        std::vector<QStringList> rows;
        for (int i = 0; i < model->rowCount(); ++i) {
            QStringList texts;
            for (int c = 0; c < model->columnCount(); ++c) texts << model->index(i, c).data().toString();
            rows.push_back(texts);
        }
        std::vector<double> reference, own;
        // The two fills take turns, so a change in the machine's load falls on both and their
        // ratio stays comparable.
        for (int round = 0; round < m_options.rounds; ++round) {
            reference.push_back(ReferenceFill(rows, list->size()));
            own.push_back(ListFill(n, list->size()));
        }
        // The real fill happens once per process, so its spread is a single sample set against
        // several rounds of the reference.
        const Spread figure = SpreadOf({fill}), ref = SpreadOf(reference);
        PrintLine(what + " (vs QStandardItemModel)", figure, "ms", &ref, "ratio <= 3",
                  ref.median > 0 && figure.median / ref.median <= 3);
        PrintNote("the fill runs from the main window's creation (after the login) until the list holds all " + N() +
                  " rows and has painted them (the time of that paint, also when it comes in an event loop of the "
                  "window's first refresh); the reference fills a QStandardItemModel with the same texts and shows it "
                  "in a QTreeView of the same size until painted");
        PrintPhases();
        const Spread alone = SpreadOf(own);
        PrintLine("Groups list alone, N = " + N() + " (vs QStandardItemModel)", alone, "ms", &ref, "ratio <= 3",
                  ref.median > 0 && alone.median / ref.median <= 3);
        PrintNote("a new list of the default group, from its construction (the fetch of the computers and of their "
                  "task states from the service included) until it holds all " + N() +
                  " rows and has painted, in a window of the same size; interleaved with the reference's rounds");
        return true;
    }

    // A list of the default group made, fetched, filled and painted on its own.
    static double ListFill(int n, const QSize& size)
    {
        PaintWatch paints;
        const auto t0 = Clock::now();
        auto* list = new CComputerListDetail(QStringLiteral("0"));
        list->resize(size);
        // The list is shown while still empty, and that first paint must not count.
        paints.when = [&] { return Rows(list) >= n; };
        paints.watched = list->viewport();
        list->show();
        list->Initialize(nullptr);
        const bool done = WaitUntil(
            [&] {
                // Each look at the condition also drives the refresh, so the rows are counted
                // right after new ones may have been taken in. Gives -1 when 60 s pass first.
                list->RefreshChanged(true);
                return Rows(list) >= n && paints.watchedPaints > 0;
            },
            60000);
        const double ms = MsSince(t0);
        list->hide();
        // Given back with Release, after the time has been taken, so taking the list down is not
        // measured.
        list->Release();
        return done ? ms : -1;
    }

    static double ReferenceFill(const std::vector<QStringList>& rows, const QSize& size)
    {
        PaintWatch paints;
        const auto t0 = Clock::now();
        // Made at its full size at once. A model without rows still gets one column, as there is
        // no first row to take the number from.
        auto* model = new QStandardItemModel(static_cast<int>(rows.size()), rows.empty() ? 1 : rows[0].size());
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < rows[r].size(); ++c) model->setItem(r, c, new QStandardItem(rows[r][c]));
        }
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setModel(model);
        // Sorting by the first column is part of the reference's time.
        view.setSortingEnabled(true);
        view.sortByColumn(0, Qt::AscendingOrder);
        view.resize(size);
        paints.watched = view.viewport();
        view.show();
        WaitUntil([&] { return paints.watchedPaints > 0; }, 60000);
        const double ms = MsSince(t0);
        // The view lives until the end of the function, so it lets go of the model before the
        // model is deleted. The model deletes its items itself.
        view.setModel(nullptr);
        delete model;
        return ms;
    }

    // ---- The Tasks page ----

    CPageList* TasksList() const
    {
        CRightBase* page = Page(PAGE_KIND_TASKS);
        return page ? page->CurrentList() : nullptr;
    }

    // The navigation's row of the task named name, or null.
    QTreeWidgetItem* TaskRow(const QString& name) const
    {
        // Compares the text of the first column exactly, case included.
        CListView* tasks = m_window->LeftContent()->TaskList();
        for (int i = 0; i < tasks->topLevelItemCount(); ++i) {
            if (tasks->topLevelItem(i)->text(0) == name) return tasks->topLevelItem(i);
        }
        return nullptr;
    }

    void PressTask(const QString& name)
    {
        CListView* tasks = m_window->LeftContent()->TaskList();
        // The task must be in the navigation already: a null row is not handled here, so
        // MeasureTasksPage waits for it first.
        QTreeWidgetItem* row = TaskRow(name);
        tasks->scrollToItem(row);
        hvktest::UserClick(tasks->viewport(), tasks->visualItemRect(row).center());
    }

    // The site's task (deployed to every computer) pressed in the navigation: the switch to the
    // Tasks page (its first opening, then again from the Groups page), and its rows from the
    // first press until the list holds every computer and has painted them, against the plain
    // fill of as many rows; the same list alone, made, fetched, filled and painted.
    void MeasureTasksPage()
    {
        const int n = static_cast<int>(m_options.sizes.computers);
        const std::string at = "N = " + N() + ", " + std::to_string(m_options.tasks) + " tasks";
        // Must match what AddTasks writes for number 1: the name is pressed, and the id tells
        // whether the right list has opened.
        const QString site = QStringLiteral("Site task 0001");
        const QString siteId = QString::fromStdString(TaskId(1));
        const int listed = static_cast<int>(m_options.tasks);
        if (!WaitUntil([&] { return m_window->LeftContent()->TaskList()->topLevelItemCount() >= listed && TaskRow(site); },
                       Patience())) {
            PrintMissing("Tasks page, " + at, "the navigation did not list the tasks");
            m_status = 1;
            return;
        }
        RunFor(300);
        // Taken before the page is first opened, so the difference at the end is what opening it
        // added.
        const double residentBefore = ResidentMb();
        PaintWatch rowsPaints;
        // The id is compared too, so that a full list of some other task would not count.
        rowsPaints.when = [&] {
            CPageList* list = IsCurrent(PAGE_KIND_TASKS) ? TasksList() : nullptr;
            return list && list->GetId() == siteId && Rows(list->View()) >= n;
        };
        rowsPaints.target = [&]() -> QWidget* {
            CPageList* list = TasksList();
            return list && list->View() ? list->View()->viewport() : nullptr;
        };
        // Started before the press, so the rows' figure includes the switch. Switch waits only for
        // the page's own paint while rowsPaints keeps watching; rows painted before it returns are
        // still timed rightly.
        const auto t0 = Clock::now();
        const double firstSwitch = Switch(PAGE_KIND_TASKS, [&] { PressTask(site); });
        const bool filled = WaitUntil([&] { return rowsPaints.watchedPaints > 0; }, Patience());
        const double rows = std::chrono::duration<double, std::milli>(rowsPaints.firstWatchedPaint - t0).count();
        const double residentAfter = ResidentMb();
        if (firstSwitch < 0 || !filled) {
            CPageList* list = TasksList();
            PrintMissing("Tasks page rows, " + at,
                         "the list held " + std::to_string(list ? Rows(list->View()) : -1) + " rows after " +
                             std::to_string(m_options.patienceSeconds) + " s");
            m_status = 1;
            return;
        }
        RunFor(50);
        QAbstractItemView* view = TasksList()->View();
        const QAbstractItemModel* model = view->model();
        std::vector<QStringList> texts;
        for (int i = 0; i < model->rowCount(); ++i) {
            QStringList row;
            for (int c = 0; c < model->columnCount(); ++c) row << model->index(i, c).data().toString();
            texts.push_back(row);
        }
        std::vector<double> reference, alone, toTasks, toGroups;
        // Each round begins on the Tasks page and ends there, so both switches start from the
        // other page.
        for (int round = 0; round < m_options.rounds; ++round) {
            reference.push_back(ReferenceFill(texts, view->size()));
            alone.push_back(TaskListFill(siteId, n, view->size()));
            toGroups.push_back(Switch(PAGE_KIND_GROUPS, [&] { PressDefaultGroup(); }));
            // Gives what the switch has queued time to finish, so the next one is not charged for
            // it.
            RunFor(300);
            toTasks.push_back(Switch(PAGE_KIND_TASKS, [&] { PressTask(site); }));
            RunFor(300);
        }
        const Spread ref = SpreadOf(reference), figure = SpreadOf({rows});
        PrintLine("Tasks page first switch, " + at, SpreadOf({firstSwitch}), "ms", nullptr, "<= 100 ms",
                  firstSwitch <= 100);
        ReportSwitch("Groups -> Tasks switch, " + at, toTasks);
        PrintLine("Tasks page rows, " + at + " (vs QStandardItemModel)", figure, "ms", &ref, "ratio <= 3",
                  ref.median > 0 && figure.median / ref.median <= 3);
        const Spread own = SpreadOf(alone);
        PrintLine("Tasks list alone, N = " + N() + " (vs QStandardItemModel)", own, "ms", &ref, "ratio <= 3",
                  ref.median > 0 && own.median / ref.median <= 3);
        char note[240];
        std::snprintf(note, sizeof note,
                      "the rows run from the press of the task deployed to all %d computers in the navigation (the "
                      "page's first opening) until its list holds them all and has painted; opening the page added "
                      "%.1f MB resident",
                      n, residentAfter - residentBefore);
        PrintNote(note);
    }

    // A list of the task made, fetched, filled and painted on its own.
    static double TaskListFill(const QString& taskId, int n, const QSize& size)
    {
        PaintWatch paints;
        const auto t0 = Clock::now();
        auto* list = new CTaskComputerList(taskId);
        list->resize(size);
        // This list is itself the tree, so its items are counted directly; otherwise the steps are
        // those of ListFill.
        paints.when = [&] { return list->topLevelItemCount() >= n; };
        paints.watched = list->viewport();
        list->show();
        list->Initialize(nullptr);
        const bool done = WaitUntil(
            [&] {
                list->RefreshChanged(true);
                return list->topLevelItemCount() >= n && paints.watchedPaints > 0;
            },
            60000);
        const double ms = MsSince(t0);
        list->hide();
        list->Release();
        return done ? ms : -1;
    }

    // From a click in the navigation until the target page is current and has painted.
    double Switch(int kind, const std::function<void()>& click)
    {
        // The watch is in place before the click, because the page may change and paint while the
        // click is still being handled.
        PaintWatch paints;
        paints.watched = m_window->RightContent();
        // Paints of the old page do not count. The wanted page should not be open already, or its
        // next repaint would pass for a switch.
        paints.when = [&] { return IsCurrent(kind); };
        const auto t0 = Clock::now();
        click();
        if (!WaitUntil([&] { return IsCurrent(kind) && paints.watchedPaints > 0; }, Patience())) {
            // Negative, so that ReportSwitch can tell a timeout from a very short time.
            return -1;
        }
        return MsSince(t0);
    }

    void MeasureSwitchesAndLogPages()
    {
        // The first switch to the Logs page, then its first rows.
        const auto t0 = Clock::now();
        const double firstSwitch = Switch(PAGE_KIND_LOGS, [&] { PressLogs(); });
        const bool shown = WaitUntil([&] { return Rows(LogsList()) > 0; }, Patience());
        // Counted from the press, so the first page includes the switch and the fetch of its rows.
        const double firstPage = MsSince(t0);
        const std::string at = "L = " + L();
        if (!shown) {
            PrintMissing("Logs first page in the console, " + at,
                         "no row after " + std::to_string(m_options.patienceSeconds) + " s");
            m_status = 1;
        } else {
            RunFor(20);
            PrintLine("Logs first page in the console, " + at, SpreadOf({firstPage}), "ms", nullptr, "<= 300 ms",
                      firstPage <= 300);
            // Needs rows to scroll through, so it runs only when the first page came.
            MeasureLastPage();
        }
        (void)firstSwitch;
        std::vector<double> toLogs, toGroups;
        // Starts from the Logs page opened above, hence Groups first.
        for (int round = 0; round < m_options.rounds; ++round) {
            toGroups.push_back(Switch(PAGE_KIND_GROUPS, [&] { PressDefaultGroup(); }));
            RunFor(300);
            toLogs.push_back(Switch(PAGE_KIND_LOGS, [&] { PressLogs(); }));
            RunFor(300);
        }
        ReportSwitch("Logs -> Groups switch, N = " + N(), toGroups);
        ReportSwitch("Groups -> Logs switch, N = " + N(), toLogs);
    }

    void ReportSwitch(const std::string& what, const std::vector<double>& samples)
    {
        // One switch that timed out makes the whole line missing; its -1 must not enter the
        // spread.
        for (double s : samples) {
            if (s < 0) {
                PrintMissing(what, "a switch did not paint within the patience");
                m_status = 1;
                return;
            }
        }
        const Spread s = SpreadOf(samples);
        // Judged by the slowest switch, not the median, so a single slow one misses the target.
        PrintLine(what, s, "ms", nullptr, "<= 100 ms", s.max <= 100);
    }

    // The far end of the log, reached as a user does (the bar dragged to the bottom).
    void MeasureLastPage()
    {
        const std::string what = "Logs last page in the console, L = " + L();
        QAbstractItemView* view = LogsList();
        auto idAt = [&](int row) { return view->model()->index(row, 0).data(LOG_ROLE_ID).toULongLong(); };
        // The first two ids show the direction of the list; with fewer than two rows it is taken
        // as oldest first.
        const bool newestFirst = Rows(view) > 1 && idAt(0) > idAt(1);
        auto atTheEnd = [&] {
            // Fetched again at each look, in case the page has changed its list.
            view = LogsList();
            const int rows = Rows(view);
            // At the bottom with the wrong last id just means that more rows are still to come.
            if (rows <= 0 || view->verticalScrollBar()->value() != view->verticalScrollBar()->maximum()) {
                return false;
            }
            const uint64_t last = idAt(rows - 1);
            // Relies on ids that run from 1 to the number of entries: of 1,000,000, the list ends
            // at 1 when newest first, else at 1,000,000 or above.
            return newestFirst ? last == 1 : last >= m_options.sizes.logs;
        };
        // The user drags the scroll bar's thumb to the end and holds it there.
        auto drag = [&] {
            QScrollBar* bar = LogsList()->verticalScrollBar();
            if (bar->value() != bar->maximum()) bar->setValue(bar->maximum());
        };
        const auto t0 = Clock::now();
        drag();
        // Dragged again at each look, since added rows move the bar's maximum and leave it short
        // of the end.
        const bool reached = WaitUntil([&] { drag(); return atTheEnd(); }, Patience());
        const double ms = MsSince(t0);
        if (!reached) {
            view = LogsList();
            const int rows = Rows(view);
            PrintMissing(what, "the last entry was not shown after " + std::to_string(m_options.patienceSeconds) +
                                   " s (" + std::to_string(rows) + " rows, ids " +
                                   std::to_string(rows > 0 ? idAt(0) : 0) + " ... " +
                                   std::to_string(rows > 0 ? idAt(rows - 1) : 0) + ")");
            m_status = 1;
            return;
        }
        RunFor(20);
        PrintLine(what, SpreadOf({ms}), "ms", nullptr, "<= 300 ms", ms <= 300);
        // Back to the top, after the figure has been printed.
        view->scrollToTop();
    }

    void MeasureIdle()
    {
        const std::string what = "idle on the Groups page, N = " + N() + ", " + std::to_string(m_options.idleSeconds) + " s";
        Switch(PAGE_KIND_GROUPS, [&] { PressDefaultGroup(); });
        // Three seconds for the switch's own work to die down before the first reading.
        RunFor(3000);
        const double console0 = CpuSeconds(getpid()), service0 = CpuSeconds(m_servicePid);
        const auto t0 = Clock::now();
        RunFor(m_options.idleSeconds * 1000);
        // The share is taken over the time that really passed, not the time asked for.
        const double seconds = MsSince(t0) / 1000;
        // In percent of one core: 0.6 s of CPU over 60 s is 1 %.
        const double console = (CpuSeconds(getpid()) - console0) / seconds * 100;
        const double service = (CpuSeconds(m_servicePid) - service0) / seconds * 100;
        // A negative reading means the process was not found, and a share worked out from it would
        // be meaningless.
        if (service0 < 0) {
            PrintMissing(what + ": service CPU", "the service's process was not found");
            m_status = 1;
        } else {
            PrintLine(what + ": service CPU", SpreadOf({service}), "%", nullptr, "< 2 %", service < 2);
        }
        PrintLine(what + ": console CPU", SpreadOf({console}), "%", nullptr, "< 2 %", console < 2);
    }

    void MeasureServicePages()
    {
        COvAutoPtr<IHVKLog> log(m_session->Shared()->GetLogImp());
        // The namespace is written out because this method hides the free function of the same
        // name. Rounds are raised to at least 201: the default 5 would give 100, while 11 give
        // 220.
        const PageFigures pages = consolebench::MeasureServicePages(
            log.Get(), m_system->ServiceDatabase(), std::max(m_options.rounds * 20, 201), m_workFolder->Path(), kFloorAddress);
        if (!pages.failure.empty()) {
            PrintMissing("Logs pages in the service", pages.failure);
            m_status = 1;
            return;
        }
        const Spread trip = SpreadOf(pages.roundTrip);
        for (bool last : {false, true}) {
            const std::vector<double>& pageMs = last ? pages.lastPage : pages.firstPage;
            const std::vector<double>& statementMs = last ? pages.lastStatement : pages.firstStatement;
            // The floor of round i is its own statement and its own round trip, so the two
            // medians compare the same moments; the spread of the rounds' ratios is printed too.
            std::vector<double> floorMs, ratios;
            for (size_t i = 0; i < pageMs.size(); ++i) {
                // Statement and round trip share the index of the page they were measured with:
                // 2.0 ms and 0.5 ms make a floor of 2.5 ms, and a page of 3.0 ms a ratio of 1.2.
                floorMs.push_back(statementMs[i] + pages.roundTrip[i]);
                ratios.push_back(pageMs[i] / floorMs.back());
            }
            const Spread page = SpreadOf(pageMs);
            const Spread floor = SpreadOf(floorMs);
            const std::string what =
                std::string("Logs ") + (last ? "far end" : "first page") + " in the service (QueryLogs), L = " + L();
            PrintLine(what + " (vs floor)", page, "ms", &floor, "ratio <= 1.5", page.median / floor.median <= 1.5);
            // Sorted so the quartiles can be picked by index; with 201 rounds these are entries 50
            // and 150.
            std::sort(ratios.begin(), ratios.end());
            char line[256];
            std::snprintf(line, sizeof line,
                          "%s: medians of %zu interleaved rounds: figure %.3f ms, floor %.3f ms; the rounds' own "
                          "ratios: quartiles %.2f / %.2f / %.2f",
                          last ? "far end" : "first page", pageMs.size(), page.median, floor.median,
                          ratios[ratios.size() / 4], SpreadOf(ratios).median, ratios[ratios.size() * 3 / 4]);
            PrintNote(line);
        }
        char note[256];
        std::snprintf(note, sizeof note,
                      "floor = the service's statement for the query on its file (first %.3f ms, last %.3f ms) + a "
                      "message-centre TLS round trip of %u bytes back (%.3f / %.3f / %.3f ms)",
                      SpreadOf(pages.firstStatement).median, SpreadOf(pages.lastStatement).median,
                      static_cast<unsigned>(100 * sizeof(_tagHVK_LOG_ITEM)), trip.min, trip.median, trip.max);
        PrintNote(note);
    }

    // Searches whose matches are few or lie far from the newest end: the service's statement
    // then passes over most of the log (see bench/logs for the statement alone). From the
    // call until the list shows the search's first page: rows that all hold the text in
    // their column, or an empty list with nothing more to read.
    void MeasureHardSearches(CLogs* page)
    {
        // Read from the database itself, as the dates depend on when the cached file was filled.
        const std::string oldest = LogDay(false), newest = LogDay(true);
        const struct {
            std::string label;
            QString text;
            int column;  // -1: no entry holds the text
        } cases[] = {
            {"a computer name (1 entry in 2,000)", QStringLiteral("PC-1235"), 1},
            {"a text no entry holds", QStringLiteral("ZQ-absent"), -1},
            {"a date a day after the oldest entry", QString::fromStdString(oldest), 4},
            {"the newest entry's date", QString::fromStdString(newest), 4},
        };
        for (const auto& c : cases) {
            // Needed only for the search without matches, where no row can show that the answer
            // has arrived.
            auto* list = qobject_cast<CLogDetail*>(LogsList());
            auto shown = [&] {
                QAbstractItemView* view = LogsList();
                const int rows = Rows(view);
                // An empty list alone proves nothing, since it may still be reading; it must also
                // have nothing more to read.
                if (c.column < 0)
                    return rows == 0 && list && !list->HasMoreRows();
                if (rows <= 0)
                    return false;
                // Looks at the first and the last row only, which stays cheap however long the
                // list is; with one row both are the same.
                for (int r : {0, rows - 1}) {
                    if (!view->model()->index(r, c.column).data().toString().contains(c.text)) return false;
                }
                return true;
            };
            const std::string what = "search for " + c.label + " \"" + c.text.toStdString() + "\", L = " + L();
            const auto t0 = Clock::now();
            page->ApplySearchTerms({c.text});
            const bool done = WaitUntil(shown, Patience());
            const double ms = MsSince(t0);
            if (!done) {
                PrintMissing(what, "the search's rows were not shown");
                m_status = 1;
                // The remaining searches still run, but the status already tells of the failure.
                continue;
            }
            PrintLine(what, SpreadOf({ms}), "ms", nullptr, "<= 1000 ms", ms <= 1000);
        }
    }

    // The UTC day of the oldest entry's start plus one day, or of the newest entry's start.
    std::string LogDay(bool newest)
    {
        sqlite3* db = nullptr;
        int64_t time = 0;
        // Opened read-only, as the service is running on this file.
        if (sqlite3_open_v2(m_system->ServiceDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, newest ? "select max(start_time) from log" : "select min(start_time) from log",
                                   -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                time = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        // The stored time counts 100 ns steps from the year 1601. Dividing by 10,000,000 gives
        // seconds, and the offset moves them to 1970: 116444736000000000 becomes 0. For the oldest
        // entry one day is added.
        const time_t seconds = static_cast<time_t>(time / 10000000 - 11644473600LL) + (newest ? 0 : 86400);
        std::tm day{};
        localtime_r(&seconds, &day);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &day);
        return text;
    }

    void MeasureSearchAndExport()
    {
        auto* page = qobject_cast<CLogs*>(Page(PAGE_KIND_LOGS));
        Switch(PAGE_KIND_LOGS, [&] { PressLogs(); });
        const QString term = QString::fromUtf8(logsbench::kSearchedTask);
        // Column 2 of the first and the last row must equal the term exactly, where the hard
        // searches ask only that the text be contained.
        auto found = [&] {
            QAbstractItemView* view = LogsList();
            const int rows = Rows(view);
            if (rows <= 0) return false;
            for (int r : {0, rows - 1}) {
                if (view->model()->index(r, 2).data().toString() != term) return false;
            }
            return true;
        };
        const std::string what = "search at L = " + L();
        const auto t0 = Clock::now();
        page->ApplySearchTerms({term});
        const bool done = WaitUntil(found, Patience());
        const double search = MsSince(t0);
        if (!done) {
            PrintMissing(what, "no matching row shown after " + std::to_string(m_options.patienceSeconds) + " s");
            m_status = 1;
            return;
        }
        PrintLine(what, SpreadOf({search}), "ms", nullptr, "<= 1000 ms", search <= 1000);
        MeasureHardSearches(page);
        // The hard searches have replaced the filter, and the export needs the frequent term's
        // matches again.
        page->ApplySearchTerms({term});
        if (!WaitUntil(found, Patience())) {
            PrintMissing("export", "the frequent term's rows are not shown again");
            m_status = 1;
            return;
        }
        // The list shows the first page of the matches; the export writes them all.
        const long long expected = static_cast<long long>(m_options.sizes.logs / 5);

        // The export of the matches, timed; the event loop's turns and paints are counted.
        // Every row, not a selection that a key press left.
        LogsList()->clearSelection();
        LogsList()->clearFocus();
        // ExportLogs asks for a file through the dialogs installed in StartSystem, which answer
        // with this path.
        m_dialogs.path = QString::fromStdString(m_workFolder->File("export.csv"));
        PaintWatch paints;
        QElapsedTimer gap;
        gap.start();
        qint64 longest = 0;
        int turns = 0;
        QTimer tick;
        // Each tick measures the time since the one before. If the loop is held up for 250 ms, the
        // next tick comes late and shows it.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.restart());
            ++turns;
        });
        tick.start(16);
        const int listed = Rows(LogsList());
        const auto e0 = Clock::now();
        const bool exported = page->ExportLogs();
        const double exportMs = MsSince(e0);
        // The stretch after the last tick counts too. If the export never let the loop run, this
        // is where its whole length shows up.
        longest = std::max(longest, gap.elapsed());
        tick.stop();
        // A file that was not written gives -1 and so fails the comparison below.
        const long long records = CsvRecords(m_dialogs.path) - 1;  // without the header
        const std::string rows = std::to_string(records);
        if (!exported || records != expected) {
            PrintMissing("export of " + std::to_string(expected) + " rows",
                         "the file holds " + rows + " rows (the list showed " + std::to_string(listed) + ")");
            m_status = 1;
            return;
        }
        PrintLine("export of " + rows + " rows (CSV), " + std::to_string(listed) + " listed", SpreadOf({exportMs}),
                  "ms", nullptr, "<= 10000 ms", exportMs <= 10000);
        PrintLine("longest stall of the event loop during the export", SpreadOf({double(longest)}), "ms", nullptr,
                  "<= 100 ms", longest <= 100);
        PrintNote(std::to_string(turns) + " turns of a 16 ms timer and " + std::to_string(paints.paints) +
                  " widget paints during the export");
        // An empty term, so that the list is no longer limited to the matches.
        page->ApplySearchTerms({QString()});
    }

    // The options window of a stored task: from its construction until it runs, painted.
    double OpenOptions(int rows)
    {
        // Built before the clock starts, so only the window is timed. The entries read
        // D:\Projects\Build0\*.obj and so on, each different.
        std::vector<std::u16string> entries;
        for (int i = 0; i < rows; ++i) {
            entries.push_back(u"D:\\Projects\\Build" + Utf8ToUtf16(std::to_string(i)) + u"\\*.obj");
        }
        const std::u16string text = u"{\"performance\":{\"compression\":1}}";
        // The length is given in bytes, two for each UTF-16 unit.
        CJBuilder doc(text.c_str(), static_cast<unsigned>(text.size() * 2));
        // With 0 rows the default list is written instead, which is the reference case.
        if (rows > 0) {
            WriteFileFilter(doc, entries);
        } else {
            WriteDefaultFileFilter(doc);
        }
        WriteUseExcludeFilter(doc, true);
        double ms = -1;
        const auto t0 = Clock::now();
        // OnModal calls this once the window runs. It holds references to locals of this method,
        // so it is cleared again before the method returns.
        m_onOptionWindow = [&](CQFPopWnd* popup) {
            // repaint draws at once instead of queueing a paint, so the time includes it.
            popup->repaint();
            ms = MsSince(t0);
            auto* options = qobject_cast<COptionWnd*>(popup);
            // Pressed only after the hook has returned; this ends the modal loop that Run below is
            // waiting in.
            QTimer::singleShot(0, options, [options] { options->CancelButton()->click(); });
        };
        {
            COptionWnd window(&doc, 1, false, false, m_window);
            window.Run();
        }
        m_onOptionWindow = nullptr;
        // Still -1 if the options window never came up.
        return ms;
    }

    void MeasureOptionsWindow()
    {
        std::vector<double> many, few;
        // Short and long lists take turns, for the same reason as the rounds in MeasureFill.
        for (int round = 0; round < m_options.rounds; ++round) {
            few.push_back(OpenOptions(0));
            many.push_back(OpenOptions(m_options.exclusionRows));
        }
        const Spread figure = SpreadOf(many), reference = SpreadOf(few);
        // The target is a fixed 200 ms for the median; the default list is printed beside it but
        // does not decide.
        PrintLine("task options with " + std::to_string(m_options.exclusionRows) + " exclusion rows (vs default list)",
                  figure, "ms", &reference, "<= 200 ms", figure.median <= 200);
    }

    RunOptions m_options;
    // Becomes 1 at the first missing figure and is never set back.
    int m_status = 0;
    int m_servicePid = -1;
    std::unique_ptr<hvktest::ConsoleSystem> m_system;
    std::unique_ptr<hvktest::TempFolder> m_workFolder = std::make_unique<hvktest::TempFolder>("hvk-bench-console-work-");
    std::unique_ptr<hvktest::ConsoleSession> m_session;
    std::unique_ptr<QTranslator> m_translator;
    ExportDialogs m_dialogs;
    // Set only while OpenOptions is running; empty otherwise.
    std::function<void(CQFPopWnd*)> m_onOptionWindow;
    QEventLoop m_loop;
    // Not deleted by this class; the window lasts until the process ends.
    CMainWin* m_window = nullptr;
    Clock::time_point m_windowStart;
    std::vector<std::pair<std::string, double>> m_phases;
    std::unique_ptr<PaintWatch> m_fillPaints;
    rusage m_windowStartUsage{};
    std::string m_usageNote;
};

}  // namespace

// Does not return to its caller: the process ends here with the run's status.
int RunConsole(const RunOptions& options)
{
    // On the heap and never destroyed, because _exit runs no destructors; what has to be cleaned
    // up must therefore be done in Stop.
    auto bench = std::make_unique<Bench>(options);
    const int status = bench->Run();
    // The service and the run's folders go now; the windows and their workers are left to
    // the end of the process (closing a console whose service has gone measures nothing).
    bench->Stop();
    // _exit does not write out buffered output, so without these two calls the last lines could be
    // lost when the output goes to a file or a pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace consolebench
