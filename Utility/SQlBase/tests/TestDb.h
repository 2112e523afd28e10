// A concrete database for the engine's tests: "TEST.DB" with one table t(id, v).
#pragma once

#include "SQlBase.h"

class CTestDb : public CSQlBase {
public:
    // paused: the flush thread runs but never writes, so only count, Flush and release do.
    explicit CTestDb(bool paused = false) : m_paused(paused) {}

    RESULT64 Open() override { return OpenFile("TEST.DB", kCodes); }
    RESULT64 CreateSchema() override
    {
        ExecDirect("create table if not exists t(id integer primary key, v text)");
        return 0;
    }

    using CSQlBase::SetBusyTimeout;

    static constexpr SQlBaseOpenCodes kCodes{0x110006, 0x120029, 0x130029, 0x14000A};

protected:
    void Run() override
    {
        if (!m_paused) {
            CSQlBase::Run();
            return;
        }
        while (!WaitForStop(50)) {
        }
    }

private:
    bool m_paused;
};
