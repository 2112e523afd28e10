#include "SQlBase.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"

namespace {

constexpr RESULT64 INIT_OPEN_FAILED_PLACE = 18;
constexpr RESULT64 INIT_SCHEMA_FAILED_PLACE = 20;
constexpr uint32_t BEGIN_RETRY_MS = 50;
// Around one grouped caller's statements inside the shared transaction.
const std::string kUnitBegin = "savepoint grouped_unit";
const std::string kUnitEnd = "release grouped_unit";
const std::string kUnitUndo = "rollback to grouped_unit";

bool IsEmpty(const char16_t* text)
{
    return !text || !*text;
}

std::string ToUtf8(const char16_t* text)
{
    return Utf16ToUtf8(std::u16string(text));
}

// SQLite's primary codes for "another connection holds the lock".
bool IsLockConflict(int code)
{
    const int primary = code & 0xff;
    return primary == 5 /* SQLITE_BUSY */ || primary == 6 /* SQLITE_LOCKED */;
}

bool IsInterrupted(int code)
{
    return (code & 0xff) == 9 /* SQLITE_INTERRUPT */;
}

// How many database locks this thread holds (a row call-back may queue statements).
thread_local int t_databaseLocks = 0;

// The database lock, counted for this thread.
class DatabaseLock {
public:
    explicit DatabaseLock(CCriticalSection* cs) : m_lock(cs) { ++t_databaseLocks; }
    ~DatabaseLock() { --t_databaseLocks; }

private:
    CAutoLock m_lock;
};

// Statement texts in log lines are cut short; bound values never appear there.
std::string LogExcerpt(const std::string& sql)
{
    return sql.size() <= 200 ? sql : sql.substr(0, 200) + "...";
}

}  // namespace

CSQlBase::~CSQlBase()
{
    // A derived object deleted without its last release still stops its thread here.
    COvThread::Stop();
}

void CSQlBase::OnFinalRelease()
{
    try {
        COvThread::Stop();
        const size_t waiting = QueuedCount();
        if (waiting && FlushQueue(0) != 0 && QueuedCount() != 0)
            WriteLog(u"SQlBase: %d queued statements could not be written at release",
                     static_cast<int>(QueuedCount()));
    } catch (...) {
    }
}

RESULT64 CSQlBase::Init()
{
    try {
        RESULT64 rc = Open();
        if (rc != 0)
            return RaiseFailure(__FILE__, INIT_OPEN_FAILED_PLACE, rc);
        rc = CreateSchema();
        if (rc != 0)
            return RaiseFailure(__FILE__, INIT_SCHEMA_FAILED_PLACE, rc);
        Start(1);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

size_t CSQlBase::QueuedCount()
{
    CAutoLock queue(&m_queueLock);
    return m_queue.size();
}

RESULT64 CSQlBase::OpenFile(const char* fileName, const SQlBaseOpenCodes& codes)
{
    PFN_SQLITE3_OPDB open = reinterpret_cast<PFN_SQLITE3_OPDB>(LoadProc("sqlite.dll", "sqlite3_opdb"));
    m_engine.Release();
    if (open)
        m_engine.Attach(open());
    if (!m_engine)
        return HVK_RAISE_CODE(codes.noEngine);

    if (hvkos::CommonDataRoot().empty())
        return HVK_RAISE_CODE(codes.noDataRoot);
    const std::string folder = hvkos::ProductDataFolder();
    if (folder.empty())
        return HVK_RAISE_CODE(codes.noDataFolder);

    const std::string path = folder + "/" + fileName;
    if (!m_engine->Open(path.c_str(), 1)) {
        m_engine.Release();
        return codes.openFailed;
    }
    return 0;
}

bool CSQlBase::ExecDirect(const char* utf8Sql, const DbValues& values)
{
    return m_engine && m_engine->Exec(utf8Sql, nullptr, nullptr, values.data(), values.size());
}

std::string CSQlBase::LastErrorText()
{
    if (!m_engine)
        return "no database";
    char message[512];
    const int code = m_engine->LastError(message, sizeof message);
    return std::to_string(code) + ": " + message;
}

bool CSQlBase::SetBusyTimeout(int milliseconds)
{
    DatabaseLock db(&m_dbLock);
    return m_engine && m_engine->SetBusyTimeout(milliseconds);
}

bool CSQlBase::RunLocked(const std::string& sql, const DbValues& values)
{
    return m_engine->Exec(sql.c_str(), nullptr, nullptr, values.data(), values.size());
}

bool CSQlBase::BeginWithRetry()
{
    // A deferred "begin" takes no lock, so it fails only while a transaction is still open
    // on this connection; every transaction opened here is closed again (a failed COMMIT
    // is rolled back), so the retry does not spin. Or when an interrupt is in force: it
    // stays so while an outer statement runs (a flush or an Exec from a row call-back of
    // an interrupted query), so that one is not retried.
    while (!m_engine->Exec("begin", nullptr, nullptr, nullptr, 0)) {
        if (IsInterrupted(m_engine->LastError(nullptr, 0)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(BEGIN_RETRY_MS));
    }
    return true;
}

void CSQlBase::Rollback()
{
    if (!m_engine->IsAutocommit())
        m_engine->Exec("rollback", nullptr, nullptr, nullptr, 0);
}

RESULT64 CSQlBase::ExecAsync(const char16_t* sql, const DbValues& values)
{
    try {
        if (IsEmpty(sql))
            return HVK_RAISE_CODE(HVKDB_E_EXECASYNC_EMPTY);
        if (IsRunning()) {
            bool burst = false;
            {
                CAutoLock queue(&m_queueLock);
                if (!m_lastUtf8 || m_lastText != sql) {
                    m_lastText = sql;
                    m_lastUtf8 = std::make_shared<const std::string>(Utf16ToUtf8(m_lastText));
                }
                m_queue.push_back(Pending{m_lastUtf8, values, nullptr});
                burst = m_queue.size() > SQLBASE_QUEUE_LIMIT;
            }
            // The caller that makes the queue grow past the limit writes it. Flushing only
            // after the queue lock is released keeps one lock order everywhere:
            // flush -> queue, flush -> database.
            // Inside a row call-back (database lock held) the flush thread writes them.
            if (burst && t_databaseLocks == 0)
                FlushQueue(SQLBASE_QUEUE_LIMIT);
            return 0;
        }
        const std::string text = ToUtf8(sql);
        DatabaseLock db(&m_dbLock);
        if (!m_engine)
            return 0;
        return RunLocked(text, values) ? 0 : HVKDB_E_EXECASYNC_FAILED;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CSQlBase::Exec(const char16_t* sql, bool inTransaction, const DbValues& values)
{
    try {
        if (IsEmpty(sql))
            return HVK_RAISE_CODE(HVKDB_E_EXEC_EMPTY);
        const std::string text = ToUtf8(sql);
        DatabaseLock db(&m_dbLock);
        if (!m_engine)
            return 0;
        if (!inTransaction)
            return RunLocked(text, values) ? 0 : HVKDB_E_EXEC_FAILED;
        return InTransaction([&] { return RunLocked(text, values); }, HVKDB_E_EXEC_TRANSACTION);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

template <class Body>
RESULT64 CSQlBase::InTransaction(Body body, RESULT64 failed)
{
    if (!BeginWithRetry())
        return failed;
    if (!body()) {
        Rollback();
        return failed;
    }
    if (!m_engine->Exec("commit", nullptr, nullptr, nullptr, 0)) {
        const std::string why = LastErrorText();
        Rollback();
        WriteLog(u"SQlBase: commit failed (%S), the transaction was rolled back", why.c_str());
        return HVK_RAISE_CODE(HVKDB_E_COMMIT_FAILED);
    }
    m_commits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

RESULT64 CSQlBase::ExecBatch(const DbStatements& statements)
{
    try {
        if (statements.empty())
            return 0;
        // Each distinct text is converted once; the engine keeps the prepared statement of
        // a one-statement text, so a repeated text is prepared once too.
        std::unordered_map<std::u16string_view, std::string> texts;
        std::vector<const std::string*> order;
        order.reserve(statements.size());
        for (const DbStatement& statement : statements) {
            if (IsEmpty(statement.sql))
                return HVK_RAISE_CODE(HVKDB_E_BATCH_EMPTY);
            const std::u16string_view key(statement.sql);
            auto it = texts.find(key);
            if (it == texts.end())
                it = texts.emplace(key, ToUtf8(statement.sql)).first;
            order.push_back(&it->second);
        }
        DatabaseLock db(&m_dbLock);
        if (!m_engine)
            return 0;
        size_t failedAt = statements.size();
        std::string why;
        RESULT64 r = InTransaction(
            [&] {
                for (size_t i = 0; i < statements.size(); ++i) {
                    if (!RunLocked(*order[i], statements[i].values)) {
                        failedAt = i;
                        why = LastErrorText();
                        return false;
                    }
                }
                return true;
            },
            HVKDB_E_BATCH_FAILED);
        if (failedAt < statements.size())
            WriteLog(u"SQlBase: batch statement %d of %d failed (%S), nothing was written: %S",
                     static_cast<int>(failedAt + 1), static_cast<int>(statements.size()),
                     why.c_str(), LogExcerpt(*order[failedAt]).c_str());
        return r;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

void CSQlBase::InterruptRunning()
{
    // Deliberately without the database lock: the statement to end holds it. A flush of
    // the queue is left to finish: its statements were accepted from callers, and the last
    // release would have to write them anyway; ending it would only make that start over.
    std::lock_guard<std::mutex> guard(m_interruptLock);
    if (m_engine && !m_flushWriting)
        m_engine->Interrupt();
}

// While it lives (under the database lock), InterruptRunning leaves the connection alone.
class CSQlBase::FlushWriting {
public:
    explicit FlushWriting(CSQlBase& db) : m_db(db)
    {
        std::lock_guard<std::mutex> guard(m_db.m_interruptLock);
        m_before = m_db.m_flushWriting;
        m_db.m_flushWriting = true;
    }
    ~FlushWriting()
    {
        std::lock_guard<std::mutex> guard(m_db.m_interruptLock);
        m_db.m_flushWriting = m_before;
    }
    FlushWriting(const FlushWriting&) = delete;
    FlushWriting& operator=(const FlushWriting&) = delete;

private:
    CSQlBase& m_db;
    bool m_before = false;
};

template <class Runner>
RESULT64 CSQlBase::RunQuery(const char16_t* sql, bool hasCallBack, Runner run)
{
    try {
        if (IsEmpty(sql) || !hasCallBack)
            return HVK_RAISE_CODE(HVKDB_E_QUERY_ARGUMENT);
        if (!m_engine)
            return HVK_RAISE_CODE(HVKDB_E_QUERY_NO_ENGINE);
        const std::string text = ToUtf8(sql);
        DatabaseLock db(&m_dbLock);
        if (!m_engine)
            return HVK_RAISE_CODE(HVKDB_E_QUERY_ENGINE_GONE);
        if (!run(m_engine.Get(), text.c_str())) {
            WriteLog(u"SQlBase: query failed (%S): %S", LastErrorText().c_str(),
                     LogExcerpt(text).c_str());
            return HVK_RAISE_CODE(HVKDB_E_QUERY_FAILED);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CSQlBase::Query(const char16_t* sql, DbRowCallback callBack, void* context,
                         const DbValues& values)
{
    return RunQuery(sql, callBack && context, [&](ISQLite3Imp* engine, const char* text) {
        return engine->Exec(text, callBack, context, values.data(), values.size());
    });
}

RESULT64 CSQlBase::QueryTyped(const char16_t* sql, DbTypedRowCallback callBack, void* context,
                              const DbValues& values)
{
    return RunQuery(sql, callBack && context, [&](ISQLite3Imp* engine, const char* text) {
        return engine->ExecTyped(text, callBack, context, values.data(), values.size());
    });
}

RESULT64 CSQlBase::Flush(uint32_t threshold)
{
    try {
        return FlushQueue(threshold);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

void CSQlBase::Requeue(std::deque<Pending>& pending)
{
    // Older than anything queued meanwhile, so they go back in front, in order.
    CAutoLock queue(&m_queueLock);
    m_queue.insert(m_queue.begin(), std::make_move_iterator(pending.begin()),
                   std::make_move_iterator(pending.end()));
    pending.clear();
}

void CSQlBase::Settle(GroupWaiter& waiter, RESULT64 failure, size_t statements)
{
    std::lock_guard<std::mutex> guard(m_groupLock);
    if (failure != 0)
        waiter.result = failure;
    waiter.remaining -= std::min(statements, waiter.remaining);
    if (waiter.remaining == 0)
        m_groupChanged.notify_all();
}

void CSQlBase::AnswerWaiters(std::deque<Pending>& pending, RESULT64 outcome)
{
    auto answered = [this, outcome](const Pending& p) {
        if (!p.waiter)
            return false;
        Settle(*p.waiter, outcome);
        return true;
    };
    pending.erase(std::remove_if(pending.begin(), pending.end(), answered), pending.end());
}

RESULT64 CSQlBase::ExecGrouped(const DbStatements& statements)
{
    const DbStatements* parts[] = {&statements};
    RESULT64 result = 0;
    const RESULT64 r = WriteGrouped(parts, 1, &result);
    return r != 0 ? r : result;
}

RESULT64 CSQlBase::ExecGroupedParts(const std::vector<DbStatements>& parts, std::vector<RESULT64>& results)
{
    try {
        std::vector<const DbStatements*> pointers;
        pointers.reserve(parts.size());
        for (const DbStatements& part : parts)
            pointers.push_back(&part);
        results.assign(parts.size(), 0);
        return WriteGrouped(pointers.data(), pointers.size(), results.data());
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CSQlBase::WriteGrouped(const DbStatements* const* parts, size_t count, RESULT64* results)
{
    try {
        for (size_t p = 0; p < count; ++p)
            for (const DbStatement& statement : *parts[p])
                if (IsEmpty(statement.sql))
                    return HVK_RAISE_CODE(HVKDB_E_GROUPED_EMPTY);
        // Without the flush thread there is no queue, and a row call-back (database lock
        // held) cannot wait for a flush: each part is then a transaction of its own.
        if (!IsRunning() || t_databaseLocks != 0) {
            for (size_t p = 0; p < count; ++p)
                results[p] = ExecBatch(*parts[p]);
            return 0;
        }
        // Each part has its waiter; its statements lie side by side in the queue.
        std::vector<std::shared_ptr<GroupWaiter>> waiters(count);
        std::vector<Pending> mine;
        for (size_t p = 0; p < count; ++p) {
            results[p] = 0;
            if (parts[p]->empty())
                continue;
            waiters[p] = std::make_shared<GroupWaiter>();
            waiters[p]->remaining = parts[p]->size();
            for (const DbStatement& statement : *parts[p])
                mine.push_back(Pending{std::make_shared<const std::string>(ToUtf8(statement.sql)),
                                       statement.values, waiters[p]});
        }
        if (mine.empty())
            return 0;
        {
            CAutoLock queue(&m_queueLock);
            m_queue.insert(m_queue.end(), std::make_move_iterator(mine.begin()),
                           std::make_move_iterator(mine.end()));
        }
        auto answered = [&waiters] {
            for (const auto& waiter : waiters)
                if (waiter && waiter->remaining != 0)
                    return false;
            return true;
        };
        auto collect = [&] {
            for (size_t p = 0; p < count; ++p)
                if (waiters[p])
                    results[p] = waiters[p]->remaining != 0 ? HVK_RAISE_CODE(HVKDB_E_GROUPED_NOT_WRITTEN)
                                                            : waiters[p]->result;
            return RESULT64(0);
        };
        // The group commit: while one writer leads a flush, the writers that queue meanwhile
        // wait; when it is done, one of them leads the next flush, which writes everything
        // queued by then in one transaction. A writer whose statements are answered goes at
        // once, without waiting for the flush lock behind later commits.
        {
            std::unique_lock<std::mutex> group(m_groupLock);
            m_groupChanged.wait(group, [&] { return answered() || !m_groupLeading; });
            if (answered())
                return collect();
            m_groupLeading = true;
        }
        struct LeadEnds {
            CSQlBase& db;
            ~LeadEnds()
            {
                std::lock_guard<std::mutex> group(db.m_groupLock);
                db.m_groupLeading = false;
                db.m_groupChanged.notify_all();
            }
        } leadEnds{*this};
        FlushQueue(0);
        std::lock_guard<std::mutex> group(m_groupLock);
        return collect();
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CSQlBase::FlushQueue(uint32_t threshold)
{
    // One flush at a time: a caller's Flush(0) returns only after a batch that the flush
    // thread took out of the queue just before is written too. A row call-back (database
    // lock held) must not wait for a flush that waits for that lock.
    std::unique_lock<std::recursive_mutex> flushing(m_flushLock, std::defer_lock);
    if (t_databaseLocks == 0)
        flushing.lock();
    else if (!flushing.try_lock())
        return SQLBASE_E_FLUSH_BUSY;
    std::deque<Pending> batch;
    {
        CAutoLock queue(&m_queueLock);
        if (m_queue.size() > threshold)
            batch.swap(m_queue);
    }

    // batch[0, done) is committed; each transaction runs from done onwards. A grouped
    // caller's statements lie side by side in the batch (queued under one hold of the queue
    // lock) and run inside a savepoint of their own: a failure of one of them undoes that
    // caller's others and nobody else's.
    size_t done = 0;
    bool dropped = false;
    while (done < batch.size()) {
        RESULT64 outcome = 0;
        {
            DatabaseLock db(&m_dbLock);
            FlushWriting writing(*this);
            if (!m_engine) {
                WriteLog(u"SQlBase: no database, %d queued statements not written",
                         static_cast<int>(batch.size() - done));
                outcome = SQLBASE_E_FLUSH_NO_DATABASE;
            } else if (!BeginWithRetry()) {
                outcome = SQLBASE_E_FLUSH_INTERRUPTED;
            }
            size_t next = done;
            bool kept = false;
            while (outcome == 0 && next < batch.size()) {
                const std::shared_ptr<GroupWaiter> waiter = batch[next].waiter;
                size_t end = next + 1;
                while (waiter && end < batch.size() && batch[end].waiter == waiter)
                    ++end;
                // One statement is all or none by itself.
                const bool unit = end - next > 1;
                size_t failedAt = end;
                if (unit && !RunLocked(kUnitBegin, {})) {
                    failedAt = next;
                } else {
                    for (size_t i = next; i < end && failedAt == end; ++i)
                        if (!RunLocked(*batch[i].sql, batch[i].values))
                            failedAt = i;
                    if (failedAt == end && unit && !RunLocked(kUnitEnd, {}))
                        failedAt = end - 1;
                }
                if (failedAt == end) {
                    next = end;
                    continue;
                }
                char message[512];
                const int code = m_engine->LastError(message, sizeof message);
                if (IsLockConflict(code) || IsInterrupted(code)) {
                    // Not the statements' fault: keep them and everything after them.
                    kept = true;
                    outcome = IsInterrupted(code) ? SQLBASE_E_FLUSH_INTERRUPTED : SQLBASE_E_FLUSH_LOCKED;
                    break;
                }
                if (waiter)
                    WriteLog(u"SQlBase: grouped write not written, its statement %d of %d failed (%d: %S): %S",
                             static_cast<int>(failedAt - next + 1), static_cast<int>(end - next), code, message,
                             LogExcerpt(*batch[failedAt].sql).c_str());
                else
                    WriteLog(u"SQlBase: queued statement dropped (%d: %S): %S", code, message,
                             LogExcerpt(*batch[failedAt].sql).c_str());
                if (unit && !m_engine->IsAutocommit() &&
                    !(RunLocked(kUnitUndo, {}) && RunLocked(kUnitEnd, {}))) {
                    // The caller's earlier statements could not be undone alone: the
                    // transaction goes, and what it held of the others runs again.
                    WriteLog(u"SQlBase: undoing a grouped write failed (%S)", LastErrorText().c_str());
                    Rollback();
                }
                if (waiter)
                    Settle(*waiter, HVKDB_E_GROUPED_FAILED, end - next);
                const size_t leaving = waiter ? end : next + 1;
                batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(next),
                            batch.begin() + static_cast<std::ptrdiff_t>(leaving));
                dropped = true;
                if (m_engine->IsAutocommit()) {
                    // The whole transaction was rolled back (by SQLite itself or above):
                    // what ran before the failure was not written and runs again in the
                    // next one.
                    next = done;
                    break;
                }
            }

            const bool open = outcome == 0 && !m_engine->IsAutocommit();
            if (outcome != 0) {
                if (kept)
                    Rollback();
            } else if (open && !m_engine->Exec("commit", nullptr, nullptr, nullptr, 0)) {
                WriteLog(u"SQlBase: flush commit failed (%S), kept queued", LastErrorText().c_str());
                Rollback();
                outcome = SQLBASE_E_FLUSH_COMMIT_FAILED;
            } else {
                // Committed (nothing is, when SQLite rolled back by itself): the waiters of
                // what was written may be answered.
                if (open)
                    m_commits.fetch_add(1, std::memory_order_relaxed);
                for (size_t i = done; i < next; ++i)
                    if (batch[i].waiter)
                        Settle(*batch[i].waiter, 0);
                done = next;
            }
        }
        if (outcome != 0) {
            // The queue lock is never taken while the database lock is held.
            batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done));
            AnswerWaiters(batch, outcome);
            Requeue(batch);
            return outcome;
        }
    }
    // The rest was written, but a caller was told that the dropped statement would be.
    return dropped ? SQLBASE_E_FLUSH_DROPPED : 0;
}

void CSQlBase::Run()
{
    while (!WaitForStop(SQLBASE_FLUSH_PERIOD_MS)) {
        try {
            FlushQueue(0);
        } catch (...) {
        }
    }
}
