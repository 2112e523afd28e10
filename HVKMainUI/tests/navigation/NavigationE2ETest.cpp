// The navigation and the network browser against real processes on loopback: hvk-service
// (announcing every 300 ms) and three agents on 127.0.12.91-93 answering with their
// workgroups; two of them are added. The browser lists what the service heard and, in the
// console's own view, the workgroups this computer is configured with; the navigation shows
// the default group with both computers, and groups made in the group window: a rule group
// for one address, a static group without addresses, and a reversed range the service
// refuses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStandardItemModel>
#include <QTextDocumentFragment>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <memory>

#include "GroupAddWnd.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "MsgBox.h"
#include "NavButtons.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/NetGroups.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace {

// Text of the "all computers" row, converted once from the UTF-16 constant; both browser views are
// expected to list it last.
const QString kAll = QString::fromUtf16(NET_ALL_COMPUTERS);


// Direct children only, in row order. A null parent gives an empty list, because the loop tests
// the pointer before it asks for the row count; a failed Child lookup can therefore be passed
// straight in.
QStringList Texts(QStandardItem* parent)
{
    QStringList texts;
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        texts << parent->child(row)->text();
    }
    return texts;
}

// First direct child whose text matches exactly, or nullptr when there is none or the parent
// itself is null. Deeper levels are not searched, and the item stays owned by its model.
QStandardItem* Child(QStandardItem* parent, const QString& text)
{
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text) {
            return parent->child(row);
        }
    }
    return nullptr;
}

// With arrow set, the click goes to the row's expand arrow, otherwise to its check box. A null
// item records a fatal failure, but that returns only from this helper: the calling script carries
// on with its next step.
void Click(CLocalEnumWnd* w, QStandardItem* item, bool arrow)
{
    ASSERT_NE(item, nullptr);
    const QRect row = w->Tree()->visualRect(item->index());
    CLocalEnumDelegate* delegate = w->Tree()->Delegate();
    const QRect area = arrow ? delegate->ArrowArea(row, item->index()) : delegate->CheckArea(row, item->index());
    // The condition groups as (ShowsCheckBoxes or arrow), so the area's centre serves arrows in
    // either view and check boxes where they are shown. Only selecting a row in a tree without
    // check boxes uses the other point: 120 pixels from the row's left edge, at mid height. The
    // rectangles are in viewport coordinates, hence the click on the viewport.
    hvktest::UserClick(w->Tree()->viewport(), w->Tree()->ShowsCheckBoxes() || arrow ? area.center() : QPoint(row.left() + 120, row.center().y()));
}

// Rows alone are not enough, since loading may still be under way while some are present; the
// delegate must also have stopped loading. Gives false when the wait runs out.
bool Listed(CLocalEnumWnd* w)
{
    return hvktest::ProcessUntil(
        [w] { return w->Root()->rowCount() > 0 && !w->Tree()->Delegate()->IsLoading(); }, 30000);
}

// Outcome of one browser run. The two lists are filled in step, so the same index means the same
// computer; they stay empty unless the window was confirmed.
struct Picked {
    int result = 0;
    QStringList names;
    QStringList addresses;
};

// Runs the browser window once and lets script play the user while Run is in progress. The checked
// hosts are copied out before the window is told to close, because it destroys itself afterwards
// and must not be touched from then on.
Picked Browse(bool multi, bool local, const std::function<void(CLocalEnumWnd*)>& script)
{
    auto* w = new CLocalEnumWnd(multi, local, nullptr);
    // Becomes null when the window is destroyed, which is how the wait at the end sees that it is
    // really gone; the raw pointer would just dangle.
    QPointer<CLocalEnumWnd> alive(w);
    // Has to be registered before Run, which returns only once a button has ended the window. The
    // cast holds because the next popup to run is the window created above.
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CLocalEnumWnd*>(popup)); }, 60000);
    Picked picked;
    picked.result = w->Run();
    if (picked.result == CQFPopWnd::BTN_CONFIRM) {
        for (const _Host_Net_Info& host : w->GetCheckedHosts()) {
            picked.names << FieldText(host.Name);
            picked.addresses << FieldText(host.IP);
        }
    }
    w->StartCloseTimer();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, 30000));
    return picked;
}

// Finds the row by the id kept in column 0's user role and returns the count text of column 1,
// such as "2/2". An empty string means no such row, which keeps a missing group apart from an
// empty one showing "0/0".
QString CountOf(CLeftContent& left, const QString& id)
{
    for (int i = 0; i < left.GroupList()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = left.GroupList()->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == id) {
            return row->text(1);
        }
    }
    return QString();
}

// Runs NEW GROUP with the window filled by fill; gives the boxes' texts it showed.
QStringList NewGroup(CLeftContent& left, const std::function<void(CGroupAddWnd*)>& fill, bool expectRefusal)
{
    QStringList boxes;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* w = static_cast<CGroupAddWnd*>(popup);
            fill(w);
            if (expectRefusal) {
                // Nested handler for the message box. It is registered before OK is clicked,
                // because the box opens during that click.
                hvktest::OnNextModal([&](CQFPopWnd* box) {
                    boxes << static_cast<CMsgBox*>(box)->TextLabel()->text();
                    hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
                });
            }
            hvktest::UserClick(w->OkButton());
            if (expectRefusal) {
                // A refused window must stay open with its input; it is then cancelled here, since
                // otherwise nothing would end its run.
                EXPECT_TRUE(w->isVisible());
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        },
        60000);
    hvktest::UserClick(left.NewGroupButton());
    return boxes;
}

}  // namespace

TEST(NavigationEndToEnd, BrowserAndNavigationOverTheRealService)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "navigation-e2e";
    options.serviceAddress = "127.0.12.1";
    options.consoleAddress = "127.0.12.2";
    options.firstPort = 53200;
    options.serviceEnvironment = {{"HVK_ANNOUNCE_INTERVAL_MS", "300"}};
    // The last flag marks the agents that are added: true for two, false for NAVPC93. That one is
    // only heard by the service, so it can appear in the browser but not in the navigation's
    // counts.
    options.agents = {{"NAVPC91", "127.0.12.91", true, "NAVWG-A", true},
                      {"NAVPC92", "127.0.12.92", true, "NAVWG-A", true},
                      {"NAVPC93", "127.0.12.93", true, "NAVWG-B", false}};
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;

    // This computer's own view: its workgroup and the configured table (announcements to a
    // port of its own, so the service's answers are not heard here).
    hvktest::TempFolder netFolder("hvk-nav-netwire-");
    const std::string netConfig = netFolder.File("netwire.ini");
    ASSERT_TRUE(hvktest::WriteTextFile(netConfig, "[Computer]\nName=NAVCONSOLE\nWorkgroup=NAVHOME\n"
                                                  "[Broadcast]\nAddress=127.255.255.255\nPort=53290\n"
                                                  "[WorkGroups]\nList=ALPHA,BETA\n"
                                                  "[WorkGroupHosts]\nALPHA=NAV-A1,NAV-A2\nBETA=NAV-B1\n"));
    // Set after system.Start, so the service process already running does not inherit it, and
    // before the session opens. This separation is why ALPHA must be absent from the service's
    // view below.
    hvktest::EnvironmentScope netSetting("HVK_NETWIRE_CONFIG", netConfig);

    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    CUIPublic* shared = session.Shared();
    ASSERT_EQ(system.AgentIds().size(), 2u);
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    ASSERT_TRUE(nodeMgr);
    // Both workgroups must have been heard before the browser opens, or its listing could be taken
    // too early and lack one.
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            const QStringList heard = hvktest::ServiceWorkgroups(nodeMgr.Get());
            return heard.contains("NAVWG-A") && heard.contains("NAVWG-B");
        },
        30000))
        << system.ServiceLog();

    // The service's view: its workgroups, the computers of one, a whole workgroup checked
    // and never expanded.
    QStringList serviceGroups, groupA;
    const Picked fromService = Browse(true, false, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        serviceGroups = Texts(w->Root());
        QStandardItem* a = Child(w->Root(), "NAVWG-A");
        // Expanding checks nothing, so NAVWG-A's computers must not turn up in the result. Its
        // children are read right after the click, with no further wait.
        Click(w, a, true);
        groupA = Texts(a);
        Click(w, Child(w->Root(), "NAVWG-B"), false);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    EXPECT_TRUE(serviceGroups.contains("NAVWG-A")) << serviceGroups.join(",").toStdString();
    EXPECT_TRUE(serviceGroups.contains("NAVWG-B"));
    EXPECT_EQ(serviceGroups.last(), kAll);
    EXPECT_FALSE(serviceGroups.contains("ALPHA")) << "not this computer's table";
    EXPECT_TRUE(groupA.contains("NAVPC91")) << groupA.join(",").toStdString();
    EXPECT_TRUE(groupA.contains("NAVPC92"));
    EXPECT_FALSE(groupA.contains("NAVPC93"));
    EXPECT_EQ(fromService.result, CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(fromService.names, QStringList({"NAVPC93"}));
    EXPECT_EQ(fromService.addresses, QStringList({"127.0.12.93"}));

    // The console's own view: the configured workgroups; one computer picked.
    QStringList ownGroups, alpha;
    const Picked fromConsole = Browse(false, true, [&](CLocalEnumWnd* w) {
        ASSERT_TRUE(Listed(w));
        ownGroups = Texts(w->Root());
        QStandardItem* a = Child(w->Root(), "ALPHA");
        Click(w, a, true);
        alpha = Texts(a);
        // Guards against a missing workgroup or a short list, leaving the comparisons below to
        // report it. Rows count from zero, so child(1) is NAV-A2.
        if (a && a->rowCount() == 2) {
            Click(w, a->child(1), false);
        }
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    // The order matters here. NAVHOME is not in the configured list; it comes from this computer's
    // own Workgroup entry.
    EXPECT_EQ(ownGroups, QStringList({"ALPHA", "BETA", "NAVHOME", kAll}));
    EXPECT_EQ(alpha, QStringList({"NAV-A1", "NAV-A2"}));
    EXPECT_EQ(fromConsole.names, QStringList({"NAV-A2"}));

    // The navigation: the default group with both computers added, all in state 0.
    auto* left = new CLeftContent(nullptr);
    // The panel is given up through Release instead of delete, also when an ASSERT leaves the test
    // early. Being declared after the session, the holder lets go of the panel before the session
    // is destroyed.
    std::unique_ptr<CLeftContent, void (*)(CLeftContent*)> holder(
        left, [](CLeftContent* panel) { static_cast<IOVObject*>(panel)->Release(); });
    left->resize(300, 800);
    left->show();
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] {
            // Refreshed on each pass, because CountOf reads only what the rows currently show.
            left->RefreshGroupList(true, false);
            return CountOf(*left, "0") == QStringLiteral("2/2");
        },
        30000))
        << CountOf(*left, "0").toStdString();

    // A rule group for one address, made in the group window.
    NewGroup(*left,
             [](CGroupAddWnd* w) {
                 w->NameField()->setText(QStringLiteral("Address 91"));
                 hvktest::UserTick(w->IpCheck());
                 // Start and end are equal, so the range holds exactly one address: NAVPC91
                 // matches and NAVPC92 does not, which gives the "1/1" expected below.
                 w->StartAddress()->setIP(QStringLiteral("127.0.12.91"));
                 w->EndAddress()->setIP(QStringLiteral("127.0.12.91"));
             },
             false);
    // The new group is expected to be the selected row, and its id is taken from there; an id of
    // "0" would mean the selection had stayed on the default group.
    ASSERT_FALSE(left->GroupList()->selectedItems().isEmpty());
    const QString ruleId = left->GroupList()->selectedItems().first()->data(0, Qt::UserRole).toString();
    EXPECT_NE(ruleId, QStringLiteral("0"));
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] {
            left->RefreshGroupList(true, false);
            return CountOf(*left, ruleId) == QStringLiteral("1/1");
        },
        30000))
        << CountOf(*left, ruleId).toStdString();
    _Group_Data rule{};
    ASSERT_EQ(shared->GetGroupInfo(ruleId.toUInt(), &rule), 0u);
    EXPECT_EQ(rule.type, GROUP_TYPE_RULE_IP);
    EXPECT_EQ(FieldText(rule.Name), QStringLiteral("Address 91"));

    // A static group: its empty address inputs are accepted by the service.
    const int rowsBefore = left->GroupList()->topLevelItemCount();
    NewGroup(*left, [](CGroupAddWnd* w) { w->NameField()->setText(QStringLiteral("Static, no addresses")); }, false);
    EXPECT_EQ(left->GroupList()->topLevelItemCount(), rowsBefore + 1);
    const QString staticId = left->GroupList()->selectedItems().value(0)->data(0, Qt::UserRole).toString();
    _Group_Data plain{};
    ASSERT_EQ(shared->GetGroupInfo(staticId.toUInt(), &plain), 0u);
    EXPECT_EQ(plain.type, GROUP_TYPE_STATIC);
    EXPECT_EQ(CountOf(*left, staticId), QStringLiteral("0/0"));

    // The static group renamed to the rule group's name: the service's store refuses the
    // clash, the window says the name is taken and stays; the group keeps its name.
    {
        CGroupAddWnd edit(staticId.toUInt());
        QString clash;
        hvktest::OnNextModal(
            [&](CQFPopWnd* popup) {
                auto* w = static_cast<CGroupAddWnd*>(popup);
                hvktest::UserClick(w->NameField());
                // Selects the old name so that the typing replaces it. Without this the new text
                // would join the old one and there would be no clash.
                hvktest::UserKey(w->NameField(), Qt::Key_A, Qt::ControlModifier);
                hvktest::UserType(w->NameField(), QStringLiteral("Address 91"));
                hvktest::OnNextModal([&](CQFPopWnd* box) {
                    // The label holds HTML, so it is reduced to plain text before being compared
                    // with the translated sentence.
                    clash = QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text())
                                .toPlainText();
                    hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
                });
                hvktest::UserClick(w->OkButton());
                EXPECT_TRUE(w->isVisible());
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            },
            60000);
        EXPECT_EQ(edit.Run(), CQFPopWnd::BTN_CANCEL);
        EXPECT_EQ(clash.toStdString(),
                  QCoreApplication::translate("CGroupAddWnd",
                                              "A group named \"%1\" already exists. Please choose another name.")
                      .arg(QStringLiteral("Address 91"))
                      .toStdString());
        // Read back through the service interface, not from the navigation's rows, to show that
        // the stored name is unchanged.
        _Group_Data kept{};
        ASSERT_EQ(shared->GetGroupInfo(staticId.toUInt(), &kept), 0u);
        EXPECT_EQ(FieldText(kept.Name), QStringLiteral("Static, no addresses"));
    }

    // A reversed range: the service's refusal in one box, no group made.
    const QStringList boxes = NewGroup(*left,
                                       [](CGroupAddWnd* w) {
                                           w->NameField()->setText(QStringLiteral("Reversed"));
                                           hvktest::UserTick(w->IpCheck());
                                           w->StartAddress()->setIP(QStringLiteral("127.0.12.93"));
                                           w->EndAddress()->setIP(QStringLiteral("127.0.12.91"));
                                       },
                                       true);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("0x("))) << boxes[0].toStdString();
    // Refreshed first so that the row count reflects the service's groups: still one more than
    // rowsBefore, the static group, with nothing added for the refused range.
    left->RefreshGroupList(true, false);
    EXPECT_EQ(left->GroupList()->topLevelItemCount(), rowsBefore + 1);
    EXPECT_EQ(CountOf(*left, "0"), QStringLiteral("2/2"));
}
