/*
 * Keeps the computers heard in one table keyed by folded name, behind a mutex. The receiving
 * thread of the announcer first runs an answer through ParseAnswerNames and records it only when
 * both names are there. Readers get a copy of the list and so hold no lock while they use it.
 */
#include "SeenComputers.h"

#include <map>
#include <mutex>

#include "Json.h"
#include "NetConfig.h"

namespace hvknet {

namespace {

struct SeenTable {
    std::mutex mutex;
    std::map<std::u16string, SeenComputer> byName;  // folded name -> computer
};

SeenTable& Table()
{
    static SeenTable table;
    return table;
}

}  // namespace

void RecordSeenComputer(const SeenComputer& computer)
{
    SeenTable& table = Table();
    const std::u16string key = FoldCase(computer.name);
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.byName.find(key);
    if (found != table.byName.end()) {
        found->second = computer;
    } else if (table.byName.size() < kMaxSeenComputers) {
        table.byName.emplace(key, computer);
    }
}

std::vector<SeenComputer> SeenComputers()
{
    SeenTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<SeenComputer> out;
    out.reserve(table.byName.size());
    for (const auto& entry : table.byName) {
        out.push_back(entry.second);
    }
    return out;
}

void ForgetSeenComputers()
{
    SeenTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.byName.clear();
}

bool ParseAnswerNames(const char16_t* text, size_t bytes, std::u16string& name,
                      std::u16string& workgroup)
{
    if (text == nullptr) {
        return false;
    }
    JsonValue value;
    if (!JsonParseBytes(value, text, bytes)) {
        return false;
    }
    std::u16string n;
    std::u16string g;
    if (!JsonMemberString(value, u"Name", n) || !JsonMemberString(value, u"GroupName", g) ||
        n.empty() || g.empty()) {
        return false;
    }
    // Written only after both names have passed, so a false return leaves the caller's strings as
    // they were.
    name = n;
    workgroup = g;
    return true;
}

}  // namespace hvknet
