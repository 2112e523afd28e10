#include "LogTableFill.h"

#include <sqlite3.h>

#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"

namespace logsbench {

bool MakeDatabase(std::string& why)
{
    auto* db = static_cast<IOVObject*>(LoadImp("HVKDB.dll", "GetImp"));
    if (db == nullptr) {
        why = "HVKDB.so gives no database";
        return false;
    }
    db->Release();  // the last release writes what is queued and closes the file
    return true;
}

namespace {

std::string Detail(uint64_t i, int operate, const std::string& task, const std::string& computer)
{
    if (operate == 3) {
        return "{\"operate\":3,\"backupmode\":" + std::to_string(i % 3) + ",\"host_name\":\"" + computer +
               "\",\"host_ip\":\"127.0.6.9\",\"image_location\":\"\\\\\\\\nas\\\\images\",\"course\":[{\"mode\":0,"
               "\"time\":133500000000000000,\"result\":0},{\"mode\":1,\"time\":133500000100000000,\"result\":0}]}";
    }
    return "{\"operate\":" + std::to_string(operate) + ",\"operator\":0,\"taskname\":\"" + task +
           "\",\"mgr_computer_name\":\"" + computer + "\",\"mgr_computer_ip\":\"127.0.6.9\",\"result\":0}";
}

}  // namespace

bool FillLogTable(const std::string& path, uint64_t rows, std::string& why)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = "cannot open " + path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into log (operate, operator, err_type, err_code, zaruvo_mode, start_time, "
                                 "end_time, comupter_id, task_id, task_name, host_ip, host_name, total_size, "
                                 "checksum, detail) values (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, '127.0.6.9', ?, ?, ?, ?)",
                                 -1, &insert, nullptr) == SQLITE_OK;
    const uint64_t base = 133500000000000000ull;
    for (uint64_t i = 0; ok && i < rows; ++i) {
        const int operate = static_cast<int>(i % 13);
        const std::string task = "Nightly images " + std::to_string(i % 500);
        const std::string computer = "PC-" + std::to_string(i % 2000);
        const std::string detail = Detail(i, operate, task, computer);
        const std::string computerId = "0123456789ABCDEF0123456789AB" + std::to_string(i % 10);
        const std::string taskId = "4F1C2D3E-0000-4000-8000-" + std::to_string(100000000000ull + i % 500);
        sqlite3_reset(insert);
        sqlite3_bind_int(insert, 1, operate);
        sqlite3_bind_int(insert, 2, i % 17 == 0 ? 3 : 0);
        sqlite3_bind_int64(insert, 3, i % 17 == 0 ? 0x1d10075 : 0);
        if (operate == 3) {
            sqlite3_bind_int(insert, 4, static_cast<int>(i % 3));
        } else {
            sqlite3_bind_null(insert, 4);
        }
        sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(base + i * 10000000ull));
        sqlite3_bind_int64(insert, 6, static_cast<sqlite3_int64>(base + i * 10000000ull + 5000000));
        sqlite3_bind_text(insert, 7, computerId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, taskId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 9, task.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 10, computer.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 11, static_cast<sqlite3_int64>((detail.size() + 1) * 2));
        sqlite3_bind_int64(insert, 12, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(insert, 13, detail.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        why = std::string("filling the log table failed: ") + sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return ok;
}

}  // namespace logsbench
