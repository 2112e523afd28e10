// Computer, group and console-account tables of "HVK.DB".
#include <openssl/crypto.h>

#include "ConsolePassword.h"
#include "HvkDb.h"
#include "KstString.h"
#include "WriteLog.h"

void CHvkDb::BuildPCTable()
{
    if (!ExecDirect("create table if not exists Station(HOSTID NVARCHAR(40) primary key not null, "
                    "OSVersion integer, IP INTEGER, ComputerName NVARCHAR(40), netstate smallint, "
                    "UserType smallint, UserName NVARCHAR(256), UserKey NVARCHAR(256), "
                    "AddData timestamp not null default (datetime('now', 'localtime')), "
                    "NetMac NVARCHAR(20), KVReleaseVersion integer)")) {
        LogSchemaFailure("BuildPCTable", 40, "create Station");
        return;
    }
    // Files made before these columns existed get them; on other files they fail harmlessly.
    ExecDirect("alter table Station add column KVVersion NVARCHAR(20)");
    ExecDirect("alter table Station add column KVHDID NVARCHAR(40)");
    ExecDirect("alter table Station add column inputport INTEGER");

    if (!ExecDirect("create table if not exists StationHardWare(ID integer primary key autoincrement not null, "
                    "StationID NVARCHAR(40) references Station(HOSTID) on delete cascade, "
                    "type integer, Describe NVARCHAR(256), Num integer)")) {
        LogSchemaFailure("BuildPCTable", 57, "create StationHardWare");
        return;
    }
    // A check-in that reports hardware replaces its computer's rows, and removing a computer
    // cascades to them: both find them by computer, which without this walks every
    // computer's rows while the check-ins of the whole site wait. Files made before it get
    // it at their next start.
    ExecDirect("create index if not exists StationHardWare_S on StationHardWare(StationID)");

    // The key each managed computer proved when it was added (the SHA-256 fingerprint of its
    // certificate, 64 hexadecimal digits); it goes with the computer.
    if (!ExecDirect("create table if not exists StationKey(StationID NVARCHAR(40) primary key not null "
                    "references Station(HOSTID) on delete cascade, Fingerprint NVARCHAR(64) not null, "
                    "AddData timestamp not null default (datetime('now', 'localtime')))")) {
        LogSchemaFailure("BuildPCTable", __LINE__, "create StationKey");
        return;
    }

    // The id of the credential key the stored credentials of this file were first made
    // under: one row, written once by the service (the file keeps it when it is moved
    // without its key).
    if (!ExecDirect("create table if not exists CredentialKeyUse(ID integer primary key not null check (ID = 1), "
                    "KeyId NVARCHAR(8) not null, "
                    "AddData timestamp not null default (datetime('now', 'localtime')))")) {
        LogSchemaFailure("BuildPCTable", __LINE__, "create CredentialKeyUse");
        return;
    }

    if (!ExecDirect("create table if not exists GroupMember(ID integer primary key autoincrement not null, "
                    "GroupID integer references SGroup(ID) on delete cascade, "
                    "StationID NVARCHAR(40) references Station(HOSTID) on delete cascade, "
                    "AddData timestamp not null default (datetime('now', 'localtime')));"
                    "create UNIQUE INDEX if not exists GroupMember_I ON GroupMember(GroupID, StationID);")) {
        LogSchemaFailure("BuildPCTable", 65, "create GroupMember");
        return;
    }
    // A group's members are listed in the order they were added (by ID, the rowid). This
    // index holds each group's rows in that order, so the listing reads them as they lie
    // instead of sorting the whole group first; files made before it get it at their next
    // start.
    ExecDirect("create index if not exists GroupMember_G on GroupMember(GroupID)");

    if (!ExecDirect("create table if not exists SGroup(ID integer primary key autoincrement not null, "
                    "type integer, Name NVARCHAR(100) UNIQUE, Describe NVARCHAR(400), OSType integer, "
                    "IPStart INTEGER, IPEnd INTEGER, "
                    "AddData timestamp not null default (datetime('now', 'localtime')))")) {
        LogSchemaFailure("BuildPCTable", 76, "create SGroup");
        return;
    }
    ExecDirect("insert into SGroup(id, type, Name, Describe) VALUES(0, 1, 'All Computers', 'default')");

    if (!ExecDirect("create table if not exists UIUser(ID integer primary key autoincrement not null, "
                    "user NVARCHAR(100), password NVARCHAR(100))")) {
        LogSchemaFailure("BuildPCTable", 85, "create UIUser");
        return;
    }
    BuildConsoleAccount();
}

namespace {

struct AccountRow {
    bool found = false;
    std::string user;
    std::string password;
};

void Wipe(std::u16string& text)
{
    OPENSSL_cleanse(&text[0], text.size() * sizeof(char16_t));
}

int ReadAccountRow(void* context, int columns, char** texts, char**)
{
    auto* row = static_cast<AccountRow*>(context);
    row->found = true;
    row->user = columns > 0 && texts[0] ? texts[0] : "";
    row->password = columns > 1 && texts[1] ? texts[1] : "";
    return 0;
}

}  // namespace

void CHvkDb::BuildConsoleAccount()
{
    AccountRow row;
    if (Query(u"select user, password from UIUser where ID = 1", ReadAccountRow, &row) != 0)
        return;
    if (!row.found) {
        std::u16string password;
        // No secret is built into the program: without one configured there is no row (a
        // later start with the setting makes it).
        if (!ConsoleAccountDefaultPassword(password))
            return;
        std::u16string stored;
        const bool made = hvkpass::MakeConsolePassword(password, stored);
        Wipe(password);
        if (!made) {
            WriteLog(u"BuildPCTable: the console password form could not be computed");
            return;
        }
        row.user = Utf16ToUtf8(ConsoleAccountUser());
        row.password = Utf16ToUtf8(stored);
        if (!ExecDirect("insert into UIUser(ID, user, password) VALUES(1, ?, ?)",
                        DbValues{DbValue(Utf8ToUtf16(row.user)), DbValue(stored)}))
            return;
    }
    // The published password is known to everyone who has the program.
    std::u16string published = ConsoleAccountSettingsPassword();
    if (published.empty())
        return;
    const std::u16string user = Utf8ToUtf16(row.user);
    const hvkpass::ConsoleCheck check = hvkpass::CheckConsolePassword(row.password, user, user, published);
    Wipe(published);
    if (check == hvkpass::ConsoleCheck::Match || check == hvkpass::ConsoleCheck::MatchOlderForm)
        WriteLog(u"BuildPCTable: warning: the console account \"%s\" still has the default password of %S; "
                 u"change it from a console",
                 user.c_str(), HVKDB_SETTINGS_FILE);
}
