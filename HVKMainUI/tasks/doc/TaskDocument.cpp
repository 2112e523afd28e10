/*
 * Builds the JSON document of a backup task from the wizard's values and reads a stored one back.
 * WriteTaskFields fills the part common to new and edited tasks; ApplyCreateStep or
 * ApplyUpdateStep adds the id, options, scheme and clean-up, falling back to defaults for a new
 * task and to the stored document for an edited one. Content texts pass through MakeContentText
 * and SplitContentText, which must agree on the bracket form. Member looks values up without
 * adding them, which plain indexing of a document may do.
 */
#include "TaskDocument.h"

#include <vector>

#include "FilterRecords.h"
#include "hvkos/Guid.h"

namespace {

std::u16string Wide(const QString& text) { return text.toStdU16String(); }

// The text of a string member that fits units (terminator included); empty otherwise.
QString ReadText(const CJsonRef& ref, unsigned units)
{
    // The terminator counts: with 520 units a text of 519 fits, and one of 520 reads as empty.
    std::vector<char16_t> buffer(units, 0);
    if (!JsonGetText(ref, buffer.data(), units))
        return QString();
    return QString::fromUtf16(buffer.data());
}

// A member of an object value, or null when the value is no object or lacks it; reading
// never adds members.
const JsonValue* Member(const JsonValue& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

bool IsNullOrAbsent(const JsonValue* value) { return value == nullptr || value->is_null(); }

void SetBackupType(CJBuilder& doc, int kind) { JsonSetInt(doc[u"scheme"][u"backuptype"], BackupTypeOfKind(kind)); }

}  // namespace

// Each brace is removed only if it is there, so the result is the same whether or not the GUID
// text comes with braces.
QString NewTaskId()
{
    QString id = QString::fromStdU16String(hvkos::NewGuidText());
    if (id.startsWith(QLatin1Char('{')))
        id.remove(0, 1);
    if (id.endsWith(QLatin1Char('}')))
        id.chop(1);
    return id.toUpper();
}

QString SimplifyTaskName(const QString& name) { return name.simplified(); }

QStringList SplitContentText(const QString& text)
{
    QStringList items;
    // The form MakeContentText writes is read back by its separators, so that a rule that
    // holds a bracket itself ("C:\Photos [2019]") stays one rule.
    if (text.startsWith(QLatin1Char('['))) {
        // For "[a] [b] " the first bracket and the closing "] " go, leaving "a] [b", which splits
        // into "a" and "b". "[C:\Photos [2019]] " leaves "C:\Photos [2019]", which has no "] ["
        // and stays whole. The second test serves a text whose trailing blank was lost.
        QString inner = text.mid(1);
        if (inner.endsWith(QStringLiteral("] ")))
            inner.chop(2);
        else if (inner.endsWith(QLatin1Char(']')))
            inner.chop(1);
        for (const QString& item : inner.split(QStringLiteral("] ["), Qt::SkipEmptyParts))
            items << item;
        return items;
    }
    // Reached only by a text that does not start with a bracket: "x[y]z" gives the pieces "x" and
    // "y]z", and so the items "x" and "y".
    for (const QString& piece : text.split(QLatin1Char('['), Qt::SkipEmptyParts)) {
        const int end = piece.indexOf(QLatin1Char(']'));
        items << (end < 0 ? piece : piece.left(end));
    }
    return items;
}

QString MakeContentText(const QStringList& items)
{
    QString text;
    for (const QString& item : items)
        text += QLatin1Char('[') + item + QStringLiteral("] ");
    return text;
}

// Any kind other than file counts as disk.
int BackupTypeOfKind(int kind) { return kind == kTaskKindFile ? kBackupTypeFile : kBackupTypeDisk; }

void WriteTaskFields(CJBuilder& doc, const TaskFields& fields)
{
    JsonSetString(doc[u"name"], Wide(SimplifyTaskName(fields.name)));
    CJsonRef storage = doc[u"storaage"];
    JsonSetString(storage[u"path"], Wide(fields.destination));
    JsonSetBool(storage[u"type"], fields.account.central);
    // An empty user or password adds no member, so the document does not hold an empty string for
    // it.
    if (!fields.account.user.isEmpty())
        JsonSetString(storage[u"name"], Wide(fields.account.user));
    if (!fields.account.password.isEmpty())
        JsonSetString(storage[u"password"], Wide(fields.account.password));
    JsonSetString(doc[u"description"], Wide(fields.description));

    CJsonRef source = doc[u"source"];
    // Items are appended, so doc should come in without a "backupcontent" of its own. An empty
    // content text adds none.
    for (const QString& item : SplitContentText(fields.contentText))
        JsonAppendString(source[u"backupcontent"], Wide(item).c_str());
    JsonSetInt(source[u"backuptype"], BackupTypeOfKind(fields.kind));
    JsonSetInt(source[u"backupsinglemachine"], fields.singleMachine ? 1 : 0);
}

void MakeDefaultOptions(CJBuilder& option)
{
    JsonSetInt(option[u"performance"][u"compression"], 1);
    WriteDefaultFileFilter(option);
}

void ApplyCreateStep(CJBuilder& doc, CJBuilder& option, SchemeDocs& schemes, const CreateChoices& choices,
                     int kind)
{
    JsonSetString(doc[u"id"], Wide(NewTaskId()));

    if (option.Value().is_null()) {
        MakeDefaultOptions(option);
    } else if (kind == kTaskKindDisk && choices.systemBackup) {
        // Options set in the window get the default exclusions written again when the disk
        // selection holds the system. This changes the window's own document too, not just the
        // copy in doc. Options made just above have them already.
        WriteDefaultFileFilter(option);
    }
    JsonAssign(doc[u"option"], option.Value());

    // A schedule set in the window wins over the last used one. With neither, one element of type
    // 6 is written, the form for which HasSchedule answers false.
    if (IsNullOrAbsent(Member(schemes.schedule.Value(), "scheme"))) {
        if (choices.lastUsedSelected) {
            schemes.schedule = schemes.lastSchedule;
        } else {
            JsonSetInt(schemes.schedule[u"scheme"][0][u"scheduletype"], kScheduleTypeNone);
        }
    }
    if (choices.lastUsedSelected)
        schemes.cleanup = schemes.lastCleanup;

    // The whole schedule document goes under "scheme" and has a "scheme" array itself, so a type
    // ends up at "scheme" "scheme" 0 "scheduletype". It can still be null here when the last used
    // schedule was.
    if (!schemes.schedule.Value().is_null())
        JsonAssign(doc[u"scheme"], schemes.schedule.Value());
    if (schemes.cleanup.Value().is_null()) {
        // Without a clean-up the member is an empty object, not null; HasCleanup answers false for
        // it.
        doc.Value()["preserve"] = JsonValue::object();
    } else {
        JsonAssign(doc[u"preserve"], schemes.cleanup.Value());
    }
    // Must come after the assignment of "scheme", which would otherwise overwrite the number. It
    // also creates "scheme" when no schedule was assigned.
    SetBackupType(doc, kind);
}

void ApplyUpdateStep(CJBuilder& doc, CJBuilder& stored, CJBuilder& option, SchemeDocs& schemes,
                     const UpdateChoices& choices, int kind)
{
    const JsonValue& old = stored.Value();
    if (const JsonValue* id = Member(old, "id"); !IsNullOrAbsent(id))
        JsonAssign(doc[u"id"], *id);

    // The window's options count only if they were opened in this run; otherwise the stored ones
    // are carried over, and with neither doc gets no "option".
    if (choices.optionsOpenedHere && !option.Value().is_null()) {
        JsonAssign(doc[u"option"], option.Value());
    } else if (const JsonValue* storedOption = Member(old, "option"); !IsNullOrAbsent(storedOption)) {
        JsonAssign(doc[u"option"], *storedOption);
    }

    // Last used documents that are null leave the window's null as well, so the tests below fall
    // back to the stored scheme and clean-up.
    if (choices.lastUsedSelected && !choices.schemeEditedHere) {
        schemes.schedule = schemes.lastSchedule;
        schemes.cleanup = schemes.lastCleanup;
    }
    if (!schemes.schedule.Value().is_null()) {
        JsonAssign(doc[u"scheme"], schemes.schedule.Value());
    } else if (const JsonValue* scheme = Member(old, "scheme"); !IsNullOrAbsent(scheme)) {
        JsonAssign(doc[u"scheme"], *scheme);
    }
    if (!schemes.cleanup.Value().is_null()) {
        JsonAssign(doc[u"preserve"], schemes.cleanup.Value());
    } else if (const JsonValue* preserve = Member(old, "preserve"); !IsNullOrAbsent(preserve)) {
        JsonAssign(doc[u"preserve"], *preserve);
    }
    SetBackupType(doc, kind);
}

StoredTaskView ReadStoredTask(CJBuilder& stored)
{
    StoredTaskView view;
    // Reads go through a copy, so that the stored document gains no null members.
    CJBuilder doc(stored);
    CJsonRef source = doc[u"source"];
    int32_t backupType = kBackupTypeDisk;
    JsonGetInt(source[u"backuptype"], backupType);
    // The reverse of BackupTypeOfKind is not symmetric: any stored number other than 1 reads as
    // the file kind, while the preset makes an empty document read as disk.
    view.kind = backupType == kBackupTypeDisk ? kTaskKindDisk : kTaskKindFile;
    int32_t single = 0;
    JsonGetInt(source[u"backupsinglemachine"], single);
    view.singleMachine = single != 0;

    const JsonValue* storedSource = Member(stored.Value(), "source");
    const JsonValue* list = storedSource ? Member(*storedSource, "backupcontent") : nullptr;
    QStringList items;
    if (list && list->is_array()) {
        // The length comes from the stored document, so no index past the end is asked for. An
        // element that is no string or is too long becomes "[] " in the text, which
        // SplitContentText drops again when the task is saved.
        for (size_t i = 0; i < list->size(); ++i)
            items << ReadText(source[u"backupcontent"][static_cast<int>(i)], kTaskTextUnits);
    }
    view.contentText = MakeContentText(items);

    CJsonRef storage = doc[u"storaage"];
    view.destination = ReadText(storage[u"path"], kTaskTextUnits);
    view.account.user = ReadText(storage[u"name"], kTaskTextUnits);
    view.account.password = ReadText(storage[u"password"], kTaskTextUnits);
    bool central = false;
    JsonGetBool(storage[u"type"], central);
    view.account.central = central;
    view.name = ReadText(doc[u"name"], kTaskTextUnits);
    view.description = ReadText(doc[u"description"], kTaskDescriptionUnits);
    return view;
}

// Only {"scheme": [{"scheduletype": 6}]} and its like give false. A missing or empty array, two
// elements, or a type that is absent or not an integer all count as having a schedule.
bool HasSchedule(CJBuilder& schedule)
{
    const JsonValue* scheme = Member(schedule.Value(), "scheme");
    if (!scheme || !scheme->is_array() || scheme->size() != 1)
        return true;
    const JsonValue* type = Member((*scheme)[0], "scheduletype");
    return !(type && type->is_number_integer() && type->get<int64_t>() == kScheduleTypeNone);
}

bool HasCleanup(CJBuilder& cleanup)
{
    const JsonValue* unit = Member(cleanup.Value(), "preserveunittype");
    // Any number above 0 counts, fractions included; a missing member, 0, a negative number or a
    // string does not.
    return unit && unit->is_number() && unit->get<double>() > 0;
}
