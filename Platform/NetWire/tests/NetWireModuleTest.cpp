// NetWire.so through its factories: adapters, workgroup lists, name resolution, and the
// LAN announcement between real processes on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "INetWire.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ObjectRef.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// Ports of these tests (UDP), one per test so that parallel runs never meet.
constexpr int kPortThreeReceivers = 48101;
// Differs from the port above because a broadcast of one test would otherwise be heard by sinks of
// the other when both run at once.
constexpr int kPortLifecycle = 48102;

using hvktest::Ref;

Ref<INetAdapterMgr> NewAdapterMgr()
{
    return hvktest::LoadRef<INetAdapterMgr>("NetWire.dll", "GetNetAdapterMgr");
}

Ref<INetBroadCast> NewBroadCast()
{
    return hvktest::LoadRef<INetBroadCast>("NetWire.dll", "GetBroadCastImp");
}

// Keeps the names of one enumeration in the order they came. It has no lock and is never cleared,
// so it suits calls that deliver everything before they return, and a test that compares names
// takes a fresh sink for each enumeration.
class CNameSink : public INetTableSink {
public:
    std::vector<std::u16string> names;
    // The first value of OnStart; the workgroup test expects it to equal the number of names that
    // follow.
    uint64_t started = 0;
    RESULT64 OnStart(uint64_t value1, uint64_t) override
    {
        started = value1;
        return 0;
    }
    RESULT64 OnItem(const char16_t* name) override
    {
        // Copies the characters, so the caller's pointer has to be valid only during the call.
        names.emplace_back(name);
        return 0;
    }
};

// Collects datagrams; a test waits for a number of them.
class CCollectSink : public INetBroadCastSink {
public:
    // Own copies of what the callback received, usable after the callback has returned. The id is
    // the value that Answer takes to reach the sender.
    struct Datagram {
        uint64_t id;
        std::u16string address;
        std::u16string text;
    };
    RESULT64 OnBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data) override
    {
        // Callbacks come on a thread of the broadcast object while the test thread reads, so both
        // sides take this lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        // GetLength counts bytes and the string constructor wants UTF-16 units: the 4 bytes of
        // "{}" give 2 units.
        m_got.push_back({senderId, senderAddress, std::u16string(data->GetData(), data->GetLength() / 2)});
        m_changed.notify_all();
        return 0;
    }
    RESULT64 OnBroadCastError(RESULT64, const char16_t*, uint64_t, uint64_t) override { return 0; }
    // Counts all datagrams since the sink was made, not those since the last call. It returns true
    // at once when enough are already there, and false when the time runs out first.
    bool WaitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested under the lock before sleeping and after each wake-up, so a
        // datagram that came before the call is not missed.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_got.size() >= count; });
    }
    // Returns a copy, so a test can walk through it while further datagrams are still being added.
    std::vector<Datagram> Got()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Datagram> m_got;
};

// Gives each test its own folder and points the module at it through the environment. Neither ini
// file exists until the test writes it.
class NetWireModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty path, File would give "/netwire.ini" in the root folder. A fatal failure
        // in SetUp also keeps the test body from running.
        ASSERT_FALSE(m_folder.Path().empty());
        setenv("HVK_COMMON_APPDATA", m_folder.Path().c_str(), 1);
        setenv("HVK_NAMES_FILE", m_folder.File("names.ini").c_str(), 1);
        setenv("HVK_NETWIRE_CONFIG", m_folder.File("netwire.ini").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("HVK_NETWIRE_CONFIG");
        unsetenv("HVK_NAMES_FILE");
    }
    // Rewrites the whole file, so settings of an earlier call are gone. Call it before the Init,
    // Refresh or Start that has to see the new text.
    void Config(const std::string& text) { ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("netwire.ini"), text)); }

    hvktest::TempFolder m_folder;
};

}  // namespace

// The same enumeration is tried before Init, between Init and UnInit, and after UnInit; only the
// middle one may succeed.
TEST_F(NetWireModule, OperationsWaitForInit)
{
    Ref<INetAdapterMgr> mgr = NewAdapterMgr();
    ASSERT_TRUE(mgr);
    CNameSink sink;
    INetAdapterList* list = nullptr;
    char16_t address[18];
    EXPECT_NE(mgr->EnumWorkGroups(&sink, nullptr), 0u);
    EXPECT_NE(mgr->GetAdapters(nullptr, &list), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(mgr->ResolveName(u"localhost", address), 0u);
    EXPECT_NE(mgr->Refresh(0, nullptr, nullptr), 0u);
    // Starts at -1 so that the 0 expected below shows that Init wrote it.
    int32_t out = -1;
    EXPECT_EQ(mgr->Init(&out), 0u);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(mgr->EnumWorkGroups(&sink, nullptr), 0u);
    EXPECT_EQ(mgr->UnInit(nullptr), 0u);
    EXPECT_NE(mgr->EnumWorkGroups(&sink, nullptr), 0u);
}

TEST_F(NetWireModule, AdaptersComeWithTheAgentAdapterFirstAsConfigured)
{
    Config("[Adapter]\nAddress=127.0.0.13\nMac=02-00-00-00-00-0D\n");
    Ref<INetAdapterMgr> mgr = NewAdapterMgr();
    ASSERT_TRUE(mgr);
    ASSERT_EQ(mgr->Init(nullptr), 0u);
    uint32_t count = 0;
    INetAdapterList* raw = nullptr;
    ASSERT_EQ(mgr->GetAdapters(&count, &raw), 0u);
    Ref<INetAdapterList> list(raw);
    ASSERT_GE(count, 1u);
    ASSERT_EQ(list->GetCount(), count);
    // The adapter records are read as raw bytes, so this test pins their layout: a 4-byte flag at
    // offset 8, the interface name at 12, the 6-byte MAC at 300 and the address text at 312.
    // Moving a field in the record breaks these checks.
    const auto* bytes = reinterpret_cast<const uint8_t*>(list->GetAdapters());
    uint32_t flag = 0;
    std::memcpy(&flag, bytes + 8, 4);
    EXPECT_EQ(flag, 1u);
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x0d};
    EXPECT_EQ(std::memcmp(bytes + 300, mac, 6), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 312), "127.0.0.13");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 12), "lo");
    EXPECT_NE(mgr->GetAdapters(&count, nullptr), 0u);
}

TEST_F(NetWireModule, WorkgroupsAndComputersFromTheTable)
{
    // OFFICE is missing from List and must still appear, because the computer itself belongs to
    // it. Its hosts repeat PC2 in another letter case, which must not give a second entry.
    Config("[Computer]\nName=CONSOLE\nWorkgroup=OFFICE\n"
           "[WorkGroups]\nList=LAB\n[WorkGroupHosts]\nOFFICE=PC2,PC1,pc2\nLAB=PC9\n");
    Ref<INetAdapterMgr> mgr = NewAdapterMgr();
    ASSERT_TRUE(mgr);
    ASSERT_EQ(mgr->Init(nullptr), 0u);

    CNameSink groups;
    int32_t out = 0;
    ASSERT_EQ(mgr->EnumWorkGroups(&groups, &out), 0u);
    // The order is part of the check: names come sorted, and the start value and the out count
    // both equal the 2 names delivered.
    EXPECT_EQ(groups.names, (std::vector<std::u16string>{u"LAB", u"OFFICE"}));
    EXPECT_EQ(groups.started, 2u);
    EXPECT_EQ(out, 2);

    CNameSink office;
    ASSERT_EQ(mgr->EnumHosts(u"office", &office, nullptr), 0u);
    // The group is found in any letter case. PC2,PC1,pc2 plus the own computer become CONSOLE,
    // PC1, PC2: merged without regard to case, then sorted.
    EXPECT_EQ(office.names, (std::vector<std::u16string>{u"CONSOLE", u"PC1", u"PC2"}));

    CNameSink all;
    ASSERT_EQ(mgr->EnumAllHosts(nullptr, &all, nullptr), 0u);
    // A null first argument is accepted here, unlike in EnumHosts below, and the hosts of OFFICE
    // and LAB come as one sorted list.
    EXPECT_EQ(all.names, (std::vector<std::u16string>{u"CONSOLE", u"PC1", u"PC2", u"PC9"}));

    CNameSink none;
    EXPECT_NE(mgr->EnumHosts(nullptr, &none, nullptr), 0u);
    EXPECT_NE(mgr->EnumHosts(u"LAB", nullptr, nullptr), 0u);

    // Refresh reads the configuration again; Stop then Refresh gives normal lists.
    Config("[Computer]\nName=CONSOLE\nWorkgroup=OFFICE\n[WorkGroups]\nList=NEW\n");
    EXPECT_EQ(mgr->Stop(), 0u);
    ASSERT_EQ(mgr->Refresh(0, nullptr, nullptr), 0u);
    CNameSink refreshed;
    ASSERT_EQ(mgr->EnumWorkGroups(&refreshed, nullptr), 0u);
    // LAB has left with the old configuration and NEW has taken its place; OFFICE stays because
    // the computer is still in it.
    EXPECT_EQ(refreshed.names, (std::vector<std::u16string>{u"NEW", u"OFFICE"}));
}

TEST_F(NetWireModule, ResolveNameUsesTheNamesTableThenTheSystem)
{
    Config("[Computer]\nName=AGENT1\n[Adapter]\nAddress=127.0.0.11\n");
    ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("names.ini"), "[names]\nAGENT2=127.0.0.12\nBAD=not-an-address\n"));
    Ref<INetAdapterMgr> mgr = NewAdapterMgr();
    ASSERT_TRUE(mgr);
    ASSERT_EQ(mgr->Init(nullptr), 0u);
    struct Case {
        const char16_t* name;
        const char16_t* expected;  // null: does not resolve
    };
    const Case cases[] = {
        {u"agent1", u"127.0.0.11"},      // the own computer, as configured
        {u"Agent2", u"127.0.0.12"},      // the names table, any letter case
        {u"127.0.0.42", u"127.0.0.42"},  // an address stays
        {u"localhost", u"127.0.0.1"},    // getaddrinfo (/etc/hosts)
        {u"no-such-host.invalid", nullptr},
    };
    for (const Case& c : cases) {
        // Room for the longest dotted address, 15 characters, and its terminator.
        char16_t address[18];
        // Filled with a visible character so that the zero expected after a failed lookup proves
        // that ResolveName emptied the buffer itself.
        std::fill(std::begin(address), std::end(address), u'x');
        const RESULT64 result = mgr->ResolveName(c.name, address);
        if (c.expected) {
            EXPECT_EQ(result, 0u) << Utf16ToUtf8(c.name);
            EXPECT_EQ(std::u16string(address), c.expected) << Utf16ToUtf8(c.name);
        } else {
            EXPECT_NE(result, 0u) << Utf16ToUtf8(c.name);
            EXPECT_EQ(address[0], 0);
        }
    }
    char16_t address[18];
    // The mask keeps the low 14 bits, which are what is compared with the kind; the other bits of
    // the result are left unchecked.
    EXPECT_EQ(mgr->ResolveName(nullptr, address) & 0x3fff, KIND_BAD_ARGUMENT);
    EXPECT_EQ(mgr->ResolveName(u"", address) & 0x3fff, KIND_BAD_ARGUMENT);
    EXPECT_EQ(mgr->ResolveName(u"AGENT2", nullptr) & 0x3fff, KIND_BAD_ARGUMENT);
}

TEST_F(NetWireModule, BroadcastLifecycleAndRefusals)
{
    Config("[Adapter]\nAddress=127.0.0.1\n[Broadcast]\nPort=" + std::to_string(kPortLifecycle) + "\n");
    Ref<INetBroadCast> broadcast = NewBroadCast();
    ASSERT_TRUE(broadcast);
    CCollectSink sink;
    const char16_t text[] = u"{}";
    // Lengths are in bytes and leave out the terminator: "{}" is 2 units, so 4.
    EXPECT_NE(broadcast->Send(text, 4), 0u) << "not started";
    EXPECT_EQ(broadcast->Start(nullptr, nullptr, 0, 0) & 0x3fff, KIND_BAD_ARGUMENT);
    // The sink is valid here, so the refusal can only come from the role value 7.
    EXPECT_EQ(broadcast->Start(&sink, nullptr, 0, 7) & 0x3fff, KIND_BAD_ARGUMENT);
    ASSERT_EQ(broadcast->Start(&sink, nullptr, 0, NET_BROADCAST_ROLE_COMPUTER), 0u);
    EXPECT_NE(broadcast->Start(&sink, nullptr, 0, NET_BROADCAST_ROLE_COMPUTER), 0u) << "already started";
    EXPECT_EQ(broadcast->Send(nullptr, 4) & 0x3fff, KIND_BAD_ARGUMENT);
    EXPECT_EQ(broadcast->Send(text, 0) & 0x3fff, KIND_BAD_ARGUMENT);
    EXPECT_EQ(broadcast->Answer(0x7f00000112345ull, text, 4) & 0x3fff, KIND_BAD_ARGUMENT)
        << "only senders that were heard can be answered";

    // A computer hears its own broadcast on the shared port (it listens on it too).
    ASSERT_EQ(broadcast->Send(text, 4), 0u);
    ASSERT_TRUE(sink.WaitFor(1, 5000));
    // This id belongs to a sender that was really heard, so the Answer below is accepted where the
    // made-up id above was refused.
    const CCollectSink::Datagram got = sink.Got()[0];
    EXPECT_EQ(got.text, u"{}");
    EXPECT_EQ(got.address, u"127.0.0.1");
    EXPECT_EQ(broadcast->Answer(got.id, text, 4), 0u);

    EXPECT_EQ(broadcast->Stop(), 0u);
    // A second Stop is no error, so callers may stop without tracking the state.
    EXPECT_EQ(broadcast->Stop(), 0u);
    EXPECT_NE(broadcast->Send(text, 4), 0u) << "stopped";
    // It can start again after Stop; the sink got one reference per Start.
    ASSERT_EQ(broadcast->Start(&sink, nullptr, 0, NET_BROADCAST_ROLE_SERVER), 0u);
    EXPECT_EQ(broadcast->Stop(), 0u);
    // Two Starts succeeded in this test, hence two releases; the refused ones are not counted.
    // They come after the last Stop because the sink is a local object that a running broadcast
    // would still call.
    sink.Release();
    sink.Release();
}

TEST_F(NetWireModule, BroadcastReachesThreeComputersAndTheirAnswersComeFromTheirAddresses)
{
    const std::string port = std::to_string(kPortThreeReceivers);
    hvktest::ChildProcess receivers[3];
    const char* groups[3] = {"GROUPA", "GROUPA", "GROUPB"};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        // Each child gets its own configuration file through its environment, because the file
        // that Config writes is shared by the whole test process.
        const std::string config = m_folder.File("agent" + n + ".ini");
        ASSERT_TRUE(hvktest::WriteTextFile(config, "[Adapter]\nAddress=127.0.0.1" + n +
                                                       "\n[Broadcast]\nPort=" + port + "\n"));
        ASSERT_TRUE(receivers[i].Start({hvktest::BinFolder() + "/netwire_broadcast_receiver", "AGENT" + n, groups[i]},
                                       {{"HVK_NETWIRE_CONFIG", config}}));
        std::string line;
        // UDP keeps nothing for a socket that is not open yet, so the test waits for each child's
        // READY line before anything is sent.
        ASSERT_TRUE(receivers[i].ReadLine(line, 20000));
        ASSERT_EQ(line, "READY 127.0.0.1" + n);
    }
    // An agent of this process on the same port: it hears the announcement, never the
    // answers, which go to the announcer's own socket.
    Config("[Adapter]\nAddress=127.0.0.14\n[Broadcast]\nPort=" + port + "\n");
    Ref<INetBroadCast> bystander = NewBroadCast();
    CCollectSink bystanderSink;
    // Started before the next Config call, which overwrites the same file with the announcer's
    // address.
    ASSERT_EQ(bystander->Start(&bystanderSink, nullptr, 0, NET_BROADCAST_ROLE_COMPUTER), 0u);

    Config("[Adapter]\nAddress=127.0.0.1\n[Broadcast]\nPort=" + port + "\n");
    Ref<INetAdapterMgr> mgr = NewAdapterMgr();
    ASSERT_EQ(mgr->Init(nullptr), 0u);
    uint32_t count = 0;
    INetAdapterList* raw = nullptr;
    ASSERT_EQ(mgr->GetAdapters(&count, &raw), 0u);
    Ref<INetAdapterList> list(raw);
    Ref<INetBroadCast> server = NewBroadCast();
    CCollectSink answers;
    // Passes only the first record. The configured adapter comes first, so the announcement leaves
    // from 127.0.0.1.
    ASSERT_EQ(server->Start(&answers, list->GetAdapters(), 1, NET_BROADCAST_ROLE_SERVER), 0u);

    // The process id makes the text differ from that of another test process, and the receivers
    // send it back as "Got".
    const std::u16string announcement = u"{\"pid\":" + Utf8ToUtf16(std::to_string(getpid())) + u"}";
    std::set<std::u16string> sources;
    // A datagram may be lost, so the announcement is repeated up to 5 times until all three
    // addresses have answered.
    for (int attempt = 0; attempt < 5 && sources.size() < 3; ++attempt) {
        ASSERT_EQ(server->Send(announcement.data(), static_cast<uint32_t>(announcement.size() * 2)), 0u);
        // The sink counts from its creation, so the goal grows: 3 in the first round, 6 in the
        // second. After a loss the goal may not be reached and the wait runs its full 3 seconds;
        // its result is ignored because the set of sources decides.
        answers.WaitFor(3 * (attempt + 1), 3000);
        for (const CCollectSink::Datagram& d : answers.Got()) {
            sources.insert(d.address);
        }
    }
    // A set, because a repeated announcement brings several answers from the same computer.
    EXPECT_EQ(sources, (std::set<std::u16string>{u"127.0.0.11", u"127.0.0.12", u"127.0.0.13"}));
    for (const CCollectSink::Datagram& d : answers.Got()) {
        JsonValue answer;
        ASSERT_TRUE(JsonParse(answer, d.text));
        std::u16string from;
        std::u16string got;
        std::u16string name;
        ASSERT_TRUE(JsonMemberString(answer, u"From", from));
        ASSERT_TRUE(JsonMemberString(answer, u"Got", got));
        ASSERT_TRUE(JsonMemberString(answer, u"Name", name));
        EXPECT_EQ(from, u"127.0.0.1") << "the receiver saw the announcer's address";
        EXPECT_EQ(got, announcement);
        // Cuts the 5 letters of "AGENT" and appends the rest to the address stem: AGENT2 gives "2"
        // and so 127.0.0.12.
        EXPECT_EQ(u"127.0.0.1" + name.substr(5), d.address) << "each answer comes from its computer";
    }

    // The workgroup lists of this process now hold what the answers named.
    Config("[Computer]\nName=SERVER\nWorkgroup=HOME\n");
    ASSERT_EQ(mgr->Refresh(0, nullptr, nullptr), 0u);
    CNameSink groupNames;
    ASSERT_EQ(mgr->EnumWorkGroups(&groupNames, nullptr), 0u);
    EXPECT_EQ(groupNames.names, (std::vector<std::u16string>{u"GROUPA", u"GROUPB", u"HOME"}));
    CNameSink groupA;
    ASSERT_EQ(mgr->EnumHosts(u"GroupA", &groupA, nullptr), 0u);
    // The third receiver was started with GROUPB and must not show up here.
    EXPECT_EQ(groupA.names, (std::vector<std::u16string>{u"AGENT1", u"AGENT2"}));

    // The bystander's datagrams arrive on its own thread, perhaps after the answers.
    EXPECT_TRUE(bystanderSink.WaitFor(1, 10000)) << "the bystander heard no announcement";
    for (const CCollectSink::Datagram& d : bystanderSink.Got()) {
        EXPECT_EQ(d.text, announcement) << "an answer reached an agent";
    }

    // Both objects stop before their sinks are released and leave scope, so that no callback meets
    // a sink that is gone.
    EXPECT_EQ(server->Stop(), 0u);
    EXPECT_EQ(bystander->Stop(), 0u);
    for (hvktest::ChildProcess& receiver : receivers) {
        // The end of its input tells the receiver to finish. Wait then gives its exit status, or
        // -1 after 10 seconds, so a hanging child fails the test.
        receiver.CloseInput();
        EXPECT_EQ(receiver.Wait(10000), 0);
    }
    answers.Release();
    bystanderSink.Release();
}
