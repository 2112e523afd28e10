// The usage counters of the host-management server, read back from the usage module's
// counter file: consoles that log in (8198 once per console name, 8201 the largest group
// but the default one), the stored computers after every add and deletion (8200), and the
// groups after every group command (8199 all, 8202 plain, 8203 rule).
#include "ServerFixture.h"

#include <unistd.h>

#include <functional>
#include <map>

#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

std::string CountersFile() { return hvkos::ProductDataFolder() + "/uxmeter/counters.ini"; }

std::u16string Id(uint32_t counter) { return Utf8ToUtf16(std::to_string(counter)); }

int64_t Counted(uint32_t counter) { return hvkos::IniReadInt(CountersFile(), u"Increment", Id(counter), 0); }

// A value counter as "value,extra"; empty when it was never set.
std::string Value(uint32_t counter)
{
    return Utf16ToUtf8(hvkos::IniReadString(CountersFile(), u"Value", Id(counter), u""));
}

class UsageTest : public ServerTest {
protected:
    void TearDown() override
    {
        // Counting once per console name keeps its names in the data folder: take ours out.
        const std::string once = hvkos::ProductDataFolder() + "/uxmeter/8198.ini";
        for (const std::u16string& name : m_consoles)
            hvkos::IniWriteString(once, u"LABEL", name.c_str(), nullptr);
        ServerTest::TearDown();
    }
    // A console name of this run only, so that an earlier run has not counted it yet.
    std::u16string ConsoleName(const char* tag)
    {
        m_consoles.push_back(Utf8ToUtf16("{MANAGER}Usage" + std::string(tag) + std::to_string(getpid())));
        return m_consoles.back();
    }
    // Connects a console of that name and logs it in.
    void LogIn(uint64_t connection, const std::u16string& name)
    {
        Connect(connection, name);
        JsonValue request = JsonValue::object();
        request["user"] = "admin";
        request["password"] = JsonFromWide(DefaultPassword());
        request["consoleId"] = "CONSOLE";
        EXPECT_EQ(ErrorCode(Call(connection, 19, request)), 0u);
    }
    uint32_t Create(const char* json)
    {
        CallResult r = Call(1, 9, J(json));
        EXPECT_EQ(ErrorCode(r), 0u) << json;
        uint32_t id = 0;
        JsonMemberUInt(r.doc, u"GroupId", id);
        return id;
    }
    void AddMember(const char* host, uint32_t group)
    {
        JsonValue add = JsonValue::object();
        add["HOSTID"] = host;
        add["GroupId"] = group;
        EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0u);
    }

    std::vector<std::u16string> m_consoles;
};

TEST_F(UsageTest, ConsolesComputersAndGroupsAreCounted)
{
    LoginConsole(1);
    StoreHost(u"A", u"10.0.0.2", 11);
    StoreHost(u"B", u"10.0.0.3", 11);
    const std::u16string first = ConsoleName("First");
    const std::u16string second = ConsoleName("Second");
    const int64_t consolesBefore = Counted(8198);
    uint32_t plain = 0, range = 0;

    struct Step {
        const char* what;
        std::function<void()> act;
        int64_t consoles;                             // 8198 counted since the start
        std::map<uint32_t, std::string> values;       // value counters after the step
    };
    const Step steps[] = {
        {"a console that only says hello", [&] { Connect(9, ConsoleName("Hello")); }, 0, {}},
        {"a console logs in", [&] { LogIn(10, first); }, 1, {{8201, "0,0"}}},
        {"the same console name again", [&] { LogIn(11, first); }, 1, {{8201, "0,0"}}},
        {"a computer is no console", [&] { Connect(12, u"AGENTPEER"); }, 1, {}},
        {"a plain group", [&] { plain = Create(R"({"name":"Plain","type":2,"Describe":""})"); }, 1,
         {{8199, "2,0"}, {8202, "1,0"}, {8203, "0,0"}}},
        {"two members, then another console",
         [&] {
             AddMember("A", plain);
             AddMember("B", plain);
             LogIn(13, second);
         },
         2, {{8201, "2,0"}}},
        {"a range rule",
         [&] { range = Create(R"({"name":"Range","type":8,"Describe":"","StartIP":"10.0.0.1","EndIP":"10.0.0.9"})"); },
         2, {{8199, "3,0"}, {8202, "1,0"}, {8203, "1,0"}}},
        {"the plain group becomes an OS rule",
         [&] {
             JsonValue change = JsonValue::object();
             change["ID"] = plain;
             change["mask"] = 4 | 0x10;
             change["type"] = 4;
             change["osType"] = 11;
             EXPECT_EQ(ErrorCode(Call(1, 17, change)), 0u);
         },
         2, {{8199, "3,0"}, {8202, "0,0"}, {8203, "2,0"}}},
        {"the range rule is deleted",
         [&] {
             JsonValue del = JsonValue::object();
             del["GroupId"] = range;
             EXPECT_EQ(ErrorCode(Call(1, 25, del)), 0u);
         },
         2, {{8199, "2,0"}, {8202, "0,0"}, {8203, "1,0"}}},
        {"a failed add counts the stored computers too",
         [&] { EXPECT_EQ(ErrorCode(Call(1, 5, J(R"({"user":"u","password":"p"})"))), 0x1460002u); }, 2,
         {{8200, "2,0"}}},
        {"a deletion", [&] { EXPECT_EQ(ErrorCode(Call(1, 22, J(R"({"HostId":"A"})"))), 0u); }, 2,
         {{8200, "1,0"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(Counted(8198) - consolesBefore, step.consoles);
        for (const auto& [counter, value] : step.values)
            EXPECT_EQ(Value(counter), value) << "counter " << counter;
    }
}

}  // namespace
