// The network browser over the fake host manager: its workgroups in both views, the check
// states, what OK and Cancel hand back, single selection, clicks during a listing, closing
// during a listing, and enumeration handles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <algorithm>

#include "LiveObjects.h"
#include "facelib/QFButtons.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "BoundFakes.h"
#include "TextBuffers.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::NetHost;

namespace {

// Used both as the text of the last workgroup row and as the key of its computers in the fake's
// local listing.
const QString kAll = QString::fromUtf16(NET_ALL_COMPUTERS);

// Fills the fake with two separate networks: the net lists are what the service sees, the local
// lists what this computer sees. EMPTY lists no computers and BROKEN fails when listed, so both
// ways of getting no rows can be tested.
void ServerLan(uifakes::FakeNodeMgr& nodeMgr)
{
    nodeMgr.netGroups = QStringList{"OFFICE", "LAB", "EMPTY", "BROKEN"};
    nodeMgr.netHosts["OFFICE"] = {NetHost("PC-A", "127.0.12.11"), NetHost("PC-B", "127.0.12.12"),
                                  NetHost("PC-C", "127.0.12.13")};
    nodeMgr.netHosts["LAB"] = {NetHost("PC-D", "127.0.12.14"), NetHost("PC-E", "127.0.12.15")};
    nodeMgr.netHosts["EMPTY"] = {};
    nodeMgr.failingWorkgroups = {"BROKEN"};
    nodeMgr.localGroups = QStringList{"HOME", "WORK"};
    nodeMgr.localHosts["HOME"] = QStringList{"HOME-1", "HOME-2"};
    // These names also occur in OFFICE and LAB, so one computer can be reached through two
    // workgroups. Here they carry no address.
    nodeMgr.localHosts[kAll] = QStringList{"PC-A", "PC-D"};
}

// The texts of the direct children in row order; a null parent gives an empty list.
QStringList Texts(QStandardItem* parent)
{
    QStringList texts;
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        texts << parent->child(row)->text();
    }
    return texts;
}

// Finds a direct child by its exact text and gives the first match, or null when there is none.
// ClickAt turns that null into a test failure.
QStandardItem* Child(QStandardItem* parent, const QString& text)
{
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text) {
            return parent->child(row);
        }
    }
    return nullptr;
}

// The state is 0 for unchecked, 1 for partly checked and 2 for checked; rows without a box hold
// ENUM_CHECK_NONE.
int32_t Check(QStandardItem* item) { return CLocalEnumTree::GetItemData(item).checkState; }

// Runs the event loop until the delegate stops showing a listing; false means it still did after
// 10 seconds.
bool Idle(CLocalEnumWnd* w)
{
    return hvktest::ProcessUntil([w] { return !w->Tree()->Delegate()->IsLoading(); }, 10000);
}

// Waits for the first listing.
bool Listed(CLocalEnumWnd* w)
{
    // Both conditions are needed: before the first listing starts the tree is not loading either,
    // so Idle alone could return while the root is still empty.
    return hvktest::ProcessUntil([w] { return w->Root()->rowCount() > 0; }, 10000) && Idle(w);
}

// Clicks the middle of the part of the row that the area function picks. The row must be visible,
// because visualRect gives an invalid rectangle for a row inside a closed parent. A failed ASSERT
// leaves only this helper, and the calling test runs on.
void ClickAt(CLocalEnumWnd* w, QStandardItem* item, const std::function<QRect(const QRect&, const QModelIndex&)>& area)
{
    ASSERT_NE(item, nullptr);
    const QModelIndex index = item->index();
    const QRect row = w->Tree()->visualRect(index);
    ASSERT_TRUE(row.isValid()) << item->text().toStdString() << " is not shown";
    hvktest::UserClick(w->Tree()->viewport(), area(row, index).center());
}

// Takes the place of the arrow from the delegate that draws it, so the click follows its layout
// instead of fixed numbers.
void ClickArrow(CLocalEnumWnd* w, QStandardItem* item)
{
    ClickAt(w, item, [w](const QRect& r, const QModelIndex& i) { return w->Tree()->Delegate()->ArrowArea(r, i); });
}

void ClickCheck(CLocalEnumWnd* w, QStandardItem* item)
{
    ClickAt(w, item, [w](const QRect& r, const QModelIndex& i) { return w->Tree()->Delegate()->CheckArea(r, i); });
}

// Clicks about 129 pixels into the row, halfway down, to hit the row by its name instead of by its
// arrow or box.
void ClickName(CLocalEnumWnd* w, QStandardItem* item)
{
    ClickAt(w, item, [](const QRect& r, const QModelIndex&) { return QRect(r.left() + 120, r.top(), 20, r.height()); });
}

// Runs a new browser with the script; gives the result and the computers it handed back.
struct Outcome {
    int result = 0;
    // Filled only when the run ended with OK. Entry i of hosts and entry i of addresses belong to
    // the same computer, and a computer without an address has an empty string there.
    std::vector<QString> hosts;
    std::vector<QString> addresses;
};

// Run blocks until the window is closed, so the script is registered beforehand and runs inside
// the modal loop. It has to press a button to end the run. The window is gone when this returns,
// so a script must copy out whatever its test wants to check later.
Outcome RunBrowser(bool multi, bool local, const std::function<void(CLocalEnumWnd*)>& script)
{
    auto* w = new CLocalEnumWnd(multi, local, nullptr);
    // The window deletes itself, so this pointer is how the test learns that it is gone; it turns
    // null at that moment.
    QPointer<CLocalEnumWnd> alive(w);
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CLocalEnumWnd*>(popup)); });
    Outcome outcome;
    outcome.result = w->Run();
    if (outcome.result == CQFPopWnd::BTN_CONFIRM) {
        for (const _Host_Net_Info& host : w->GetCheckedHosts()) {
            outcome.hosts.push_back(FieldText(host.Name));
            outcome.addresses.push_back(FieldText(host.IP));
        }
    }
    // The checked computers are read before this call, because from here on the window may delete
    // itself as soon as events are processed.
    w->StartCloseTimer();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, 10000)) << "the window releases itself";
    return outcome;
}

void Press(CLocalEnumWnd* w, int button) { hvktest::UserClick(w->GetBtn(button)); }

}  // namespace

// "All Computers" is the last row whatever the listing gives, and the only one when the listing
// fails or no host manager is bound.
TEST(Browser, WorkgroupsEndWithAllComputersInEveryView)
{
    struct Case {
        const char* name;
        bool bound, local;
        RESULT64 firstCall;
        QStringList workgroups;
    } cases[] = {
        {"service's view", true, false, 0, {"OFFICE", "LAB", "EMPTY", "BROKEN", kAll}},
        {"console's own view", true, true, 0, {"HOME", "WORK", kAll}},
        {"service's listing fails", true, false, MakeResult(0x55, KIND_FAILED), {kAll}},
        {"no host manager", false, false, 0, {kAll}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundFakes fakes(c.bound, true);
        ServerLan(fakes.nodeMgr);
        // A result other than 0 makes the first call of the workgroup enumeration fail.
        fakes.nodeMgr.firstNetGroupResult = c.firstCall;
        QStringList shown;
        bool rootExpanded = false;
        RunBrowser(true, c.local, [&](CLocalEnumWnd* w) {
            EXPECT_EQ(w->GetWindowTitle(), QCoreApplication::translate("CLocalEnumWnd", "Browse"));
            EXPECT_EQ(w->Root()->text(), QCoreApplication::translate("CLocalEnumWnd", "Network"));
            EXPECT_TRUE(Listed(w));
            shown = Texts(w->Root());
            // Copied out while the window lives, since RunBrowser returns only after it has been
            // deleted.
            rootExpanded = w->Tree()->isExpanded(w->Root()->index());
            if (!c.bound) {
                // With no host manager there is nobody to ask for computers, so the arrow must
                // work without adding rows.
                ClickArrow(w, Child(w->Root(), kAll));
                EXPECT_EQ(w->Root()->child(0)->rowCount(), 0) << "only opens and closes";
            }
            Press(w, CQFPopWnd::BTN_CANCEL);
        });
        EXPECT_EQ(shown, c.workgroups);
        EXPECT_TRUE(rootExpanded);
        EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0) << "the workgroup enumeration is closed";
        const std::vector<std::string> calls = fakes.nodeMgr.Calls();
        // The failing listing counts as asked too: the call is made once and not repeated. Only
        // the console's own view and the unbound case give 0.
        const bool asked = std::count(calls.begin(), calls.end(), "FindFirstNetGroup") == 1;
        EXPECT_EQ(asked, c.bound && !c.local) << "the service is asked only in its own view";
    }
}

TEST(Browser, ComputersOfWorkgroupsAndEnumerationHandles)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    uintptr_t windowId = 0;
    RunBrowser(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        // Kept for the check after the run, when the window no longer exists.
        windowId = static_cast<uintptr_t>(w->winId());
        QStandardItem* office = Child(w->Root(), "OFFICE");
        ClickArrow(w, office);
        EXPECT_EQ(Texts(office), QStringList({"PC-A", "PC-B", "PC-C"}));
        EXPECT_TRUE(w->Tree()->isExpanded(office->index()));
        // Row 1 is PC-B, so its address must end in 12; a mix-up of rows would show the 11 or 13
        // of its neighbours.
        const _Host_Net_Info b = office->child(1)->data(ENUM_ROLE_HOST).value<_Host_Net_Info>();
        EXPECT_EQ(FieldText(b.IP), QStringLiteral("127.0.12.12"));
        EXPECT_EQ(FieldText(b.KVVersion), QStringLiteral("13.0"));
        EXPECT_EQ(CLocalEnumTree::GetItemData(office->child(0)).kind, ENUM_KIND_COMPUTER);
        // A computer is a leaf and gets no arrow.
        EXPECT_EQ(CLocalEnumTree::GetItemData(office->child(0)).expandable, 0);
        // Listed once: a second expansion only closes, a third opens.
        ClickArrow(w, office);
        EXPECT_FALSE(w->Tree()->isExpanded(office->index()));
        ClickArrow(w, office);
        // Still 3 rows and not 6: opening again shows the rows already there. The call count after
        // the run confirms that OFFICE was listed once.
        EXPECT_EQ(office->rowCount(), 3);

        // An empty workgroup keeps its arrow and is asked again; its handle is closed.
        QStandardItem* empty = Child(w->Root(), "EMPTY");
        // Without rows there is nothing to remember, so each of the two clicks starts a listing.
        // That is why two calls for EMPTY are expected below.
        ClickArrow(w, empty);
        ClickArrow(w, empty);
        EXPECT_EQ(empty->rowCount(), 0);
        EXPECT_EQ(CLocalEnumTree::GetItemData(empty).expandable, 1);
        // A workgroup whose listing fails loses its arrow.
        QStandardItem* broken = Child(w->Root(), "BROKEN");
        ClickArrow(w, broken);
        EXPECT_EQ(CLocalEnumTree::GetItemData(broken).expandable, 0);
        // Losing the arrow does not change what the row is; it is still a workgroup.
        EXPECT_EQ(CLocalEnumTree::GetItemData(broken).kind, ENUM_KIND_GROUP);

        // "All Computers" comes from this computer's view: names only.
        QStandardItem* all = Child(w->Root(), kAll);
        ClickArrow(w, all);
        EXPECT_EQ(Texts(all), QStringList({"PC-A", "PC-D"}));
        const _Host_Net_Info a = all->child(0)->data(ENUM_ROLE_HOST).value<_Host_Net_Info>();
        EXPECT_EQ(FieldText(a.IP), QString());
        // The local listing knows names only, so the remaining fields of the record stay empty or
        // zero.
        EXPECT_EQ(a.KVReleaseVersion, 0u);
        Press(w, CQFPopWnd::BTN_CANCEL);
    });
    const std::vector<std::string> calls = fakes.nodeMgr.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FindFirstNetHost OFFICE"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FindFirstNetHost EMPTY"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetLocalNetHosts All Computers"), 1);
    EXPECT_EQ(fakes.nodeMgr.lastWindow.load(), windowId) << "the window's native id";
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0) << "no enumeration left open, the empty ones included";
    // Besides none being left open, there must be exactly as many closes as handles handed out, so
    // none may be closed twice.
    EXPECT_EQ(fakes.nodeMgr.closes.load(), fakes.nodeMgr.handlesMade.load());
}

TEST(Browser, CheckStatesRunDownAndUp)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    // EMPTY and BROKEN are left out, so the root has exactly three workgroups: OFFICE, LAB and
    // "All Computers". The root's expected states below count on that.
    fakes.nodeMgr.netGroups = QStringList{"OFFICE", "LAB"};
    RunBrowser(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* root = w->Root();
        QStandardItem* office = Child(root, "OFFICE");
        QStandardItem* lab = Child(root, "LAB");
        QStandardItem* all = Child(root, kAll);
        ClickArrow(w, office);
        ClickCheck(w, office);
        // The check goes down to the three computers already listed, and upwards the root becomes
        // partly checked.
        EXPECT_EQ(Check(office), 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Check(office->child(i)), 2);
        }
        EXPECT_EQ(Check(root), 1) << "one of three workgroups";
        // Unchecking one of three computers leaves the workgroup partly checked (2 of 3). Checking
        // it again makes all three complete and brings the workgroup back to 2 without a click on
        // it.
        ClickCheck(w, office->child(1));
        EXPECT_EQ(Check(office->child(1)), 0);
        EXPECT_EQ(Check(office), 1);
        EXPECT_EQ(Check(root), 1);
        ClickCheck(w, office->child(1));
        EXPECT_EQ(Check(office), 2);

        // A workgroup checked before it is listed brings its computers in checked.
        ClickCheck(w, lab);
        // The computers are created only now, after the box was clicked, so they must take their
        // state from the workgroup as they are added.
        ClickArrow(w, lab);
        ASSERT_EQ(lab->rowCount(), 2);
        EXPECT_EQ(Check(lab->child(0)), 2);
        EXPECT_EQ(Check(lab->child(1)), 2);
        ClickCheck(w, all);
        EXPECT_EQ(Check(root), 2) << "every workgroup checked";

        // Two quick clicks on a box toggle it twice: the second arrives as a double click.
        const QPoint box =
            w->Tree()->Delegate()->CheckArea(w->Tree()->visualRect(lab->index()), lab->index()).center();
        hvktest::UserClick(w->Tree()->viewport(), box);
        EXPECT_EQ(Check(lab), 0);
        // The second press of a quick pair reaches a widget as a double click event in place of a
        // normal press. It is built by hand and followed by a release, to complete the order
        // press, release, double click, release.
        QMouseEvent second(QEvent::MouseButtonDblClick, box, w->Tree()->viewport()->mapToGlobal(box), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Tree()->viewport(), &second);
        QTest::mouseRelease(w->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, box);
        EXPECT_EQ(Check(lab), 2);
        EXPECT_EQ(lab->rowCount(), 2) << "a double click inside the box does not expand";

        // The root is fully checked at this point, so the click unchecks it, and that must reach
        // the workgroups and the computers below them.
        ClickCheck(w, root);
        for (QStandardItem* item : {root, office, office->child(0), lab, lab->child(1), all}) {
            EXPECT_EQ(Check(item), 0) << item->text().toStdString();
        }
        Press(w, CQFPopWnd::BTN_CANCEL);
    });
}

TEST(Browser, OkListsCheckedWorkgroupsAndCancelHandsNothing)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    const Outcome ok = RunBrowser(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        ClickCheck(w, Child(w->Root(), "LAB"));
        ClickCheck(w, Child(w->Root(), kAll));
        // The workgroup is checked but has no rows yet, so its computers can only be found by a
        // listing that OK starts.
        EXPECT_EQ(Child(w->Root(), "LAB")->rowCount(), 0) << "never expanded";
        Press(w, CQFPopWnd::BTN_CONFIRM);
    });
    EXPECT_EQ(ok.result, CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(ok.hosts, (std::vector<QString>{"PC-D", "PC-E", "PC-A", "PC-D"}))
        << "listed on OK, workgroup by workgroup; a computer checked in two workgroups comes twice";
    // PC-D comes once from LAB with its address and once from "All Computers" without one. The two
    // entries are not merged.
    EXPECT_EQ(ok.addresses, (std::vector<QString>{"127.0.12.14", "127.0.12.15", "", ""}));

    // The fake records the calls of both runs in one list, so this marks where the second run
    // begins and the count below starts there.
    const size_t callsBefore = fakes.nodeMgr.Calls().size();
    const Outcome cancelled = RunBrowser(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        ClickCheck(w, Child(w->Root(), "OFFICE"));
        Press(w, CQFPopWnd::BTN_CANCEL);
    });
    EXPECT_EQ(cancelled.result, CQFPopWnd::BTN_CANCEL);
    const std::vector<std::string> calls = fakes.nodeMgr.Calls();
    // OFFICE is checked but never listed, the case in which OK would have to ask for its
    // computers. Cancel must not.
    EXPECT_EQ(std::count(calls.begin() + static_cast<long>(callsBefore), calls.end(), "FindFirstNetHost OFFICE"), 0)
        << "Cancel ends at once";
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0);
}

TEST(Browser, SingleSelectionKeepsOneComputer)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    const Outcome picked = RunBrowser(false, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* office = Child(w->Root(), "OFFICE");
        ClickArrow(w, office);
        // Without check boxes a click on the name picks the computer, and the pick is stored in
        // the same check state: 2 for the picked row, 0 for the one it replaces.
        ClickName(w, office->child(0));
        EXPECT_EQ(Check(office->child(0)), 2);
        ClickName(w, office->child(2));
        EXPECT_EQ(Check(office->child(0)), 0);
        EXPECT_EQ(Check(office->child(2)), 2);
        // Here a click selects and does not toggle, so a repeated click cannot leave the browser
        // without a choice.
        ClickName(w, office->child(2));
        EXPECT_EQ(Check(office->child(2)), 2) << "a second click keeps it";
        Press(w, CQFPopWnd::BTN_CONFIRM);
    });
    EXPECT_EQ(picked.result, CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(picked.hosts, (std::vector<QString>{"PC-C"}));

    // Runs in this computer's own view and presses OK with nothing picked: the result is still OK,
    // with an empty list.
    const Outcome none = RunBrowser(false, true, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* home = Child(w->Root(), "HOME");
        ClickArrow(w, home);
        EXPECT_EQ(Texts(home), QStringList({"HOME-1", "HOME-2"}));
        Press(w, CQFPopWnd::BTN_CONFIRM);
    });
    EXPECT_EQ(none.result, CQFPopWnd::BTN_CONFIRM);
    EXPECT_TRUE(none.hosts.empty());
}

TEST(Browser, ClicksDuringAListingAreIgnored)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    RunBrowser(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* office = Child(w->Root(), "OFFICE");
        QStandardItem* lab = Child(w->Root(), "LAB");
        // The workgroup listing has already been counted, so the counter is set back; otherwise
        // the condition below would be true before OFFICE is being listed.
        fakes.nodeMgr.listingsEntered = 0;
        // Holds the worker inside the fake, so the listing surely still runs when the clicks on
        // LAB arrive.
        fakes.nodeMgr.HoldListings();
        bool loadingBeside = false;
        // Once the listing runs (the click that starts it lets queued calls run first).
        hvktest::WhenTrue(w, [&] { return fakes.nodeMgr.listingsEntered.load() > 0; }, [&] {
            loadingBeside = w->Tree()->Delegate()->IsLoading() &&
                            w->Tree()->Delegate()->LoadingIndex() == QModelIndex(office->index());
            // Either click would leave a trace if it were accepted: a checked box or a listing of
            // LAB.
            ClickCheck(w, lab);
            ClickArrow(w, lab);
            // Must happen inside this callback. The click on OFFICE below returns only when its
            // listing is done, so a release placed after it would never be reached.
            fakes.nodeMgr.ReleaseListings();
        });
        ClickArrow(w, office);
        EXPECT_TRUE(loadingBeside) << "the animation turns beside the workgroup being listed";
        EXPECT_EQ(office->rowCount(), 3);
        EXPECT_EQ(Check(lab), 0) << "the click during the listing changed nothing";
        EXPECT_EQ(lab->rowCount(), 0);
        Press(w, CQFPopWnd::BTN_CANCEL);
    });
    const std::vector<std::string> calls = fakes.nodeMgr.Calls();
    // Looked at after the run, so a click that was merely queued and carried out later would be
    // found as well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FindFirstNetHost LAB"), 0);
}

TEST(Browser, ClosingDuringAListingDropsTheResultsAndTheWindowWaitsForItsWorker)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    // Held before the window exists, so that already its first listing, the one of the workgroups,
    // is stuck in the worker.
    fakes.nodeMgr.HoldListings();
    COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
    // Other live objects may be registered already, so the checks below compare with this count
    // and not with 0.
    const int liveBefore = registry->Count();
    auto* w = new CLocalEnumWnd(true, false, nullptr);
    QPointer<CLocalEnumWnd> alive(w);
    // The test's own reference keeps the window to look at after it released itself.
    static_cast<IOVObject*>(w)->AddRef();
    EXPECT_EQ(registry->Count(), liveBefore + 1) << "a live object while it may have workers";
    // The first listing's wait runs inside the modal run: the window is closed from a timer
    // that fires within that wait.
    QTimer closer;
    // The timer lives outside this callback, which returns long before the timer fires. The popup
    // pointer is captured by value because the parameter ends with the callback.
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        QObject::connect(&closer, &QTimer::timeout, popup, [&, popup] {
            // Closing waits until the worker has entered the fake; closing earlier would miss the
            // case of a window with a running worker.
            if (fakes.nodeMgr.listingsEntered.load() > 0) {
                closer.stop();
                popup->close();
            }
        });
        closer.start(10);
    });
    // Closing the window without a button counts as Cancel. Run returns although the worker is
    // still held.
    EXPECT_EQ(w->Run(), CQFPopWnd::BTN_CANCEL);
    w->StartCloseTimer();
    // A time wait over several exit checks: nothing may release the window while its worker
    // is held (only a release that should not come would end it early).
    hvktest::ProcessFor(700);
    EXPECT_EQ(registry->Count(), liveBefore + 1) << "kept while its worker runs";
    EXPECT_FALSE(w->isVisible());
    fakes.nodeMgr.ReleaseListings();
    // After the worker ends, the window leaves the registry on its own; the test's own reference
    // does not keep it registered.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return registry->Count() == liveBefore; }, 10000))
        << "released and out of the registry once the worker ended";
    // The root can still be read only because the test holds a reference of its own.
    EXPECT_EQ(w->Root()->rowCount(), 0) << "the late results were dropped";
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0) << "the enumeration it was in is closed too";
    // This was the last reference, so the window is deleted within the call and the pointer is
    // null right after it, without any event processing.
    static_cast<IOVObject*>(w)->Release();
    EXPECT_TRUE(alive.isNull());
    registry->Release();
}

TEST(Browser, PickerFormRowsWithoutABoxStayAsTheyAre)
{
    // The computer picker's form: a top row of kind 0 without a check box over groups.
    CLocalEnumTree tree(true);
    // The tree is used here without the browser window, on a model the test fills itself, so no
    // listing is involved.
    QStandardItemModel model(0, 1);
    tree.setModel(&model);
    auto* top = new QStandardItem(QStringLiteral("Groups"));
    // The arguments after the item are whether it can be opened, its kind and its check state.
    CLocalEnumTree::SetItemData(top, 1, ENUM_KIND_ROOT, ENUM_CHECK_NONE);
    model.appendRow(top);
    auto* group = new QStandardItem(QStringLiteral("Accounting"));
    CLocalEnumTree::SetItemData(group, 1, ENUM_KIND_GROUP, ENUM_CHECK_UNCHECKED);
    top->appendRow(group);
    QStandardItem* computers[2];
    for (int i = 0; i < 2; ++i) {
        computers[i] = new QStandardItem(QStringLiteral("PC-%1").arg(i));
        CLocalEnumTree::SetItemData(computers[i], 0, ENUM_KIND_COMPUTER, ENUM_CHECK_UNCHECKED);
        group->appendRow(computers[i]);
    }
    tree.resize(400, 300);
    tree.show();
    // All rows have to be open, because a row inside a closed parent has no rectangle to click.
    tree.expandAll();
    QSignalSpy clicked(&tree, &CLocalEnumTree::sigClicked);
    // Also used on the top row, where it clicks the spot at which a box would be.
    const auto clickBox = [&](QStandardItem* item) {
        const QRect row = tree.visualRect(item->index());
        hvktest::UserClick(tree.viewport(), tree.Delegate()->CheckArea(row, item->index()).center());
    };
    clickBox(computers[0]);
    EXPECT_EQ(Check(computers[0]), 2);
    // One of two computers is checked, so the group is partly checked.
    EXPECT_EQ(Check(group), 1);
    EXPECT_EQ(Check(top), ENUM_CHECK_NONE) << "the walk up ends at the row without a box";
    clickBox(top);
    EXPECT_EQ(Check(top), ENUM_CHECK_NONE) << "it cannot be toggled";
    EXPECT_EQ(Check(computers[1]), 0) << "nor does it pass anything down";
    // The group is partly checked before this click; toggling from there checks everything, so the
    // second computer goes from 0 to 2.
    clickBox(group);
    EXPECT_EQ(Check(computers[1]), 2);
    EXPECT_EQ(Check(group), 2);
    EXPECT_EQ(Check(top), ENUM_CHECK_NONE);
    // Three clicks were made, but the one on the row without a box toggled nothing and sent no
    // signal.
    EXPECT_EQ(clicked.count(), 2) << "one signal per toggle";
    // A null item is allowed and reads as all zero, so callers need no check of their own.
    EXPECT_EQ(CLocalEnumTree::GetItemData(nullptr).kind, 0);
    const QStandardItem bare;
    EXPECT_EQ(CLocalEnumTree::GetItemData(&bare).checkState, 0) << "no data reads as zero";
}

// By keys alone, with and without check boxes: Tab reaches the tree, Down goes to a
// workgroup, Right lists its computers and opens it, Down and Space pick (check) a computer,
// Left on the workgroup closes it, and OK hands the computer back.
TEST(Browser, WorkgroupsOpenAndComputersArePickedByKeys)
{
    BoundFakes fakes;
    ServerLan(fakes.nodeMgr);
    // Both modes go through the same keys and must hand back the same computer.
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "with check boxes" : "one computer");
        const Outcome picked = RunBrowser(multi, false, [&](CLocalEnumWnd* w) {
            ASSERT_TRUE(Listed(w));
            CLocalEnumTree* tree = w->Tree();
            // Limited to 10 keys, so a tree that cannot be reached ends in the ASSERT below and
            // not in an endless loop.
            for (int i = 0; i < 10 && QApplication::focusWidget() != tree; ++i) {
                hvktest::UserKey(w, Qt::Key_Tab);
            }
            ASSERT_EQ(QApplication::focusWidget(), tree) << "Tab never reaches the tree";
            QStandardItem* office = Child(w->Root(), "OFFICE");
            for (int i = 0; i < 10 && tree->currentIndex() != office->index(); ++i) {
                hvktest::UserKey(w, Qt::Key_Down);
            }
            ASSERT_EQ(tree->currentIndex(), office->index());
            hvktest::UserKey(w, Qt::Key_Right);
            // Right starts the listing, so the rows are checked only once the tree is idle again.
            ASSERT_TRUE(Idle(w));
            EXPECT_EQ(Texts(office), QStringList({"PC-A", "PC-B", "PC-C"})) << "Right lists the workgroup";
            EXPECT_TRUE(tree->isExpanded(office->index()));
            hvktest::UserKey(w, Qt::Key_Down);
            // The next row below an open workgroup is its first computer, PC-A.
            ASSERT_EQ(tree->currentIndex(), office->child(0)->index());
            hvktest::UserKey(w, Qt::Key_Space);
            EXPECT_EQ(Check(office->child(0)), 2) << "Space picks the computer";
            if (multi) {
                // One of three computers is checked. Without check boxes the workgroup's state is
                // not looked at.
                EXPECT_EQ(Check(office), 1) << "the workgroup partly checked";
            }
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(w, multi ? QStringLiteral("browse-keys-checked")
                                                             : QStringLiteral("browse-keys-picked")));
            }
            // Goes back from PC-A to OFFICE first, because Left is to be tried on the workgroup
            // row itself.
            hvktest::UserKey(w, Qt::Key_Up);
            hvktest::UserKey(w, Qt::Key_Left);
            EXPECT_FALSE(tree->isExpanded(office->index())) << "Left closes the workgroup";
            Press(w, CQFPopWnd::BTN_CONFIRM);
        });
        EXPECT_EQ(picked.result, CQFPopWnd::BTN_CONFIRM);
        // The workgroup was closed before OK, so a pick must outlive the closing. With check
        // boxes, the partly checked OFFICE hands back just the one checked computer and not all
        // three.
        EXPECT_EQ(picked.hosts, (std::vector<QString>{"PC-A"}));
    }
}
