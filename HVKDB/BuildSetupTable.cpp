// Remote-installation tables of "HVK.DB".
#include "HvkDb.h"

void CHvkDb::BuildSetupTable()
{
    // On later starts "if not exists" lets this succeed, so false means a real failure and the
    // tables below are not attempted.
    if (!ExecDirect("create table if not exists SetupKVOption(ID integer primary key not null, "
                    "InstallPath NVARCHAR(256), JoinUE integer, Reinstall integer)")) {
        LogSchemaFailure("BuildSetupTable", 16, "create SetupKVOption");
        return;
    }
    if (!ExecDirect("create table if not exists UploadProgress(KVVersion integer primary key not null, "
                    "FileName NVARCHAR(256), "
                    "AddData timestamp not null default (datetime('now', 'localtime')))")) {
        LogSchemaFailure("BuildSetupTable", 22, "create UploadProgress");
        return;
    }
    // Files whose UploadProgress was made without Version get it here. Once the column exists the
    // statement fails as a duplicate, so its result is not checked.
    ExecDirect("alter table UploadProgress add column Version NVARCHAR(64)");
    // ClientIP is unique, so an address has one row at most and a second plain insert for it
    // fails.
    if (!ExecDirect("create table if not exists SetupProgress(ID integer primary key autoincrement not null, "
                    "ClientIP NVARCHAR(128) UNIQUE not null, UserName NVARCHAR(128), "
                    "Password NVARCHAR(128), OSVersin integer, OSName NVARCHAR(256), "
                    "OSLanguage integer, KVVersion integer, KVFileName NVARCHAR(256), "
                    "KVVerName NVARCHAR(256), Process integer, State integer, "
                    "Time timestamp not null default (datetime('now', 'localtime')), "
                    "err bigint, ErrDesc NVARCHAR(256))")) {
        // No return is needed, as nothing follows.
        LogSchemaFailure("BuildSetupTable", 43, "create SetupProgress");
    }
}
