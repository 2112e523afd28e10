/*
 * Builds the benchmark's database once per size, then fits a copy of it into a service that is
 * stopped. Computers go in through the database module and log entries through FillLogTable; the
 * finished file is kept under a name that carries its sizes. InstallDatabase later swaps that file
 * for the service's own and carries the console account over, and groups and tasks are added
 * straight through SQLite after that. HostId ties the steps together: it computes a computer's id
 * from its index, so memberships and deployments match the stations without reading them back.
 */
#include "BenchData.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KstString.h"
#include "LogTableFill.h"
#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"

namespace consolebench {

namespace fs = std::filesystem;

namespace {

// The data's own form: a cached file of another form is made again.
constexpr int kFormVersion = 1;
// Each computer takes five statements, so a full batch holds 5,000; the last batch may be shorter.
constexpr uint32_t kComputersPerBatch = 1000;

// The registration's statements (the host record's insert, its default-group membership,
// and its hardware rows), as the service's host database runs them.
const char16_t kInsertStation[] =
    u"insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, "
    u"UserName, UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) "
    u"values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Group 0 is the default group; AddStaticGroups numbers its own groups from 1 and so never touches
// these rows.
const char16_t kInsertMember[] = u"insert or replace into GroupMember(GroupID, StationID) values(0, ?)";
const char16_t kDeleteHardware[] = u"delete from StationHardWare where StationID = ?";
const char16_t kInsertHardware[] = u"insert into StationHardWare(StationID, type, Describe, Num) values(?, ?, ?, ?)";

// "BE5C" and 26 upper-case hex digits, 30 characters: index 255 ends in "0000FF". The same index
// must give the same id in every run, because cached databases already hold these ids.
std::u16string HostId(uint32_t i)
{
    char id[40];
    std::snprintf(id, sizeof id, "BE5C%026X", i);
    return Utf8ToUtf16(id);
}

// Padded to five digits: index 42 gives PC-00042, and index 100000 simply grows to six.
std::u16string ComputerName(uint32_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "PC-%05u", i);
    return Utf8ToUtf16(name);
}

// Queues the rows batch by batch and stops at the first batch that fails, with the module's code
// in why. Batches already executed are not undone; MakeDatabase then returns before anything
// reaches the cache.
bool WriteComputers(uint32_t computers, std::string& why)
{
    auto* db = static_cast<IHvkDB*>(LoadImp("HVKDB.dll", "GetImp"));
    if (db == nullptr) {
        why = "HVKDB.so gives no database";
        return false;
    }
    bool ok = true;
    for (uint32_t first = 0; ok && first < computers; first += kComputersPerBatch) {
        DbStatements statements;
        for (uint32_t i = first; i < computers && i < first + kComputersPerBatch; ++i) {
            const std::u16string id = HostId(i);
            const int64_t ip = (10ll << 24) | (static_cast<int64_t>(i / 250 % 250) << 16) |
                               (static_cast<int64_t>(i / 62500 % 250) << 8) | (i % 250 + 1);
            char mac[20];
            // The low 24 bits of the index fill the last three bytes: 1000 (0x3E8) ends in
            // 00-03-E8.
            std::snprintf(mac, sizeof mac, "00-16-3E-%02X-%02X-%02X", (i >> 16) & 255, (i >> 8) & 255, i & 255);
            // The values are bound by position, so their order must follow the thirteen columns of
            // kInsertStation.
            statements.push_back({kInsertStation,
                                  {DbValue(id), DbValue(uint32_t(10)), DbValue(ip), DbValue(ComputerName(i)),
                                   DbValue(uint32_t(0)), DbValue(uint32_t(0)), DbValue(u""), DbValue(u""),
                                   DbValue(Utf8ToUtf16(mac)), DbValue(uint32_t(1)), DbValue(u"13.0"),
                                   DbValue(u"HD-" + id.substr(4, 20)), DbValue(uint32_t(4698))}});
            statements.push_back({kInsertMember, {DbValue(id)}});
            // Must stay before the hardware inserts; after them it would delete the rows just
            // added.
            statements.push_back({kDeleteHardware, {DbValue(id)}});
            statements.push_back({kInsertHardware, {DbValue(id), DbValue(uint32_t(1)), DbValue(u"16384 MB"),
                                                    DbValue(uint32_t(0))}});
            statements.push_back({kInsertHardware, {DbValue(id), DbValue(uint32_t(2)),
                                                    DbValue(u"Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz"),
                                                    DbValue(uint32_t(6))}});
        }
        const RESULT64 r = db->ExecBatch(statements);
        if (r != 0) {
            char code[64];
            std::snprintf(code, sizeof code, "writing the computers failed, 0x%llx", static_cast<unsigned long long>(r));
            why = code;
            ok = false;
        }
    }
    // Needed on failure too, and before returning: FillLogTable works on the same file next.
    db->Release();  // the last release writes what is queued and closes the file
    return ok;
}

}  // namespace

// 2000 computers and 1000 entries give HVK-2000-computers-1000-logs-v1.DB. Raising kFormVersion
// changes the name, so older files are no longer found.
std::string CachedDatabase(const std::string& cacheFolder, const DataSizes& sizes)
{
    return cacheFolder + "/HVK-" + std::to_string(sizes.computers) + "-computers-" + std::to_string(sizes.logs) +
           "-logs-v" + std::to_string(kFormVersion) + ".DB";
}

// Changes this process's environment, and leaves the files under dataRoot for the caller to
// remove.
bool MakeDatabase(const std::string& dataRoot, const DataSizes& sizes, const std::string& target, std::string& why)
{
    const std::string passwordFile = dataRoot + "/password.txt";
    std::ofstream(passwordFile) << "Bench-unused-password-5521\n";
    // Set before WriteComputers loads the module, so that its file comes to lie under dataRoot,
    // where the path below expects it.
    setenv("HVK_COMMON_APPDATA", dataRoot.c_str(), 1);
    setenv("HVK_CONSOLE_PASSWORD_FILE", passwordFile.c_str(), 1);
    if (!WriteComputers(sizes.computers, why)) {
        return false;
    }
    const std::string made = dataRoot + "/Orvane/HVK/HVK.DB";
    if (!logsbench::FillLogTable(made, sizes.logs, why)) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    // The cache is tested by the file's existence alone, so a half-written copy must never bear
    // the final name. The partial file lies in the same folder, which lets the rename replace the
    // target in one step.
    const std::string partial = target + ".partial";
    fs::copy_file(made, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(partial, target, ec);
    }
    if (ec) {
        why = "cannot keep " + target + ": " + ec.message();
        return false;
    }
    return true;
}

// The service's file steps aside as ".fresh" and serves as the source of the account, then is
// removed.
bool InstallDatabase(const std::string& cached, const std::string& serviceDatabase, std::string& why)
{
    const std::string fresh = serviceDatabase + ".fresh";
    std::error_code ec;
    fs::rename(serviceDatabase, fresh, ec);
    if (!ec) {
        fs::copy_file(cached, serviceDatabase, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        why = "cannot put the database in place: " + ec.message();
        return false;
    }
    chmod(serviceDatabase.c_str(), 0600);
    sqlite3* db = nullptr;
    const std::string attach = "attach database '" + fresh + "' as fresh";
    // The path stands inside a quoted SQL string, so one with a quote is refused before the attach
    // runs. The account rows are replaced in one transaction; select * needs UIUser to have the
    // same columns in both files.
    const bool ok = sqlite3_open_v2(serviceDatabase.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    fresh.find('\'') == std::string::npos &&
                    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db,
                                 "begin; delete from UIUser; insert into UIUser select * from fresh.UIUser; commit",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        // Read before the close, since the message belongs to the connection.
        why = std::string("cannot take the console account over: ") + sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    fs::remove(fresh, ec);
    return ok;
}

bool AddStaticGroups(const std::string& serviceDatabase, uint32_t groups, uint32_t computers, std::string& why)
{
    // Also keeps the modulo below from dividing by zero.
    if (groups == 0) {
        return true;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* group = nullptr;
    sqlite3_stmt* member = nullptr;
    // Each step runs only if the one before succeeded; a statement not reached stays null, which
    // sqlite3_finalize accepts.
    bool ok = sqlite3_open_v2(serviceDatabase.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "insert into SGroup(ID, type, Name, Describe) values(?, 2, ?, '')", -1, &group,
                                 nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "insert into GroupMember(GroupID, StationID) values(?, ?)", -1, &member,
                                 nullptr) == SQLITE_OK;
    for (uint32_t g = 1; ok && g <= groups; ++g) {
        char name[32];
        std::snprintf(name, sizeof name, "Site group %03u", g);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the buffer is reused; the reset must
        // come before the next binding.
        ok = sqlite3_bind_int64(group, 1, g) == SQLITE_OK &&
             sqlite3_bind_text(group, 2, name, -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(group) == SQLITE_DONE &&
             sqlite3_reset(group) == SQLITE_OK;
    }
    for (uint32_t i = 0; ok && i < computers; ++i) {
        const std::string id = Utf16ToUtf8(HostId(i));
        // Members are dealt out in turn: 7 computers over 3 groups give 3, 2 and 2.
        ok = sqlite3_bind_int64(member, 1, i % groups + 1) == SQLITE_OK &&
             sqlite3_bind_text(member, 2, id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(member) == SQLITE_DONE && sqlite3_reset(member) == SQLITE_OK;
    }
    // Without the commit, closing the connection rolls everything back, so either all groups and
    // memberships are stored or none.
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        why = std::string("cannot add the groups: ") + (db ? sqlite3_errmsg(db) : "no database");
    }
    // Statements go before the connection; sqlite3_close refuses while one is still open.
    sqlite3_finalize(group);
    sqlite3_finalize(member);
    sqlite3_close(db);
    return ok;
}

// The number is written in decimal, padded to twelve digits, so TaskId(1) ends in 000000000001.
// ConsoleRun finds the deployed task by this text.
std::string TaskId(uint32_t n)
{
    char id[40];
    std::snprintf(id, sizeof id, "0000000B-0000-4000-8000-%012u", n);
    return id;
}

bool AddTasks(const std::string& serviceDatabase, uint32_t tasks, uint32_t computers, std::string& why)
{
    if (tasks == 0) {
        return true;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* task = nullptr;
    sqlite3_stmt* deploy = nullptr;
    // One transaction covers tasks and deployments, as in AddStaticGroups. The column names are
    // spelled as the statements need them; correcting the spelling here alone would make the
    // prepare fail.
    bool ok = sqlite3_open_v2(serviceDatabase.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into task(task_id, type, name, name2, version, createtime, backupmode) "
                                 "values(?, 1, ?, ?, 1, 0, 0)",
                                 -1, &task, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into task_deploy(task_id, comupter_id, version, status, last_excute, "
                                 "last_result, running, state_svr, state_cli) values(?, ?, 1, 0, 0, 0, 0, 0, 0)",
                                 -1, &deploy, nullptr) == SQLITE_OK;
    for (uint32_t t = 1; ok && t <= tasks; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "Site task %04u", t);
        const std::string id = TaskId(t);
        ok = sqlite3_bind_text(task, 1, id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_bind_text(task, 2, name, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_bind_text(task, 3, name, -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(task) == SQLITE_DONE &&
             sqlite3_reset(task) == SQLITE_OK;
    }
    const std::string first = TaskId(1);
    // Only task 1 gets deployments, one for each computer; the others are just listed.
    for (uint32_t i = 0; ok && i < computers; ++i) {
        const std::string id = Utf16ToUtf8(HostId(i));
        ok = sqlite3_bind_text(deploy, 1, first.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_bind_text(deploy, 2, id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(deploy) == SQLITE_DONE && sqlite3_reset(deploy) == SQLITE_OK;
    }
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        why = std::string("cannot add the tasks: ") + (db ? sqlite3_errmsg(db) : "no database");
    }
    sqlite3_finalize(task);
    sqlite3_finalize(deploy);
    sqlite3_close(db);
    return ok;
}

}  // namespace consolebench
