#include "DbTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dbtest {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hvkdbtest.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

DataRoot::DataRoot()
{
    if (const char* previous = getenv("HVK_COMMON_APPDATA")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("HVK_COMMON_APPDATA", m_folder.Path().c_str(), 1);
}

DataRoot::~DataRoot()
{
    if (m_hadPrevious)
        setenv("HVK_COMMON_APPDATA", m_previous.c_str(), 1);
    else
        unsetenv("HVK_COMMON_APPDATA");
}

RawDb::RawDb(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(m_db, 5000);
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
    return rows.empty() ? std::string("<no row>") : rows.front();
}

bool RawDb::Exec(const std::string& sql)
{
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

Child SpawnCli(const std::string& path)
{
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = "/usr/bin/sqlite3";
    std::string batch = "-batch";
    std::string file = path;
    char* argv[] = {program.data(), batch.data(), file.data(), nullptr};
    Child child;
    const int rc = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start sqlite3");
    }
    child.in = toChild[1];
    child.out = fromChild[0];
    return child;
}

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            throw std::runtime_error("write to sqlite3 failed");
        done += static_cast<size_t>(n);
    }
}

// Reads until the marker line or end of output (at most timeoutMs).
std::string ReadUntil(int fd, const std::string& marker, int timeoutMs)
{
    std::string output;
    for (;;) {
        if (!marker.empty() && output.find(marker) != std::string::npos)
            return output;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return output;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return output;
        output.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::string SqliteCli(const std::string& path, const std::string& command)
{
    Child child = SpawnCli(path);
    WriteAll(child.in, command + "\n");
    close(child.in);
    std::string output = ReadUntil(child.out, "", 20000);
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return output;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned FileMode(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

CliLock::CliLock(const std::string& path, const std::string& lockSql)
{
    Child child = SpawnCli(path);
    m_pid = child.pid;
    m_in = child.in;
    m_out = child.out;
    WriteAll(m_in, lockSql + "\nSELECT 'lock-held';\n");
    m_held = ReadUntil(m_out, "lock-held", 10000).find("lock-held") != std::string::npos;
}

CliLock::~CliLock()
{
    Release();
}

void CliLock::Release()
{
    if (m_pid < 0)
        return;
    try {
        WriteAll(m_in, "ROLLBACK;\n.quit\n");
    } catch (...) {
    }
    close(m_in);
    ReadUntil(m_out, "", 5000);
    close(m_out);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_held = false;
}

}  // namespace dbtest
