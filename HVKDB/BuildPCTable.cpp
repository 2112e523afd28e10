// Computer, group and console-account tables of "HVK.DB".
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

    // The key each managed computer proved when it was added (the SHA-256 fingerprint of its
    // certificate, 64 hexadecimal digits); it goes with the computer.
    if (!ExecDirect("create table if not exists StationKey(StationID NVARCHAR(40) primary key not null "
                    "references Station(HOSTID) on delete cascade, Fingerprint NVARCHAR(64) not null, "
                    "AddData timestamp not null default (datetime('now', 'localtime')))")) {
        LogSchemaFailure("BuildPCTable", __LINE__, "create StationKey");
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
    const std::u16string user = ConsoleAccountUser();
    const std::u16string password = ConsoleAccountDefaultPassword();
    if (password.empty()) {
        // No secret is built into the program: without the setting there is no default row
        // (a later start with the setting makes it).
        WriteLog(u"BuildPCTable: no default console password configured in %S, account row not created",
                 HVKDB_SETTINGS_FILE);
        return;
    }
    const std::string hash = ConsoleLoginHash(user, password);
    if (hash.empty()) {
        WriteLog(u"BuildPCTable: the console login hash could not be computed");
        return;
    }
    // An existing row (maybe with a changed password) stays as it is.
    ExecDirect("insert into UIUser(ID, user, password) VALUES(1, ?, ?)",
               DbValues{DbValue(user), DbValue(Utf8ToUtf16(hash))});
}
