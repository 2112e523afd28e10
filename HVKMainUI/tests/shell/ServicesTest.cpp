// The shared object's services against stand-in plug-ins (groups, tasks, deploying with its
// usage and operation-log records, texts), and the password converters through the real
// NodeMgr.so.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <nlohmann/json.hpp>

#include "ConsoleConfig.h"
#include "ShellTestSupport.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Environment.h"
#include "MsgBox.h"
#include "facelib/QFButtons.h"
#include "facelib/QFMenu.h"
#include "hvktest/FileOverride.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TextFiles.h"

using shelltest::FakeModules;

namespace {

// A bound shared object over the stand-ins, released at the end of the test.
class Services : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown. If the module folder could not
    // be made, m_shared is still null and nothing is released.
    void SetUp() override
    {
        ASSERT_TRUE(m_modules.Ready());
        m_shared = CUIPublic::GetInstance();
        ASSERT_EQ(m_shared->Initialize(), 0u);
        // Binding may write to the journal too. Clearing it here lets a test count just the calls
        // it makes itself.
        m_modules.ClearJournal();
    }
    void TearDown() override
    {
        if (m_shared) {
            EXPECT_EQ(m_shared->Release(), 0);
        }
    }

    // Declared ahead of m_modules and set while the fixture is constructed, so the groups are in
    // place before SetUp binds the plug-ins. Each entry is an id and its type: "3:8" is group 3 of
    // type 8.
    hvktest::EnvironmentScope m_groups{"HVK_FAKE_GROUPS", "0:1,1:2,2:4,3:8,4:12"};
    FakeModules m_modules;
    CUIPublic* m_shared = nullptr;
};

QStringList Ids(std::initializer_list<int> ids)
{
    QStringList list;
    for (int id : ids) {
        list << QString::number(id);
    }
    return list;
}

// Expects exactly one record since the journal was last cleared, and parses the JSON that follows
// the prefix. With none or several it reports the count and returns a null value. That failure
// does not stop the caller, but looking up a key in the const null value then throws and ends the
// test.
nlohmann::json RecordedLog(const FakeModules& modules)
{
    const auto lines = modules.Journal("HVKLogCUI RecordLog ");
    if (lines.size() != 1) {
        ADD_FAILURE() << lines.size() << " records";
        return nullptr;
    }
    return nlohmann::json::parse(lines[0].substr(std::string("HVKLogCUI RecordLog ").size()));
}

}  // namespace

TEST_F(Services, GroupIdsByDefaultAndRuleFlags)
{
    // The static group 1 is in every row. withDefault adds group 0 and withDynamic adds the three
    // rule groups, so {true, false} gives 0 and 1. The lists are compared in order, not as sets.
    struct Case {
        bool withDefault, withDynamic;
        QStringList ids;
    };
    // Types: 0 default (1), 1 static (2), 2 OS rule (4), 3 IP rule (8), 4 both rules (12).
    const Case cases[] = {
        {false, false, Ids({1})},
        {true, false, Ids({0, 1})},
        {false, true, Ids({1, 2, 3, 4})},
        {true, true, Ids({0, 1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "default " << c.withDefault << ", rules " << c.withDynamic);
        // The counts below are for one call, so the journal starts empty for each case. The single
        // FindClose shows that the enumeration is closed once whichever flags are set.
        m_modules.ClearJournal();
        EXPECT_EQ(m_shared->GetGroupIds(c.withDefault, c.withDynamic), c.ids);
        EXPECT_EQ(m_modules.Journal("NodeMgr FindClose").size(), 1u);
        // With both flags no record is read.
        EXPECT_EQ(m_modules.Journal("NodeMgr GetGroupInfo").size(), c.withDefault && c.withDynamic ? 0u : 5u);
    }
    // With true as the second argument, a rule group has no name: group 4 (type 12) gives an empty
    // string, while the static group 1 keeps its name. An id that is not listed, such as 9, also
    // gives an empty string and not an error.
    EXPECT_EQ(m_shared->GetGroupName(1, true), QStringLiteral("Group 1"));
    EXPECT_EQ(m_shared->GetGroupName(4, true), QString());
    EXPECT_EQ(m_shared->GetGroupName(4, false), QStringLiteral("Group 4"));
    EXPECT_EQ(m_shared->GetGroupName(9, false), QString());
    EXPECT_EQ(m_shared->GetGroupInfo(1, nullptr), UIPUBLIC_E_GROUP_INFO);
}

TEST_F(Services, DeployTaskToTheReadyComputers)
{
    // Of the computers used below only B is ready. The status row supplies the task name "Nightly"
    // for the operation-log record, and OPSERVER in the ini file is the server name expected later
    // in the SetServer line.
    hvktest::EnvironmentScope ready("HVK_FAKE_READY", "B");
    hvktest::EnvironmentScope rows("HVK_FAKE_STATUS_ROWS", "Nightly");
    hvktest::FileOverride server(hvkos::ProgramFolder() + "/uxmeter.ini",
                                 "[UserExperience]\nJOIN=0\nOPSERVER=usage.example\n");

    // No computer: refused and logged.
    EXPECT_EQ(m_shared->DeployTask({}, QStringLiteral("T1")), UIPUBLIC_E_DEPLOY_NO_HOSTS);
    // The text is matched literally, with its number and its code, so a change to either in the
    // logged line fails here.
    EXPECT_TRUE(shelltest::LogHas("line: 673, error = 0x2a10301"));

    // None ready: refused, nothing deployed, used or recorded.
    {
        // Hides the outer value "B" for this block only; the deploy after the block relies on B
        // being ready again.
        hvktest::EnvironmentScope none("HVK_FAKE_READY", "");
        EXPECT_EQ(m_shared->DeployTask({QStringLiteral("A"), QStringLiteral("C")}, QStringLiteral("T1")),
                  UIPUBLIC_E_DEPLOY_NONE_READY);
        EXPECT_TRUE(m_modules.Journal("HVKTaskCUI Deploy").empty());
        EXPECT_TRUE(m_modules.Journal("UsageGather").empty());
        EXPECT_TRUE(m_modules.Journal("HVKLogCUI RecordLog").empty());
    }

    // One of three ready: deployed to it; the other two go to the console's record.
    m_modules.ClearJournal();
    EXPECT_EQ(m_shared->DeployTask({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                   QStringLiteral("T1")),
              0u);
    EXPECT_EQ(m_modules.Journal("HVKTaskCUI Deploy"), std::vector<std::string>{"HVKTaskCUI Deploy T1 B"});
    const auto usage = m_modules.Journal("UsageGather");
    // Fatal on purpose, since the lines below index the list up to 7. The order is checked as
    // well: Init comes first, then the values and the text, then SetServer, and Send last.
    ASSERT_EQ(usage.size(), 8u);
    EXPECT_EQ(usage[0], "UsageGather Init centre");
    // Value 0x3000 tells the operations apart: 0x9 for a deploy here, 0xa for an undeploy in the
    // next test. Value 0x3001 is 0x1 after a success and 0x3 after a failure, and 0x3007 carries
    // the result code.
    EXPECT_EQ(usage[1], "UsageGather SetValue 0x3000 0x9 0x0");
    EXPECT_EQ(usage[2], "UsageGather SetValue 0x3001 0x1 0x0");
    // Only the start of this line is compared, so its value is left open; the failing line is
    // printed when the prefix differs.
    EXPECT_EQ(usage[3].rfind("UsageGather SetValue 0x3006 ", 0), 0u) << usage[3];
    EXPECT_EQ(usage[4], "UsageGather SetValue 0x3007 0x0 0x0");
    EXPECT_EQ(usage[5], "UsageGather SetText 0x3003 1");
    EXPECT_EQ(usage[6], "UsageGather SetServer usage.example");
    EXPECT_EQ(usage[7], "UsageGather Send");

    const nlohmann::json record = RecordedLog(m_modules);
    EXPECT_EQ(record["operate"], 2);
    EXPECT_EQ(record["operator"], 0);
    EXPECT_EQ(record["error"], 0x30d0001);
    EXPECT_EQ(record["result"], 2);
    EXPECT_EQ(record["taskid"], "T1");
    EXPECT_EQ(record["taskname"], "Nightly");
    // The list holds the two computers that were left out, by host name ("PC-A") and not by the id
    // "A" that was passed in. The inner braces become objects because each holds pairs that begin
    // with a string, and the outer pair stays an array.
    EXPECT_EQ(record["deploypclist"],
              (nlohmann::json{{{"pcname", "PC-A"}, {"result", 0x3150084}}, {{"pcname", "PC-C"}, {"result", 0x3150084}}}));
    // The times differ from run to run, so only their type is checked.
    EXPECT_TRUE(record["starttime"].is_number() && record["endtime"].is_number());
    // The task's name comes from its state rows, asked for the task alone.
    EXPECT_EQ(m_modules.Journal("HVKTaskCUI GetFisrtTasksOnPC"),
              std::vector<std::string>{"HVKTaskCUI GetFisrtTasksOnPC T1 pc= 1"});

    // A failed deploy: its code, a failed usage record, no operation-log record.
    m_modules.ClearJournal();
    // The variable is read as hexadecimal digits without a prefix: "1230001" comes back as
    // 0x1230001. The scope lasts to the end of the test.
    hvktest::EnvironmentScope failing("HVK_FAKE_DEPLOY_RESULT", "1230001");
    EXPECT_EQ(m_shared->DeployTask({QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("T1")), 0x1230001u);
    EXPECT_EQ(m_modules.Journal("UsageGather SetValue 0x3001"),
              std::vector<std::string>{"UsageGather SetValue 0x3001 0x3 0x0"});
    EXPECT_EQ(m_modules.Journal("UsageGather SetValue 0x3007"),
              std::vector<std::string>{"UsageGather SetValue 0x3007 0x1230001 0x0"});
    // A was not ready in this call either, yet no record is written for it: the list of left-out
    // computers is recorded only when the deploy itself succeeds.
    EXPECT_TRUE(m_modules.Journal("HVKLogCUI RecordLog").empty());
}

TEST_F(Services, UndeployTaskWithItsUsageRecord)
{
    const NETHOSTID task = {u"T9"};
    const NETHOSTID hosts[2] = {{u"A"}, {u"B"}};
    // The last argument decides about the image. True reaches the task module as "remove" and the
    // usage record as "Delete image"; false gives "No delete image" in the second half. The count
    // limits how much of hosts is used, which is why that second call passes 1.
    EXPECT_EQ(m_shared->UndeployTask(&task, hosts, 2, true), 0u);
    EXPECT_EQ(m_modules.Journal("HVKTaskCUI UnDeploy"), std::vector<std::string>{"HVKTaskCUI UnDeploy T9 A,B remove"});
    EXPECT_EQ(m_modules.Journal("UsageGather SetValue 0x3000"),
              std::vector<std::string>{"UsageGather SetValue 0x3000 0xa 0x0"});
    EXPECT_EQ(m_modules.Journal("UsageGather SetText"), std::vector<std::string>{"UsageGather SetText 0x3003 Delete image"});

    m_modules.ClearJournal();
    hvktest::EnvironmentScope failing("HVK_FAKE_UNDEPLOY_RESULT", "2000001");
    EXPECT_EQ(m_shared->UndeployTask(&task, hosts, 1, false), 0x2000001u);
    EXPECT_EQ(m_modules.Journal("UsageGather SetText"),
              std::vector<std::string>{"UsageGather SetText 0x3003 No delete image"});
    EXPECT_EQ(m_modules.Journal("UsageGather SetValue 0x3001"),
              std::vector<std::string>{"UsageGather SetValue 0x3001 0x3 0x0"});
    EXPECT_TRUE(m_modules.Journal("HVKLogCUI RecordLog").empty());
}

TEST_F(Services, TaskStatusKeepsTheLastRowAndTellsWhenNoneCame)
{
    _tagHVK_TASK_STATUS record{};
    {
        hvktest::EnvironmentScope rows("HVK_FAKE_STATUS_ROWS", "");
        // A marker in the record shows that a call which finds no row leaves the caller's data as
        // it was. The caller must look at the result, not at the record, to learn whether a row
        // came.
        CopyToField(record.szTaskName, QStringLiteral("untouched"));
        EXPECT_EQ(ResultKind(m_shared->GetTaskStatusOnPc(QStringLiteral("T1"), QStringLiteral("A"), &record)),
                  KIND_NO_MORE);
        EXPECT_EQ(FieldText(record.szTaskName), QStringLiteral("untouched"));
    }
    hvktest::EnvironmentScope rows("HVK_FAKE_STATUS_ROWS", "First,Second");
    // Both rows are delivered into the same record, one over the other, so "Second" is what
    // remains.
    EXPECT_EQ(m_shared->GetTaskStatusOnPc(QStringLiteral("T1"), QStringLiteral("A"), &record), 0u);
    EXPECT_EQ(FieldText(record.szTaskName), QStringLiteral("Second"));
    // A null record is refused with the method's own error code.
    EXPECT_EQ(m_shared->GetTaskStatusOnPc(QStringLiteral("T1"), QString(), nullptr), UIPUBLIC_E_TASK_STATUS);
    // The enumerations are never ended by the console.
    EXPECT_TRUE(m_modules.Journal("HVKTaskCUI EndGetTasksOnPC").empty());
}

// The task list is read a page of 500 a call: 3 tasks in one call, 1,000 in three (the last
// page, exactly full, is followed by an empty one with the end code), every task once in order.
TEST_F(Services, AllTasksAPageACall)
{
    for (const int n : {3, 1000}) {
        SCOPED_TRACE(n);
        std::string list;
        for (int i = 1; i <= n; ++i) {
            // Builds "T1:Task 1,T2:Task 2,..." with a comma before every entry but the first.
            list += (i > 1 ? ",T" : "T") + std::to_string(i) + ":Task " + std::to_string(i);
        }
        hvktest::EnvironmentScope tasks("HVK_FAKE_TASKS", list.c_str());
        m_modules.ClearJournal();
        const QList<_tagHVK_TASK_BASE> all = m_shared->GetAllTasks();
        // Fatal, because the next lines read the entry at n - 1.
        ASSERT_EQ(all.size(), n);
        EXPECT_EQ(FieldText(all[n - 1].TaskID), QStringLiteral("T%1").arg(n));
        EXPECT_EQ(FieldText(all[n - 1].szTaskName), QStringLiteral("Task %1").arg(n));
        EXPECT_EQ(m_modules.Journal("HVKTaskCUI GetFirstTasks 500").size(), 1u);
        // Three tasks fit in the first page and need no further call. A thousand need one call for
        // T501 to T1000 and one more that returns the empty page.
        EXPECT_EQ(m_modules.Journal("HVKTaskCUI GetNextTasks").size(), n == 3 ? 0u : 2u);
        EXPECT_TRUE(m_modules.Journal("HVKTaskCUI EndGetTask").empty());
    }
}

TEST_F(Services, ServerNameFallsBackToTheAddress)
{
    char16_t buffer[128];
    hvktest::EnvironmentScope ip("HVK_FAKE_SERVER_IP", "127.0.7.1");
    {
        hvktest::EnvironmentScope name("HVK_FAKE_SERVER_NAME", "HVK-SERVER");
        ASSERT_EQ(m_shared->GetServerName(buffer), 0u);
        EXPECT_EQ(std::u16string(buffer), u"HVK-SERVER");
    }
    ASSERT_EQ(m_shared->GetServerName(buffer), 0u);
    EXPECT_EQ(std::u16string(buffer), u"127.0.7.1");
    // One line for the two calls together: the address is asked for only when there is no name.
    // The 128 is the length of the buffer in char16_t units, not in bytes.
    EXPECT_EQ(m_modules.Journal("NodeMgr GetServerIP"), std::vector<std::string>{"NodeMgr GetServerIP 128"});
    EXPECT_EQ(m_shared->GetServerName(nullptr), UIPUBLIC_E_SERVER_NAME);
}

TEST(ServicesUnbound, DefaultCodesWithoutTheInterfaces)
{
    // Only NodeMgr cannot be loaded, yet the task calls below have no interface either, although
    // HVKTaskCUI is there. Initialize still returns 0, so its result does not tell whether the
    // services can be used; each method answers with its own default code or an empty value.
    FakeModules modules({"NodeMgr"});
    CUIPublic* shared = CUIPublic::GetInstance();
    ASSERT_EQ(shared->Initialize(), 0u);
    _Group_Data group{};
    _tagHVK_TASK_BASE task{};
    _tagHVK_TASK_STATUS status{};
    char16_t buffer[128];
    const NETHOSTID id = {u"T"};
    EXPECT_EQ(shared->GetGroupIds(true, true), QStringList());
    EXPECT_EQ(shared->GetGroupInfo(0, &group), UIPUBLIC_E_GROUP_INFO);
    EXPECT_EQ(shared->GetHostName(QStringLiteral("A")), QString());
    EXPECT_EQ(shared->GetServerName(buffer), UIPUBLIC_E_SERVER_NAME);
    EXPECT_EQ(shared->QueryTaskInfo(QStringLiteral("T"), &task), UIPUBLIC_E_TASK_INFO);
    EXPECT_EQ(shared->GetTaskStatusOnPc(QStringLiteral("T"), QString(), &status), UIPUBLIC_E_TASK_STATUS);
    EXPECT_EQ(shared->DeployTask({QStringLiteral("A")}, QStringLiteral("T")), UIPUBLIC_E_DEPLOY);
    EXPECT_EQ(shared->UndeployTask(&id, &id, 1, false), UIPUBLIC_E_UNDEPLOY);
    EXPECT_TRUE(shared->GetAllTasks().isEmpty());
    // notReady starts with an entry to show that, without the interface, both output lists are
    // left untouched: "A" is put in neither, and "kept" is not cleared away.
    QStringList ready, notReady{QStringLiteral("kept")};
    shared->SplitHostsByReady({QStringLiteral("A")}, ready, notReady);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_EQ(notReady, QStringList{QStringLiteral("kept")});
    shared->Release();
}

TEST(Texts, TaskStatesOsTypesAndErrorCodes)
{
    // No Initialize here: the texts do not depend on the plug-ins. Release still has to match
    // GetInstance.
    CUIPublic* shared = CUIPublic::GetInstance();
    EXPECT_EQ(shared->GetTaskStateText(0), QStringLiteral("Wait Deploy"));
    // The state is a set of bits whose names are joined from the lowest up: 6 is 2 + 4, "Running,
    // Waiting", and 15 is 1 + 2 + 4 + 8, all four names. Zero has a text of its own, and 16 is a
    // bit without a name, so the result is empty.
    EXPECT_EQ(shared->GetTaskStateText(6), QStringLiteral("Running, Waiting"));
    EXPECT_EQ(shared->GetTaskStateText(15), QStringLiteral("Wait Update, Running, Waiting, Idle"));
    EXPECT_EQ(shared->GetTaskStateText(16), QString());

    // The pairs 10 and 11, and 16 and 17, sit on either side of the points where the answer
    // changes.
    const struct {
        int32_t type;
        bool server;
    } osTypes[] = {{0, true}, {10, true}, {11, false}, {16, false}, {17, true}};
    for (const auto& os : osTypes) {
        EXPECT_EQ(IsServerOsType(os.type), os.server) << os.type;
    }

    // Lower-case digits, no leading zeros, no prefix inside the parentheses.
    EXPECT_EQ(FormatErrorText(0x2a9008c),
              QStringLiteral("0x(2a9008c): None of the chosen computers is ready to take the task."));
    EXPECT_EQ(FormatErrorText(0xABC0021), QStringLiteral("0x(abc0021): The answer was larger than expected."));
    EXPECT_EQ(FormatErrorText(0x1230fff), QStringLiteral("0x(1230fff): Unknown error."));
    // Zero has no text for success, so a caller must test the code before asking for its message.
    EXPECT_EQ(GetErrorMessage(0), QStringLiteral("Unknown error."));
    shared->Release();
}

TEST(Texts, FileTypeNamesAreAskedOncePerName)
{
    CUIPublic* shared = CUIPublic::GetInstance();
    // The MIME database itself: a known type has its name, an unknown one is a "File".
    EXPECT_EQ(shared->GetFileTypeName(""), "");
    const std::string text = shared->GetFileTypeName(".txt");
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "File");
    EXPECT_EQ(shared->GetFileTypeName(".zz-no-such-type"), "File");
    shared->Release();

    // Starts again with a new reference, so that the names counted below are asked through the
    // test's own source.
    shared = CUIPublic::GetInstance();
    QStringList asked;
    // The source is set through a static method and not for one object, and the lambda refers to
    // the local list. It must therefore be taken out again before this test returns.
    CUIPublic::SetFileTypeSource([&](const QString& name) {
        asked << name;
        return name.endsWith(QLatin1String(".doc")) ? QStringLiteral("Document") : QString();
    });
    EXPECT_EQ(shared->GetFileTypeName(".doc"), "Document");
    EXPECT_EQ(shared->GetFileTypeName(".doc"), "Document");
    EXPECT_EQ(shared->GetFileTypeName("doc"), "Document");
    EXPECT_EQ(shared->GetFileTypeName("report.doc"), "Document");
    // Four calls lead to three questions. The second ".doc" is answered from memory. "doc" asks
    // for "file.doc" again, because answers are kept under the name as the caller gave it.
    // "report.doc" already has a base name and is asked for unchanged.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("file.doc"), QStringLiteral("file.doc"), QStringLiteral("report.doc")}));
    CUIPublic::SetFileTypeSource(nullptr);
    shared->Release();
}

TEST(Texts, LoadingFramesAndFirstDayOfWeek)
{
    CUIPublic* shared = CUIPublic::GetInstance();
    const QStringList frames = shared->GetLoadingFrames();
    // The frames run from 00 to 23. Index 9 is checked because its number needs the leading zero.
    ASSERT_EQ(frames.size(), 24);
    EXPECT_EQ(frames[0], GetLangBaseFolder() + QStringLiteral("res/loading/loading00.png"));
    EXPECT_EQ(frames[9], GetLangBaseFolder() + QStringLiteral("res/loading/loading09.png"));
    EXPECT_EQ(frames[23], GetLangBaseFolder() + QStringLiteral("res/loading/loading23.png"));
    // The harness runs in en_GB, whose week begins on Monday.
    EXPECT_EQ(shared->GetFirstDayOfWeek(), 0);
    shared->Release();
}

TEST(Passwords, StoredFormThroughNodeMgr)
{
    // The real converter of build/bin.
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", "");
    // Used without Initialize: the converters work even when the binding chain has not been set
    // up.
    CUIPublic* shared = CUIPublic::GetInstance();
    // Comma, quotes, backslash, spaces and a letter outside ASCII are characters that a separator,
    // an escape or a narrow conversion could spoil on the way there and back.
    const QString password = QStringLiteral("Pa55, \"wörd\" \\ x");
    const QString stored = shared->EncodePassword(password);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, password);
    EXPECT_EQ(shared->DecodePassword(stored), password);
    EXPECT_EQ(shared->EncodePassword(QString()), QString());

    // The longest password the login window takes (127 units, each three bytes in UTF-8)
    // is remembered whole.
    const QString longest(127, QChar(0x4e2d));
    EXPECT_EQ(shared->DecodePassword(shared->EncodePassword(longest)), longest);

    // Only the first 640 characters of a stored form are read.
    const QString longStored = shared->EncodePassword(QString(700, QLatin1Char('p')));
    // Makes sure the stored form really passes the limit; otherwise left(640) would be the whole
    // text and the comparison below would prove nothing.
    ASSERT_GT(longStored.size(), 640);
    EXPECT_EQ(shared->DecodePassword(longStored), shared->DecodePassword(longStored.left(640)));
    EXPECT_NE(shared->DecodePassword(longStored), QString(700, QLatin1Char('p')));

    // A damaged stored form gives nothing.
    EXPECT_EQ(shared->DecodePassword(QStringLiteral("*** not a stored form ***")), QString());
    shared->Release();
}

TEST_F(Services, GroupMenuLeavesOutTheShownGroupAndEndsWithNewGroup)
{
    // Replaces the fixture's groups for this test. Group 0 is the default one, 2 is a rule group
    // and 5 is the group being shown, so only the static groups 1 and 7 remain. With "New Group"
    // that makes three entries.
    hvktest::EnvironmentScope groups("HVK_FAKE_GROUPS", "0:1,1:2,2:4,5:2,7:2");
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<CQFMenu> menu(m_shared->CreateGroupMenu(QStringLiteral("5"), QStringLiteral("Move to")));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Move to"));
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Group 1"));
    // An entry for a group carries a map with one pair, from a fixed key to the group id as text.
    // The closing entry carries a plain menu id instead, so a handler has to look at the type of
    // the data first. Task entries are built the same way under the key "4".
    EXPECT_EQ(entries[0]->data(), QVariant(QVariantMap{{QStringLiteral("512"), QStringLiteral("1")}}));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Group 7"));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("New Group"));
    EXPECT_EQ(entries[2]->data(), QVariant(MENUID_NEW_GROUP));
    EXPECT_FALSE(entries[2]->icon().isNull());

    hvktest::EnvironmentScope tasks("HVK_FAKE_TASKS", "T1:Nightly");
    std::unique_ptr<CQFMenu> taskMenu(m_shared->CreateTaskMenu(QStringLiteral("Deploy")));
    const QList<QAction*> taskEntries = taskMenu->actions();
    ASSERT_EQ(taskEntries.size(), 2);
    EXPECT_EQ(taskEntries[0]->text(), QStringLiteral("Nightly"));
    EXPECT_EQ(taskEntries[0]->data(), QVariant(QVariantMap{{QStringLiteral("4"), QStringLiteral("T1")}}));
    EXPECT_EQ(taskEntries[1]->text(), QStringLiteral("New Task"));
    EXPECT_EQ(taskEntries[1]->data(), QVariant(MENUID_NEW_TASK));
}

TEST(Boxes, ErrorBoxShowsTheCodeAndItsMessage)
{
    CUIPublic* shared = CUIPublic::GetInstance();
    QString text;
    QList<int> buttons;
    // Must be set before ShowError, which does not return until the box is closed. Text and
    // buttons are copied out inside the callback, while the box still exists, and the click comes
    // last because it closes the box.
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        auto* box = static_cast<CMsgBox*>(window);
        text = box->TextLabel()->text();
        // Tries each of these button ids, so the comparison after the call also proves that the
        // box has no second button among them.
        for (int id : {0x2, 0x4, 0x100, 0x800, 0x1000}) {
            if (box->GetBtn(id)) {
                buttons << id;
            }
        }
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
    shared->ShowError(0x2a9008c, nullptr);
    EXPECT_TRUE(text.contains(QStringLiteral("0x(2a9008c): None of the chosen computers is ready to take the task.")))
        << text.toStdString();
    EXPECT_EQ(buttons, QList<int>{CQFPopWnd::BTN_OK});

    hvktest::OnNextModal([&](CQFPopWnd* window) {
        hvktest::UserClick(static_cast<CMsgBox*>(window)->GetBtn(CQFPopWnd::BTN_NO));
    });
    // The buttons are passed as combined flags, and the return value is the id of the one that was
    // clicked.
    EXPECT_EQ(shared->ShowMsgBox(1, QStringLiteral("Deploy?"), nullptr, QString(),
                                 CQFPopWnd::BTN_YES | CQFPopWnd::BTN_NO, QString()),
              CQFPopWnd::BTN_NO);
    shared->Release();
}
