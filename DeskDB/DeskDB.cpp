#include "DeskDB.h"

#include "Locks.h"

namespace {

CCriticalSection g_instanceLock;
CDeskDB* g_instance = nullptr;

constexpr SQlBaseOpenCodes kOpenCodes{0x350006, 0x380029, 0x3A0029, 0x41000A};

}  // namespace

CDeskDB::~CDeskDB()
{
    CAutoLock guard(&g_instanceLock);
    if (g_instance == this)
        g_instance = nullptr;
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
    return 0;
}

extern "C" __attribute__((visibility("default"))) IHvkDB* GetImp()
{
    try {
        CAutoLock guard(&g_instanceLock);
        if (g_instance) {
            // A count that comes back as 1 was 0: that object is being destroyed (its
            // destructor waits for this lock), so a new one takes its place.
            if (g_instance->AddRef() > 1)
                return static_cast<IHvkDB*>(g_instance);
            g_instance = nullptr;
        }
        CDeskDB* db = new CDeskDB();
        g_instance = db;
        if (db->Init() != 0) {
            g_instance = nullptr;
            db->Release();
            return nullptr;
        }
        return static_cast<IHvkDB*>(db);
    } catch (...) {
        return nullptr;
    }
}
