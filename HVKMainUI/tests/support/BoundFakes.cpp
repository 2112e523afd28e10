/*
 * Puts a fake host manager and a fake task interface into the console's shared object for one
 * scope and takes them out at its end. The free functions read results back: they parse the usage
 * log line by line, look entries up by id and count recorded calls.
 */
#include "BoundFakes.h"

#include <algorithm>
#include <fstream>

#include "hvkos/DataFolder.h"

#include "UIPublic.h"

namespace uifakes {

// Both fakes are made even when one is not bound, so the two references are valid whatever the
// flags.
BoundFakes::BoundFakes(bool withNodeMgr, bool withTask)
    : nodeMgr(*new FakeNodeMgr()), task(*new FakeTask()), shared(CUIPublic::GetInstance()), m_nodeMgr(&nodeMgr),
      m_task(&task)
{
    shared->InitOsNames();
    shared->BindForTests(withNodeMgr ? m_nodeMgr : nullptr, withTask ? m_task : nullptr);
}

BoundFakes::~BoundFakes()
{
    // Unbinding comes first, so the shared object no longer points at the fakes when they are
    // released.
    shared->BindForTests(nullptr, nullptr);
    shared->Release();
    m_nodeMgr->Release();
    m_task->Release();
}

std::vector<nlohmann::json> UsageReports()
{
    std::vector<nlohmann::json> reports;
    std::ifstream in(hvkos::ProductDataFolder() + "/UsageGather/reports.log");
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a broken line gives a discarded value, which is no object and is
        // skipped.
        const nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
        if (report.is_object() && report.value("kind", "") == "report") {
            reports.push_back(report);
        }
    }
    return reports;
}

std::string UsageText(const nlohmann::json& report, int id)
{
    const auto texts = report.find("texts");
    // JSON keys are text, so id 7 is looked up as "7".
    return texts == report.end() ? std::string() : texts->value(std::to_string(id), std::string());
}

uint64_t UsageValue(const nlohmann::json& report, int id)
{
    const auto values = report.find("values");
    return values == report.end() ? 0 : values->value(std::to_string(id), uint64_t{0});
}

int CountOf(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace uifakes
