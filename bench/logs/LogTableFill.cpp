/*
 * Builds the benchmark's database in two steps: MakeDatabase has the database module create the
 * file, then FillLogTable opens that file with SQLite and inserts the generated entries. Each
 * value comes from the entry's index alone, so the same number of entries gives the same rows.
 * LogRecord writes the detail text and the loop binds the columns from the same formulas, so a
 * change to one has to be made in the other too.
 */
#include "LogTableFill.h"

#include <sqlite3.h>

#include <string>

#include "KstString.h"
#include "cmd/Crc64.h"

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

// The log service's statement; its values are read from the record as the service reads them.
const char kInsertLog[] =
    "insert into log (operate, operator, err_type, err_code, zaruvo_mode, start_time, "
    "end_time, comupter_id, task_id, task_name, host_ip, host_name, total_size, checksum, "
    "detail) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Joins the JSON by hand without escaping, so task and computer must hold no quotes, backslashes
// or control characters.
std::string LogRecord(uint64_t i, int operate, const std::string& task, const std::string& computer,
                      uint64_t start, bool failed)
{
    std::string record = "{\"operate\":" + std::to_string(operate) + ",\"operator\":" +
                         std::to_string(operate == 3 ? 1 : 0) + ",\"taskname\":\"" + task +
                         "\",\"taskid\":\"4F1C2D3E-0000-4000-8000-" + std::to_string(100000000000ull + i % 40) +
                         "\",\"computerid\":\"BE5C" + std::to_string(1000000000ull + i % 2000) +
                         "\",\"mgr_computer_name\":\"" + computer + "\",\"mgr_computer_ip\":\"10.0.7.9\",\"result\":" +
                         (failed ? "3" : "0") + ",\"error\":" + (failed ? "30474357" : "0") +
                         ",\"starttime\":" + std::to_string(start) + ",\"endtime\":" + std::to_string(start + 5000000);
    if (operate == 3) {
        // The path is escaped twice, for C++ and for JSON: the eight backslashes before "nas" are
        // four in the record and two in the value.
        record += ",\"backupmode\":" + std::to_string(i % 3) +
                  ",\"image_location\":\"\\\\\\\\nas\\\\images\",\"course\":[{\"mode\":0,\"time\":" +
                  std::to_string(start) + ",\"result\":0}]";
    }
    return record + "}";
}

void BindText(sqlite3_stmt* s, int at, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy; several callers pass temporaries that are
    // gone before the statement is stepped.
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

// One transaction, the statement prepared once.
bool FillLogTable(const std::string& path, uint64_t entries, std::string& why)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error instead of a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = "cannot open " + path + ": " + sqlite3_errmsg(db);
        // A failed open can still leave a handle to close, and its message has to be read first.
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* insert = nullptr;
    // If "begin" fails, insert stays null, which sqlite3_finalize accepts.
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, kInsertLog, -1, &insert, nullptr) == SQLITE_OK;
    const uint64_t base = 133500000000000000ull;
    for (uint64_t i = 0; ok && i < entries; ++i) {
        // Operation 3 also turns up outside the multiples of five: entry 3 has it with the task
        // "Nightly images 3".
        const int operate = i % 5 == 0 ? 3 : static_cast<int>(i % 13);
        const std::string task = i % 5 == 0 ? std::string(kSearchedTask) : "Nightly images " + std::to_string(i % 40);
        // Adding 10000 and dropping the first digit pads to four places: entry 7 gives 10007, then
        // "PC-0007".
        const std::string computer = "PC-" + std::to_string(10000 + i % 2000).substr(1);
        // Starts lie 10000000 apart and an entry lasts 5000000, so times rise with the index and
        // no two entries overlap.
        const uint64_t start = base + i * 10000000ull;
        const bool failed = i % 17 == 0;
        const std::string record = LogRecord(i, operate, task, computer, start, failed);
        const std::u16string detail = Utf8ToUtf16(record);
        // Size and checksum cover the UTF-16 form with its terminating zero, though the column
        // stores the UTF-8 text: a record of 400 characters counts as 802 bytes.
        const uint64_t detailBytes = (detail.size() + 1) * 2;
        sqlite3_reset(insert);
        sqlite3_bind_int(insert, 1, operate);
        sqlite3_bind_int(insert, 2, operate == 3 ? 1 : 0);
        sqlite3_bind_int(insert, 3, failed ? 3 : 0);
        sqlite3_bind_int64(insert, 4, failed ? 30474357 : 0);
        if (operate == 3) {
            sqlite3_bind_int(insert, 5, static_cast<int>(i % 3));
        } else {
            // A reset keeps the old bindings, so without this the mode of an earlier backup would
            // be stored again.
            sqlite3_bind_null(insert, 5);
        }
        sqlite3_bind_int64(insert, 6, static_cast<sqlite3_int64>(start));
        sqlite3_bind_int64(insert, 7, static_cast<sqlite3_int64>(start + 5000000));
        BindText(insert, 8, "BE5C" + std::to_string(1000000000ull + i % 2000));
        BindText(insert, 9, "4F1C2D3E-0000-4000-8000-" + std::to_string(100000000000ull + i % 40));
        BindText(insert, 10, task);
        BindText(insert, 11, "10.0.7.9");
        BindText(insert, 12, computer);
        sqlite3_bind_int64(insert, 13, static_cast<sqlite3_int64>(detailBytes));
        sqlite3_bind_int64(insert, 14, static_cast<sqlite3_int64>(Crc64Of(detail.c_str(), detailBytes)));
        BindText(insert, 15, record);
        ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    // Must come before the close, which SQLite refuses while a statement is still open.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        why = std::string("writing the log failed: ") + sqlite3_errmsg(db);
    }
    // After a failed insert no commit was made, and closing the connection rolls the whole
    // transaction back.
    sqlite3_close(db);
    return ok;
}

}  // namespace logsbench
