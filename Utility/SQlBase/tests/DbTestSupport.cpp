/*
 * Gives tests a way to see and disturb a database file from outside the engine under test. RawDb
 * opens a second SQLite connection, so it reads what the engine has committed. SqliteCli and
 * CliLock drive the sqlite3 program as a child process, the first for one command and its output,
 * the second to hold a lock until released. HeldQuery keeps a query inside its row call-back by a
 * pair of promises: one tells the constructor that the row has arrived, the other lets the
 * call-back return.
 */
#include "DbTestSupport.h"

#include <sys/stat.h>

#include <stdexcept>

#include "hvktest/TextFiles.h"

namespace dbtest {

RawDb::RawDb(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // The module's own connection may be committing; on a machine busy with other tests
    // a commit's syncs have taken longer than five seconds, so wait as long as a test does.
    sqlite3_busy_timeout(m_db, 60000);
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

std::vector<std::string> RawDb::Rows(const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(m_db));
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c)
                row += "|";
            const unsigned char* text = sqlite3_column_text(st, c);
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
}

std::string RawDb::One(const std::string& sql)
{
    std::vector<std::string> rows = Rows(sql);
    // The marker keeps a result without rows apart from an empty text or a NULL.
    return rows.empty() ? std::string("<no row>") : rows.front();
}

bool RawDb::Exec(const std::string& sql)
{
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

bool StartCli(hvktest::ChildProcess& cli, const std::string& path)
{
    return cli.Start({"/usr/bin/sqlite3", "-batch", path});
}

}  // namespace

std::string SqliteCli(const std::string& path, const std::string& command)
{
    hvktest::ChildProcess cli;
    if (!StartCli(cli, path))
        throw std::runtime_error("cannot start sqlite3");
    cli.WriteInput(command + "\n");
    // End of input is what makes the program quit, and so ends the read below.
    cli.CloseInput();
    std::string output = cli.ReadOutput(20000);
    cli.Wait(20000);
    return output;
}

std::string ReadFile(const std::string& path) { return hvktest::ReadTextFile(path); }

unsigned FileMode(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

CliLock::CliLock(const std::string& path, const std::string& lockSql)
{
    if (!StartCli(m_cli, path))
        throw std::runtime_error("cannot start sqlite3");
    if (!m_cli.WriteInput(lockSql + "\nSELECT 'lock-held';\n"))
        throw std::runtime_error("write to sqlite3 failed");
    m_held = !m_cli.WaitForLine("lock-held", 10000).empty();
}

CliLock::~CliLock()
{
    Release();
}

void CliLock::Release()
{
    if (!m_cli.Started() || m_cli.Pid() <= 0)
        return;
    m_cli.WriteInput("ROLLBACK;\n.quit\n");
    m_cli.CloseInput();
    m_cli.ReadOutput(5000);
    m_cli.Wait(20000);
    m_held = false;
}

// Returns only after Hold has run, so run must deliver exactly one row: with none this waits for
// ever, and a second would set m_held twice, which throws.
HeldQuery::HeldQuery(const std::function<uint64_t(RowCallback, void*)>& run) : m_goFuture(m_go.get_future().share())
{
    std::future<void> held = m_held.get_future();
    m_query = std::async(std::launch::async, [this, run] { return run(Hold, this); });
    held.wait();
}

HeldQuery::~HeldQuery() { Go(); }

void HeldQuery::Go()
{
    // Go is called again by the destructor and by GoOnExit, but a promise can be set and a future
    // read only once.
    if (m_gone)
        return;
    m_gone = true;
    m_go.set_value();
    m_query.get();
}

int HeldQuery::Hold(void* context, int, char**, char**)
{
    auto* self = static_cast<HeldQuery*>(context);
    self->m_held.set_value();
    self->m_goFuture.wait();
    return 0;
}

}  // namespace dbtest
