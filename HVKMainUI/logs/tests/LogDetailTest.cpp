// The detail text of a log entry: the record of each operation turned into its lines, and
// the reading of the record through the log service.
#include <gtest/gtest.h>

#include "LogDetailText.h"
#include "ScriptedLog.h"

namespace {

// Each function leaves a visible mark around its argument, so an expected text shows which parts
// went through it and with what value.
LogTextServices Services()
{
    LogTextServices s;
    s.formatTime = [](uint64_t t) { return QStringLiteral("TIME(%1)").arg(t); };
    // Base 16 without a prefix of its own: code 31 becomes "0x(1f): failure".
    s.formatError = [](uint64_t code) { return QStringLiteral("0x(%1): failure").arg(code, 0, 16); };
    // Type 1 alone has a name; another type, such as the 99 in the modify group case, gives an
    // empty string and leaves its place in the text empty.
    s.osName = [](int32_t type) { return type == 1 ? QStringLiteral("Windows 10") : QString(); };
    return s;
}

// Parses the record from memory and formats it for an entry with id 1. The task and the result
// belong to the entry, not to the record; the deleted task's text is made from them.
QString Format(uint32_t operate, const char16_t* json, const std::u16string& task = u"", uint32_t result = 0)
{
    CJBuilder record;
    // The length is in bytes and leaves out the terminator: u"{}" is 2 units, so 4.
    record.Load(json, static_cast<unsigned>(std::u16string(json).size() * 2));
    return FormatLogDetail(MakeEntry(1, operate, 0, result, task), record, Services());
}

}  // namespace

// Texts are compared whole, spaces and line ends included: "Create policy: " has a space after its
// colon, "Add group:" has none, and a change to either fails here.
TEST(LogDetail, TextOfEveryOperation)
{
    struct Case {
        const char* label;
        uint32_t operate;
        const char16_t* record;
        const char* text;
    };
    // In the first case the 5 in the content list and the pcname 7 leave no trace, as neither is
    // text. A schedule alone gives no heading, so the whole text is empty. Clean-up reads Number
    // when preservelast is true; when it is false, unit type 2 gives Time and a missing unit None.
    // In the backup case the step without a numeric result is dropped together with its message
    // "unseen", while mode 7, which has no name, still prints its result. The keys are spelled as
    // the formatter reads them, storaage included.
    const std::vector<Case> cases = {
        {"create policy, every line", LOG_OP_CREATE_TASK,
         uR"({"taskdetail":{"name":"T1","source":{"backupmode":1,"backupcontent":["C:","D:",5]},
              "storaage":{"path":"\\\\nas\\img","name":"bob"},"scheme":{"scheduletype":3},
              "preserve":{"preservelast":true}},"deploypclist":[{"pcname":"PC1"},{"pcname":7}]})",
         "Create policy: \nTask name: T1\nZaruvo type: disk/partition backup\nZaruvo content: C:; D:; \n"
         "Save path: \\\\nas\\img\nUser name: bob\nSchedule: Weekly\nZaruvo Cleanup: Number\n"
         "Deploy to computer(s): \nComputer name: PC1\n"},
        {"update policy, clean-up without a unit", LOG_OP_UPDATE_TASK,
         uR"({"taskdetail":{"name":"T2","preserve":{"preservelast":false}}})",
         "Update policy: \nTask name: T2\nZaruvo Cleanup: None\n"},
        {"clean-up by time, file backup, schedules 0 and 6 unnamed", LOG_OP_CREATE_TASK,
         uR"({"taskdetail":{"source":{"backupmode":2},"scheme":{"scheduletype":6},
              "preserve":{"preservelast":false,"preserveunittype":2}}})",
         "Create policy: \nZaruvo type: file backup\nZaruvo Cleanup: Time\n"},
        {"a schedule alone does not count", LOG_OP_CREATE_TASK, uR"({"taskdetail":{"scheme":{"scheduletype":2}}})",
         ""},
        {"an empty content list and a name of the wrong kind count nothing", LOG_OP_CREATE_TASK,
         uR"({"taskdetail":{"name":5,"source":{"backupcontent":[]}}})", ""},
        {"deploy", LOG_OP_DEPLOY_TASK,
         uR"({"deploypclist":[{"pcname":"PC1","result":0},{"pcname":"PC2","result":31},{"pcname":"PC3"},
              {"pcname":"PC4","result":0}]})",
         "Deploy Task: \nComputer name: PC1\nresult: success\nComputer name: PC2\nresult: failed\n"
         "Error message: 0x(1f): failure\nComputer name: PC3\nresult: Computer name: PC4\nresult: success\n"},
        {"undeploy with a missing result", LOG_OP_UNDEPLOY_TASK, uR"({"undeploypclist":[{"pcname":"PC9"}]})",
         "UnDeploy Task: \nComputer name: PC9\nresult: "},
        {"deploy without its list", LOG_OP_DEPLOY_TASK, uR"({"undeploypclist":[{"pcname":"PC9"}]})", ""},
        {"backup steps", LOG_OP_BACKUP_TASK,
         uR"({"host_name":"PC1","host_ip":"127.0.6.9","image_location":"\\\\nas","course":[
              {"mode":0,"time":5,"result":0},{"mode":7,"result":3,"errorcode":31,"message":"disk full"},
              {"mode":1,"result":0,"errorcode":0},{"errorcode":5,"message":"unseen"}]})",
         "Zaruvo detail: \nComputer name: PC1\nComputer IP: 127.0.6.9\nLocation: \\\\nas\n"
         "\nstart backup: \ntime: TIME(5)\nresult: Successful\n"
         "\n: \nresult: Failed\nError code:  0x1f\ndisk full\n"
         "\nzaruvo end: \nresult: Successful\n\n"},
        {"a backup step without a numeric result counts nothing", LOG_OP_BACKUP_TASK,
         uR"({"course":[{"errorcode":5,"message":"x"}]})", ""},
        {"add computer that failed", LOG_OP_ADD_COMPUTER,
         uR"({"mgr_computer_name":"PC1","mgr_computer_ip":"127.0.6.9","result":3,"error":31})",
         "Add computer: \nComputer name: PC1\nComputer IP: 127.0.6.9\nResult: Failed\n"
         "Error message: 0x(1f): failure\n"},
        {"delete computer that succeeded", LOG_OP_DELETE_COMPUTER, uR"({"result":0,"error":31})",
         "Delete computer: \nResult: Successful\n"},
        {"add group", LOG_OP_ADD_GROUP, uR"({"group_name":"G1"})", "Add group:\nGroup name: G1\n"},
        {"modify group", LOG_OP_MODIFY_GROUP,
         uR"({"group_name":"G","group_modify_old_name":"a","group_modify_new_name":"b",
              "group_modify_old_ip_start":"127.0.6.1","group_modify_old_ip_end":"127.0.6.2",
              "group_modify_new_ip_start":"127.0.6.3","group_modify_new_ip_end":"127.0.6.4",
              "group_modify_old_os_type":1,"group_modify_new_os_type":99})",
         "Modify group:\nGroup name: G\nOld computer name: a\nNew computer name: b\n"
         "Old computer IP: 127.0.6.1~127.0.6.2\nNew computer IP: 127.0.6.3~127.0.6.4\n"
         "Old OS type: Windows 10\nNew OS type: \n"},
        {"add computer to group, nothing known", LOG_OP_ADD_COMPUTER_TO_GROUP, u"{}", ""},
        {"delete group", LOG_OP_DELETE_GROUP, uR"({"group_name":"G1"})", "Delete group: \nGroup name: G1\n"},
        {"delete group without its name", LOG_OP_DELETE_GROUP, uR"({"name":"G1"})", ""},
        {"operation 13", 13, uR"({"group_name":"G1","mgr_computer_name":"PC1"})", ""},
    };
    for (const Case& c : cases) {
        // The label names the case that failed, and the loop goes on to the remaining ones.
        EXPECT_EQ(Format(c.operate, c.record).toStdString(), c.text) << c.label;
    }

    // A deleted task: the entry's own fields, whatever the record holds.
    EXPECT_EQ(Format(LOG_OP_DELETE_TASK, u"{}", u"T1", 3), "Delete task: \nTask Name: T1\nResult: Failed");
    // The record is an array, not an object, and the text still comes out, since it uses the entry
    // alone: an empty task shows as "-", result 0 as Successful.
    EXPECT_EQ(Format(LOG_OP_DELETE_TASK, u"[1]"), "Delete task: \nTask Name: -\nResult: Successful");
    EXPECT_EQ(ZaruvoTypeText(3), "");
}

// Follows a read from the size in the entry, through the service's answer, to the parsed record; a
// failure at any of these steps ends in the empty text.
TEST(LogDetail, ReadingTheRecordThroughTheLogService)
{
    const std::u16string record = uR"({"mgr_computer_name":"PC1","result":0})";
    // Bytes with the terminator: the record has 38 characters, so (38 + 1) * 2 = 78.
    const uint32_t size = static_cast<uint32_t>((record.size() + 1) * 2);
    const QString text = "Add computer: \nComputer name: PC1\nResult: Successful\n";
    // The id 7 matches the key under which the blocks below store their record. The size is passed
    // apart from the record, so that a case can make the two disagree.
    auto read = [&](ScriptedLog& log, uint32_t detailSize, uint32_t operate = LOG_OP_ADD_COMPUTER) {
        _tagHVK_LOG_ITEM entry = MakeEntry(7, operate);
        entry.u32DetailSize = detailSize;
        return ReadLogDetailText(&log, entry, Services());
    };
    {
        ScriptedLog log;
        log.details[7] = record;
        EXPECT_EQ(read(log, size), text);
        // One call, asking for exactly the 78 bytes the entry names; a second call or another size
        // would show here.
        EXPECT_EQ(log.calls, std::vector<std::string>{"detail 7 " + std::to_string(size)});
    }
    {
        SCOPED_TRACE("sizes that are not read: nothing is asked and nothing allocated");
        ScriptedLog log;
        log.details[7] = record;
        EXPECT_EQ(read(log, 0), "");
        EXPECT_EQ(read(log, 0xFFFFFFFF), "");
        // This is 67,108,865 bytes, one more than 64 MiB.
        EXPECT_EQ(read(log, 64 * 1024 * 1024 + 1), "");
        EXPECT_TRUE(log.calls.empty());
        // A null service gives the empty text as well, with no entry size needed to stop the read.
        EXPECT_EQ(ReadLogDetailText(nullptr, MakeEntry(7), Services()), "");
    }
    {
        SCOPED_TRACE("a length answered beyond the buffer is cut to the buffer");
        ScriptedLog log;
        log.details[7] = record;
        // The service claims 2,147,483,632 bytes for a buffer of 78. Taken at its word, the reader
        // would run far past the buffer's end; cut to 78, the record parses as before.
        log.detailLengthAnswer = 0x7FFFFFF0;
        EXPECT_EQ(read(log, size), text);
    }
    {
        SCOPED_TRACE("failures give the empty text");
        ScriptedLog failing;
        failing.details[7] = record;
        // The record is stored, yet the failed result alone decides.
        failing.detailResult = MakeResult(3, KIND_FAILED);
        EXPECT_EQ(read(failing, size), "");
        ScriptedLog shorter;
        shorter.details[7] = record;
        // The entry names 76 bytes where the record takes 78, and no part of the record is shown.
        EXPECT_EQ(read(shorter, size - 2), "") << "the service names a larger record";
        ScriptedLog unreadable;
        // The text stops after the colon, so it does not parse as JSON.
        unreadable.details[7] = u"{\"mgr_computer_name\":";
        EXPECT_EQ(read(unreadable, size), "");
        // A deleted task's text needs only the entry, as the test above shows, but a record that
        // cannot be parsed ends the reading before anything is formatted.
        EXPECT_EQ(read(unreadable, size, LOG_OP_DELETE_TASK), "") << "not even a deleted task's text";
    }
}
