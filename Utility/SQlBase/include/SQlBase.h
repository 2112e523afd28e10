// The database engine behind IHvkDB: one SQLite connection (through the sqlite module),
// a write-behind queue of statements and one flush thread that writes it in transactions.
// A concrete database says where its file lies (Open) and what tables it has
// (CreateSchema).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Locks.h"
#include "OVObject.h"
#include "OvThread.h"
#include "interfaces/IHvkDB.h"
#include "interfaces/ISQLite3.h"

// The codes a concrete database's Open reports for each step (place << 16 | kind).
struct SQlBaseOpenCodes {
    RESULT64 noEngine;      // the sqlite module or "sqlite3_opdb" gave no engine object
    RESULT64 noDataRoot;    // the common application-data folder is not available
    RESULT64 noDataFolder;  // making the data folder failed
    RESULT64 openFailed;    // opening the database file failed
};

// Flush outcomes beyond the interface's codes: the statements stay queued.
constexpr RESULT64 SQLBASE_E_FLUSH_COMMIT_FAILED = 0x7E000C;  // COMMIT failed, rolled back
constexpr RESULT64 SQLBASE_E_FLUSH_LOCKED = 0x7F000C;         // another connection held a lock
constexpr RESULT64 SQLBASE_E_FLUSH_BUSY = 0x80000C;  // called from a row call-back during a flush
constexpr RESULT64 SQLBASE_E_FLUSH_INTERRUPTED = 0x81000C;  // an interrupt ended the transaction
constexpr RESULT64 SQLBASE_E_FLUSH_NO_DATABASE = 0x83000C;  // no engine object
// A queued statement failed by itself and was dropped (logged); the others were written.
constexpr RESULT64 SQLBASE_E_FLUSH_DROPPED = 0x82000C;

// Statements waiting before ExecAsync writes them at once; the flush thread's period.
constexpr uint32_t SQLBASE_QUEUE_LIMIT = 127;
constexpr uint32_t SQLBASE_FLUSH_PERIOD_MS = 500;

class CSQlBase : public IHvkDB, public COvThread {
public:
    CSQlBase() = default;
    ~CSQlBase() override;

    RESULT64 ExecAsync(const char16_t* sql, const DbValues& values = DbValues()) override;
    RESULT64 Exec(const char16_t* sql, bool inTransaction,
                  const DbValues& values = DbValues()) override;
    RESULT64 Query(const char16_t* sql, DbRowCallback callBack, void* context,
                   const DbValues& values = DbValues()) override;
    RESULT64 Flush(uint32_t threshold) override;
    RESULT64 ExecBatch(const DbStatements& statements) override;
    void InterruptRunning() override;
    RESULT64 QueryTyped(const char16_t* sql, DbTypedRowCallback callBack, void* context,
                        const DbValues& values = DbValues()) override;
    RESULT64 ExecGrouped(const DbStatements& statements) override;
    RESULT64 ExecGroupedParts(const std::vector<DbStatements>& parts, std::vector<RESULT64>& results) override;

    // The last release: stop the flush thread, then write what is still queued.
    void OnFinalRelease() override;

    // Open, CreateSchema, then the one flush thread.
    virtual RESULT64 Init();
    virtual RESULT64 CreateSchema() = 0;
    virtual RESULT64 Open() = 0;

    size_t QueuedCount();
    // The transactions this engine has committed (its own "commit"s, not single statements
    // that committed by themselves).
    uint64_t CommitCount() const { return m_commits.load(std::memory_order_relaxed); }

protected:
    void Run() override;

    // The common open steps for the file fileName in the product's data folder.
    RESULT64 OpenFile(const char* fileName, const SQlBaseOpenCodes& codes);
    // Straight to the engine, without lock (for CreateSchema, before the thread runs).
    bool ExecDirect(const char* utf8Sql, const DbValues& values = DbValues());
    // The engine's last failure as "code: message".
    std::string LastErrorText();
    bool SetBusyTimeout(int milliseconds);

private:
    // A caller of ExecGrouped waiting for its statements; under m_groupLock.
    struct GroupWaiter {
        size_t remaining = 0;  // its statements neither committed nor answered yet
        RESULT64 result = 0;
    };
    struct Pending {
        std::shared_ptr<const std::string> sql;  // UTF-8; repeated texts share one copy
        DbValues values;
        std::shared_ptr<GroupWaiter> waiter;  // null for ExecAsync's statements
    };

    RESULT64 FlushQueue(uint32_t threshold);
    // Both grouped writes: count parts, each answered in results[i].
    RESULT64 WriteGrouped(const DbStatements* const* parts, size_t count, RESULT64* results);
    // Both queries: run the text under the database lock through run(engine, utf8 text).
    template <class Runner>
    RESULT64 RunQuery(const char16_t* sql, bool hasCallBack, Runner run);
    // Under the database lock.
    // False when an interrupt ended the "begin".
    bool BeginWithRetry();
    bool RunLocked(const std::string& sql, const DbValues& values);
    // Under the database lock: begin, body, then commit (or roll back). failed is the code
    // when body fails.
    template <class Body>
    RESULT64 InTransaction(Body body, RESULT64 failed);
    void Rollback();
    void Requeue(std::deque<Pending>& pending);
    // The transaction of pending failed as a whole: their waiters get outcome and their
    // statements leave the batch (the callers are answered, so nothing of theirs is written
    // behind their backs); the rest stays to be requeued.
    void AnswerWaiters(std::deque<Pending>& pending, RESULT64 outcome);
    // That many statements of a waiter committed (failure 0) or answered with failure.
    void Settle(GroupWaiter& waiter, RESULT64 failure, size_t statements = 1);
    class FlushWriting;

    COvAutoPtr<ISQLite3Imp> m_engine;
    CCriticalSection m_dbLock;
    std::deque<Pending> m_queue;
    CCriticalSection m_queueLock;
    // The last queued text in both forms (under the queue lock): a writer that queues the
    // same statement again and again converts it once.
    std::u16string m_lastText;
    std::shared_ptr<const std::string> m_lastUtf8;
    std::recursive_mutex m_flushLock;  // taken before the other two, never after them
    // Set while a flush writes (under the database lock): InterruptRunning then does nothing.
    std::mutex m_interruptLock;
    bool m_flushWriting = false;
    std::atomic<uint64_t> m_commits{0};
    // Grouped writers: at most one of them leads (flushes) at a time; the others wait for
    // their answer or for the lead to be free. Taken alone, never with another lock.
    std::mutex m_groupLock;
    std::condition_variable m_groupChanged;
    bool m_groupLeading = false;
};

// The one object of a module's concrete database. "GetImp" hands out the living object with
// one more reference, else makes and initialises a new one; the object's destructor forgets it.
class CSQlBaseInstance {
public:
    CSQlBaseInstance() = default;
    CSQlBaseInstance(const CSQlBaseInstance&) = delete;
    CSQlBaseInstance& operator=(const CSQlBaseInstance&) = delete;

    // make: a new, not yet initialised database. Null when it cannot be made or initialised.
    IHvkDB* Get(CSQlBase* (*make)());
    void Forget(const CSQlBase* dying);

private:
    CCriticalSection m_lock;
    CSQlBase* m_instance = nullptr;
};
