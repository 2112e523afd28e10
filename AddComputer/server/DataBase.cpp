/*
 * Keeps the service's computers, groups, hardware and console login in the database behind m_db.
 * Account texts go in through ToStoredForm and come out through FromStoredForm, which lists skip
 * for forms the shared memo already knows. Rows arrive gathered in a CQueryVector or one at a time
 * through OnHostRow and OnLookupRow; the List and Pack functions then share one reader and differ
 * in writing JSON or packed records. Writes that change what a list shows hold a CountedWrite,
 * which moves the number WriteCount returns. Functions returning RESULT64 use 0 for success.
 */
#include "server/DataBase.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "ConsolePassword.h"
#include "KstString.h"
#include "WriteLog.h"
#include "credentials/CredentialKey.h"
#include "credentials/PswConvert.h"
#include "credentials/SealedForm.h"
#include "hvkos/FileTime.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "common/NodeMsg.h"
#include "server/AccountFormMemo.h"
#include "server/ReportLimits.h"
#include "server/ServerUtil.h"

namespace {

// The stored credential form of a text (UTF-16 in, UTF-16 out).
RESULT64 ToStoredForm(const std::u16string& text, std::u16string& out, RESULT64 noMemory)
{
    // The first call has no buffer and is expected to fail as too small, leaving the needed size;
    // another answer goes back to the caller as it came.
    uint32_t size = 0;
    RESULT64 r = ConvertToPsw(text.c_str(), static_cast<uint32_t>(text.size()), nullptr, &size);
    if (ResultKind(r) != KIND_BUFFER_TOO_SMALL)
        return r;
    // At least one unit is allocated. A lack of memory becomes the caller's own code, which tells
    // whether the name or the password failed.
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[size ? size : 1]);
    if (!buffer)
        return HVK_RAISE_CODE(noMemory);
    r = ConvertToPsw(text.c_str(), static_cast<uint32_t>(text.size()), buffer.get(), &size);
    if (r != 0)
        return r;
    // Reads up to the terminating zero that the conversion wrote.
    out.assign(buffer.get());
    return 0;
}

// The clear text of a stored form; empty when it does not decode. *failure (when given)
// receives the code of a form that cannot be read: its key is missing or another, or the
// form is damaged (a changed character, or no stored form at all), never "no text".
std::u16string FromStoredForm(const std::u16string& stored, RESULT64* failure = nullptr)
{
    // An empty column means that no text is stored, which is not a failure.
    if (stored.empty())
        return std::u16string();
    auto unreadable = [failure](RESULT64 code) {
        // Keeps the first failure. A code outside the two unreadable kinds is reported as
        // PSW_FROM_DAMAGED.
        if (failure && *failure == 0)
            *failure = CDatabase::IsUnreadableAccount(code) ? code : PSW_FROM_DAMAGED;
        return std::u16string();
    };
    // Account texts fit a small room: one conversion, not a size question and a second one
    // (lists read two forms per computer).
    char16_t room[160];
    uint32_t size = sizeof room / sizeof room[0];
    RESULT64 r = ConvertFromPsw(stored.c_str(), static_cast<uint32_t>(stored.size()), room, &size);
    if (r == 0) {
        std::u16string text(room);
        // The clear text is overwritten in the local room. The returned copy is the caller's to
        // overwrite, as CheckStoredKey does at once and HostFields when it goes.
        std::fill(std::begin(room), std::end(room), u'\0');
        return text;
    }
    // Only an answer that asks for more room leads to a second try; others mean the form cannot be
    // read.
    if (ResultKind(r) != KIND_BUFFER_TOO_SMALL || size == 0)
        return unreadable(r);
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[size]);
    if (!buffer)
        return std::u16string();
    r = ConvertFromPsw(stored.c_str(), static_cast<uint32_t>(stored.size()), buffer.get(), &size);
    if (r != 0)
        return unreadable(r);
    std::u16string text(buffer.get());
    std::fill(buffer.get(), buffer.get() + size, u'\0');
    return text;
}

// A failure of one form, kept as FromStoredForm keeps it: the first one of the row.
void KeepFailure(RESULT64 code, RESULT64* failure)
{
    // The user name is read before the password, so when both fail the row reports the user name's
    // code.
    if (code != 0 && failure && *failure == 0)
        *failure = code;
}

// The user name of a stored form into name; a form that a list read before is not opened
// again.
void StoredUserName(const std::u16string& stored, std::u16string& name, RESULT64* failure)
{
    CAccountFormMemo& memo = CAccountFormMemo::Shared();
    if (memo.FindName(stored, name))
        return;
    // A code of its own, because *failure may already hold another form's failure, and whether
    // this form is kept must depend on this form alone.
    RESULT64 code = 0;
    name = FromStoredForm(stored, &code);
    if (code == 0)
        memo.KeepName(stored, name);
    KeepFailure(code, failure);
}

// Whether a stored password form can be read, for a list that never shows it.
void CheckStoredKey(const std::u16string& stored, RESULT64* failure)
{
    CAccountFormMemo& memo = CAccountFormMemo::Shared();
    if (memo.KnownReadable(stored))
        return;
    RESULT64 code = 0;
    std::u16string key = FromStoredForm(stored, &code);
    // The password was opened only to see whether it can be; its text is overwritten and the memo
    // learns just the form.
    std::fill(key.begin(), key.end(), u'\0');
    if (code == 0)
        memo.KeepReadable(stored);
    KeepFailure(code, failure);
}

// Widened as unsigned: 0xFFFFFFFF is bound as 4294967295, not as -1.
DbValue U32(uint32_t v) { return DbValue(static_cast<int64_t>(v)); }

// One counter for the process, shared by the CDatabase objects in it.
std::atomic<uint64_t> g_writes{0};

// Counts a write that changes what a list shows, as it ends (WriteCount).
class CountedWrite {
public:
    CountedWrite() = default;
    // Runs when the writing function returns, after the database has answered, so a new number
    // does not appear ahead of its write. Early returns and failed writes count too: a changed
    // number means that something may have changed.
    ~CountedWrite() { g_writes.fetch_add(1, std::memory_order_acq_rel); }
    CountedWrite(const CountedWrite&) = delete;
    CountedWrite& operator=(const CountedWrite&) = delete;
};

// Host object columns, in this order.
const char16_t kHostColumns[] =
    u"HOSTID, OSVersion, IP, ComputerName, netstate, UserType, UserName, UserKey, NetMac, "
    u"KVReleaseVersion, KVVersion, KVHDID, inputport";
// Positions in kHostColumns, counted from 0: kUserKey is 7 because UserKey is the eighth name.
// Text and enumeration must change together, or ReadHostFields reads the wrong columns.
enum HostColumn {
    kHostId, kOsVersion, kIp, kComputerName, kNetState, kUserType, kUserName, kUserKey, kNetMac,
    kRelease, kVersion, kHardwareId, kPort
};

// A host row as lists and queries hand it out. Texts go out as the consoles' records keep
// them: a row that a computer (or an older service) stored too long still fits the
// console's reply room, so the computer can still be listed, chosen and deleted.
struct HostFields {
    std::u16string id, ip, name, userName, userKey, mac, version, hardwareId;
    uint32_t os = 0, state = 0, userType = 0, release = 0, port = 0;
    // Set for the row as a whole, by the user name's form or the password's.
    RESULT64 accountFailure = 0;  // why the account's forms cannot be read (0: they can)
    std::u16string storedName, storedKey;  // the account's stored forms, as read

    HostFields() = default;
    // Copying is ruled out so that the clear password has one holder, whose destructor overwrites
    // it.
    HostFields(const HostFields&) = delete;
    HostFields& operator=(const HostFields&) = delete;
    ~HostFields() { std::fill(userKey.begin(), userKey.end(), u'\0'); }
};

// One row of kHostColumns (a typed query's) into f. Every field is written, so one f serves
// a whole listing row after row, its texts keeping their room. Lists leave the hardware id
// out (withHardwareId false): no list shows it.
void ReadHostFields(const IDbRow& row, HostAccount account, bool withHardwareId, HostFields& f)
{
    using nodesrv::CutToFieldInPlace;
    ReadColumn(row, kHostId, f.id);
    ReadColumn(row, kOsVersion, f.os);
    uint64_t ip = 0;
    ReadColumn(row, kIp, ip);
    f.ip = CDatabase::NumberToIpText(static_cast<uint32_t>(ip));
    ReadColumn(row, kComputerName, f.name);
    CutToFieldInPlace(f.name, nodesrv::kComputerNameField);
    ReadColumn(row, kNetState, f.state);
    ReadColumn(row, kUserType, f.userType);
    // Reset for each row; in a reused f, one unreadable account would otherwise mark the rows
    // after it.
    f.accountFailure = 0;
    ReadColumn(row, kUserName, f.storedName);
    StoredUserName(f.storedName, f.userName, &f.accountFailure);
    CutToFieldInPlace(f.userName, 128);
    // Overwritten before clear(), which drops the length but leaves the former row's password in
    // the buffer.
    std::fill(f.userKey.begin(), f.userKey.end(), u'\0');
    f.userKey.clear();
    if (account != HostAccount::WithoutKey)
        ReadColumn(row, kUserKey, f.storedKey);
    // Full hands out the password, Shown only learns whether it opens, and WithoutKey leaves the
    // password column unread.
    if (account == HostAccount::Full) {
        f.userKey = FromStoredForm(f.storedKey, &f.accountFailure);
    } else if (account == HostAccount::Shown) {
        // Read only to know whether it can be: a console never gets it.
        CheckStoredKey(f.storedKey, &f.accountFailure);
    }
    // The bits are added to the state handed out; the netstate column is not written here.
    if (account == HostAccount::Shown && f.accountFailure != 0)
        f.state |= HOSTSTATE_ACCOUNT_FAILED | HOSTSTATE_ACCOUNT_UNREADABLE;
    ReadColumn(row, kNetMac, f.mac);
    CutToFieldInPlace(f.mac, 18);
    ReadColumn(row, kRelease, f.release);
    ReadColumn(row, kVersion, f.version);
    CutToFieldInPlace(f.version, nodesrv::kVersionField);
    // Emptied even when it is not read, so that a reused f does not carry the former row's id.
    f.hardwareId.clear();
    if (withHardwareId) {
        ReadColumn(row, kHardwareId, f.hardwareId);
        CutToFieldInPlace(f.hardwareId, nodesrv::kHardwareIdField);
    }
    ReadColumn(row, kPort, f.port);
}

void HostFieldsToJson(const HostFields& f, JsonValue& object, bool withHardware)
{
    // An object passed in keeps its other members; those named below are overwritten.
    if (!object.is_object())
        object = JsonValue::object();
    object["HOSTID"] = JsonFromWide(f.id);
    object["OSVersion"] = f.os;
    object["IP"] = JsonFromWide(f.ip);
    object["ComputerName"] = JsonFromWide(f.name);
    object["netstate"] = f.state;
    object["UserType"] = f.userType;
    object["UserName"] = JsonFromWide(f.userName);
    object["UserKey"] = JsonFromWide(f.userKey);
    object["NetMac"] = JsonFromWide(f.mac);
    object["KVReleaseVersion"] = f.release;
    object["KVVersion"] = JsonFromWide(f.version);
    // The agent's port travels in lists too: without it a console cannot take the list's
    // objects as host records and would ask for every computer again, one call each.
    object["inputport"] = f.port;
    // Lists pass false, because their rows were read without the hardware id.
    if (withHardware)
        object["KVHDID"] = JsonFromWide(f.hardwareId);
}

// The packed record: the JSON object's members in the order of HostListPack.h.
void PackHostFields(const HostFields& f, CHostListPacker& out)
{
    // The fields carry no names here, so a reader knows them by position alone. The port comes
    // last and the hardware id is left out.
    out.Text(f.id);
    out.Number(f.os);
    out.Text(f.ip);
    out.Text(f.name);
    out.Number(f.state);
    out.Number(f.userType);
    out.Text(f.userName);
    out.Text(f.userKey);
    out.Text(f.mac);
    out.Number(f.release);
    out.Text(f.version);
    out.Number(f.port);
    out.EndRecord();
}

// A listing's rows one at a time into one reused HostFields: a group of thousands of
// computers is not first held as thousands of row objects.
template <class Emit>
struct HostRowStream {
    HostFields fields;
    // Borrowed: the callable must live until the query has handed over its last row.
    Emit* emit = nullptr;
    size_t rows = 0;
};

template <class Emit>
int OnHostRow(void* context, const IDbRow& row)
{
    // The context comes back untyped, so the Emit of this instance must be the one the stream was
    // made with; EachGroupHost names the same type for both.
    auto* stream = static_cast<HostRowStream<Emit>*>(context);
    try {
        ReadHostFields(row, HostAccount::Shown, false, stream->fields);
        (*stream->emit)(stream->fields);
        // Counted after the emit, so rows tells how many were handed on; 0 makes EachGroupHost
        // look for the reason.
        ++stream->rows;
    } catch (...) {
        // An exception must not pass through the database module that calls this, so it becomes a
        // nonzero answer.
        return 1;
    }
    return 0;
}

// One computer's row, and how many rows its id matched.
struct HostLookup {
    HostAccount account = HostAccount::WithoutKey;
    HostFields fields;
    size_t rows = 0;
};

int OnLookupRow(void* context, const IDbRow& row)
{
    auto* lookup = static_cast<HostLookup*>(context);
    try {
        // Only the first row is read. Later ones are counted, so that GetHostInfo can refuse an id
        // that matches more than one.
        if (lookup->rows++ == 0)
            ReadHostFields(row, lookup->account, true, lookup->fields);
    } catch (...) {
        return 1;
    }
    return 0;
}

}  // namespace

CDatabase::CDatabase() : m_db("HVKDB.dll")
{
    // The service settles its credential key as it starts: a key that is missing or is
    // not the one its stored forms were made under is logged now, not at a first use.
    const CredentialKey key = StoredFormKey();
    // Without a valid key or a database there is nothing to compare; the object is built all the
    // same.
    if (key.valid && m_db)
        SettleKeyUse(key);
}

void CDatabase::SettleKeyUse(const CredentialKey& key)
{
    // Shared by the CDatabase objects of the process: each construction checks the key again, but
    // the message is written once.
    static std::atomic<bool> logged{false};
    // Eight hexadecimal digits and the terminator. The width is fixed, so 0x1a2b is stored as
    // "00001a2b" and comparing texts compares ids.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", KeyIdOf(key));
    const std::u16string id = AnsiToWide(text, std::strlen(text));
    // Written by the first start with a key, never changed afterwards.
    RESULT64 r = m_db.Exec(u"insert or ignore into CredentialKeyUse(ID, KeyId) values(1, ?)", false, {DbValue(id)});
    CQueryVector<CDBItem_1<std::u16string>> rows;
    if (r == 0)
        r = m_db.Query(u"select KeyId from CredentialKeyUse where ID = 1", &rows);
    // When the record cannot be read, nothing shows that the key belongs to the data, so
    // former-key forms are refused just as for a differing key.
    if (r != 0 || rows.size() != 1) {
        if (r != 0)
            RaiseFailure(__FILE__, __LINE__, r);
        RefuseFormerKeyForms();
        if (!logged.exchange(true))
            WriteLog(u"the credential key record of HVK.DB cannot be read; stored credentials of "
                     u"earlier releases are not read under the former built-in key\n");
        return;
    }
    if (rows[0]->m_v1 == id)
        return;
    // Called outside the logged test, so the refusal does not depend on whether the message was
    // already written.
    RefuseFormerKeyForms();
    if (!logged.exchange(true))
        WriteLog(u"the stored credentials of HVK.DB were made under credential key %s, not under "
                 u"this one (%S, key %s): HVK.DB came without its key, or the key was lost; none of "
                 u"them is read here, and forms of earlier releases are not read under the former "
                 u"built-in key (put back the key that belongs to this data and restart, or enter "
                 u"the accounts again)\n",
                 rows[0]->m_v1.c_str(), StoredFormKeyOrigin().c_str(), id.c_str());
}

CDatabase::CDatabase(IHvkDB* db) : m_db(db) {}

uint32_t CDatabase::IpTextToNumber(const std::u16string& text)
{
    if (text.empty())
        return 0;
    std::string narrow = WideToAnsi(text.c_str(), text.size());
    in_addr addr{};
    if (inet_pton(AF_INET, narrow.c_str(), &addr) != 1)
        return 0xFFFFFFFFu;
    return ntohl(addr.s_addr);
}

std::u16string CDatabase::NumberToIpText(uint32_t number)
{
    // Fifteen characters fill it at most; no terminator is written, since the length is passed on.
    char text[16];  // "255.255.255.255"
    char* end = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            *end++ = '.';
        // Masked to 255, a part needs no more than the three places offered.
        end = std::to_chars(end, end + 3, (number >> shift) & 255).ptr;
    }
    return AnsiToWide(text, static_cast<size_t>(end - text));
}

// Expects six numbers, as in "2024-03-05 14:07:09". 0 stands for a text that is not such a time.
uint64_t CDatabase::TimeTextToFileTime(const std::u16string& text)
{
    std::vector<std::u16string> parts;
    std::u16string current;
    for (char16_t c : text) {
        if (c == u' ' || c == u'-' || c == u':') {
            // Two separators side by side leave an empty part, which makes seven parts and refuses
            // the text.
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    if (parts.size() != 6)
        return 0;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        values[i] = ToInt(kstWString(parts[i]), &ok);
        if (!ok)
            return 0;
    }
    // FILETIME counts from the year 1601, so earlier years have no value.
    if (values[0] < 1601 || values[1] < 1 || values[1] > 12 || values[2] < 1 || values[2] > 31 ||
        values[3] < 0 || values[3] > 23 || values[4] < 0 || values[4] > 59 || values[5] < 0 ||
        values[5] > 59)
        return 0;
    std::tm tm{};
    // tm counts years from 1900 and months from 0: 2024 becomes 124 and March becomes 2.
    tm.tm_year = values[0] - 1900;
    tm.tm_mon = values[1] - 1;
    tm.tm_mday = values[2];
    tm.tm_hour = values[3];
    tm.tm_min = values[4];
    tm.tm_sec = values[5];
    // The wall-clock fields as they stand: no time-zone change.
    time_t seconds = timegm(&tm);
    return hvkos::FileTimeFromUnix(seconds);
}

// The settings file next to the module names the account; a missing or empty entry gives the
// default. Surrogate units are left as they are, since towlower works on whole characters. The
// login, the password change and the password query use this name for the UIUser row.
std::u16string CDatabase::BuiltInAccountName()
{
    std::string path = hvkos::ModuleFolder() + "/" + HVKDB_SETTINGS_FILE;
    std::u16string name = hvkos::IniReadString(path, HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_USER_KEY,
                                               HVKDB_ACCOUNT_DEFAULT_USER);
    if (name.empty())
        name = HVKDB_ACCOUNT_DEFAULT_USER;
    // Stored lower-cased, as consoles send it (the database module's own rule).
    for (char16_t& c : name)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return name;
}

// The acquire load pairs with the release in CountedWrite: who sees a new count also sees what the
// writing thread did before it.
uint64_t CDatabase::WriteCount() { return g_writes.load(std::memory_order_acquire); }

RESULT64 CDatabase::SaveHost(const _HOST_INFO_DATA& host, uint32_t port)
{
    CountedWrite counted;
    using nodesrv::FieldText;
    std::u16string storedName, storedKey;
    // Both texts are converted before the database is touched, so a failed conversion leaves the
    // tables as they were.
    RESULT64 r = ToStoredForm(FieldText(host.UserName, 128), storedName, DB_E_SAVEHOST_NAME_MEMORY);
    if (r != 0)
        return r;
    r = ToStoredForm(FieldText(host.UserKey, 128), storedKey, DB_E_SAVEHOST_KEY_MEMORY);
    if (r != 0)
        return r;

    std::u16string hostId = FieldText(host.HOSTID, 40);
    CQueryVector<CDBItem_1<std::u16string>> rows;
    // Only whether a row came back matters: it decides between the update and the insert below.
    r = m_db.Query(u"select ComputerName from Station where HOSTID = ?", &rows, {DbValue(hostId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);

    // These eleven values follow the column order of both statements below; a new column has to go
    // into this list and into both texts at the same place.
    DbValues common = {U32(host.OSVersion),
                       DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(host.IP, 18)))),
                       DbValue(FieldText(host.ComputerName, 127)),
                       U32(host.netstate),
                       U32(host.UserType),
                       DbValue(storedName),
                       DbValue(storedKey),
                       DbValue(FieldText(host.NetMac, 18)),
                       U32(host.KVReleaseVersion),
                       DbValue(FieldText(host.KVVersion, 18)),
                       DbValue(FieldText(host.KVHDID, 40))};
    DbValues values;
    const char16_t* sql;
    if (!rows.empty()) {
        // inputport is not among the updated columns, so the port argument counts only for a
        // computer saved for the first time.
        sql = u"update Station set OSVersion = ?, IP = ?, ComputerName = ?, netstate = ?, "
              u"UserType = ?, UserName = ?, UserKey = ?, NetMac = ?, KVReleaseVersion = ?, "
              u"KVVersion = ?, KVHDID = ? where HOSTID = ?;"
              u"insert or replace into GroupMember(GroupID, StationID) values(0, ?)";
        // With the id for the where clause and the one added below for GroupMember, the update
        // binds 11 + 1 + 1 = 13 values.
        values = common;
        values.push_back(DbValue(hostId));
    } else {
        sql = u"insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, "
              u"UserName, UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) "
              u"values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"
              u"insert or replace into GroupMember(GroupID, StationID) values(0, ?)";
        // The insert begins with the id and ends with the port: 1 + 11 + 1, and the GroupMember id
        // makes 14.
        values.push_back(DbValue(hostId));
        values.insert(values.end(), common.begin(), common.end());
        values.push_back(U32(port));
    }
    values.push_back(DbValue(hostId));
    // One call carries both statements: the host row and its membership of group 0.
    r = m_db.Exec(sql, false, values);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    return 0;
}

// Fetches one computer through OnLookupRow and fills object from it. With HostAccount::Full an
// unreadable account makes the call fail, yet object still holds the computer's other members.
RESULT64 CDatabase::GetHostInfo(const char16_t* hostId, JsonValue& object, HostAccount account)
{
    if (!hostId)
        return HVK_RAISE_CODE(DB_E_HOSTINFO_NULL_ID);
    std::u16string sql = u"select ";
    sql += kHostColumns;
    sql += u" from Station where HOSTID = ?";
    HostLookup lookup;
    lookup.account = account;
    RESULT64 r = m_db.QueryTyped(sql.c_str(), &OnLookupRow, &lookup, {DbValue(hostId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // The lookup counted the matching rows: 0 and 2 fail with different codes, and in both cases
    // object is left untouched.
    if (lookup.rows == 0)
        return HVK_RAISE_CODE(DB_E_HOSTINFO_NO_HOST);
    if (lookup.rows > 1)
        return HVK_RAISE_CODE(DB_E_HOSTINFO_NOT_ONE);
    HostFieldsToJson(lookup.fields, object, true);
    // The computer itself gets its whole account or an error, never a part of it.
    if (account == HostAccount::Full && lookup.fields.accountFailure != 0) {
        // One form may have opened while the other failed, so both texts are emptied before the
        // failure is returned.
        object["UserName"] = "";
        object["UserKey"] = "";
        return lookup.fields.accountFailure;
    }
    return 0;
}

// These are the two kinds that FromStoredForm passes on unchanged; its other failures it replaces.
bool CDatabase::IsUnreadableAccount(RESULT64 code)
{
    return IsKind(code, KIND_CREDENTIAL_KEY) || IsKind(code, KIND_CREDENTIAL_DAMAGED);
}

RESULT64 CDatabase::DeleteHost(const std::u16string& hostId)
{
    CountedWrite counted;
    // An id that matches no row deletes nothing and is no failure.
    RESULT64 r = m_db.Exec(u"delete from Station where HOSTID = ?", false, {DbValue(hostId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

namespace {

// The builders here return a statement without running it, so the single setters and the grouped
// writes share one SQL text. Values stand in the order of the question marks, with the host id
// last.
DbStatement NetStateWrite(const std::u16string& hostId, uint32_t state)
{
    return {u"update Station set netstate = ? where HOSTID = ?", {U32(state), DbValue(hostId)}};
}

DbStatement NameWrite(const std::u16string& hostId, const std::u16string& name)
{
    return {u"update Station set ComputerName = ? where HOSTID = ?", {DbValue(name), DbValue(hostId)}};
}

DbStatement AddressWrite(const std::u16string& hostId, const std::u16string& ip)
{
    // Stored as the number that SaveHost writes, so the address ranges of group rules keep
    // matching.
    return {u"update Station set IP = ? where HOSTID = ?",
            {DbValue(static_cast<int64_t>(CDatabase::IpTextToNumber(ip))), DbValue(hostId)}};
}

DbStatement VersionsWrite(const std::u16string& hostId, const std::u16string& version, uint32_t release,
                          const std::u16string& hardwareId)
{
    // The three columns are overwritten together; a caller that changes one has to supply the
    // current values of the others.
    return {u"update Station set KVVersion = ?, KVReleaseVersion = ?, KVHDID = ? where HOSTID = ?",
            {DbValue(version), U32(release), DbValue(hardwareId), DbValue(hostId)}};
}

}  // namespace

RESULT64 CDatabase::ExecOne(const DbStatement& statement)
{
    // Counted here once for the four setters that go through ExecOne.
    CountedWrite counted;
    RESULT64 r = m_db.Exec(statement.sql, false, statement.values);
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::SetNetState(const std::u16string& hostId, uint32_t state)
{
    return ExecOne(NetStateWrite(hostId, state));
}

RESULT64 CDatabase::SetComputerName(const std::u16string& hostId, const std::u16string& name)
{
    return ExecOne(NameWrite(hostId, name));
}

RESULT64 CDatabase::SetHostIP(const std::u16string& hostId, const std::u16string& ip)
{
    return ExecOne(AddressWrite(hostId, ip));
}

RESULT64 CDatabase::SetHostVersions(const std::u16string& hostId, const std::u16string& version,
                                    uint32_t release, const std::u16string& hardwareId)
{
    return ExecOne(VersionsWrite(hostId, version, release, hardwareId));
}

namespace {

DbStatements HostChangesWrite(const std::u16string& hostId, const HostChanges& changes)
{
    // One statement for each flag raised, up to four. With state and ip set, the list holds a
    // netstate update followed by an address update; with none it is empty.
    DbStatements statements;
    if (changes.versions)
        statements.push_back(VersionsWrite(hostId, changes.version, changes.release, changes.hardwareId));
    if (changes.state)
        statements.push_back(NetStateWrite(hostId, changes.netState));
    if (changes.name)
        statements.push_back(NameWrite(hostId, changes.computerName));
    if (changes.ip)
        statements.push_back(AddressWrite(hostId, changes.address));
    return statements;
}

// The computer's hardware rows replaced: one statement per row; the insert is prepared
// once however many processors the computer reports.
DbStatements HardwareWrite(const std::u16string& hostId, const std::u16string& memory, const JsonValue& processors)
{
    const char16_t* insert = u"insert into StationHardWare(StationID, type, Describe, Num) values(?, ?, ?, ?)";
    // The delete comes first, or every report would add to the rows of the last one. Type 1 marks
    // the memory row and type 2 a processor row, as LoadHardware reads them. Two processor entries
    // with numeric counts make four statements; processors that are no object leave two.
    DbStatements statements = {
        {u"delete from StationHardWare where StationID = ?", {DbValue(hostId)}},
        {insert, {DbValue(hostId), U32(1), DbValue(memory), U32(0)}}};
    if (processors.is_object()) {
        for (auto it = processors.begin(); it != processors.end(); ++it) {
            // An entry whose count is no number is left out; the remaining ones are still written.
            if (!it.value().is_number())
                continue;
            int32_t count = 0;
            // JsonMemberInt reads a named member of an object, so the bare number is wrapped in
            // one.
            JsonValue holder = JsonValue::object();
            holder["v"] = it.value();
            JsonMemberInt(holder, u"v", count);
            statements.push_back({insert, {DbValue(hostId), U32(2), DbValue(Utf8ToUtf16(it.key())),
                                           U32(static_cast<uint32_t>(count))}});
        }
    }
    return statements;
}

}  // namespace

RESULT64 CDatabase::SaveHostChanges(const std::u16string& hostId, const HostChanges& changes)
{
    // Returns before the CountedWrite exists, so a report without changes does not move
    // WriteCount.
    if (!changes.Any())
        return 0;
    CountedWrite counted;
    RESULT64 r = m_db.ExecGrouped(HostChangesWrite(hostId, changes));
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::SaveCheckIn(const std::u16string& hostId, const HostChanges& changes,
                                const std::u16string& memory, const JsonValue& processors,
                                RESULT64& hardwareResult)
{
    // Only the changes are counted, as SaveHostChanges counts them.
    std::optional<CountedWrite> counted;
    if (changes.Any())
        counted.emplace();
    std::vector<RESULT64> results;
    // Two parts with a result each, in this order: results[0] belongs to the changes, results[1]
    // to the hardware.
    RESULT64 r = m_db.ExecGroupedParts({HostChangesWrite(hostId, changes), HardwareWrite(hostId, memory, processors)},
                                       results);
    if (r != 0) {
        // The call as a whole failed, so neither part has a result of its own; both outcomes get
        // this code.
        hardwareResult = RaiseFailure(__FILE__, __LINE__, r);
        return hardwareResult;
    }
    hardwareResult = results[1] ? RaiseFailure(__FILE__, __LINE__, results[1]) : 0;
    // Only the changes decide the return value. A hardware failure is found in hardwareResult
    // alone.
    return results[0] ? RaiseFailure(__FILE__, __LINE__, results[0]) : 0;
}

RESULT64 CDatabase::SetHostAccount(const std::u16string& hostId, const std::u16string& user,
                                   const std::u16string& password)
{
    CountedWrite counted;
    JsonValue host;
    // The current state is needed because the update below writes it back with one bit changed. It
    // also makes an unknown computer fail here.
    RESULT64 r = GetHostInfo(hostId.c_str(), host);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    uint32_t state = 0;
    if (!JsonMemberUInt(host, u"netstate", state))
        return HVK_RAISE_CODE(DB_E_ACCOUNT_NO_NETSTATE);
    // Clears the lowest bit and keeps the others: 5 becomes 4, and 4 stays 4.
    state &= ~1u;
    std::u16string storedName, storedKey;
    // Both forms are made before the update, so the stored name and password are replaced together
    // or not at all.
    r = ToStoredForm(user, storedName, DB_E_ACCOUNT_NAME_MEMORY);
    if (r != 0)
        return r;
    r = ToStoredForm(password, storedKey, DB_E_ACCOUNT_KEY_MEMORY);
    if (r != 0)
        return r;
    r = m_db.Exec(u"update Station set UserName = ?, UserKey = ?, netstate = ? where HOSTID = ?", true,
                  {DbValue(storedName), DbValue(storedKey), U32(state), DbValue(hostId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::SaveHardware(const std::u16string& hostId, const std::u16string& memory,
                                 const JsonValue& processors)
{
    // Not counted: no list shows the hardware, and every full check-in writes it.
    // All or none, committed together with the writes of the check-ins arriving beside it:
    // a burst of them does not wait for a commit each.
    RESULT64 r = m_db.ExecGrouped(HardwareWrite(hostId, memory, processors));
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::LoadHardware(const std::u16string& hostId, JsonValue& object)
{
    CQueryVector<CDBItem_3<uint32_t, std::u16string, uint32_t>> rows;
    RESULT64 r = m_db.Query(u"select type, Describe, Num from StationHardWare where StationID = ? "
                            u"order by ID",
                            &rows, {DbValue(hostId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // No rows at all is a failure of its own, and object is then not touched.
    if (rows.empty())
        return HVK_RAISE_CODE(DB_E_HARDWARE_NONE);
    if (!object.is_object())
        object = JsonValue::object();
    // Replaced on each load, so processors from an earlier call do not stay in a reused object. It
    // is an empty array when only the memory row exists.
    object["CPUs"] = JsonValue::array();
    for (auto* row : rows) {
        // Types other than 1 and 2 are passed over. MemorySize is missing from a fresh object when
        // there is no type 1 row.
        if (row->m_v1 == 1) {
            object["MemorySize"] = JsonFromWide(row->m_v2);
        } else if (row->m_v1 == 2) {
            JsonValue cpu = JsonValue::object();
            cpu["Name"] = JsonFromWide(row->m_v2);
            cpu["Count"] = row->m_v3;
            object["CPUs"].push_back(std::move(cpu));
        }
    }
    return 0;
}

uint32_t CDatabase::CountHosts()
{
    CQueryVector<CDBItem_1<uint32_t>> rows;
    // Fetches one small value per computer and counts the rows. A failed query is reported and
    // then gives 0, the same number as an empty table.
    RESULT64 r = m_db.Query(u"select netstate from Station", &rows);
    if (r != 0) {
        RaiseFailure(__FILE__, __LINE__, r);
        return 0;
    }
    return static_cast<uint32_t>(rows.size());
}

// Finds a computer by name only when StationKey has a row for it. Both sides are upper-cased, so
// case does not matter, and at most one match is taken. False covers both a failed query and no
// match, and leaves out as it was.
bool CDatabase::PinnedComputerOf(const std::u16string& name, PinnedComputer& out)
{
    CQueryVector<CDBItem_3<uint64_t, std::u16string, uint32_t>> rows;
    RESULT64 r = m_db.Query(u"select Station.IP, Station.KVVersion, Station.KVReleaseVersion from Station, "
                            u"StationKey where StationKey.StationID = Station.HOSTID and "
                            u"upper(Station.ComputerName) = upper(?) limit 1",
                            &rows, {DbValue(name)});
    if (r != 0 || rows.empty())
        return false;
    // The address is selected as 64 bits and cut back to the 32 that NumberToIpText takes.
    out.ip = NumberToIpText(static_cast<uint32_t>(rows[0]->m_v1));
    out.version = nodesrv::CutToField(rows[0]->m_v2, nodesrv::kVersionField);
    out.release = rows[0]->m_v3;
    return true;
}

RESULT64 CDatabase::LoadGroups(std::vector<_Group_Data>& groups)
{
    CQueryVector<CDBItem_8<uint32_t, uint32_t, std::u16string, std::u16string, uint32_t, uint64_t,
                           uint64_t, std::u16string>>
        rows;
    RESULT64 r = m_db.Query(
        u"select ID, type, Name, Describe, OSType, IPStart, IPEnd, AddData from SGroup order by ID",
        &rows);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (rows.empty())
        return HVK_RAISE_CODE(DB_E_LOADGROUPS_NONE);
    // Emptied only now, so a failed query or an empty table leaves the caller's list as it was.
    groups.clear();
    for (auto* row : rows) {
        // Zeroed first: a group whose type lacks bit 4 or bit 8 hands out a zero OSType or empty
        // addresses, whatever its row holds.
        _Group_Data g{};
        g.id = row->m_v1;
        g.type = row->m_v2;
        nodesrv::CopyField(g.Name, 128, row->m_v3);
        nodesrv::CopyField(g.Describe, 512, row->m_v4);
        if (g.type & 4)
            g.OSType = row->m_v5;
        if (g.type & 8) {
            nodesrv::CopyField(g.StartIP, 18, NumberToIpText(static_cast<uint32_t>(row->m_v6)));
            nodesrv::CopyField(g.EndIP, 18, NumberToIpText(static_cast<uint32_t>(row->m_v7)));
        }
        // A creation text that does not parse gives 0, and the group is still listed.
        g.CreateTime = TimeTextToFileTime(row->m_v8);
        groups.push_back(g);
    }
    return 0;
}

RESULT64 CDatabase::AddGroup(_Group_Data& group)
{
    CountedWrite counted;
    using nodesrv::FieldText;
    std::u16string name = FieldText(group.Name, 128);
    DbValues values = {U32(group.type), DbValue(name), DbValue(FieldText(group.Describe, 512))};
    // Bit 4 says that the group selects by system, bit 8 by address range; the columns of an
    // absent rule are stored as null. Type 4 writes OSType and two nulls, type 12 fills all three.
    values.push_back((group.type & 4) ? U32(group.OSType) : DbValue::Null());
    if (group.type & 8) {
        values.push_back(DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(group.StartIP, 18)))));
        values.push_back(DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(group.EndIP, 18)))));
    } else {
        values.push_back(DbValue::Null());
        values.push_back(DbValue::Null());
    }
    RESULT64 r = m_db.Exec(u"insert into SGroup(type, Name, Describe, OSType, IPStart, IPEnd) "
                           u"values(?, ?, ?, ?, ?, ?)",
                           false, values);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // The name is unique, so it finds exactly the row just written.
    CQueryVector<CDBItem_2<uint32_t, std::u16string>> rows;
    r = m_db.Query(u"select ID, AddData from SGroup where Name = ?", &rows, {DbValue(name)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (rows.size() != 1)
        return HVK_RAISE_CODE(DB_E_ADDGROUP_NO_ROWID);
    // The database chose the id and the creation text, so both are read back into the caller's
    // record.
    group.id = rows[0]->m_v1;
    group.CreateTime = TimeTextToFileTime(rows[0]->m_v2);
    return 0;
}

void CDatabase::SelectRuleClause(const _Group_Data& rule, std::u16string& where, DbValues& values)
{
    using nodesrv::FieldText;
    where.clear();
    // Clause and values are built together, in the same order. Type 12 gives "IP >= ? and IP <= ?
    // and OSVersion = ?" with three values. With neither bit set the clause stays empty and the
    // select takes in the whole Station table.
    values.clear();
    if (rule.type & 8) {
        where = u" where IP >= ? and IP <= ?";
        // Both ends belong to the range. The comparison is on numbers, since IP is stored as
        // IpTextToNumber makes it.
        values.push_back(DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(rule.StartIP, 18)))));
        values.push_back(DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(rule.EndIP, 18)))));
    }
    if (rule.type & 4) {
        where += where.empty() ? u" where OSVersion = ?" : u" and OSVersion = ?";
        values.push_back(U32(rule.OSType));
    }
}

RESULT64 CDatabase::ModifyGroup(const _Group_Data& group, int membershipKind, const _Group_Data& old)
{
    CountedWrite counted;
    using nodesrv::FieldText;
    // The rule columns are written here even when their type bits are off. LoadGroups and
    // SelectRuleClause test the bits first and so ignore them.
    DbStatements statements = {
        {u"update SGroup set type = ?, Name = ?, Describe = ?, OSType = ?, IPStart = ?, IPEnd = ? "
         u"where ID = ?",
         {U32(group.type), DbValue(FieldText(group.Name, 128)), DbValue(FieldText(group.Describe, 512)),
          U32(group.OSType),
          DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(group.StartIP, 18)))),
          DbValue(static_cast<int64_t>(IpTextToNumber(FieldText(group.EndIP, 18)))), U32(group.id)}}};
    if (membershipKind == 2) {
        // Kind 2 drops the explicit members, kind 1 turns the computers matching the old rule into
        // explicit ones, and other values leave the membership alone.
        statements.push_back({u"delete from GroupMember where GroupID = ?", {U32(group.id)}});
    } else if (membershipKind == 1) {
        std::u16string where;
        DbValues ruleValues;
        // Built from old, because the members to keep are those the group had by its former rule.
        SelectRuleClause(old, where, ruleValues);
        CQueryVector<CDBItem_1<std::u16string>> hosts;
        std::u16string select = u"select HOSTID from Station" + where;
        RESULT64 r = m_db.Query(select.c_str(), &hosts, ruleValues);
        // Nothing has been written yet, so a failed select leaves the group unchanged.
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        for (auto* row : hosts)
            statements.push_back({u"insert or ignore into GroupMember(GroupID, StationID) values(?, ?)",
                                  {U32(group.id), DbValue(row->m_v1)}});
    }
    // The group row and its membership changes go to the database in one batch.
    RESULT64 r = m_db.ExecBatch(statements);
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::DeleteGroup(uint32_t groupId)
{
    CountedWrite counted;
    RESULT64 r = m_db.Exec(u"delete from SGroup where ID = ?", false, {U32(groupId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::AddGroupMember(const std::u16string& hostId, uint32_t groupId)
{
    CountedWrite counted;
    CQueryVector<CDBItem_1<uint32_t>> rows;
    RESULT64 r = m_db.Query(u"select ID from GroupMember where GroupID = ? and StationID = ?", &rows,
                            {U32(groupId), DbValue(hostId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // Being a member already counts as success; the call logs it and leaves the row alone.
    if (!rows.empty()) {
        WriteLog(u"AddGroupMember: %s is already a member of group %u\n", hostId.c_str(), groupId);
        return 0;
    }
    r = m_db.Exec(u"insert or replace into GroupMember(GroupID, StationID) values(?, ?)", false,
                  {U32(groupId), DbValue(hostId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::RemoveGroupMember(const std::u16string& hostId, uint32_t groupId)
{
    CountedWrite counted;
    // Removing a computer that is not a member deletes nothing and returns 0.
    RESULT64 r = m_db.Exec(u"delete from GroupMember where GroupID = ? and StationID = ?", false,
                           {U32(groupId), DbValue(hostId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

template <class Emit>
RESULT64 CDatabase::EachMemberId(uint32_t groupId, Emit&& emit)
{
    // The ids come from GroupMember alone, so a member without a Station row is listed here, while
    // EachGroupHost leaves it out.
    CQueryVector<CDBItem_1<std::u16string>> rows;
    RESULT64 r = m_db.Query(u"select StationID from GroupMember where GroupID = ? order by ID", &rows,
                            {U32(groupId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // No members is a failure code, not an empty success, and emit is then not called.
    if (rows.empty())
        return HVK_RAISE_CODE(DB_E_MEMBERIDS_NONE);
    for (auto* row : rows)
        emit(row->m_v1);
    return 0;
}

RESULT64 CDatabase::ListGroupMemberIds(uint32_t groupId, JsonValue& array)
{
    // Set before the query, so on a failure the caller holds an empty array and not its former
    // content.
    array = JsonValue::array();
    return EachMemberId(groupId, [&array](const std::u16string& id) {
        JsonValue item = JsonValue::object();
        item["HOSTID"] = JsonFromWide(id);
        array.push_back(std::move(item));
    });
}

RESULT64 CDatabase::PackGroupMemberIds(uint32_t groupId, CHostListPacker& out)
{
    // Begun before the query runs; when that fails, the packer holds a started list without
    // records.
    out.Begin(0, HOSTLIST_SHAPE_IDS, 0);
    return EachMemberId(groupId, [&out](const std::u16string& id) {
        out.Text(id);
        out.EndRecord();
    });
}

template <class Emit>
RESULT64 CDatabase::EachGroupHost(uint32_t groupId, Emit&& emit)
{
    // One statement for the whole group, in the members' order: a group of thousands of
    // computers costs one pass over its rows, not a query per handful of ids.
    // (No column of GroupMember shares a name with the host columns.)
    static const std::u16string sql = std::u16string(u"select ") + kHostColumns +
                                      u" from GroupMember join Station on Station.HOSTID = "
                                      u"GroupMember.StationID where GroupMember.GroupID = ? "
                                      u"order by GroupMember.ID";
    if (!m_db)
        return HVK_RAISE_CODE(DBACCESS_E_QUERY_NO_DB);
    using Stream = HostRowStream<std::remove_reference_t<Emit>>;
    // Lives on this stack while the query calls back. The reference is stripped from Emit because
    // a pointer to a reference cannot be formed.
    Stream stream;
    stream.emit = &emit;
    RESULT64 r = m_db.QueryTyped(sql.c_str(), &OnHostRow<std::remove_reference_t<Emit>>, &stream, {U32(groupId)});
    // Rows emitted before a failure stay in the caller's output, so the output counts only when
    // the result is 0.
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (stream.rows == 0) {
        // A group without members and members without host rows answer differently.
        CQueryVector<CDBItem_1<uint32_t>> member;
        r = m_db.Query(u"select ID from GroupMember where GroupID = ? limit 1", &member, {U32(groupId)});
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        // The join finds nothing in both cases: an empty group has no GroupMember row, while a
        // group whose computers are gone from Station still has one.
        if (member.empty())
            return DB_E_GROUPHOSTS_NO_MEMBERS;
        return HVK_RAISE_CODE(DB_E_GROUPHOSTS_NO_STATIONS);
    }
    return 0;
}

RESULT64 CDatabase::ListGroupHosts(uint32_t groupId, JsonValue& array)
{
    array = JsonValue::array();
    // The fields are reused for the next row, so each row is written into a JSON object of its own
    // before the call returns.
    return EachGroupHost(groupId, [&array](const HostFields& fields) {
        JsonValue item = JsonValue::object();
        HostFieldsToJson(fields, item, false);
        array.push_back(std::move(item));
    });
}

RESULT64 CDatabase::PackGroupHosts(uint32_t groupId, const ShownState& shownState, CHostListPacker& out)
{
    out.Begin(0, HOSTLIST_SHAPE_HOSTS, 0);
    return EachGroupHost(groupId, [&out, &shownState](HostFields& fields) {
        // shownState may be empty, and the stored state then goes out. When set, it receives the
        // state with the account bits ReadHostFields added, and its answer replaces the whole
        // value. Changing fields is fine here, since the next row rewrites them.
        if (shownState)
            fields.state = shownState(fields.id, fields.state);
        PackHostFields(fields, out);
    });
}

template <class Emit>
RESULT64 CDatabase::EachRuleHost(const _Group_Data& rule, Emit&& emit)
{
    std::u16string where;
    DbValues values;
    SelectRuleClause(rule, where, values);
    CQueryVector<CDBItem_3<std::u16string, std::u16string, uint32_t>> rows;
    std::u16string sql = u"select HOSTID, ComputerName, netstate from Station" + where;
    RESULT64 r = m_db.Query(sql.c_str(), &rows, values);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // An empty selection is answered with its own code and without a call to emit.
    if (rows.empty())
        return HVK_RAISE_CODE(DB_E_RULEHOSTS_NONE);
    for (auto* row : rows)
        emit(row->m_v1, row->m_v2, row->m_v3);
    return 0;
}

RESULT64 CDatabase::ListRuleHosts(const _Group_Data& rule, JsonValue& array)
{
    array = JsonValue::array();
    // Rule lists carry three members per computer. No account form is selected, so none has to be
    // opened.
    return EachRuleHost(rule, [&array](const std::u16string& id, const std::u16string& name,
                                       uint32_t state) {
        JsonValue item = JsonValue::object();
        item["HOSTID"] = JsonFromWide(id);
        item["ComputerName"] = JsonFromWide(name);
        item["netstate"] = state;
        array.push_back(std::move(item));
    });
}

RESULT64 CDatabase::PackRuleHosts(const _Group_Data& rule, CHostListPacker& out)
{
    out.Begin(0, HOSTLIST_SHAPE_IDS, 0);
    // Uses the id-only shape of PackGroupMemberIds, so name and state are dropped.
    return EachRuleHost(rule, [&out](const std::u16string& id, const std::u16string&, uint32_t) {
        out.Text(id);
        out.EndRecord();
    });
}

// The caller supplies the codes for no row and for several, so that login and password change can
// be told apart. hash is set only on success.
RESULT64 CDatabase::QueryStoredPassword(std::string& hash, RESULT64 noRow, RESULT64 several)
{
    CQueryVector<CDBItem_1<std::string>> rows;
    RESULT64 r = m_db.Query(u"select password from UIUser where user = ?", &rows,
                            {DbValue(BuiltInAccountName())});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (rows.empty())
        return HVK_RAISE_CODE(noRow);
    if (rows.size() > 1)
        return HVK_RAISE_CODE(several);
    hash = rows[0]->m_v1;
    return 0;
}

RESULT64 CDatabase::StorePassword(const std::u16string& account, const std::u16string& password)
{
    std::u16string stored;
    // When no stored form can be made, the old password stays in place.
    if (!hvkpass::MakeConsolePassword(password, stored))
        return HVK_RAISE(KIND_FAILED);
    // The row has the fixed ID 1, so it replaces the one before it, even if the settings file has
    // since named another account.
    RESULT64 r = m_db.Exec(u"insert or replace into UIUser(ID, user, password) values(1, ?, ?)", false,
                           {DbValue(account), DbValue(stored)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CDatabase::UpgradePassword(const std::u16string& account, const std::u16string& password,
                                    const std::string& olderForm)
{
    std::u16string stored;
    if (!hvkpass::MakeConsolePassword(password, stored))
        return HVK_RAISE(KIND_FAILED);
    // Only the text that was checked is replaced: a password changed meanwhile stays.
    RESULT64 r = m_db.Exec(u"update UIUser set password = ? where user = ? and password = ?", false,
                           {DbValue(stored), DbValue(account), DbValue(Utf8ToUtf16(olderForm))});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

// Reads the stored form, has it checked against the typed user and password, and rewrites it when
// it matched in an older form. A missing account, a check that could not be carried out and a
// mismatch return different codes.
RESULT64 CDatabase::CheckLogin(const std::u16string& user, const std::u16string& password)
{
    std::string stored;
    RESULT64 r = QueryStoredPassword(stored, DB_E_LOGIN_NO_ACCOUNT, DB_E_LOGIN_SEVERAL);
    if (r != 0)
        return r;
    const std::u16string account = BuiltInAccountName();
    switch (hvkpass::CheckConsolePassword(stored, account, user, password)) {
    case hvkpass::ConsoleCheck::Match:
        return 0;
    case hvkpass::ConsoleCheck::MatchOlderForm:
        // The login stands even when the rewrite fails (its failure is logged); the next
        // login tries again.
        UpgradePassword(account, password, stored);
        return 0;
    case hvkpass::ConsoleCheck::Failed:
        return HVK_RAISE(KIND_FAILED);
    case hvkpass::ConsoleCheck::Mismatch:
    default:
        // Not logged here: the login's handler counts its line under the source address.
        return DB_E_LOGIN_MISMATCH;
    }
}

RESULT64 CDatabase::ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword)
{
    // Tested before the old password is looked at, so a too long new one is refused in either
    // case.
    if (newPassword.size() > hvkpass::kConsolePasswordMaxUnits) {
        // Stored, it would lock the administrator out: the login takes no longer one.
        WriteLog(u"ChangePassword: the new password is refused: it is longer than a console login takes (%u "
                 u"characters at most)\n",
                 static_cast<unsigned>(hvkpass::kConsolePasswordMaxUnits));
        return HVK_RAISE_CODE(DB_E_CHANGEPW_TOO_LONG);
    }
    std::string stored;
    RESULT64 r = QueryStoredPassword(stored, DB_E_CHANGEPW_NO_ACCOUNT, DB_E_CHANGEPW_SEVERAL);
    if (r != 0)
        return r;
    const std::u16string account = BuiltInAccountName();
    // The account name stands in for the typed user as well, because this call is given only
    // passwords.
    switch (hvkpass::CheckConsolePassword(stored, account, account, oldPassword)) {
    case hvkpass::ConsoleCheck::Match:
    case hvkpass::ConsoleCheck::MatchOlderForm:
        // An older form needs no separate upgrade here, since the new password is written in the
        // current form anyway.
        return StorePassword(account, newPassword);
    case hvkpass::ConsoleCheck::Failed:
        return HVK_RAISE(KIND_FAILED);
    case hvkpass::ConsoleCheck::Mismatch:
    default:
        return HVK_RAISE_CODE(DB_E_CHANGEPW_MISMATCH);
    }
}
