// The network browser: the server's LAN view in pages over a handle, and this computer's
// own view through the network module.
#include <gtest/gtest.h>

#include <thread>

#include "ConsoleTestSupport.h"
#include "HandleAllocator.h"

// Drives network browsing through IUINodeMgr with fakes in place of the message centre, builder,
// log and adapter manager. Browsing the server takes two requests: the first (message 3 for
// workgroups, 1 for computers) returns a length and a MsgIndex, the second (4 or 2) fetches the
// list. The list is then handed out page by page over a handle that the caller must close.
// Browsing locally goes to the adapter manager instead and yields a names object that the caller
// releases. The fixture compares open handles before and after each test, so a forgotten FindClose
// fails it.
extern "C" void* GetNodeMgrImp();

using namespace consoletest;

namespace {

class NetBrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        centre = new FakeCentre();
        builder = new FakeBuilder();
        log = new FakeLog();
        adapters = new FakeAdapterMgr();
        // The fakes go in before Init, so anything the manager looks up while starting already
        // finds them.
        InstallBuilder(builder);
        InstallLog(log);
        InstallAdapterMgr(adapters);
        mgr = static_cast<IUINodeMgr*>(GetNodeMgrImp());
        ASSERT_EQ(mgr->Init(centre), 0u);
        // A baseline instead of an assumed zero: handles left by an earlier test in the same
        // process do not fail this one.
        handlesBefore = console::OpenHandleCount();
    }
    void TearDown() override
    {
        // Checked before UnInit, so it counts what the test itself left open. The installed
        // pointers are then cleared before the fakes are released, so none of them is left
        // pointing at a released object.
        EXPECT_EQ(console::OpenHandleCount(), handlesBefore) << "a handle was left open";
        mgr->UnInit();
        mgr->Release();
        InstallBuilder(nullptr);
        InstallLog(nullptr);
        InstallAdapterMgr(nullptr);
        builder->Release();
        log->Release();
        adapters->Release();
        centre->Release();
    }
    void ServeWorkgroups(JsonValue groups)
    {
        centre->OnList(3, 4, "groupLen", JsonValue{{"ErrorCode", 0}, {"Groups", std::move(groups)}});
    }
    // Registers both steps for one workgroup. The handlers run after this method has returned, so
    // they capture copies of the name and the document.
    void ServeHostsOf(const std::string& workgroup, JsonValue list)
    {
        std::u16string doc = JsonDump(JsonValue{{"ErrorCode", 0}, {"Hosts", std::move(list)}});
        centre->On(1, [workgroup, doc](const JsonValue& request) {
            // A request without GroupName reads as an empty name and is refused like any other
            // workgroup.
            if (request.value("GroupName", std::string()) != workgroup) {
                return Reply{0, u"{\"ErrorCode\":4390026}"};
            }
            // The length is in bytes, two for each UTF-16 unit: a document of 50 units is
            // announced as 100.
            return Reply{0, u"{\"ErrorCode\":0,\"hostLen\":" + U16(std::to_string(doc.size() * 2)) +
                                u",\"MsgIndex\":77}"};
        });
        centre->On(2, [doc](const JsonValue& request) {
            // Only index 77 gets the list, so a console that fails to carry MsgIndex into the
            // second step gets an error instead.
            return request.value("MsgIndex", 0) == 77 ? Reply{0, doc} : Reply{0, u"{\"ErrorCode\":1}"};
        });
    }

    FakeCentre* centre = nullptr;
    FakeBuilder* builder = nullptr;
    FakeLog* log = nullptr;
    FakeAdapterMgr* adapters = nullptr;
    IUINodeMgr* mgr = nullptr;
    size_t handlesBefore = 0;
};

TEST_F(NetBrowseTest, WorkgroupsComeOneAPageAndEndWithAnEmptyPage)
{
    ServeWorkgroups(JsonValue::array({"WORKGROUP", 5, "LAB", nullptr, "OFFICE"}));
    char16_t name[128];
    uint64_t count = 1;
    uint32_t handle = 0;
    std::vector<std::string> names;
    RESULT64 rc = mgr->FindFirstNetGroup(&count, name, &handle);
    ASSERT_NE(handle, 0u);
    while (rc == 0) {
        EXPECT_EQ(count, 1u);
        names.push_back(Text(name));
        // count goes in as the room in the buffer and comes back as the entries filled, so it is
        // set again before each call.
        count = 1;
        rc = mgr->FindNextNetGroup(&handle, &count, name);
    }
    EXPECT_EQ(rc, 0x2530075u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"WORKGROUP", "LAB", "OFFICE"}))
        << "elements that are not texts take no entry";
    EXPECT_EQ(mgr->FindClose(handle), 0u);
    // Four page calls, the last of them empty, cost a single first-step request: later pages come
    // from the list already fetched.
    auto first = centre->Requests(3);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].body.is_null()) << "the first step has no body";
    EXPECT_EQ(first[0].timeout, 300u);
    EXPECT_EQ(centre->Requests(4)[0].timeout, 300u);
}

TEST_F(NetBrowseTest, ALargePageTakesTheWholeListAndSaysItEnded)
{
    ServeWorkgroups(JsonValue::array({"A", "B", "C"}));
    char16_t names[10][128];
    // Filled with non-zero bytes first, so the zero found in names[3] below must have been written
    // by the call.
    std::memset(names, 0xff, sizeof(names));
    uint64_t count = 10;
    uint32_t handle = 0;
    // Three names in a page of ten: the short page brings its entries and the end code together,
    // so a caller must use count even when the result is not 0. The handle is open all the same.
    EXPECT_EQ(mgr->FindFirstNetGroup(&count, &names[0][0], &handle), 0x2530075u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Text(names[2]), "C");
    EXPECT_EQ(names[3][0], 0) << "the rest of the buffer is zeroed";
    mgr->FindClose(handle);

    count = 0;
    handle = 0;
    EXPECT_EQ(mgr->FindFirstNetGroup(&count, &names[0][0], &handle), 0u);
    EXPECT_EQ(handle, 0u) << "a count of 0 asks nothing and opens nothing";
    count = 1;
    EXPECT_EQ(mgr->FindFirstNetGroup(&count, nullptr, &handle), 0x3b0002u);
    uint32_t zero = 0;
    EXPECT_EQ(mgr->FindNextNetGroup(&zero, &count, &names[0][0]), 0x510002u);
    uint32_t unknown = 0x7ffffff0u;
    EXPECT_EQ(mgr->FindNextNetGroup(&unknown, &count, &names[0][0]), 0x2380002u);
    // Only the first call reached the server; the zero count, the null buffer and the bad handles
    // were all settled locally.
    EXPECT_EQ(centre->CountOf(3), 1u);
}

TEST_F(NetBrowseTest, ComputersOfAWorkgroupSkipIncompleteEntries)
{
    JsonValue list = JsonValue::array();
    list.push_back(JsonValue{{"IP", "127.0.0.2"}, {"Name", "PC2"}, {"KVReleaseVersion", 13}, {"KVVersion", "13.0"}});
    list.push_back(JsonValue{{"IP", "127.0.0.3"}});  // no name
    list.push_back(JsonValue{{"IP", "127.0.0.4"}, {"Name", "PC4"}});
    ServeHostsOf("LAB", list);
    _Host_Net_Info entries[2];
    uint64_t count = 2;
    uint32_t handle = 0;
    // The nameless entry takes no slot, so PC4 lands in entries[1]. The page is exactly full, so
    // the result is 0 and the end shows only on the next call, with count 0.
    ASSERT_EQ(mgr->FindFirstNetHost(u"LAB", &count, entries, &handle), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(entries[0].IP), "127.0.0.2");
    EXPECT_EQ(Text(entries[0].Name), "PC2");
    EXPECT_EQ(entries[0].KVReleaseVersion, 13u);
    EXPECT_EQ(Text(entries[0].KVVersion), "13.0");
    EXPECT_EQ(Text(entries[1].Name), "PC4");
    EXPECT_EQ(entries[1].KVReleaseVersion, 0u);
    EXPECT_EQ(Text(entries[1].KVVersion), "") << "no version gives an empty text";
    count = 2;
    EXPECT_EQ(mgr->FindNextNetHost(&handle, &count, entries), 0x2b50075u);
    EXPECT_EQ(count, 0u);
    mgr->FindClose(handle);
    EXPECT_EQ(centre->Requests(1)[0].body, (JsonValue{{"GroupName", "LAB"}}));
    EXPECT_EQ(centre->Requests(2)[0].body, (JsonValue{{"MsgIndex", 77}}));

    // The server's refusal passes through and leaves no handle.
    handle = 0;
    count = 2;
    EXPECT_EQ(mgr->FindFirstNetHost(u"NOWHERE", &count, entries, &handle), 4390026u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(mgr->FindFirstNetHost(nullptr, &count, entries, &handle), 0x610002u);
    EXPECT_EQ(mgr->FindFirstNetHost(u"LAB", &count, nullptr, &handle), 0x600002u);
    uint32_t zero = 0;
    EXPECT_EQ(mgr->FindNextNetHost(&zero, &count, entries), 0x7f0002u);
    count = 0;
    EXPECT_EQ(mgr->FindFirstNetHost(u"LAB", &count, entries, &handle), 0u);
    EXPECT_EQ(handle, 0u);
}

TEST_F(NetBrowseTest, AllComputersAsksTheServerNothingAndEndsAtOnce)
{
    _Host_Net_Info entry;
    uint64_t count = 1;
    uint32_t handle = 0;
    // The name matches in any letter case. Here a non-zero result comes with an open handle,
    // unlike the refusals above.
    EXPECT_EQ(mgr->FindFirstNetHost(u"all COMPUTERS", &count, &entry, &handle), 0x2980002u);
    EXPECT_NE(handle, 0u) << "the handle is open and must be closed";
    EXPECT_TRUE(centre->Requests().empty());
    EXPECT_EQ(mgr->FindClose(handle), 0u);
}

TEST_F(NetBrowseTest, FirstStepFaults)
{
    struct Case {
        const char* name;
        std::u16string first;
        RESULT64 expected;
    } cases[] = {
        {"not JSON", u"nope", 0x2130002},
        {"no groupLen", u"{\"ErrorCode\":0,\"MsgIndex\":3}", 0x2160002},
        {"no MsgIndex", u"{\"ErrorCode\":0,\"groupLen\":30}", 0x21a0002},
        {"huge groupLen", u"{\"ErrorCode\":0,\"groupLen\":99999999999,\"MsgIndex\":3}", 0x2180004},
    };
    char16_t name[128];
    for (const Case& c : cases) {
        std::u16string first = c.first;
        // Each round replaces the handler for message 3, which holds its own copy of the reply.
        centre->On(3, [first](const JsonValue&) { return Reply{0, first}; });
        uint64_t count = 1;
        uint32_t handle = 0;
        EXPECT_EQ(mgr->FindFirstNetGroup(&count, name, &handle), c.expected) << c.name;
        EXPECT_EQ(handle, 0u) << c.name;
    }
    // A well-formed first reply, so that the second step is reached and its wrongly typed Groups
    // is what fails.
    centre->OnJson(3, JsonValue{{"ErrorCode", 0}, {"groupLen", 200}, {"MsgIndex", 3}});
    centre->OnJson(4, JsonValue{{"ErrorCode", 0}, {"Groups", "not a list"}});
    uint64_t count = 1;
    uint32_t handle = 0;
    EXPECT_EQ(mgr->FindFirstNetGroup(&count, name, &handle), 0x2280002u);
}

TEST_F(NetBrowseTest, LocalViewListsEachNameOnceAndTheWholeLanForAllComputers)
{
    adapters->workgroups = {u"WORKGROUP", u"LAB", u"WORKGROUP"};
    adapters->hosts[u"LAB"] = {u"PC1", u"PC2", u"PC1"};
    adapters->allHosts = {u"PC1", u"PC9"};
    INames* names = nullptr;
    ASSERT_EQ(mgr->GetLocalNetGroups(&names), 0u);
    // Three reported workgroups with one repeat give two names in order of first appearance; an
    // index past the end gives null.
    ASSERT_EQ(names->GetCount(), 2u);
    EXPECT_EQ(U8(names->GetName(1)), "LAB");
    EXPECT_EQ(names->GetName(2), nullptr);
    names->Release();

    ASSERT_EQ(mgr->GetLocalNetHosts(u"LAB", &names, 0), 0u);
    ASSERT_EQ(names->GetCount(), 2u) << "a computer reported twice is listed once";
    EXPECT_EQ(U8(names->GetName(0)), "PC1");
    names->Release();

    ASSERT_EQ(mgr->GetLocalNetHosts(u"ALL computers", &names, 0x4242), 0u);
    EXPECT_EQ(names->GetCount(), 2u);
    EXPECT_EQ(adapters->lastWindow, reinterpret_cast<void*>(0x4242));
    names->Release();
    EXPECT_EQ(adapters->inits, 1) << "the adapter manager is made once";
    EXPECT_EQ(adapters->refreshes, 1);

    adapters->enumResult = MakeResult(0x99, 0x8a);
    // Reset because names still points at the list released above; otherwise the null check after
    // the failed call would prove nothing.
    names = nullptr;
    EXPECT_EQ(mgr->GetLocalNetGroups(&names), MakeResult(0x99, 0x8a));
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(mgr->GetLocalNetGroups(nullptr), 0xc70002u);
    EXPECT_EQ(mgr->GetLocalNetHosts(nullptr, &names, 0), 0xd70002u);

    mgr->UnInit();
    EXPECT_EQ(adapters->stops, 1);
    EXPECT_EQ(adapters->uninits, 1);
    // Started again so that the UnInit in TearDown meets an initialised manager.
    ASSERT_EQ(mgr->Init(centre), 0u);
}

TEST_F(NetBrowseTest, AdapterManagerIsMadeOnceUnderConcurrentFirstCallsAndMissingModuleFails)
{
    adapters->workgroups = {u"W"};
    std::vector<std::thread> threads;
    // Six threads race for the first local call, which is what creates the adapter manager; the
    // count is read only after all have joined.
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([this] {
            INames* names = nullptr;
            if (mgr->GetLocalNetGroups(&names) == 0) {
                names->Release();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(adapters->inits, 1);
    // UnInit drops the adapter manager, so the next local call has to look it up again and meets
    // the missing module.
    mgr->UnInit();
    ASSERT_EQ(mgr->Init(centre), 0u);

    InstallAdapterMgr(nullptr);
    INames* names = nullptr;
    EXPECT_EQ(mgr->GetLocalNetGroups(&names), 0x4120014u);
    InstallAdapterMgr(adapters);
    // The failed start is returned to the caller unchanged and not remembered, so the next call
    // starts afresh.
    adapters->initResult = MakeResult(5, 1);
    EXPECT_EQ(mgr->GetLocalNetGroups(&names), MakeResult(5, 1));
    adapters->initResult = 0;
    EXPECT_EQ(mgr->GetLocalNetGroups(&names), 0u) << "a failed start is tried again";
    names->Release();
}

}  // namespace
