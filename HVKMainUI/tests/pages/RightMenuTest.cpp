// The page menu: entries by mask in the table's order, the task and group choices, and the
// chosen entry as the list reports it to the page.
#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QVariantMap>

#include "OpBtnId.h"
#include "PageFakes.h"
#include "RightMenu.h"

using namespace pagetest;

namespace {

// Built from the table itself, so a row added there is included in the mask without a change here.
int AllBits()
{
    int mask = 0;
    for (int i = 0; i < OpBtnCount(); ++i)
        mask |= OpBtnTable()[i].bit;
    return mask;
}

// Takes the top level only, in menu order; an entry with a submenu contributes its own text, not
// the texts of its choices.
QStringList Texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

TEST(RightMenuTest, EntriesFollowTheMaskInTableOrder)
{
    ServicesScope services;
    CRightMenu none(0, PAGE_KIND_TASKS, QString(), nullptr);
    EXPECT_TRUE(none.actions().isEmpty());

    // The two extra bits match no table row and must add no entry, so the count stays at the 21
    // rows of the table.
    CRightMenu all(AllBits() | 0x1 | 0x40000, PAGE_KIND_TASKS, QString(), nullptr);   // two bits outside
    const QList<QAction*> actions = all.actions();
    ASSERT_EQ(actions.size(), 21);
    const QStringList expected = {"Add Computer", "Add Multiple Computer", "New Single Task", "Deploy Task",
                                  "New Group",    "Edit Group",            "Add to Group",    "Delete Group",
                                  "Execute Now",  "Edit Task",             "Disable",         "Enable",
                                  "Undeploy Task", "Delete",               "Remove",          "Delete Task",
                                  "Computer Info", "View Logs",            "Log Detail",      "Export Logs",
                                  "Delete Logs"};
    EXPECT_EQ(Texts(&all), expected);
    // Comparing action i with table row i works only because every table bit is in the mask; with
    // a partial mask the positions would shift.
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->data().toInt(), OpBtnTable()[i].bit);
        EXPECT_EQ(actions[i]->menu(), nullptr);   // the Tasks page has no choices
        EXPECT_FALSE(actions[i]->isSeparator());
    }
    // The Tasks page must not even ask the services for a task or group menu, although the mask
    // holds the bits for both.
    EXPECT_TRUE(services.taskMenuTitles.isEmpty());
    EXPECT_TRUE(services.groupMenuExclusions.isEmpty());
}

TEST(RightMenuTest, GroupsPageTaskChoiceEndsWithNewTask)
{
    ServicesScope services;
    CRightMenu menu(OPBTN_ADD_COMPUTER | OPBTN_DEPLOY_TASK | OPBTN_NEW_GROUP, PAGE_KIND_GROUPS, QString(), nullptr);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    // Entries follow the table, not the mask's numeric layout: Add Computer, Deploy Task, New
    // Group, which puts the submenu at index 1.
    QMenu* choice = actions[1]->menu();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->title(), "Deploy Task");
    EXPECT_EQ(services.taskMenuTitles, QStringList({"Deploy Task"}));
    const QList<QAction*> tasks = choice->actions();
    // Guards the last() calls below, which are invalid on an empty list.
    ASSERT_FALSE(tasks.isEmpty());
    EXPECT_EQ(tasks.last()->text(), "New Task");
    EXPECT_EQ(tasks.last()->data().toInt(), MENUID_NEW_TASK);
    // Without a group id, Add to Group is a plain entry.
    CRightMenu plain(OPBTN_ADD_TO_GROUP, PAGE_KIND_GROUPS, QString(), nullptr);
    ASSERT_EQ(plain.actions().size(), 1);
    EXPECT_EQ(plain.actions()[0]->menu(), nullptr);
    EXPECT_EQ(plain.actions()[0]->data().toInt(), OPBTN_ADD_TO_GROUP);
}

// The group id names the group to leave out of the choice: "2" leaves Group 1, and "1" leaves
// Group 2. New Group closes the list both times.
TEST(RightMenuTest, SetGroupIdTakesEffectAtTheRebuild)
{
    ServicesScope services;
    CRightMenu menu(OPBTN_ADD_TO_GROUP, PAGE_KIND_GROUPS, "2", nullptr);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* choice = menu.actions()[0]->menu();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(Texts(choice), QStringList({"Group 1", "New Group"}));

    menu.SetGroupId("1");
    // The fake services record one exclusion for each group menu built. SetGroupId alone adds
    // none; the Rebuild below adds "1".
    EXPECT_EQ(services.groupMenuExclusions, QStringList({"2"}));   // nothing rebuilt yet
    menu.Rebuild(OPBTN_ADD_TO_GROUP);
    ASSERT_EQ(menu.actions().size(), 1);
    // The submenu is fetched again because the pointer taken before Rebuild belongs to the earlier
    // set of entries.
    choice = menu.actions()[0]->menu();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(Texts(choice), QStringList({"Group 2", "New Group"}));
    EXPECT_EQ(choice->actions().last()->data().toInt(), MENUID_NEW_GROUP);
    EXPECT_EQ(services.groupMenuExclusions, QStringList({"2", "1"}));
}

// An action's data comes in two forms. A plain number is reported with an empty text, while a map
// with one entry gives its key as the number and its value as the text, so {"512": "7"} arrives as
// 512 and "7".
TEST(RightMenuTest, ChosenEntryReachesThePageAsBitAndData)
{
    ServicesScope services;
    TestList list(PAGE_KIND_GROUPS, "0");
    QSignalSpy chosen(&list, &CListDetail::sigMenuTriggered);
    QAction plain("Execute Now", nullptr);
    plain.setData(OPBTN_EXECUTE_NOW);
    QAction task("Task one", nullptr);
    task.setData(QVariantMap{{"4", "T1"}});
    QAction group("Group 7", nullptr);
    group.setData(QVariantMap{{"512", "7"}});
    QAction newTask("New Task", nullptr);
    newTask.setData(MENUID_NEW_TASK);

    // A menu closed without a choice yields a null action, which must report nothing: five calls
    // to Choose give four signals.
    list.ContextMenu()->Choose(nullptr);
    for (QAction* action : {&plain, &task, &group, &newTask})
        list.ContextMenu()->Choose(action);
    ASSERT_EQ(chosen.count(), 4);
    // Listed in the same order as the actions in the loop above, since the signals are compared by
    // position.
    const std::pair<int, QString> expected[] = {
        {OPBTN_EXECUTE_NOW, ""}, {4, "T1"}, {512, "7"}, {MENUID_NEW_TASK, ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chosen.at(i).at(0).toInt(), expected[i].first);
        EXPECT_EQ(chosen.at(i).at(1).toString(), expected[i].second);
    }
}

}  // namespace
