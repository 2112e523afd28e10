// The usage counters of new tasks, read back from the usage module's counter file: which
// members of the document pick which counters, and which operations count nothing.
#include <map>

#include "TaskTestSupport.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"

namespace {

constexpr uint32_t kFirstCounter = 8204;
constexpr uint32_t kLastCounter = 8215;

// Every task counter's count so far (0 for one never counted).
std::map<uint32_t, int64_t> Counters()
{
    const std::string file = hvkos::ProductDataFolder() + "/uxmeter/counters.ini";
    std::map<uint32_t, int64_t> counts;
    for (uint32_t id = kFirstCounter; id <= kLastCounter; ++id) {
        counts[id] = hvkos::IniReadInt(file, u"Increment", U(std::to_string(id)).c_str(), 0);
    }
    return counts;
}

// The counters that moved since before, with how much.
std::map<uint32_t, int64_t> Moved(const std::map<uint32_t, int64_t>& before)
{
    std::map<uint32_t, int64_t> moved;
    for (const auto& [id, count] : Counters()) {
        if (count != before.at(id)) {
            moved[id] = count - before.at(id);
        }
    }
    return moved;
}

class UsageTest : public TaskServiceTest {};

TEST_F(UsageTest, NewTaskCountsItsKindDestinationScheduleAndRetention)
{
    struct Case {
        const char* what;
        int backuptype;
        const char* path;             // nullptr: no "storaage" member
        int scheduletype;             // -1: only in the entries of the "scheme" array
        int preserveunittype;         // -1: absent
        std::map<uint32_t, int64_t> counted;
    } cases[] = {
        {"single volume to a share, weekly, kept by count", 2, "\\\\server\\share", 3, 2,
         {{8205, 1}, {8206, 1}, {8210, 1}, {8215, 1}}},
        {"system to a local path, schedule in the array", 1, "D:\\images", -1, -1,
         {{8204, 1}, {8207, 1}, {8208, 1}, {8213, 1}}},
        {"a device path is no share", 1, "\\\\?\\C:\\images", 5, 1, {{8204, 1}, {8207, 1}, {8212, 1}, {8214, 1}}},
        {"daily to a share, retention unit 0", 1, "\\\\nas\\backup", 2, 0,
         {{8204, 1}, {8206, 1}, {8209, 1}, {8213, 1}}},
        {"monthly, another retention unit", 2, "E:\\", 4, 7, {{8205, 1}, {8207, 1}, {8211, 1}, {8214, 1}}},
        {"no destination: the kind alone", 2, nullptr, 3, 2, {{8205, 1}}},
        {"another kind counts no kind", 3, "\\\\nas\\backup", 9, 0, {{8206, 1}, {8208, 1}, {8213, 1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        JsonValue doc = TaskJson("U-" + std::to_string(n), "Usage " + std::to_string(n), c.backuptype);
        if (c.path) {
            doc["storaage"]["path"] = c.path;
        } else {
            doc.erase("storaage");
        }
        if (c.scheduletype >= 0) {
            doc["scheme"]["scheduletype"] = c.scheduletype;
        }
        if (c.preserveunittype >= 0) {
            doc["preserve"]["preserveunittype"] = c.preserveunittype;
        }
        const auto before = Counters();
        ASSERT_EQ(Create(doc.dump()), 0u);
        EXPECT_EQ(Moved(before), c.counted);
    }
}

TEST_F(UsageTest, OnlySuccessfulCreatesCount)
{
    const std::string first = TaskJson("U-A", "Counted once").dump();
    auto before = Counters();
    ASSERT_EQ(Create(first), 0u);
    EXPECT_EQ(Moved(before), (std::map<uint32_t, int64_t>{{8204, 1}, {8206, 1}, {8208, 1}, {8213, 1}}));

    // A refused create, an update and a removal change no counter.
    before = Counters();
    EXPECT_NE(Create(first), 0u) << "the id is in use";
    JsonValue noId = TaskJson("", "No id");
    noId.erase("id");
    EXPECT_NE(Create(noId.dump()), 0u);
    ASSERT_EQ(Update(TaskJson("U-A", "Counted once, renamed", 2).dump()), 0u);
    ASSERT_EQ(service->RemoveTask(Id(u"U-A"), false), 0u);
    EXPECT_EQ(Moved(before), (std::map<uint32_t, int64_t>{}));
}

}  // namespace
