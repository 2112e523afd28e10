// Factory, file, task and log tables of "HVK.DB".
#include <mutex>
#include <new>

#include "HvkDb.h"
#include "WriteLog.h"

namespace {

// Shared by GetImp and the destructor, so a destroyed object is not handed out again.
CSQlBaseInstance g_instance;

constexpr SQlBaseOpenCodes kOpenCodes{0x380006, 0x3B0029, 0x3D0029, 0x44000A};

}  // namespace

CHvkDb::~CHvkDb()
{
    g_instance.Forget(this);
}

RESULT64 CHvkDb::Open()
{
    return OpenFile("HVK.DB", kOpenCodes);
}

void CHvkDb::LogSchemaFailure(const char* source, int line, const char* what)
{
    WriteLog(u"%S(%d): %S failed: %S", source, line, what, LastErrorText().c_str());
}

RESULT64 CHvkDb::CreateSchema()
{
    // SQLite keeps this setting per connection, not in the file, so it is needed at each open;
    // without it the cascades below do nothing.
    ExecDirect("PRAGMA foreign_keys = ON;");
    ExecDirect("PRAGMA journal_mode = PERSIST;");
    BuildPCTable();
    BuildTaskTables();
    if (!ExecDirect("create table log(id integer primary key autoincrement, operate integer, "
                    "operator integer, err_type integer, err_code integer, zaruvo_mode integer, "
                    "start_time integer, end_time integer, comupter_id nvarchar(40), "
                    "task_id nvarchar(40), task_name nvarchar(80), host_ip nvarchar(80), "
                    "host_name nvarchar(80), total_size integer, checksum integer, detail text)")) {
        // Exists after the first start.
    }
    // Runs even if an earlier builder stopped early, and the result is 0 either way.
    BuildSetupTable();
    return 0;
}

// A new file has no task table, so the alter fails and the create succeeds. An older file gains
// name2, filled once, and the create fails. On a current file both fail and nothing changes.
void CHvkDb::BuildTaskTables()
{
    // An older file's task table lacks name2: add it and fill it from name.
    if (ExecDirect("alter table task add column name2 nvarchar(80)"))
        ExecDirect("update task set name2 = name");

    if (ExecDirect("create table task(id integer primary key autoincrement, task_id nvarchar(40), "
                   "type integer, name nvarchar(80), version integer, createtime integer, "
                   "backupmode integer, total_size integer, checksum integer, detail text, "
                   "name2 nvarchar(80), unique(task_id))")) {
        ExecDirect("create index task_index on task(task_id)");
        // Two updates take version from 0 to 2. A version set by the update itself is overwritten
        // with the old one plus 1. The inner update does not fire the trigger again while SQLite's
        // recursive triggers are off, their default.
        ExecDirect("create trigger task_update after update on task for each row "
                   "begin update task set version = old.version + 1 where id = old.id; end");
    }

    ExecDirect("create table task_deploy(id integer primary key autoincrement, "
               "task_id nvarchar(40) references task(task_id) on delete cascade, "
               "comupter_id nvarchar(40) references Station(HOSTID) on delete cascade, "
               "version integer, status interger, last_excute integer, last_result integer, "
               "running integer, state_svr integer, state_cli integer, "
               "unique(task_id, comupter_id))");
    ExecDirect("create index task_id_index on task_deploy(task_id)");
    // The index behind unique(task_id, comupter_id) leads with task_id, so finding a removed
    // computer's rows for the cascade needs this one.
    ExecDirect("create index comupter_id_index on task_deploy(comupter_id)");
}

extern "C" __attribute__((visibility("default"))) IHvkDB* GetImp()
{
    return g_instance.Get([]() -> CSQlBase* { return new CHvkDb(); });
}
