/*
 * Saves and reads the install options and the upload records through CDBAccess, turning rows into
 * JSON or into an UploadProgress. SetOption checks its document completely before it writes. The
 * three lists share SelectUploads and differ in statement, bound values and the code for an empty
 * result. A failed statement is logged and its code returned, while a select without rows raises a
 * code of its own and leaves the caller's output as it was.
 */
#include "SetupDatabase.h"

#include "RecordText.h"
#include "WriteLog.h"

namespace {

// ID is fixed at 1 here and in kGetOption, so that saving and reading meet at the same row.
constexpr char16_t kSetOption[] =
    u"replace into SetupKVOption(ID, InstallPath, JoinUE, Reinstall) values(1, ?, ?, ?)";
constexpr char16_t kGetOption[] = u"select InstallPath, JoinUE, Reinstall from SetupKVOption where ID = 1";
// SQLite's datetime() brings the time into the form YYYY-MM-DD HH:MM:SS and yields null for a text
// it cannot read as a time.
constexpr char16_t kSaveUpload[] =
    u"replace into UploadProgress(KVVersion, Version, FileName, AddData) values(?, ?, ?, datetime(?))";
constexpr char16_t kListUploads[] =
    u"select KVVersion, Version, FileName, AddData from UploadProgress order by KVVersion";
constexpr char16_t kListUploadsOf[] =
    u"select KVVersion, Version, FileName, AddData from UploadProgress where Version = ? order by KVVersion";
// Null needs its own test: in SQL a comparison of null with <> is not true, so such rows would
// otherwise be left out.
constexpr char16_t kListUploadsNotOf[] =
    u"select KVVersion, Version, FileName, AddData from UploadProgress "
    u"where Version is null or Version <> ? order by KVVersion";
constexpr char16_t kGetUpload[] = u"select KVVersion, FileName, AddData from UploadProgress where KVVersion = ?";
constexpr char16_t kDeleteNotOf[] = u"delete from UploadProgress where Version is null or Version <> ?";

using UploadRow = CDBItem_4<uint32_t, std::u16string, std::u16string, std::u16string>;

// Hands the code back unchanged, so that a caller can log and return in one statement.
RESULT64 Logged(RESULT64 code, const char16_t* what)
{
    if (code != 0) {
        WriteLog(u"[DeployMgr] %s failed: 0x%I64x\n", what, static_cast<unsigned long long>(code));
    }
    return code;
}

}  // namespace

namespace {

// True when a component of the folder (split at '\\' and '/') climbs: only dots, at least
// two, as a Windows path reads ".." also with trailing dots or blanks.
bool ClimbsOut(const std::u16string& folder)
{
    size_t start = 0;
    // The bound is inclusive so that the empty component after a final separator is visited too;
    // start then becomes size + 1 and the loop ends. In "a\..\b" the components are "a", ".." and
    // "b", and the second one gives true.
    while (start <= folder.size()) {
        size_t end = folder.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) {
            end = folder.size();
        }
        std::u16string part = folder.substr(start, end - start);
        while (!part.empty() && (part.back() == u' ' || part.back() == u'.')) {
            part.pop_back();
        }
        // The unstripped component decides, because "." and the empty part between two separators
        // are also stripped to nothing but do not climb. "..." and ".. " count as climbing, while
        // "..a" keeps its letter and passes.
        const std::u16string whole = folder.substr(start, end - start);
        if (part.empty() && whole.find(u"..") != std::u16string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

CSetupDatabase::CSetupDatabase() : m_db("HVKDB.dll") {}

CSetupDatabase::CSetupDatabase(IHvkDB* db) : m_db(db) {}

RESULT64 CSetupDatabase::SetOption(const JsonValue& document)
{
    std::u16string installPath;
    bool joinUE = false;
    bool reinstall = false;
    // The settings program refuses a folder that climbs out: it is refused here already, so
    // that the user learns it when saving, not at every installation.
    if (!JsonMemberString(document, u"InstallPath", installPath) || installPath.find(u'"') != std::u16string::npos ||
        ClimbsOut(installPath)) {
        return HVK_RAISE_CODE(SETUPDB_E_INSTALL_PATH);
    }
    if (!JsonMemberBool(document, u"JoinUE", joinUE)) {
        return HVK_RAISE_CODE(SETUPDB_E_JOIN_UE);
    }
    if (!JsonMemberBool(document, u"Reinstall", reinstall)) {
        return HVK_RAISE_CODE(SETUPDB_E_REINSTALL);
    }
    // The flags are stored as 1 or 0; GetOption takes a value other than 0 as true.
    return Logged(m_db.Exec(kSetOption, true, {installPath, joinUE ? 1 : 0, reinstall ? 1 : 0}), u"SetOption");
}

RESULT64 CSetupDatabase::GetOption(JsonValue& document)
{
    CQueryVector<CDBItem_3<std::u16string, uint32_t, uint32_t>> rows;
    RESULT64 r = m_db.Query(kGetOption, &rows);
    if (r != 0) {
        return Logged(r, u"GetOption");
    }
    if (rows.empty()) {
        return HVK_RAISE_CODE(SETUPDB_E_NO_OPTION);
    }
    // An object passed in keeps its other members; anything else is replaced by a new object.
    if (!document.is_object()) {
        document = JsonValue::object();
    }
    document["InstallPath"] = JsonFromWide(rows[0]->m_v1);
    document["JoinUE"] = rows[0]->m_v2 != 0;
    document["Reinstall"] = rows[0]->m_v3 != 0;
    return 0;
}

RESULT64 CSetupDatabase::SaveUpload(const UploadProgress& record)
{
    return Logged(m_db.Exec(kSaveUpload, true,
                            {record.KVVersion, FieldText(record.Version), FieldText(record.FileName),
                             FieldText(record.Time)}),
                  u"SaveUpload");
}

// Runs one of the upload selects, whose four columns must come in the order of UploadRow. The
// caller gives in noRow the code for an empty result, so that each list can be told by its code.
// An existing content of items is replaced, not extended.
RESULT64 CSetupDatabase::SelectUploads(const char16_t* sql, const DbValues& values, RESULT64 noRow,
                                       JsonValue& items)
{
    CQueryVector<UploadRow> rows;
    RESULT64 r = m_db.Query(sql, &rows, values);
    if (r != 0) {
        return Logged(r, u"a select of UploadProgress");
    }
    if (rows.empty()) {
        return HVK_RAISE_CODE(noRow);
    }
    items = JsonValue::array();
    for (const UploadRow* row : rows) {
        JsonValue item = JsonValue::object();
        // The column is read as unsigned and turned back into the signed code, so 4294967295
        // becomes -1.
        item["KVVersion"] = static_cast<int32_t>(row->m_v1);
        item["Version"] = JsonFromWide(row->m_v2);
        item["FileName"] = JsonFromWide(row->m_v3);
        item["Time"] = JsonFromWide(row->m_v4);
        items.push_back(std::move(item));
    }
    return 0;
}

RESULT64 CSetupDatabase::ListUploads(JsonValue& items)
{
    return SelectUploads(kListUploads, {}, SETUPDB_E_NO_UPLOADS, items);
}

RESULT64 CSetupDatabase::ListUploadsOfVersion(const std::u16string& version, JsonValue& items)
{
    return SelectUploads(kListUploadsOf, {version}, SETUPDB_E_NO_UPLOADS_OF, items);
}

RESULT64 CSetupDatabase::ListUploadsNotOfVersion(const std::u16string& version, JsonValue& items)
{
    return SelectUploads(kListUploadsNotOf, {version}, SETUPDB_E_NO_UPLOADS_NOT_OF, items);
}

RESULT64 CSetupDatabase::GetUpload(int32_t kvVersion, UploadProgress& record)
{
    // Version is not selected, so record.Version keeps what the caller had in it.
    CQueryVector<CDBItem_3<uint32_t, std::u16string, std::u16string>> rows;
    RESULT64 r = m_db.Query(kGetUpload, &rows, {kvVersion});
    if (r != 0) {
        return Logged(r, u"GetUpload");
    }
    if (rows.empty()) {
        return HVK_RAISE_CODE(SETUPDB_E_NO_UPLOAD);
    }
    record.KVVersion = static_cast<int32_t>(rows[0]->m_v1);
    const size_t fileUnits = sizeof(record.FileName) / sizeof(record.FileName[0]);
    const size_t timeUnits = sizeof(record.Time) / sizeof(record.Time[0]);
    // One unit is left for the closing zero: a field of 10 units takes at most 9 of the text. A
    // shorter text is taken whole, as substr limits the count itself.
    CopyToField(record.FileName, std::u16string_view(rows[0]->m_v2).substr(0, fileUnits - 1));
    CopyToField(record.Time, std::u16string_view(rows[0]->m_v3).substr(0, timeUnits - 1));
    return 0;
}

// Uses the same condition as ListUploadsNotOfVersion, so the rows it deletes are the ones that
// list shows, those without a version included.
RESULT64 CSetupDatabase::DeleteUploadsNotOfVersion(const std::u16string& version)
{
    return Logged(m_db.Exec(kDeleteNotOf, true, {version}), u"DeleteUploadsNotOfVersion");
}
