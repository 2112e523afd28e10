/*
 * Names LOCAL.DB and its open codes, creates its two tables, and exports GetImp, which hands out
 * the object through g_instance; the destructor makes g_instance forget that object.
 */
#include "DeskDB.h"

namespace {

CSQlBaseInstance g_instance;

constexpr SQlBaseOpenCodes kOpenCodes{0x350006, 0x380029, 0x3A0029, 0x41000A};

}  // namespace

CDeskDB::~CDeskDB()
{
    g_instance.Forget(this);
}

RESULT64 CDeskDB::Open()
{
    return OpenFile("LOCAL.DB", kOpenCodes);
}

RESULT64 CDeskDB::CreateSchema()
{
    // Both fail on every later start: the tables exist.
    ExecDirect("create table task(task_id nvarchar(40) primary key, name nvarchar(80), "
               "firstname nvarchar(80), version integer, status integer, last_excute integer, "
               "last_result integer, running integer, state integer, unique(task_id))");
    ExecDirect("create table log(id integer primary key autoincrement, detail text, "
               "checksum text, totalsize integer)");
    // Gives 0 whatever the creates returned, since a start on an existing file must succeed too.
    return 0;
}

extern "C" __attribute__((visibility("default"))) IHvkDB* GetImp()
{
    return g_instance.Get([]() -> CSQlBase* { return new CDeskDB(); });
}
