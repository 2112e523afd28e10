// The fakes of the console's plug-ins bound into the console's shared object for the length
// of a window test, and what those tests read back: the usage reports and counts of calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeNodeMgr.h"
#include "FakeTask.h"

class CUIPublic;

namespace uifakes {

// The fakes bound into the shared object (OS names filled) while it lives; the host manager
// or the task interface may be left out.
class BoundFakes {
public:
    explicit BoundFakes(bool withNodeMgr = true, bool withTask = true);
    ~BoundFakes();
    BoundFakes(const BoundFakes&) = delete;
    BoundFakes& operator=(const BoundFakes&) = delete;

    FakeNodeMgr& nodeMgr;
    FakeTask& task;
    CUIPublic* shared;

private:
    FakeNodeMgr* m_nodeMgr;
    FakeTask* m_task;
};

// The usage reports UsageGather wrote in this test's data folder, in order.
std::vector<nlohmann::json> UsageReports();
// A usage report's text and value of an id (empty or 0 when absent).
std::string UsageText(const nlohmann::json& report, int id);
uint64_t UsageValue(const nlohmann::json& report, int id);

// Counts of each entry of a list of calls.
int CountOf(const std::vector<std::string>& calls, const std::string& call);

}  // namespace uifakes
