// The group window over the fake host manager: what it sends for each choice of rules, when
// OK is enabled, the mask of an edit, a refused save (one box, the usage record, the window
// stays) and editing any group id.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "hvktest/TabMoves.h"
#include "GroupAddWnd.h"
#include "MsgBox.h"
#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::Group;
using uifakes::UsageReports;

namespace {

// Looks the text up in the window's own translation context, so an expected text follows whichever
// catalogue is loaded. With no translation found, Qt gives the source text back, which keeps the
// comparisons valid in tests that load no catalogue.
QString Tr(const char* text) { return QCoreApplication::translate("CGroupAddWnd", text); }

// Has the shape of a RunWith script, so a test that needs nothing but the press hands it over
// directly.
void ClickOk(CGroupAddWnd* window) { hvktest::UserClick(window->OkButton()); }

// Runs the window with the script; gives its result.
int RunWith(CGroupAddWnd& window, std::function<void(CGroupAddWnd*)> script)
{
    // The script is queued before Run, because Run comes back only with the window's result and
    // the script has to act in between. The cast is unchecked: the next modal window must be the
    // group window itself. A test that expects a message box therefore queues the box's script
    // from inside this one, just before the press that opens it. A script whose window stays open
    // after OK has to press Cancel, or Run does not end.
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CGroupAddWnd*>(popup)); });
    return window.Run();
}

}  // namespace

// Goes through the four combinations of the two rules and checks the whole request for each,
// including that the fields of an unticked rule go out empty or 0.
TEST(GroupWindow, TypeByRulesAndTheOsList)
{
    struct Case {
        bool ip, os;
        // The type is built from the ticked rules: OS adds 4 and IP adds 8, so both give 12. With
        // neither ticked the type is 2, not 0.
        uint32_t type;
    } cases[] = {{false, false, 2}, {false, true, 4}, {true, false, 8}, {true, true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ip " << c.ip << ", os " << c.os);
        // New fakes for each case keep the list of created groups at one entry. They are declared
        // before the window, so they are destroyed after it.
        BoundFakes fakes;
        // An id the window cannot come up with itself: finding 31 in GetGroupId later proves that
        // the window took it from the create call.
        fakes.nodeMgr.nextGroupId = 31;
        CGroupAddWnd window;
        EXPECT_EQ(window.GetWindowTitle(), Tr("Add group"));
        EXPECT_EQ(window.OkButton()->text(), Tr("Create"));
        ASSERT_EQ(window.OsCombo()->count(), 19);
        EXPECT_EQ(window.OsCombo()->itemText(0), Tr("Other OS"));
        // The position in the list is the OS number itself: row 11 carries the name of OS 11, and
        // choosing row 13 below sends OSType 13. Inserting or sorting rows would change what is
        // sent.
        EXPECT_EQ(window.OsCombo()->itemText(11), fakes.shared->GetOsName(11));
        // With no rule ticked, the inputs of both rules start disabled.
        EXPECT_FALSE(window.OsCombo()->isEnabled());
        EXPECT_FALSE(window.StartAddress()->isEnabled());
        const int result = RunWith(window, [&](CGroupAddWnd* w) {
            w->DescriptionField()->setPlainText(QStringLiteral("first floor"));
            if (c.ip) {
                hvktest::UserTick(w->IpCheck());
                w->StartAddress()->setIP(QStringLiteral("127.0.12.91"));
                w->EndAddress()->setIP(QStringLiteral("127.0.12.93"));
            }
            if (c.os) {
                hvktest::UserTick(w->OsCheck());
                EXPECT_TRUE(w->OsCombo()->isEnabled());
            }
            // Setting the index from code works on a disabled combo box too, so the cases without
            // the OS rule can state row 0 explicitly and expect OSType 0.
            w->OsCombo()->setCurrentIndex(c.os ? 13 : 0);
            ClickOk(w);
        });
        // A save that went through ends Run with 4, on create and on edit alike; a window that was
        // given up gives BTN_CANCEL.
        EXPECT_EQ(result, 4);
        EXPECT_EQ(window.GetGroupId(), 31u) << "the id CreateGroup wrote";
        ASSERT_EQ(fakes.nodeMgr.created.size(), 1u);
        const _Group_Data& sent = fakes.nodeMgr.created[0];
        EXPECT_EQ(sent.type, c.type);
        // A create leaves the id at 0 in the request; the real one comes back from the host
        // manager.
        EXPECT_EQ(sent.id, 0u);
        // The script never touches the name, so this is the text the field was filled with when
        // the window opened.
        EXPECT_EQ(FieldText(sent.Name), Tr("NewGroupName")) << "the default name";
        EXPECT_EQ(FieldText(sent.Describe), QStringLiteral("first floor"));
        EXPECT_EQ(sent.OSType, c.os ? 13u : 0u);
        EXPECT_EQ(FieldText(sent.StartIP), c.ip ? QStringLiteral("127.0.12.91") : QString())
            << "an empty address input gives the empty text";
        EXPECT_EQ(FieldText(sent.EndIP), c.ip ? QStringLiteral("127.0.12.93") : QString());
    }
}

// Follows the enabled state of OK through one long series of edits on a single window, without
// ever pressing it.
TEST(GroupWindow, OkFollowsTheNameAndTheAddresses)
{
    BoundFakes fakes;
    CGroupAddWnd window;
    // This window is not run as a modal one, so the test shows it itself and waits until it is
    // exposed before sending clicks and keys.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hvktest::kAnswerMs));
    auto ok = [&] { return window.OkButton()->isEnabled(); };
    // The first of the address parts, needed to empty one part alone, which setIP with a whole
    // address cannot do.
    auto* startFirst = window.StartAddress()->findChild<QLineEdit*>(QStringLiteral("ipPart0"));
    ASSERT_NE(startFirst, nullptr);
    // The steps build on each other and cannot be reordered: each starts from what the one before
    // it left in the window. The address emptied in part, for example, stops counting when IP is
    // unticked and blocks OK again when IP is ticked once more, because the field keeps its
    // content.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool enabled;
    } steps[] = {
        {"at start", [] {}, true},
        {"IP checked, no addresses", [&] { hvktest::UserTick(window.IpCheck()); }, false},
        {"start address only", [&] { window.StartAddress()->setIP(QStringLiteral("127.0.12.1")); }, false},
        {"both addresses", [&] { window.EndAddress()->setIP(QStringLiteral("127.0.12.9")); }, true},
        {"start address in part",
         [&] {
             hvktest::UserClick(startFirst);
             startFirst->selectAll();
             hvktest::UserKey(startFirst, Qt::Key_Delete);
         },
         false},
        {"IP unchecked", [&] { hvktest::UserTick(window.IpCheck()); }, true},
        {"name cleared", [&] { window.NameField()->clear(); }, false},
        {"name of blanks", [&] { window.NameField()->setText(QStringLiteral("   ")); }, true},
        {"IP checked again, start in part", [&] { hvktest::UserTick(window.IpCheck()); }, false},
        {"start address whole", [&] { window.StartAddress()->setIP(QStringLiteral("127.0.12.2")); }, true},
        {"name cleared with IP", [&] { window.NameField()->clear(); }, false},
        {"name typed with IP", [&] { window.NameField()->setText(QStringLiteral("Lab")); }, true},
        {"OS checked", [&] { hvktest::UserTick(window.OsCheck()); }, true},
    };
    // A name of three blanks leaves OK enabled, since the button asks just for a text that is not
    // empty. Refusing blanks is left to the press, which the next test covers.
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(ok(), step.enabled) << step.name;
    }
    // IP was ticked three times (on, off, on) and OS once, so both rules are on at the end and
    // their inputs must be open.
    EXPECT_TRUE(window.StartAddress()->isEnabled());
    EXPECT_TRUE(window.OsCombo()->isEnabled());
}

TEST(GroupWindow, NameOfBlanksOnlyMovesTheFocus)
{
    BoundFakes fakes;
    CGroupAddWnd window;
    bool focused = false;
    const int result = RunWith(window, [&](CGroupAddWnd* w) {
        w->NameField()->setText(QStringLiteral("   "));
        // Puts the focus somewhere other than the name first, so that finding it in the name field
        // afterwards shows that the press moved it.
        w->DescriptionField()->setFocus();
        ClickOk(w);
        // Waits for the focus while events run, as the change need not have arrived by the time
        // the click returns. The result is kept in a variable and checked after the window has
        // closed.
        focused = hvktest::ProcessUntil([&] { return w->NameField()->hasFocus(); }, 2000);
        EXPECT_TRUE(w->isVisible()) << "the window stays";
        // The press did not end the window, so the script has to.
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(fakes.nodeMgr.created.empty()) << "nothing sent";
    EXPECT_TRUE(fakes.nodeMgr.Calls().empty());
}

// Checks the bits one by one: 0x1 name, 0x2 description, 0x4 type, 0x8 addresses, 0x10 OS type.
// The two addresses share a bit, so changing either one gives 0x8. The comparison is exact:
// another letter case in the name counts as a change, and so does an address that becomes empty.
TEST(GroupWindow, ModifyMaskPerField)
{
    _Group_Data base = Group(7, GROUP_TYPE_RULE_IP, "Lab", 0, 0);
    CopyToField(base.Describe, QStringLiteral("second floor"));
    CopyToField(base.StartIP, QStringLiteral("127.0.12.10"));
    CopyToField(base.EndIP, QStringLiteral("127.0.12.20"));
    base.OSType = 3;
    struct Case {
        const char* name;
        // Edits a copy of the base group; the mask must name exactly the fields this touches.
        std::function<void(_Group_Data&)> change;
        unsigned mask;
    } cases[] = {
        {"nothing", [](_Group_Data&) {}, 0},
        {"name", [](_Group_Data& g) { CopyToField(g.Name, QStringLiteral("Lab 2")); }, 0x1},
        {"name, letter case", [](_Group_Data& g) { CopyToField(g.Name, QStringLiteral("LAB")); }, 0x1},
        {"description", [](_Group_Data& g) { CopyToField(g.Describe, QStringLiteral("ground floor")); }, 0x2},
        {"type", [](_Group_Data& g) { g.type = GROUP_TYPE_STATIC; }, 0x4},
        {"start address", [](_Group_Data& g) { CopyToField(g.StartIP, QStringLiteral("127.0.12.11")); }, 0x8},
        {"end address", [](_Group_Data& g) { CopyToField(g.EndIP, QString()); }, 0x8},
        {"OS type", [](_Group_Data& g) { g.OSType = 0; }, 0x10},
        {"counts and time are no fields", [](_Group_Data& g) {
             // These two are not edited in the window, so a difference in them must not set a bit.
             g.hostCount = 9;
             g.CreateTime = 1;
         },
         0},
        {"everything", [](_Group_Data& g) {
             // One change for each bit, with the type going from the IP rule alone (8) to both
             // rules (12): 0x1 + 0x2 + 0x4 + 0x8 + 0x10 = 0x1f.
             CopyToField(g.Name, QStringLiteral("x"));
             CopyToField(g.Describe, QStringLiteral("y"));
             g.type = 12;
             CopyToField(g.EndIP, QStringLiteral("127.0.12.30"));
             g.OSType = 4;
         },
         0x1f},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that changes do not add up from one case to the next.
        _Group_Data changed = base;
        c.change(changed);
        EXPECT_EQ(CGroupAddWnd::ComputeModifyMask(base, changed), c.mask) << c.name;
    }
}

TEST(GroupWindow, EditSendsTheMaskOfWhatChanged)
{
    BoundFakes fakes;
    _Group_Data lab = Group(3, GROUP_TYPE_RULE_OS, "Lab", 1, 2);
    CopyToField(lab.Describe, QStringLiteral("second floor"));
    lab.OSType = 13;
    // The window is given just the id and fills its fields from the group held here, so the group
    // must be in place before the window is made.
    fakes.nodeMgr.groups[3] = lab;

    // Nothing changed: mask 0, which the facade answers without a request; the window closes.
    {
        CGroupAddWnd window(3);
        EXPECT_EQ(window.GetWindowTitle(), Tr("Edit Group"));
        EXPECT_EQ(window.OkButton()->text(), Tr("Edit"));
        EXPECT_EQ(window.NameField()->text(), QStringLiteral("Lab"));
        EXPECT_TRUE(window.OsCheck()->isChecked());
        EXPECT_FALSE(window.IpCheck()->isChecked());
        EXPECT_EQ(window.OsCombo()->currentIndex(), 13);
        EXPECT_EQ(RunWith(window, ClickOk), 4);
        // Pressing Edit without a change still calls the host manager once; the mask of 0 is what
        // says that there is nothing to write.
        ASSERT_EQ(fakes.nodeMgr.modified.size(), 1u);
        EXPECT_EQ(fakes.nodeMgr.modified[0].second, 0u);
        EXPECT_EQ(fakes.nodeMgr.modified[0].first.id, 3u);
    }
    // The description alone.
    {
        CGroupAddWnd window(3);
        EXPECT_EQ(RunWith(window,
                          [](CGroupAddWnd* w) {
                              w->DescriptionField()->setPlainText(QStringLiteral("third floor"));
                              ClickOk(w);
                          }),
                  4);
        // Both blocks use the same fakes, so this edit is the second entry and is read at index 1.
        ASSERT_EQ(fakes.nodeMgr.modified.size(), 2u);
        EXPECT_EQ(fakes.nodeMgr.modified[1].second, 0x2u);
        // The fake applies the edit to its stored group, which shows both sides of the mask: the
        // description is replaced and the OS type stays 13.
        EXPECT_EQ(FieldText(fakes.nodeMgr.groups[3].Describe), QStringLiteral("third floor"));
        EXPECT_EQ(fakes.nodeMgr.groups[3].OSType, 13u);
        EXPECT_EQ(window.GetGroupId(), 3u);
    }
}

// Id 255 must load, enable its inputs and save by the same path as a small id, and must go out as
// an edit rather than a create.
TEST(GroupWindow, GroupIdTwoFiftyFiveEditsLikeAnyOther)
{
    BoundFakes fakes;
    _Group_Data group = Group(255, GROUP_TYPE_RULE_IP | GROUP_TYPE_RULE_OS, "Branch", 0, 3);
    CopyToField(group.StartIP, QStringLiteral("127.0.12.91"));
    CopyToField(group.EndIP, QStringLiteral("127.0.12.93"));
    group.OSType = 11;
    fakes.nodeMgr.groups[255] = group;
    CGroupAddWnd window(255);
    EXPECT_EQ(window.NameField()->text(), QStringLiteral("Branch"));
    EXPECT_EQ(window.StartAddress()->IPAddrString(), QStringLiteral("127.0.12.91"));
    EXPECT_EQ(window.EndAddress()->IPAddrString(), QStringLiteral("127.0.12.93"));
    // Loading a group with a rule has to open that rule's inputs as well as fill them, without the
    // user ticking anything.
    EXPECT_TRUE(window.StartAddress()->isEnabled());
    EXPECT_EQ(window.OsCombo()->currentIndex(), 11);
    EXPECT_TRUE(window.OkButton()->isEnabled());
    EXPECT_EQ(RunWith(window,
                      [](CGroupAddWnd* w) {
                          w->NameField()->setText(QStringLiteral("Branch office"));
                          ClickOk(w);
                      }),
              4);
    ASSERT_EQ(fakes.nodeMgr.modified.size(), 1u);
    EXPECT_EQ(fakes.nodeMgr.modified[0].first.id, 255u);
    // The name alone was changed, so the rules and addresses loaded into the window must compare
    // equal to the stored ones and set no bit.
    EXPECT_EQ(fakes.nodeMgr.modified[0].second, 0x1u);
    const _Group_Data& saved = fakes.nodeMgr.groups[255];
    EXPECT_EQ(FieldText(saved.Name), QStringLiteral("Branch office"));
    EXPECT_EQ(saved.type, 12u) << "the group keeps its rules";
    EXPECT_EQ(FieldText(saved.StartIP), QStringLiteral("127.0.12.91"));
    EXPECT_TRUE(fakes.nodeMgr.created.empty());
}

TEST(GroupWindow, RefusedSaveShowsOneBoxRecordsUsageAndStays)
{
    BoundFakes fakes;
    // The box shows the two parts of the code joined in hexadecimal: 0x1c3 in front and the kind
    // in the last four digits, giving 1c30002.
    const RESULT64 refused = MakeResult(0x1c3, KIND_BAD_ARGUMENT);
    fakes.nodeMgr.createResult = refused;
    CGroupAddWnd window;
    int boxes = 0;
    QString boxText;
    const int result = RunWith(window, [&](CGroupAddWnd* w) {
        w->NameField()->setText(QStringLiteral("Range"));
        hvktest::UserTick(w->IpCheck());
        // The start lies above the end. The window sends such a range as it is, and the refusal
        // comes from the result set on the fake.
        w->StartAddress()->setIP(QStringLiteral("127.0.12.93"));
        w->EndAddress()->setIP(QStringLiteral("127.0.12.91"));
        // Queued before the press, because the box opens and is answered while ClickOk is still
        // running. One script serves one box, so a second box would find nobody to answer it.
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            ++boxes;
            boxText = static_cast<CMsgBox*>(box)->TextLabel()->text();
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        });
        ClickOk(w);
        EXPECT_TRUE(w->isVisible()) << "the window stays open with the input";
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Range"));
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(boxText.contains(QStringLiteral("0x(1c30002)"))) << boxText.toStdString();
    ASSERT_EQ(fakes.nodeMgr.created.size(), 1u) << "one request per press";
    EXPECT_EQ(fakes.nodeMgr.created[0].type, 8u);

    const std::vector<nlohmann::json> reports = UsageReports();
    ASSERT_EQ(reports.size(), 1u);
    // The keys are the numeric ids written in decimal, so 0x3000 is looked up as "12288". The
    // defaults passed to value make a missing key fail the comparison instead of throwing.
    const nlohmann::json& values = reports[0]["values"];
    EXPECT_EQ(values.value(std::to_string(0x3000), 0ull), 4ull) << "a create";
    EXPECT_EQ(values.value(std::to_string(0x3001), 0ull), 3ull) << "failed";
    EXPECT_EQ(values.value(std::to_string(0x3007), 0ull), refused) << "the raw code";
    const nlohmann::json& texts = reports[0]["texts"];
    EXPECT_EQ(texts.value(std::to_string(0x3002), ""), "Dynamic");
    // The text names an OS although that rule is not ticked: the list still stands at row 0. The
    // addresses and the name appear as they were entered, in the order start, end, name.
    EXPECT_EQ(texts.value(std::to_string(0x3003), ""), "Type: Dynamic OSType: " + Tr("Other OS").toStdString() +
                                                            "\n127.0.12.93 127.0.12.91\nRange\n");
}

// The service's store refuses a name another group carries as a failed statement: the
// window says the name is taken; a refused rename to a free name keeps the code's text.
TEST(GroupWindow, ARenameRefusedForANameAnotherGroupCarriesSaysTheNameIsTaken)
{
    const RESULT64 refused = MakeResult(0x68, 0x0c);
    // All three cases get the same refusal, so the box depends on the typed name alone. "Office"
    // equals the name of group 4 and gets the sentence about a taken name; "office" differs in
    // case and is treated like the free name "Lab 2".
    struct Case {
        const char* typed;
        QString box;
    } cases[] = {
        {"Office", Tr("A group named \"%1\" already exists. Please choose another name.").arg("Office")},
        {"office", QStringLiteral("0x(68000c)")},
        {"Lab 2", QStringLiteral("0x(68000c)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        BoundFakes fakes;
        fakes.nodeMgr.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
        fakes.nodeMgr.groups[4] = Group(4, GROUP_TYPE_STATIC, "Office");
        fakes.nodeMgr.modifyResult = refused;
        CGroupAddWnd window(3);
        QString boxText;
        const int result = RunWith(window, [&](CGroupAddWnd* w) {
            // Click, select all and type, so the typed text replaces "Lab" instead of being added
            // to it.
            hvktest::UserClick(w->NameField());
            hvktest::UserKey(w->NameField(), Qt::Key_A, Qt::ControlModifier);
            hvktest::UserType(w->NameField(), QString::fromLatin1(c.typed));
            hvktest::OnNextModal([&](CQFPopWnd* box) {
                // The label's text is read as HTML and reduced to plain text, so markup or escaped
                // quotes around the name do not disturb the comparison.
                boxText = QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text()).toPlainText();
                hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
            });
            ClickOk(w);
            EXPECT_TRUE(w->isVisible()) << "the window stays open with the input";
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
        EXPECT_TRUE(boxText.startsWith(c.box)) << boxText.toStdString();
        // The request goes out even for "Office": the clash with an ordinary group is worded after
        // the refusal, not checked beforehand.
        ASSERT_EQ(fakes.nodeMgr.modified.size(), 1u);
        EXPECT_EQ(FieldText(fakes.nodeMgr.modified[0].first.Name), QString::fromLatin1(c.typed));
    }
}

// The default group is stored as one name and shown as another: another group may take
// neither, on create or on rename; the window says the name is taken and sends nothing. The
// default group itself keeps its own name, and a name that merely contains one is free.
TEST(GroupWindow, TheDefaultGroupsStoredAndShownNamesAreTakenForOtherGroups)
{
    // Loaded before the shown name is looked up and kept for the whole test: without it the lookup
    // would give the key "DefaultGroupName" instead of "Default Group".
    uifakes::EnglishCatalogue english;
    ASSERT_TRUE(english.Loaded());
    const QString shown = QCoreApplication::translate("CLeftContent", "DefaultGroupName");
    ASSERT_EQ(shown, QStringLiteral("Default Group"));
    struct Case {
        const char* what;
        int groupId;  // -1: create
        QString typed;
        bool refused;
    } cases[] = {
        {"create, stored name", -1, QStringLiteral("All Computers"), true},
        {"create, shown name", -1, shown, true},
        {"rename, stored name", 3, QStringLiteral("All Computers"), true},
        {"rename, shown name", 3, shown, true},
        {"rename, a longer name", 3, shown + QStringLiteral(" 2"), false},
        {"the default group's description", 0, QStringLiteral("All Computers"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundFakes fakes;
        // Group 0 is stored under a name that differs from the shown one, so the two refusals are
        // tested independently of each other.
        fakes.nodeMgr.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "All Computers");
        fakes.nodeMgr.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
        fakes.nodeMgr.nextGroupId = 31;
        std::unique_ptr<CGroupAddWnd> window =
            c.groupId < 0 ? std::make_unique<CGroupAddWnd>() : std::make_unique<CGroupAddWnd>(c.groupId);
        QString boxText;
        const int result = RunWith(*window, [&](CGroupAddWnd* w) {
            // For the default group just the description is typed, so its name reaches the save as
            // the window loaded it.
            if (c.groupId == 0) {
                hvktest::UserClick(w->DescriptionField());
                hvktest::UserType(w->DescriptionField(), QStringLiteral("every computer"));
            } else {
                hvktest::UserClick(w->NameField());
                hvktest::UserKey(w->NameField(), Qt::Key_A, Qt::ControlModifier);
                hvktest::UserType(w->NameField(), c.typed);
            }
            // The box script is queued for the refused cases alone. Elsewhere it would stay
            // waiting, with no box to take it.
            if (c.refused) {
                hvktest::OnNextModal([&](CQFPopWnd* box) {
                    boxText =
                        QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text()).toPlainText();
                    hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
                });
            }
            ClickOk(w);
            if (c.refused) {
                EXPECT_TRUE(w->isVisible()) << "the window stays open with the input";
                EXPECT_EQ(w->NameField()->text(), c.typed);
                // An accepted save has already closed the window, so Cancel belongs to the refused
                // cases.
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        });
        if (c.refused) {
            EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
            EXPECT_EQ(boxText, Tr("A group named \"%1\" already exists. Please choose another name.").arg(c.typed));
            // Unlike a clash with an ordinary group, this one is caught before anything is sent,
            // on create and on rename.
            EXPECT_TRUE(fakes.nodeMgr.created.empty());
            EXPECT_TRUE(fakes.nodeMgr.modified.empty());
        } else {
            EXPECT_EQ(result, 4);
            EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
            ASSERT_EQ(fakes.nodeMgr.modified.size(), 1u);
            // The default group must go out under its stored name; sending "Default Group" here
            // would turn the translated text into the group's real name.
            EXPECT_EQ(FieldText(fakes.nodeMgr.modified[0].first.Name),
                      c.groupId == 0 ? QStringLiteral("All Computers") : c.typed);
        }
    }
}

TEST(GroupWindow, WithoutTheHostManagerTheSaveFails)
{
    BoundFakes fakes(false, false);
    CGroupAddWnd window;
    QString boxText;
    RunWith(window, [&](CGroupAddWnd* w) {
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            boxText = static_cast<CMsgBox*>(box)->TextLabel()->text();
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        });
        // Nothing is entered first: the default name is enough to have OK enabled, so the press
        // goes straight to the failing save.
        ClickOk(w);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_TRUE(boxText.contains(QStringLiteral("0x(1bd0001)"))) << boxText.toStdString();
}

// The description takes no tab characters, in the add and in the edit window: Tab and Ctrl+Tab
// there lead on to the next control (Shift+Tab and Ctrl+Shift+Tab back to the name), and the
// description stays as it was.
TEST(GroupWindow, TabLeavesTheDescriptionAsItWas)
{
    BoundFakes fakes;
    _Group_Data lab = Group(3, GROUP_TYPE_STATIC, "Lab", 1, 2);
    CopyToField(lab.Describe, QStringLiteral("second floor"));
    fakes.nodeMgr.groups[3] = lab;
    const auto& moves = hvktest::TabMoves();
    for (const bool edit : {false, true}) {
        for (const hvktest::TabMove& move : moves) {
            SCOPED_TRACE(std::string(edit ? "Edit Group, " : "Add Group, ") + move.name);
            std::unique_ptr<CGroupAddWnd> window(edit ? new CGroupAddWnd(3) : new CGroupAddWnd());
            // Empty or filled, the text before the keys is the measure: a tab character slipping
            // in would make it differ afterwards.
            const QString before = window->DescriptionField()->toPlainText();
            QWidget* reached = nullptr;
            RunWith(*window, [&](CGroupAddWnd* w) {
                // Keyboard focus exists only in the active window; without this wait focusWidget
                // could give null below.
                EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->isActiveWindow(); }, hvktest::kAnswerMs))
                    << "the window never took the keyboard";
                // Starts from the name and tabs into the description, which also checks that the
                // description follows the name in the tab order.
                hvktest::UserClick(w->NameField());
                hvktest::UserKey(w, Qt::Key_Tab);
                EXPECT_TRUE(w->DescriptionField()->hasFocus());
                hvktest::UserKey(w, move.key, move.modifiers);
                // Read before Cancel, since closing the window takes the focus away. The pointer
                // stays good for the checks below because the window object lives until the end of
                // the loop body.
                reached = QApplication::focusWidget();
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            });
            EXPECT_NE(reached, nullptr);
            EXPECT_NE(reached, window->DescriptionField()) << "the focus stayed in the description";
            // Backward moves must land on the name. For forward moves it is enough that the focus
            // has left the description, so the control that comes next may change.
            if (!move.forward) {
                EXPECT_EQ(reached, window->NameField());
            }
            EXPECT_EQ(window->DescriptionField()->toPlainText(), before);
        }
    }
}
