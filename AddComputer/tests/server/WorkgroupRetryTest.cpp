// The workgroup list when the network module's first enumeration fails: the server stops
// the browse, refreshes and enumerates once more. The network module here is a stand-in
// that hands out an adapter manager of this test, whose enumerations fail as scripted.
#include "ServerFixture.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "ModuleBinding.h"
#include "hvktest/Environment.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// The codes differ from each other so that the ErrorCode of an answer shows which step it came
// from: the enumeration, the refresh or the stop.
constexpr RESULT64 kBrowseFailed = 0x7770001;
constexpr RESULT64 kRefreshFailed = 0x7780001;
constexpr RESULT64 kStopFailed = 0x7790001;

// Each enumeration of workgroups delivers the names, then answers the next scripted code.
class ScriptedAdapterMgr : public INetAdapterMgr {
public:
    RESULT64 Init(int32_t*) override { return 0; }
    RESULT64 UnInit(int32_t*) override { return 0; }
    RESULT64 EnumAllHosts(void*, INetTableSink*, int32_t*) override { return 0; }
    RESULT64 Refresh(uint32_t, void*, int32_t*) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++refreshes;
        return refreshResult;
    }
    // A failing enumeration still delivers both names before it answers its code, so a retry
    // delivers them a second time and the server has duplicates to merge.
    RESULT64 EnumWorkGroups(INetTableSink* sink, int32_t*) override
    {
        RESULT64 result = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++enumerations;
            // Codes are used up from the front. With none left the answer is 0, which is what the
            // first list of the test gets, as it runs before a script is set.
            if (!results.empty()) {
                result = results.front();
                results.erase(results.begin());
            }
        }
        // The lock is given up before the sink is called, so code run by the sink can come back to
        // this object without a deadlock.
        sink->OnStart(0, 0);
        for (const char16_t* name : {u"OFFICE", u"LAB"})
            sink->OnItem(name);
        return result;
    }
    RESULT64 EnumHosts(const char16_t*, INetTableSink*, int32_t*) override { return 0; }
    RESULT64 Stop() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++stops;
        return stopResult;
    }
    RESULT64 GetAdapters(uint32_t*, INetAdapterList**) override { return kBrowseFailed; }
    RESULT64 ResolveName(const char16_t*, char16_t*) override { return kBrowseFailed; }

    std::vector<RESULT64> results;
    RESULT64 refreshResult = 0;
    RESULT64 stopResult = 0;
    // Running totals that are not reset between cases; the test compares differences.
    int enumerations = 0, refreshes = 0, stops = 0;

private:
    std::mutex m_lock;
};

using FakeInstallProc = void (*)(void* object);

// SetUp prepares the module folder, sets up the server, logs a console in and then installs the
// scripted manager. TearDown uninstalls it before the server goes down.
class WorkgroupRetryTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The real modules but the network module's stand-in; the console account's
        // settings beside them.
        const std::string bin = hvktest::BinFolder();
        ASSERT_TRUE(hvktest::LinkModules(bin, m_modules.Path(),
                                         {{"NetWire.so", bin + "/console_fakes/NetWire.so"},
                                          {"HVKInit.so", bin + "/hostserver_fakes/HVKInit.so"}}));
        std::filesystem::create_symlink(bin + "/HVKDB.ini", m_modules.File("HVKDB.ini"));
        // The variable and m_moduleFolder are both set before ServerTest::SetUp, so that the
        // prepared folder is in place for whatever the base sets up.
        m_moduleDir = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", m_modules.Path());
        m_moduleFolder = m_modules.Path();
        ServerTest::SetUp();
        LoginConsole(1);
        m_install = reinterpret_cast<FakeInstallProc>(LoadProc("NetWire.dll", "FakeInstall"));
        ASSERT_NE(m_install, nullptr) << "the network module's stand-in is built with the console tests";
        // The test keeps the reference from new until TearDown, so it can script and read m_mgr
        // whatever the server does with its own references.
        m_mgr = new ScriptedAdapterMgr();
        m_install(static_cast<INetAdapterMgr*>(m_mgr));
    }
    void TearDown() override
    {
        // An assertion that fails in SetUp leaves m_install or m_mgr null, and TearDown still runs
        // then.
        if (m_install != nullptr)
            m_install(nullptr);
        ServerTest::TearDown();
        // Released after ServerTest::TearDown, so that the object outlives the server's use of it.
        if (m_mgr != nullptr)
            m_mgr->Release();
        m_moduleDir.reset();
    }

    hvktest::TempFolder m_modules{"h7-hostserver-modules-"};
    std::unique_ptr<hvktest::EnvironmentScope> m_moduleDir;
    FakeInstallProc m_install = nullptr;
    ScriptedAdapterMgr* m_mgr = nullptr;
};

TEST_F(WorkgroupRetryTest, AFailedFirstEnumerationIsTriedOnceMoreAfterARefresh)
{
    // In "the refresh fails" one enumeration fails, the stop succeeds and the refresh answers
    // kRefreshFailed: the counts are 1, 1, 1 and that code is the ErrorCode. When the stop fails,
    // the refresh is not reached and its count stays 0. When the retry fails as well, the server
    // answers a code of its own instead of kBrowseFailed.
    struct Case {
        const char* what;
        std::vector<RESULT64> results;
        RESULT64 stopResult, refreshResult;
        RESULT64 expected;
        int enumerations, stops, refreshes;
    } cases[] = {
        {"the first enumeration serves", {0}, 0, 0, 0, 1, 0, 0},
        {"a code of kind 0 is no failure", {0x10000}, 0, 0, 0, 1, 0, 0},
        {"the retry serves", {kBrowseFailed, 0}, 0, 0, 0, 2, 1, 1},
        {"the retry fails too", {kBrowseFailed, kBrowseFailed}, 0, 0, 0x436008a, 2, 1, 1},
        {"the refresh fails", {kBrowseFailed}, 0, kRefreshFailed, kRefreshFailed, 1, 1, 1},
        {"the stop fails", {kBrowseFailed}, kStopFailed, 0, kStopFailed, 1, 1, 0},
    };
    // The first list binds the adapter manager (with its own refresh); the cases count from here.
    ASSERT_EQ(ErrorCode(Call(1, 3, nullptr, 256)), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_mgr->results = c.results;
        m_mgr->stopResult = c.stopResult;
        m_mgr->refreshResult = c.refreshResult;
        const int enumerations = m_mgr->enumerations, stops = m_mgr->stops, refreshes = m_mgr->refreshes;

        CallResult first = Call(1, 3, nullptr, 256);
        // The call itself succeeds in every case; a failure of the browse shows only in the
        // ErrorCode of the answer.
        EXPECT_EQ(first.result, 0u);
        EXPECT_EQ(ErrorCode(first), c.expected);
        EXPECT_EQ(m_mgr->enumerations - enumerations, c.enumerations);
        EXPECT_EQ(m_mgr->stops - stops, c.stops);
        EXPECT_EQ(m_mgr->refreshes - refreshes, c.refreshes);
        if (c.expected != 0) {
            EXPECT_FALSE(first.doc.contains("MsgIndex")) << "a failure stores no list";
            continue;
        }
        // Names delivered by the failed try and again by the retry are listed once.
        JsonValue groups = FetchList(1, 3, nullptr, 4);
        ASSERT_TRUE(groups["Groups"].is_array());
        std::vector<std::string> names;
        for (const auto& g : groups["Groups"])
            names.push_back(g.get<std::string>());
        // The manager delivers OFFICE before LAB, so this order also shows that the list is
        // sorted.
        EXPECT_EQ(names, (std::vector<std::string>{"LAB", "OFFICE"}));
    }
}

}  // namespace
