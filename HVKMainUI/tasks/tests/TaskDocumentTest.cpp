// The task document as the wizard builds it and reads it back, compared as parsed JSON.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "TaskDocument.h"

namespace {

// Serialize has to run first, since GetText and GetByteSize are read from its result. The byte
// size counts one UTF-16 unit more than the JSON text, so two bytes are taken off before parsing.
// A failed parse marks the test as failed but still returns the value.
JsonValue Parsed(CJBuilder& doc)
{
    doc.Serialize();
    JsonValue value;
    EXPECT_TRUE(JsonParseBytes(value, doc.GetText(), static_cast<size_t>(doc.GetByteSize()) - 2));
    return value;
}

// Takes UTF-8, so the tests can use plain raw literals. The CJBuilder constructor used further
// down for the broken text takes UTF-16 and a length in bytes instead.
CJBuilder FromUtf8(const std::string& text)
{
    CJBuilder doc;
    JsonParseUtf8(doc.Value(), text);
    return doc;
}

// The smallest input the tests start from: no description, no account and the default kind. The
// content text has the form MakeContentText writes, each item in brackets with a space after it,
// the last one too. Tests overwrite single fields before writing them.
TaskFields NewTaskFields()
{
    TaskFields fields;
    fields.name = QStringLiteral("Nightly");
    fields.contentText = QStringLiteral("[System] [Boot] ");
    fields.destination = QStringLiteral("C:\\");
    return fields;
}

// The options expected when the options document is left empty. The entries are keyed by their
// index as text, so nItemCount has to agree with them: 5 goes with "0" to "4".
const JsonValue kDefaultOptions = JsonValue::parse(R"({
  "performance": {"compression": 1},
  "FILE_FILTER": {
    "nMagic": 3925994242, "nItemCount": 5,
    "0": {"wszPath": "", "wszTypeFilter": "$Recycle.Bin", "dwRsvd": [0, 0, 0, 0]},
    "1": {"wszPath": "", "wszTypeFilter": "*.kzb", "dwRsvd": [0, 0, 0, 0]},
    "2": {"wszPath": "", "wszTypeFilter": "*.tmp", "dwRsvd": [0, 0, 0, 0]},
    "3": {"wszPath": "", "wszTypeFilter": "%Temp%", "dwRsvd": [0, 0, 0, 0]},
    "4": {"wszPath": "", "wszTypeFilter": "%LocalAppdata%\\Microsoft\\windows\\Temporary Internet Files",
          "dwRsvd": [0, 0, 0, 0]}}})");

}  // namespace

TEST(TaskDocument, NewTaskWithDefaultsIsTheGoldenDocument)
{
    CJBuilder doc;
    CJBuilder option;
    SchemeDocs schemes;
    WriteTaskFields(doc, NewTaskFields());
    // The empty option and scheme documents are what make this the default case: the step has to
    // fill in the options, the schedule and the cleanup by itself.
    ApplyCreateStep(doc, option, schemes, CreateChoices{}, kTaskKindDisk);
    JsonValue value = Parsed(doc);

    // The id differs on each run, so it is taken out before the whole document is compared and
    // checked by its pattern at the end. The assert stops the test before a string is read from a
    // missing id.
    ASSERT_TRUE(value.contains("id"));
    const QString id = QString::fromStdString(value["id"].get<std::string>());
    value.erase("id");
    // A single entry of scheduletype 6 is the form HasSchedule reports as no schedule. The
    // scheme's backuptype 1 goes with kTaskKindDisk; the update test gets 2 for kTaskKindFile. The
    // key "storaage" is spelled this way wherever the document is read or written, so it must stay
    // so here.
    const JsonValue golden = JsonValue::parse(R"({
      "name": "Nightly", "description": "",
      "storaage": {"path": "C:\\", "type": false},
      "source": {"backuptype": 1, "backupsinglemachine": 0, "backupcontent": ["System", "Boot"]},
      "scheme": {"scheme": [{"scheduletype": 6}], "backuptype": 1},
      "preserve": {}})");
    JsonValue expected = golden;
    expected["option"] = kDefaultOptions;
    EXPECT_EQ(value, expected) << value.dump(2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
}

TEST(TaskDocument, IdsFollowThePatternAndDiffer)
{
    const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString id = NewTaskId();
        // 36 is 32 hex digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36);
        EXPECT_TRUE(pattern.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so 64 entries after 64 calls mean that no id came twice.
    EXPECT_EQ(seen.size(), 64);
}

TEST(TaskDocument, NameIsSimplifiedDescriptionAndAccountAsWritten)
{
    TaskFields fields = NewTaskFields();
    // Spaces at both ends go, and each inner run of blanks, tabs or line breaks becomes one space.
    // The description below has the same kinds of blanks and must keep them.
    fields.name = QStringLiteral("  Weekly \t  files\n backup ");
    fields.description = QStringLiteral("  first line\n\n  second  ");
    fields.destination = QStringLiteral("\\\\nas\\backup");
    fields.account = DestinationEntry{QStringLiteral("admin"), QStringLiteral("s3cret"), true};
    CJBuilder doc;
    WriteTaskFields(doc, fields);
    JsonValue value = Parsed(doc);
    EXPECT_EQ(value["name"], "Weekly files backup");
    EXPECT_EQ(value["description"], "  first line\n\n  second  ");
    EXPECT_EQ(value["storaage"],
              JsonValue::parse(R"({"path": "\\\\nas\\backup", "type": true, "name": "admin", "password": "s3cret"})"));

    // The path is still the network share, yet "type" turns false: it follows the account's flag
    // and is not worked out from the path.
    fields.account = DestinationEntry{};
    CJBuilder plain;
    WriteTaskFields(plain, fields);
    EXPECT_EQ(Parsed(plain)["storaage"], JsonValue::parse(R"({"path": "\\\\nas\\backup", "type": false})"))
        << "no account: no name and no password";
}

TEST(TaskDocument, BackupContentFromTheContentText)
{
    struct Case {
        QString text;
        JsonValue expected;  // null: no "backupcontent"
    };
    // Besides the regular form, text without a closing bracket or with no brackets at all still
    // gives one item, so "[C:" and "D:" are not lost. Empty text leaves the key out instead of
    // writing an empty array.
    const Case cases[] = {
        {QStringLiteral("[A] [B] "), JsonValue::parse(R"(["A", "B"])")},
        {QStringLiteral("[C:"), JsonValue::parse(R"(["C:"])")},
        {QStringLiteral("D:"), JsonValue::parse(R"(["D:"])")},
        {QStringLiteral("[C:\\Users] [%WINDIR%] "), JsonValue::parse(R"(["C:\\Users", "%WINDIR%"])")},
        {QString(), JsonValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TaskFields fields = NewTaskFields();
        fields.contentText = c.text;
        CJBuilder doc;
        WriteTaskFields(doc, fields);
        const JsonValue source = Parsed(doc)["source"];
        if (c.expected.is_null()) {
            EXPECT_FALSE(source.contains("backupcontent"));
        } else {
            EXPECT_EQ(source["backupcontent"], c.expected);
        }
    }
    EXPECT_EQ(MakeContentText({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("[A] [B] "));
}

// Rules that hold brackets of their own come back as the same rules.
TEST(TaskDocument, ContentRulesWithBracketsRoundTrip)
{
    // An item may hold the very characters that end an item. Splitting at the first "] " would cut
    // "x] " down to "x", and "a]" next to "[b" puts brackets on both sides of a boundary.
    const QList<QStringList> cases = {
        {"C:\\Photos [2019]"},
        {"C:\\Users", "<b>x</b> [y]"},
        {"a]", "[b", "c"},
        {"x] ", "]"},
        {"D:", "E:"},
    };
    for (const QStringList& items : cases) {
        SCOPED_TRACE(items.join('|').toStdString());
        EXPECT_EQ(SplitContentText(MakeContentText(items)), items);
        TaskFields fields = NewTaskFields();
        fields.contentText = MakeContentText(items);
        CJBuilder doc;
        WriteTaskFields(doc, fields);
        // The second way round goes through the document: the text is split into the backupcontent
        // array, and ReadStoredTask joins the array into text again, which must split into the
        // same items.
        CJBuilder stored(doc);
        EXPECT_EQ(SplitContentText(ReadStoredTask(stored).contentText), items);
    }
}

TEST(TaskDocument, UpdateKeepsIdSchemesAndOptionsAndDropsTheRest)
{
    CJBuilder stored = FromUtf8(R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "name": "Old",
        "extra": {"kept": false}, "option": {"performance": {"compression": 3}},
        "scheme": {"scheme": [{"scheduletype": 3}], "backuptype": 1}, "preserve": {"preserveunittype": 2}})");
    TaskFields fields = NewTaskFields();
    fields.kind = kTaskKindFile;

    CJBuilder doc;
    CJBuilder option;  // the options window was not opened
    SchemeDocs schemes;
    WriteTaskFields(doc, fields);
    // With both flags of UpdateChoices unset, the option, schedule and cleanup come from the
    // stored document. Only the scheme's backuptype is written anew, from 1 to 2, to match the
    // file kind.
    ApplyUpdateStep(doc, stored, option, schemes, UpdateChoices{}, kTaskKindFile);
    JsonValue value = Parsed(doc);
    EXPECT_EQ(value["id"], "0A1B2C3D-0000-4000-8000-000000000001");
    EXPECT_EQ(value["option"], JsonValue::parse(R"({"performance": {"compression": 3}})"));
    EXPECT_EQ(value["scheme"], JsonValue::parse(R"({"scheme": [{"scheduletype": 3}], "backuptype": 2})"));
    EXPECT_EQ(value["preserve"], JsonValue::parse(R"({"preserveunittype": 2})"));
    EXPECT_FALSE(value.contains("extra"));
    EXPECT_EQ(value["name"], "Nightly");

    // Opened here: the window's options and schedule replace the stored ones.
    JsonSetInt(option[u"performance"][u"compression"], 0);
    // The flags set below make these documents win over the stored compression 3 and scheduletype
    // 3.
    JsonSetInt(schemes.schedule[u"scheme"][0][u"scheduletype"], 2);
    UpdateChoices opened;
    opened.optionsOpenedHere = true;
    opened.schemeEditedHere = true;
    CJBuilder second;
    WriteTaskFields(second, fields);
    // The fields still say kTaskKindFile, so the backuptype 1 expected in the scheme shows that it
    // follows the kind passed to this step.
    ApplyUpdateStep(second, stored, option, schemes, opened, kTaskKindDisk);
    value = Parsed(second);
    EXPECT_EQ(value["option"], JsonValue::parse(R"({"performance": {"compression": 0}})"));
    EXPECT_EQ(value["scheme"], JsonValue::parse(R"({"scheme": [{"scheduletype": 2}], "backuptype": 1})"));

    // An unparsable stored text: an empty document, and the update carries no "id".
    const std::u16string broken = u"{\"id\": \"X\",";
    // The object is never closed. Although its "id" can be read before the break, nothing of it
    // may reach the update. The length is in bytes, two for each UTF-16 unit.
    CJBuilder unparsable(broken.c_str(), static_cast<unsigned>(broken.size() * 2));
    CJBuilder third;
    CJBuilder noOption;
    SchemeDocs none;
    WriteTaskFields(third, fields);
    ApplyUpdateStep(third, unparsable, noOption, none, UpdateChoices{}, kTaskKindDisk);
    value = Parsed(third);
    EXPECT_FALSE(value.contains("id"));
    EXPECT_FALSE(value.contains("option"));
    EXPECT_FALSE(value.contains("preserve"));
}

TEST(TaskDocument, LastUsedSchemeTakesCleanupAlwaysScheduleOnlyWhenNoneWasSet)
{
    // Both rounds have a last-used schedule of type 4. Without a schedule of its own the task
    // takes 4, otherwise it keeps its 2. The cleanup becomes the last-used 2 in both rounds, over
    // the 1 set here.
    for (bool scheduleSet : {false, true}) {
        SCOPED_TRACE(scheduleSet ? "schedule set here" : "no schedule set");
        SchemeDocs schemes;
        JsonSetInt(schemes.lastSchedule[u"scheme"][0][u"scheduletype"], 4);
        JsonSetInt(schemes.lastCleanup[u"preserveunittype"], 2);
        JsonSetInt(schemes.cleanup[u"preserveunittype"], 1);
        if (scheduleSet)
            JsonSetInt(schemes.schedule[u"scheme"][0][u"scheduletype"], 2);
        CJBuilder doc;
        CJBuilder option;
        CreateChoices choices;
        choices.lastUsedSelected = true;
        WriteTaskFields(doc, NewTaskFields());
        ApplyCreateStep(doc, option, schemes, choices, kTaskKindDisk);
        const JsonValue value = Parsed(doc);
        EXPECT_EQ(value["scheme"]["scheme"][0]["scheduletype"], scheduleSet ? 2 : 4);
        EXPECT_EQ(value["preserve"], JsonValue::parse(R"({"preserveunittype": 2})"));
    }
}

TEST(TaskDocument, SystemBackupRewritesTheDefaultExclusionsIntoOpenedOptions)
{
    // The filter starts with a single entry for D:\x. A system backup replaces the whole filter
    // with the five defaults, so that entry goes, while compression 2 stays as chosen.
    CJBuilder option = FromUtf8(R"({"performance": {"compression": 2}, "FILE_FILTER": {"nMagic": 3925994242,
        "nItemCount": 1, "0": {"wszPath": "D:\\x", "wszTypeFilter": "", "dwRsvd": [0, 0, 0, 0]}}})");
    SchemeDocs schemes;
    CreateChoices choices;
    choices.systemBackup = true;
    CJBuilder doc;
    WriteTaskFields(doc, NewTaskFields());
    ApplyCreateStep(doc, option, schemes, choices, kTaskKindDisk);
    JsonValue expected = kDefaultOptions;
    expected["performance"]["compression"] = 2;
    EXPECT_EQ(Parsed(doc)["option"], expected);
}

TEST(TaskDocument, ReadBackTable)
{
    struct Case {
        const char* text;
        int kind;
        bool single;
        QString content;
    };
    // A backuptype of 0, 2 or 3 reads as a file task, 1 or a missing value as a disk task. A
    // backupcontent that is not an array gives no content, and a document that is not an object
    // reads as the defaults.
    const Case cases[] = {
        {R"({"source": {"backuptype": 0}})", kTaskKindFile, false, QString()},
        {R"({"source": {"backuptype": 3}})", kTaskKindFile, false, QString()},
        {R"({"source": {"backuptype": 2, "backupsinglemachine": 1}})", kTaskKindFile, true, QString()},
        {R"({"source": {}})", kTaskKindDisk, false, QString()},
        {R"({"source": {"backuptype": 1, "backupcontent": ["All Volumes", "D:"]}})", kTaskKindDisk, false,
         QStringLiteral("[All Volumes] [D:] ")},
        {R"({"source": {"backupcontent": "System"}})", kTaskKindDisk, false, QString()},
        {R"([1, 2])", kTaskKindDisk, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CJBuilder stored = FromUtf8(c.text);
        const StoredTaskView view = ReadStoredTask(stored);
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.singleMachine, c.single);
        EXPECT_EQ(view.contentText, c.content);
    }

    // Both sides of the length limit: 2047 characters come back whole, while 2048 give an empty
    // description, not a shortened one.
    for (int length : {2047, 2048}) {
        CJBuilder stored;
        JsonSetString(stored[u"description"], QString(length, QLatin1Char('d')).toStdU16String());
        JsonSetString(stored[u"name"], u"Files");
        JsonSetString(stored[u"storaage"][u"path"], u"\\\\nas\\share");
        JsonSetString(stored[u"storaage"][u"name"], u"admin");
        JsonSetBool(stored[u"storaage"][u"type"], true);
        const StoredTaskView view = ReadStoredTask(stored);
        EXPECT_EQ(view.description.size(), length == 2047 ? 2047 : 0) << length;
        EXPECT_EQ(view.name, QStringLiteral("Files"));
        EXPECT_EQ(view.destination, QStringLiteral("\\\\nas\\share"));
        EXPECT_EQ(view.account.user, QStringLiteral("admin"));
        // The stored document has a user but no password, which reads as an empty one without
        // losing the user.
        EXPECT_TRUE(view.account.password.isEmpty());
        EXPECT_TRUE(view.account.central);
        EXPECT_FALSE(stored.Value().contains("source")) << "reading adds nothing to the stored document";
    }
}

TEST(TaskDocument, ScheduleAndCleanupPresence)
{
    struct Case {
        const char* schedule;
        bool has;
    };
    // Only the lone entry of type 6 counts as no schedule. Two such entries, or an empty list,
    // count as one, so the check is on the exact default form.
    const Case schedules[] = {
        {R"({"scheme": [{"scheduletype": 6}]})", false},
        {R"({"scheme": [{"scheduletype": 3}]})", true},
        {R"({"scheme": [{"scheduletype": 6}, {"scheduletype": 6}]})", true},
        {R"({"scheme": []})", true},
    };
    for (const Case& c : schedules) {
        CJBuilder doc = FromUtf8(c.schedule);
        EXPECT_EQ(HasSchedule(doc), c.has) << c.schedule;
    }
    // A preserveunittype of 0 means the same as a missing one. The struct is reused, so its
    // schedule member holds the cleanup text here.
    const Case cleanups[] = {
        {R"({"preserveunittype": 0})", false}, {R"({})", false}, {R"({"preserveunittype": 2})", true},
        {R"({"preserveunittype": 1})", true},
    };
    for (const Case& c : cleanups) {
        CJBuilder doc = FromUtf8(c.schedule);
        EXPECT_EQ(HasCleanup(doc), c.has) << c.schedule;
    }
}
