/*
 * Turns the JSON record of one log entry into labelled lines of text. ReadLogDetailText fetches
 * the bytes, LogDetailTextOfAnswer parses them, and FormatLogDetail picks a formatter by the
 * entry's operation. The formatters append to one output string and report whether they found a
 * value that counts; without one, the headings already written are thrown away and the text is
 * empty. Absent keys and values of another type are passed over rather than failing the whole
 * text. Wording for errors, times and system names comes in through services.
 */
#include "LogDetailText.h"

#include <QCoreApplication>

#include <vector>

#include "ContextTr.h"
#include "LogCells.h"
#include "cmd/CmdReceiver.h"

namespace {

// The context must equal the one given to each QT_TRANSLATE_NOOP below: the macro only marks a
// literal for extraction, and the lookup happens through this object at run time.
const ContextTr Tr("CLogDetail");

const QString kColon = QStringLiteral(": ");
const QString kBreak = QStringLiteral("\n");

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

// The order of the checks matters: Get is dereferenced only after the value is known to be
// present. out is written only on success, so a caller's text survives a missing key or a number.
bool GetText(const CJsonRef& ref, QString& out)
{
    std::u16string text;
    if (ref.IsAbsent() || !ref.Get()->is_string() || !JsonGetString(ref, text)) {
        return false;
    }
    out = Text(text);
    return true;
}

bool GetNumber(const CJsonRef& ref, int32_t& out)
{
    return !ref.IsAbsent() && ref.Get()->is_number() && JsonGetInt(ref, out);
}

bool GetNumber64(const CJsonRef& ref, uint64_t& out)
{
    return !ref.IsAbsent() && ref.Get()->is_number() && JsonGetInt64(ref, out);
}

bool GetFlag(const CJsonRef& ref, bool& out) { return !ref.IsAbsent() && ref.Get()->is_boolean() && JsonGetBool(ref, out); }

// A list counts only when it is an array with at least one element.
bool IsList(const CJsonRef& ref) { return !ref.IsAbsent() && ref.Get()->is_array() && !ref.Get()->empty(); }

// "label: value\n" when the key holds a text; true when it did.
bool TextLine(QString& out, const QString& label, const CJsonRef& ref)
{
    QString value;
    if (!GetText(ref, value)) {
        return false;
    }
    out += label + kColon + value + kBreak;
    return true;
}

// True when the record gave at least one of the name, type, content, path, user or computer lines.
// The schedule and cleanup lines are written but do not count, so a record holding nothing but a
// schedule ends as an empty text in FormatLogDetail.
bool FormatPolicyDetail(CJBuilder& record, uint32_t operate, QString& out)
{
    bool counted = false;
    out += (operate == LOG_OP_CREATE_TASK ? Tr(QT_TRANSLATE_NOOP("CLogDetail", "Create policy"))
                                          : Tr(QT_TRANSLATE_NOOP("CLogDetail", "Update policy"))) +
           kColon + kBreak;
    CJsonRef task = record[u"taskdetail"];
    // The |= evaluates its right side whatever counted already is; a short-circuiting || with
    // counted on the left would stop writing lines after the first hit.
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Task name")), task[u"name"]);
    int32_t number = 0;
    if (GetNumber(task[u"source"][u"backupmode"], number)) {
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo type")) + kColon + ZaruvoTypeText(number) + kBreak;
        counted = true;
    }
    CJsonRef content = task[u"source"][u"backupcontent"];
    if (IsList(content)) {
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo content")) + kColon;
        // An element that is not text is skipped, yet the line still counts: a list of "a", 5 and
        // "b" gives "a; b; " after the label.
        for (int i = 0; i < static_cast<int>(content.Get()->size()); ++i) {
            QString item;
            if (GetText(content[i], item)) {
                out += item + QStringLiteral("; ");
            }
        }
        out += kBreak;
        counted = true;
    }
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Save path")), task[u"storaage"][u"path"]);
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "User name")), task[u"storaage"][u"name"]);
    // The range check guards the index into kSchedules, whose empty slot 0 lets the stored type be
    // used directly: 2 gives Daily, 6 writes no line.
    if (GetNumber(task[u"scheme"][u"scheduletype"], number) && number >= 1 && number <= 5) {
        static const char* const kSchedules[] = {"",
                                                 QT_TRANSLATE_NOOP("CLogDetail", "One-time"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "Daily"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "Weekly"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "Monthly"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "Upon Event")};
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Schedule")) + kColon + Tr(kSchedules[number]) + kBreak;
    }
    bool last = false;
    if (GetFlag(task[u"preserve"][u"preservelast"], last)) {
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo Cleanup")) + kColon;
        // preservelast decides first. Only when it is false is the unit type read, where a number
        // above 0 gives Time and a missing, zero or negative one gives None.
        if (last) {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Number"));
        } else if (GetNumber(task[u"preserve"][u"preserveunittype"], number) && number > 0) {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Time"));
        } else {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "None"));
        }
        out += kBreak;
    }
    CJsonRef computers = record[u"deploypclist"];
    if (IsList(computers)) {
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Deploy to computer(s)")) + kColon + kBreak;
        for (int i = 0; i < static_cast<int>(computers.Get()->size()); ++i) {
            counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer name")), computers[i][u"pcname"]);
        }
    }
    return counted;
}

// Shared by deploy and undeploy: the caller passes the list found under the operation's own key,
// and operate only chooses the heading. An absent or empty list returns false, which makes the
// caller discard that heading.
bool FormatDeployDetail(CJsonRef list, uint32_t operate, const LogTextServices& services, QString& out)
{
    out += (operate == LOG_OP_DEPLOY_TASK ? Tr(QT_TRANSLATE_NOOP("CLogDetail", "Deploy Task"))
                                          : Tr(QT_TRANSLATE_NOOP("CLogDetail", "UnDeploy Task"))) +
           kColon + kBreak;
    if (!IsList(list)) {
        return false;
    }
    bool counted = false;
    for (int i = 0; i < static_cast<int>(list.Get()->size()); ++i) {
        CJsonRef element = list[i];
        counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer name")), element[u"pcname"]);
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "result")) + kColon;
        uint64_t result = 0;
        // The result is read as 64 bits and only 0 is a success; another value goes whole to
        // formatError, which may be unset and then leaves the message empty.
        if (GetNumber64(element[u"result"], result)) {
            if (result == 0) {
                out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "success")) + kBreak;
            } else {
                out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "failed")) + kBreak +
                       Tr(QT_TRANSLATE_NOOP("CLogDetail", "Error message")) + kColon +
                       (services.formatError ? services.formatError(result) : QString()) + kBreak;
            }
            counted = true;
        }
    }
    return counted;
}

// Writes the computer and location lines, then one block per element of course, each led by a line
// break. An absent or empty course is no failure: what the first three lines found still decides
// the return value.
bool FormatZaruvoDetail(CJBuilder& record, const LogTextServices& services, QString& out)
{
    out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo detail")) + kColon + kBreak;
    bool counted = false;
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer name")), record[u"host_name"]);
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer IP")), record[u"host_ip"]);
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Location")), record[u"image_location"]);
    CJsonRef course = record[u"course"];
    if (!IsList(course)) {
        return counted;
    }
    for (int i = 0; i < static_cast<int>(course.Get()->size()); ++i) {
        CJsonRef step = course[i];
        out += kBreak;
        int32_t number = 0;
        if (GetNumber(step[u"mode"], number)) {
            static const char* const kModes[] = {QT_TRANSLATE_NOOP("CLogDetail", "start backup"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "zaruvo end"),
                                                 QT_TRANSLATE_NOOP("CLogDetail", "zaruvo running")};
            // kModes has three entries, so the index is checked first. Mode 1 gives "zaruvo end:
            // "; a number out of range adds the colon without a name and still counts.
            if (number >= 0 && number <= 2) {
                out += Tr(kModes[number]);
            }
            out += kColon + kBreak;
            counted = true;
        }
        uint64_t time = 0;
        if (GetNumber64(step[u"time"], time)) {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "time")) + kColon +
                   (services.formatTime ? services.formatTime(time) : QString()) + kBreak;
            counted = true;
        }
        if (GetNumber(step[u"result"], number)) {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "result")) + kColon +
                   LogResultText(static_cast<uint32_t>(number)) + kBreak;
            counted = true;
            uint64_t code = 0;
            // Looked up only under a numeric step result, and 0 is left out. The 16 passed to arg
            // is the base, so 255 comes out as 0xff.
            if (GetNumber64(step[u"errorcode"], code) && code != 0) {
                out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Error code")) + kColon + QStringLiteral(" ") +
                       QStringLiteral("0x%1").arg(code, 0, 16) + kBreak;
            }
            QString message;
            if (GetText(step[u"message"], message)) {
                out += message + kBreak;
            }
        }
    }
    return counted;
}

// Writes no heading of its own: FormatLogDetail has already added the one for adding or deleting a
// computer.
bool FormatComputerDetail(CJBuilder& record, const LogTextServices& services, QString& out)
{
    bool counted = false;
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer name")), record[u"mgr_computer_name"]);
    counted |= TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Computer IP")), record[u"mgr_computer_ip"]);
    int32_t result = 0;
    if (GetNumber(record[u"result"], result)) {
        out += LogColumnTitles()[LOG_COLUMN_RESULT] + kColon + LogResultText(static_cast<uint32_t>(result)) + kBreak;
        counted = true;
        uint64_t error = 0;
        // An error is shown only beside a nonzero result and only when its own code is nonzero; a
        // result of 0 hides whatever error value the record holds.
        if (result != 0 && GetNumber64(record[u"error"], error) && error != 0) {
            out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Error message")) + kColon +
                   (services.formatError ? services.formatError(error) : QString()) + kBreak;
        }
    }
    return counted;
}

bool FormatGroupDetail(CJBuilder& record, uint32_t operate, const LogTextServices& services, QString& out)
{
    out += LogOperateText(operate) + QStringLiteral(":\n");
    bool counted = false;
    // Captures out and counted by reference, so a hit both appends its text and marks the record
    // as worth showing. Absent keys leave no trace, which lets one function serve all four group
    // operations.
    auto value = [&](const char16_t* key, const QString& before, const QString& after) {
        QString text;
        if (GetText(record[key], text)) {
            out += before + text + after;
            counted = true;
        }
    };
    value(u"group_name", Tr(QT_TRANSLATE_NOOP("CLogDetail", "Group name")) + kColon, kBreak);
    value(u"group_modify_old_name", Tr(QT_TRANSLATE_NOOP("CLogDetail", "Old computer name")) + kColon, kBreak);
    value(u"group_modify_new_name", Tr(QT_TRANSLATE_NOOP("CLogDetail", "New computer name")) + kColon, kBreak);
    // A range is built by two calls: the start ends in "~" and the end, with no label, closes the
    // line, so start A and end B give "A~B". Keep each pair together and in this order.
    value(u"group_modify_old_ip_start", Tr(QT_TRANSLATE_NOOP("CLogDetail", "Old computer IP")) + kColon,
          QStringLiteral("~"));
    value(u"group_modify_old_ip_end", QString(), kBreak);
    value(u"group_modify_new_ip_start", Tr(QT_TRANSLATE_NOOP("CLogDetail", "New computer IP")) + kColon,
          QStringLiteral("~"));
    value(u"group_modify_new_ip_end", QString(), kBreak);
    auto os = [&](const char16_t* key, const QString& label) {
        int32_t type = 0;
        if (GetNumber(record[key], type)) {
            out += label + kColon + (services.osName ? services.osName(type) : QString()) + kBreak;
            counted = true;
        }
    };
    os(u"group_modify_old_os_type", Tr(QT_TRANSLATE_NOOP("CLogDetail", "Old OS type")));
    os(u"group_modify_new_os_type", Tr(QT_TRANSLATE_NOOP("CLogDetail", "New OS type")));
    return counted;
}

}  // namespace

QString ZaruvoTypeText(int32_t type)
{
    switch (type) {
    case 1:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "disk/partition backup"));
    case 2:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "file backup"));
    default:
        return QString();
    }
}

QString FormatLogDetail(const _tagHVK_LOG_ITEM& entry, CJBuilder& record, const LogTextServices& services)
{
    QString out;
    bool counted = false;
    const uint32_t operate = entry.u32Operate;
    switch (operate) {
    case LOG_OP_CREATE_TASK:
    case LOG_OP_UPDATE_TASK:
        counted = FormatPolicyDetail(record, operate, out);
        break;
    case LOG_OP_DEPLOY_TASK:
        counted = FormatDeployDetail(record[u"deploypclist"], operate, services, out);
        break;
    case LOG_OP_UNDEPLOY_TASK:
        counted = FormatDeployDetail(record[u"undeploypclist"], operate, services, out);
        break;
    case LOG_OP_BACKUP_TASK:
        counted = FormatZaruvoDetail(record, services, out);
        break;
    case LOG_OP_ADD_COMPUTER:
    case LOG_OP_DELETE_COMPUTER:
        out += (operate == LOG_OP_ADD_COMPUTER ? Tr(QT_TRANSLATE_NOOP("CLogDetail", "Add computer"))
                                               : Tr(QT_TRANSLATE_NOOP("CLogDetail", "Delete computer"))) +
               kColon + kBreak;
        counted = FormatComputerDetail(record, services, out);
        break;
    case LOG_OP_ADD_GROUP:
    case LOG_OP_MODIFY_GROUP:
    case LOG_OP_ADD_COMPUTER_TO_GROUP:
    case LOG_OP_DELETE_COMPUTER_FROM_GROUP:
        counted = FormatGroupDetail(record, operate, services, out);
        break;
    case LOG_OP_DELETE_GROUP:
        out += Tr(QT_TRANSLATE_NOOP("CLogDetail", "Delete group")) + kColon + kBreak;
        counted = TextLine(out, Tr(QT_TRANSLATE_NOOP("CLogDetail", "Group name")), record[u"group_name"]);
        break;
    case LOG_OP_DELETE_TASK: {
        // Built from the entry's own fields, so it returns directly and skips the counted test.
        // Through LogDetailTextOfAnswer it is still reached only after the record has parsed.
        const QStringList titles = LogColumnTitles();
        return LogOperateText(LOG_OP_DELETE_TASK) + kColon + kBreak + titles[LOG_COLUMN_TASK_NAME] + kColon +
               LogTaskNameText(entry) + kBreak + titles[LOG_COLUMN_RESULT] + kColon + LogResultText(entry.u32Result);
    }
    default:
        return QString();
    }
    // A heading may already be in out when nothing was found, so counted decides and not whether
    // out is empty.
    return counted ? out : QString();
}

QString LogDetailTextOfAnswer(const _tagHVK_LOG_ITEM& entry, const void* bytes, uint32_t length,
                              const LogTextServices& services)
{
    // An empty answer is turned away before bytes is read. length counts bytes, not UTF-16 units,
    // although the pointer handed to Load is to char16_t.
    if (length == 0) {
        return QString();
    }
    CJBuilder record;
    if (!record.Load(static_cast<const char16_t*>(bytes), length)) {
        return QString();
    }
    return FormatLogDetail(entry, record, services);
}

QString ReadLogDetailText(IHVKLog* log, const _tagHVK_LOG_ITEM& entry, const LogTextServices& services)
{
    const uint32_t size = entry.u32DetailSize;
    if (!log || size == 0 || size > CMD_MAX_REPLY_BYTES) {
        return QString();
    }
    std::vector<uint8_t> buffer(size);
    uint32_t length = size;
    const RESULT64 r = log->GetLogDetail(entry.u64LogId, buffer.data(), &length);
    if (length == 0 || ResultKind(r) != 0) {
        return QString();
    }
    // The call writes its own length back, so it is capped before parsing: 500 reported for a
    // buffer of 300 is cut to 300, which keeps the parser inside the buffer.
    if (length > size) {
        length = size;
    }
    return LogDetailTextOfAnswer(entry, buffer.data(), length, services);
}
