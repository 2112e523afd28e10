// Check-in, state reports, the host query, hardware and the account of a computer, with
// the sender of every agent message bound to the computer it names.
#include "ServerFixture.h"

#include <sqlite3.h>

#include <future>
#include <vector>

#include "KstString.h"
#include "common/NodeMsg.h"
#include "common/HostListPack.h"
#include "interfaces/StoredCredential.h"
#include "server/ReportLimits.h"

namespace {

// Sends agent and console messages to the server by number and checks the JSON answers, the posts
// that go out and what is stored. Connection 1 is a logged-in console and connection 100 is the
// link of AGENT1, so one test can change a computer from the agent's side and read it back from
// the console's. Message 18 checks in, 24 reports state, 16 queries a host, 28 reads hardware, 29
// changes the account and 22 deletes the host. Posts gather in m_center until TakePosts empties
// it, so a test must take the earlier ones before it counts those of its next step.
class CheckInTest : public ServerTest {
protected:
    // The host is stored before its link comes up, and the link then gets a pinned key and the
    // same address as the stored one. The last step throws away the posts of this preparation, so
    // each test starts counting from none.
    void SetUp() override
    {
        ServerTest::SetUp();
        LoginConsole(1);
        StoreHost(u"AGENT1", u"127.0.0.11", 11);
        Connect(100, u"AGENT1");
        m_center->SetKey(100, Fingerprint('a'), PEERKEY_PINNED);
        m_center->SetAddress(100, u"127.0.0.11");
        m_center->TakePosts();
    }
    // The connection is separate from the "hostId" in the text. A test can therefore send one
    // computer's check-in over the link of another, which is how the sender binding is checked.
    CallResult CheckIn(const char* json, uint64_t connection = 100) { return Call(connection, 18, J(json)); }
    // Asks as console 1, so "netstate" is the console's view and not the bare stored value: a host
    // stored with 0 reads as 4 while it is not connected.
    JsonValue Host(const char* id)
    {
        JsonValue request = JsonValue::object();
        request["HostId"] = id;
        return Call(1, 16, request).doc;
    }
    // Leaves the batch as it is, so one result of TakePosts can be counted for several types. Each
    // comparison adds 0 or 1.
    int Count(const std::vector<PostedMessage>& posts, uint32_t type)
    {
        int n = 0;
        for (const auto& p : posts)
            n += p.type == type;
        return n;
    }
};

// Release 7 with version 13.0 gives state 0 when no account mark is set. "CPUs" is an object that
// maps a processor name to its count, and "GetIp" is a real boolean, which the address in the
// answer depends on.
constexpr const char* kFull =
    R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"13.0","KVHDID":"HD-AGENT1","GetIp":true,)"
    R"("ComputerName":"PC-AGENT1","MemorySize":"7.75G","CPUs":{"Cpu A  3.40 GHz":4}})";

TEST_F(CheckInTest, FirstCheckInAnswersStateAccountAndAddressAndTellsConsoles)
{
    CallResult r = CheckIn(kFull);
    EXPECT_EQ(ErrorCode(r), 0u);
    EXPECT_EQ(r.doc["netstate"], 0);
    EXPECT_EQ(r.doc["UserName"], "backup");
    EXPECT_EQ(r.doc["UserKey"], "s3cret");  // the computer gets its own account back
    EXPECT_EQ(r.doc["IP"], "127.0.0.11");
    auto posts = m_center->TakePosts();
    EXPECT_EQ(Count(posts, 27), 1);  // first check-in since the connection came up
    EXPECT_EQ(Count(posts, 31), 1);  // hardware stored

    // Nothing changed: only the hardware notice; without hardware nothing at all.
    CheckIn(kFull);
    // TakePosts emptied the centre after the first check-in, so these counts belong to the second
    // one alone.
    posts = m_center->TakePosts();
    EXPECT_EQ(Count(posts, 27), 0);
    EXPECT_EQ(Count(posts, 31), 1);
    CallResult plain = CheckIn(R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"13.0","KVHDID":"HD-AGENT1","GetIp":1})");
    EXPECT_FALSE(plain.doc.contains("IP"));  // "GetIp" counts only as a boolean
    EXPECT_TRUE(m_center->TakePosts().empty());
}

TEST_F(CheckInTest, VersionsDecideTheStateAndAreStored)
{
    // The cases run in order against the same host, so what one case stores is still there for the
    // next. The checks after the loop depend on that order.
    struct Case {
        const char* json;
        int state;
    } cases[] = {
        {R"({"hostId":"AGENT1","KVVersion":"13.0","KVHDID":"HD"})", 2},          // no release
        {R"({"hostId":"AGENT1","KVRv":4294967295,"KVVersion":"13.0","KVHDID":"HD"})", 2},
        {R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"12.0","KVHDID":"HD"})", 2},
        {R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"13.0","KVHDID":"HD"})", 0},
        {R"({"hostId":"AGENT1","KVRv":8,"KVVersion":"14.1","KVHDID":"HD"})", 2},
        {R"({"hostId":"AGENT1","KVRv":8,"KVVersion":"13.77","KVHDID":""})", 2},
    };
    for (const auto& c : cases) {
        CallResult r = CheckIn(c.json);
        EXPECT_EQ(r.doc["netstate"], c.state) << c.json;
    }
    // The last case sent release 8, version 13.77 and an empty "KVHDID". The first two replaced
    // the stored values, while "HD" from the earlier cases stayed: an empty id does not wipe a
    // known one.
    JsonValue host = Host("AGENT1");
    EXPECT_EQ(host["KVVersion"], "13.77");
    EXPECT_EQ(host["KVReleaseVersion"], 8);
    EXPECT_EQ(host["KVHDID"], "HD");
    EXPECT_EQ(host["netstate"], 2);
}

TEST_F(CheckInTest, AccountFailedStateSurvivesCheckIns)
{
    // The agent itself reports that its account failed; the value 1 is the account bit of the
    // state.
    Call(100, 24, J(R"({"hostId":"AGENT1","netstate":1})"));
    EXPECT_EQ(Host("AGENT1")["netstate"], 1);
    // The second round shows that the first check-in did not quietly clear the mark in the store.
    for (int i = 0; i < 2; ++i) {
        CallResult r = CheckIn(kFull);
        EXPECT_EQ(r.doc["netstate"], 1) << i;
        EXPECT_EQ(Host("AGENT1")["netstate"], 1) << i;
    }
    // A version change keeps the mark too.
    CallResult old = CheckIn(R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"12.0","KVHDID":"HD"})");
    // Two separate bits: 1 for the failed account and 2 for the version that does not fit,
    // together 3.
    EXPECT_EQ(old.doc["netstate"], 3);
    // Setting the account through a console clears it once the computer accepts it.
    m_center->SetSyncHandler([](uint32_t type, const std::u16string& peer, const std::u16string&,
                                std::u16string& reply) -> RESULT64 {
        // Only message 30 sent to AGENT1 is accepted. Any other type or peer gets error 5, so the
        // success below also proves what was sent and to whom.
        reply = peer == u"AGENT1" && type == 30 ? u"{\"ErrorCode\":0}" : u"{\"ErrorCode\":5}";
        return 0;
    });
    CallResult set = Call(1, 29, J(R"({"HostId":"AGENT1","UserName":"other","Password":"n3w"})"));
    EXPECT_EQ(ErrorCode(set), 0u);
    // The state was 3. Accepting the account takes away bit 1, and bit 2 stays because the last
    // check-in reported version 12.0.
    EXPECT_EQ(Host("AGENT1")["netstate"], 2);
    // Version 13.0 clears the remaining bit, and the answer now carries the account just set in
    // place of the first one.
    CallResult again = CheckIn(kFull);
    EXPECT_EQ(again.doc["UserName"], "other");
    EXPECT_EQ(again.doc["UserKey"], "n3w");
    EXPECT_EQ(again.doc["netstate"], 0);
}

TEST_F(CheckInTest, AgentMessagesForAnotherComputerAreRefused)
{
    StoreHost(u"AGENT2", u"127.0.0.12", 11);
    // Connection 100 belongs to AGENT1 but names AGENT2. The refusal must hold back the account,
    // or one computer could fetch the user name and key of another.
    CallResult r = CheckIn(R"({"hostId":"AGENT2","KVRv":7,"KVVersion":"13.0","KVHDID":"HD","GetIp":true})");
    EXPECT_EQ(ErrorCode(r), NODE_E_WRONG_SENDER);
    EXPECT_FALSE(r.doc.contains("UserKey"));
    EXPECT_FALSE(r.doc.contains("UserName"));
    // The result of this report is not looked at; the host query below shows that neither the
    // name, the address nor the state of AGENT2 changed.
    Call(100, 24, J(R"({"hostId":"AGENT2","netstate":1,"ComputerName":"EVIL","IP":"1.2.3.4"})"));
    JsonValue other = Host("AGENT2");
    EXPECT_EQ(other["netstate"], 4);  // not connected; stored 0
    EXPECT_EQ(other["ComputerName"], "PC-AGENT2");
    EXPECT_EQ(other["IP"], "127.0.0.12");
    // Neither refused message caused a post, so consoles are not told of a change that did not
    // happen.
    EXPECT_TRUE(m_center->TakePosts().empty());
    // A console connection cannot check in for a computer either.
    EXPECT_EQ(ErrorCode(CheckIn(kFull, 1)), NODE_E_WRONG_SENDER);
    // A registration outside a running add is refused and stores nothing.
    CallResult reg = Call(100, 8, J(R"({"HOSTID":"AGENT3","OSVersion":11,"IP":"127.0.0.13",)"
                                    R"("ComputerName":"X","UserName":"u","UserKey":"k","mac":"m","state":0,)"
                                    R"("KVRV":1,"KVVersion":"13.0","KVHDID":"H","MemorySize":"1G","CPUs":{}})"));
    EXPECT_EQ(ErrorCode(reg), NODE_E_WRONG_SENDER);
    EXPECT_EQ(ErrorCode(Call(1, 16, J(R"({"HostId":"AGENT3"})"))), 0x2070075u);
}

TEST_F(CheckInTest, ALinkMadeBeforeTheServerHeardOfConnectionsIsTakenOnByItsName)
{
    // The centre listens before the service binds this manager: an agent that comes back at
    // once holds a link that was never announced here.
    StoreHost(u"AGENT2", u"127.0.0.12", 11);
    // Connect is left out on purpose for 200 and 201: only the centre knows their names and keys,
    // and the server has to ask it when the first message arrives.
    m_center->SetConnectionName(200, u"AGENT2");
    m_center->SetKey(200, Fingerprint('2'), PEERKEY_PINNED);
    m_center->SetConnectionName(201, u"AGENT9");
    m_center->SetKey(201, Fingerprint('9'), PEERKEY_PINNED);
    const char* checkIn = R"({"hostId":"AGENT2","KVRv":7,"KVVersion":"13.0","KVHDID":"HD-AGENT2"})";
    EXPECT_EQ(ErrorCode(CheckIn(checkIn, 201)), NODE_E_WRONG_SENDER) << "the centre knows it as another";
    // The refused check-in over link 201 must not make AGENT2 count as connected.
    EXPECT_EQ(Host("AGENT2")["netstate"], 4);
    CallResult r = CheckIn(checkIn, 200);
    EXPECT_EQ(ErrorCode(r), 0u);
    EXPECT_EQ(r.doc["UserKey"], "s3cret");
    EXPECT_EQ(Host("AGENT2")["netstate"], 0);  // counted connected from now on
    // Drops the posts of the check-in, so the one counted below comes from the disconnect.
    m_center->TakePosts();
    Disconnect(200, u"AGENT2");
    EXPECT_EQ(Count(m_center->TakePosts(), 27), 1);
    EXPECT_EQ(Host("AGENT2")["netstate"], 4);
}

// Computers that come back renumbered and with a new version check in all at once: each
// is answered with its new address only after its changes are stored, and a connection of
// its own to the file (not the service's) reads every one of them.
TEST_F(CheckInTest, CheckInsThatWriteAtOnceAreStoredBeforeTheyAreAnswered)
{
    // One character for each computer gives each link a fingerprint of its own. The string has 15
    // characters, so 15 computers take part.
    const std::string digits = "0123456789bcdef";  // 'a' is AGENT1's key
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        const std::u16string id = u"W" + Utf8ToUtf16(std::to_string(i));
        StoreHost(id, u"127.0.0." + Utf8ToUtf16(std::to_string(100 + i)), 11);
        Connect(300 + i, id);
        m_center->SetKey(300 + i, Fingerprint(digits[i]), PEERKEY_PINNED);
        m_center->SetAddress(300 + i, u"127.0.1." + Utf8ToUtf16(std::to_string(1 + i)));
    }
    std::vector<std::future<CallResult>> calls;
    for (int i = 0; i < n; ++i) {
        // std::launch::async gives each call its own thread, so the check-ins overlap instead of
        // running one by one at get(). The index is captured by value because the loop goes on
        // changing it.
        calls.push_back(std::async(std::launch::async, [this, i] {
            const std::string json = R"({"hostId":"W)" + std::to_string(i) +
                                     R"(","KVRv":8,"KVVersion":"13.5","KVHDID":"HD-NEW"})";
            return CheckIn(json.c_str(), 300 + i);
        }));
    }
    for (int i = 0; i < n; ++i) {
        // get() waits for its own call, so results are read by index whatever order the calls
        // finish in. After this loop no check-in is still running.
        CallResult r = calls[i].get();
        EXPECT_EQ(ErrorCode(r), 0u) << i;
        // The request has no "GetIp", yet the address comes back because it differs from the
        // stored one. An unchanged address is left out, as the first test shows.
        EXPECT_EQ(r.doc["IP"], "127.0.1." + std::to_string(1 + i));
    }

    sqlite3* db = OpenStoreFile();
    ASSERT_NE(db, nullptr);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select IP, KVVersion, KVReleaseVersion, KVHDID from Station where HOSTID = ?",
                                 -1, &st, nullptr),
              SQLITE_OK);
    for (int i = 0; i < n; ++i) {
        const std::string id = "W" + std::to_string(i);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
        // lifetime of the local string.
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << id;
        // The address is stored as a number. Narrowing it to 32 bits lets it compare equal to the
        // converted text whatever sign the column holds.
        EXPECT_EQ(static_cast<uint32_t>(sqlite3_column_int64(st, 0)),
                  CDatabase::IpTextToNumber(u"127.0.1." + Utf8ToUtf16(std::to_string(1 + i))))
            << id;
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "13.5") << id;
        EXPECT_EQ(sqlite3_column_int64(st, 2), 8) << id;
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), "HD-NEW") << id;
        // A statement that has been stepped must be reset before it can be bound again. The text
        // pointers read above end here, so they are compared first.
        sqlite3_reset(st);
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(CheckInTest, HostStateReportsChangeOnlyWhatTheyCarry)
{
    // A report with nothing but the id changes nothing and so causes no post.
    Call(100, 24, J(R"({"hostId":"AGENT1"})"));
    EXPECT_TRUE(m_center->TakePosts().empty());
    m_center->SetAddress(100, u"127.0.0.21");
    Call(100, 24, J(R"({"hostId":"AGENT1","ComputerName":"RENAMED","IP":"10.0.0.1"})"));
    auto posts = m_center->TakePosts();
    // Name and address both change, yet consoles get a single notice for the report.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].type, 27u);
    JsonValue host = Host("AGENT1");
    EXPECT_EQ(host["ComputerName"], "RENAMED");
    EXPECT_EQ(host["IP"], "127.0.0.21");  // the connection's address
    EXPECT_EQ(host["netstate"], 0);
}

TEST_F(CheckInTest, HostQueryLeavesTheKeyOutAndMarksOfflineHosts)
{
    JsonValue host = Host("AGENT1");
    EXPECT_EQ(host["ErrorCode"], 0);
    EXPECT_EQ(host["UserName"], "backup");
    // The member is still present but empty, so a reader of the host object finds the same shape
    // without the secret.
    EXPECT_EQ(host["UserKey"], "");
    EXPECT_EQ(host["inputport"], 4698);
    EXPECT_EQ(host["netstate"], 0);
    Disconnect(100, u"AGENT1");
    EXPECT_EQ(Host("AGENT1")["netstate"], 4);
    JsonValue all = J(R"({"GroupId":0})");
    // The list must follow the same two rules as the single query: no key, and 4 for a host that
    // is not connected.
    JsonValue doc = FetchList(1, 14, &all, 15);
    ASSERT_EQ(doc["Hosts"].size(), 1u);
    EXPECT_EQ(doc["Hosts"][0]["UserKey"], "");
    EXPECT_EQ(doc["Hosts"][0]["netstate"], 4);
    CallResult missing = Call(1, 16, J(R"({"HostId":"NOPE"})"));
    EXPECT_EQ(ErrorCode(missing), 0x2070075u);
    // The failure appears both in the answer document and as the result of the call.
    EXPECT_EQ(missing.result, 0x2070075u);
}

// A stored form with one changed character fails its check: the computer's check-in is
// answered with that error and no account (never success with a part of it), and every
// console view of the computer marks its account as one that cannot be read; the same
// account stored again reads as before.
TEST_F(CheckInTest, AnAccountThatCannotBeReadIsAnErrorAndShownAsSuch)
{
    constexpr uint32_t kUnreadable = HOSTSTATE_ACCOUNT_FAILED | HOSTSTATE_ACCOUNT_UNREADABLE;
    // Damage to either column alone must be enough. Storing the host again at the start of each
    // pass replaces the damaged form left by the pass before.
    for (const char* column : {"UserKey", "UserName"}) {
        SCOPED_TRACE(column);
        StoreHost(u"AGENT1", u"127.0.0.11", 11);
        ASSERT_EQ(ErrorCode(CheckIn(kFull)), 0u);
        DamageStoredForm(u"AGENT1", column);
        // Asked twice, so that a first failure cannot turn into a success or a partial account on
        // the next check-in.
        for (int i = 0; i < 2; ++i) {
            CallResult r = CheckIn(kFull);
            EXPECT_EQ(ErrorCode(r), PSW_FROM_DAMAGED);
            EXPECT_FALSE(r.doc.contains("UserName")) << Utf16ToUtf8(r.raw);
            EXPECT_FALSE(r.doc.contains("UserKey")) << Utf16ToUtf8(r.raw);
        }
        EXPECT_EQ(Host("AGENT1")["netstate"], kUnreadable);
        JsonValue all = J(R"({"GroupId":0})");
        JsonValue doc = FetchList(1, 14, &all, 15);
        ASSERT_EQ(doc["Hosts"].size(), 1u);
        EXPECT_EQ(doc["Hosts"][0]["netstate"], kUnreadable);
        // The packed list is the third console view and must carry the same mark as the single
        // query and the JSON list.
        CallResult packed = Call(1, NODEMSG_LIST_GROUP_HOSTS_PACKED, all, 1 << 16);
        PackedHostList list;
        ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(packed.data.data()), packed.data.size(), list),
                  0u);
        ASSERT_EQ(list.members.size(), 1u);
        EXPECT_EQ(list.members[0].record.netstate, kUnreadable);
        // Offline too: the mark stays.
        Disconnect(100, u"AGENT1");
        // Being offline adds its own bit to the mark and does not replace it.
        EXPECT_EQ(Host("AGENT1")["netstate"], kUnreadable | HOSTSTATE_OFFLINE);
        Connect(100, u"AGENT1");
    }
    // The store's state is untouched: the account stored again reads and is shown again.
    StoreHost(u"AGENT1", u"127.0.0.11", 11);
    CallResult r = CheckIn(kFull);
    EXPECT_EQ(ErrorCode(r), 0u);
    EXPECT_EQ(r.doc["UserKey"], "s3cret");
    EXPECT_EQ(Host("AGENT1")["netstate"], 0);
}

TEST_F(CheckInTest, HardwareReplyAsksForALargerBuffer)
{
    // No check-in has brought hardware yet, so the query fails instead of returning an empty set.
    EXPECT_EQ(ErrorCode(Call(1, 28, J(R"({"HostId":"AGENT1"})"))), 0x3370013u);
    CheckIn(R"({"hostId":"AGENT1","KVRv":7,"KVVersion":"13.0","KVHDID":"HD-AGENT1",)"
            R"("MemorySize":"7.75G","CPUs":{"Cpu A  3.40 GHz":4,"Odd":"two","Cpu B  2.00 GHz":1}})");
    // A room of 80 bytes is too small for the hardware but enough for the error, which names the
    // needed size in "NewLen". The second call passes exactly that size and must fill it to the
    // last byte.
    CallResult small = Call(1, 28, J(R"({"HostId":"AGENT1"})"), 80);
    EXPECT_EQ(ErrorCode(small), 0x4f10021u);
    uint32_t need = 0;
    ASSERT_TRUE(JsonMemberUInt(small.doc, u"NewLen", need));
    CallResult full = Call(1, 28, J(R"({"HostId":"AGENT1"})"), need);
    EXPECT_EQ(full.bytes, need);
    EXPECT_EQ(ErrorCode(full), 0u);
    EXPECT_EQ(full.doc["MemorySize"], "7.75G");
    ASSERT_EQ(full.doc["CPUs"].size(), 2u);  // the text count is skipped
    EXPECT_EQ(full.doc["CPUs"][0]["Name"], "Cpu A  3.40 GHz");
    EXPECT_EQ(full.doc["CPUs"][0]["Count"], 4);
}

TEST_F(CheckInTest, AccountChangeNeedsAConnectedComputerThatAccepts)
{
    StoreHost(u"AGENT2", u"127.0.0.12", 11);
    CallResult offline = Call(1, 29, J(R"({"HostId":"AGENT2","UserName":"u","Password":"p"})"));
    EXPECT_EQ(ErrorCode(offline), 0x54a0080u);
    // The computer is not connected, so the change is refused before anything is sent to it.
    EXPECT_TRUE(m_center->syncSent.empty());
    m_center->SetSyncHandler([](uint32_t, const std::u16string&, const std::u16string&,
                                std::u16string& reply) -> RESULT64 {
        reply = u"{\"ErrorCode\":1835036}";  // the computer's logon check failed
        return 0;
    });
    CallResult refused = Call(1, 29, J(R"({"HostId":"AGENT1","UserName":"u","Password":"p"})"));
    EXPECT_EQ(ErrorCode(refused), 1835036u);
    ASSERT_EQ(m_center->syncSent.size(), 1u);
    // Compared as text, so member order matters: the JSON object writes its names sorted, which
    // puts "Password" before "UserName" although the request had them the other way round.
    EXPECT_EQ(m_center->syncSent[0], u"{\"HostId\":\"AGENT1\",\"Password\":\"p\",\"UserName\":\"u\"}");
    CallResult r = CheckIn(kFull);
    // The new account is stored only after the computer has accepted it; a refusal leaves both
    // sides with the old one.
    EXPECT_EQ(r.doc["UserName"], "backup");  // unchanged
}

// A check-in whose "CPUs" holds count processors with names of nameUnits units.
std::string HardwareCheckIn(size_t count, size_t nameUnits, size_t memoryUnits = 5)
{
    JsonValue doc = J(kFull);
    doc["MemorySize"] = std::string(memoryUnits, 'G');
    JsonValue cpus = JsonValue::object();
    for (size_t i = 0; i < count; ++i) {
        std::string name = "Cpu " + std::to_string(i) + " ";
        // Pads with x up to nameUnits but never cuts the index off: "Cpu 12 " has 7 characters and
        // gets 13 more for a length of 20. Cut names could become equal, and equal names would
        // fall together into one member of the object.
        name.resize(std::max(nameUnits, name.size()), 'x');
        cpus[name] = 1;
    }
    doc["CPUs"] = cpus;
    return Utf16ToUtf8(JsonDump(doc));
}

TEST_F(CheckInTest, HardwareBeyondItsLimitsRefusesTheCheckInAndStoresNothing)
{
    using namespace nodesrv;
    // Each limit is tried at its last allowed value and one step beyond. For names the last
    // allowed length is kCpuNameField - 1, while for the memory text it is kMemorySizeUnits
    // itself.
    struct Case {
        const char* what;
        std::string json;
        RESULT64 code;
    } cases[] = {
        {"as many processors as allowed", HardwareCheckIn(kMaxCpuRows, 20), 0},
        {"the longest name", HardwareCheckIn(1, kCpuNameField - 1), 0},
        {"the longest memory text", HardwareCheckIn(1, 20, kMemorySizeUnits), 0},
        {"one processor too many", HardwareCheckIn(kMaxCpuRows + 1, 20), HARDWARE_E_TOO_MANY_CPUS},
        {"500 processors", HardwareCheckIn(500, 20), HARDWARE_E_TOO_MANY_CPUS},
        // Beyond the check-in's size limit: refused before it is parsed.
        {"200,000 processors", HardwareCheckIn(200000, 30), REPORT_E_TOO_LARGE},
        {"a name too long", HardwareCheckIn(2, kCpuNameField), HARDWARE_E_CPU_NAME_TOO_LONG},
        {"a memory text too long", HardwareCheckIn(1, 20, kMemorySizeUnits + 1), HARDWARE_E_MEMORY_TOO_LONG},
    };
    for (const Case& c : cases) {
        // Each case starts from a computer that has stored one processor.
        ASSERT_EQ(ErrorCode(CheckIn(kFull)), 0u);
        CallResult r = CheckIn(c.json.c_str());
        EXPECT_EQ(ErrorCode(r), c.code) << c.what;
        // The room is 16 MiB, so the largest accepted set of processors is returned at once
        // instead of an answer asking for more.
        JsonValue hardware = Call(1, 28, J(R"({"HostId":"AGENT1"})"), 1u << 24).doc;
        if (c.code == 0) {
            EXPECT_GE(hardware["CPUs"].size(), 1u) << c.what;
            // An accepted report replaces the stored processors rather than adding to them: "Cpu
            // A" is no longer the first.
            EXPECT_NE(hardware["CPUs"][0]["Name"], "Cpu A  3.40 GHz") << c.what;
        } else {
            // Refused whole: the hardware stored before stays, no account goes back.
            ASSERT_EQ(hardware["CPUs"].size(), 1u) << c.what;
            EXPECT_EQ(hardware["CPUs"][0]["Name"], "Cpu A  3.40 GHz") << c.what;
            EXPECT_FALSE(r.doc.contains("UserKey")) << c.what;
        }
    }
}

TEST_F(CheckInTest, ReportedTextsAreKeptAsTheRegistrationKeepsThem)
{
    // As long as the check-in's size limit allows.
    const std::string version(20000, '9');
    const std::string hardwareId(2100, 'H');
    const std::string name(500, 'N');
    JsonValue doc = J(kFull);
    doc["KVVersion"] = "13." + version;
    doc["KVHDID"] = hardwareId;
    doc["ComputerName"] = name;
    ASSERT_EQ(ErrorCode(Call(100, 18, doc)), 0u);
    Call(100, 24, J((R"({"hostId":"AGENT1","ComputerName":")" + name + R"("})").c_str()));
    // The host object fits the console's room of 4096 bytes.
    CallResult host = Call(1, 16, J(R"({"HostId":"AGENT1"})"), 4096);
    ASSERT_EQ(ErrorCode(host), 0u);
    // Each text is cut, not refused: the version keeps 17 characters ("13." and 14 nines), the
    // hardware id 39 of 2100 and the name 126 of 500.
    EXPECT_EQ(host.doc["KVVersion"], ("13." + version).substr(0, 17));
    EXPECT_EQ(host.doc["KVHDID"], hardwareId.substr(0, 39));
    EXPECT_EQ(host.doc["ComputerName"], name.substr(0, 126));
}

TEST_F(CheckInTest, AComputerStoredWithOverlongTextsCanStillBeListedChosenAndDeleted)
{
    // As an older service may have stored it.
    ASSERT_EQ(m_db->SetHostVersions(u"AGENT1", std::u16string(100012, u'9'), 7,
                                    std::u16string(1000000, u'H')),
              0u);
    // Written straight to the database, past the cutting that the agent messages go through.
    ASSERT_EQ(m_db->SetComputerName(u"AGENT1", std::u16string(3000, u'N')), 0u);
    // The stored texts are far longer than 4096 bytes, so they have to be cut when read as well;
    // otherwise the console could not open this computer.
    CallResult host = Call(1, 16, J(R"({"HostId":"AGENT1"})"), 4096);
    ASSERT_EQ(ErrorCode(host), 0u);
    EXPECT_EQ(host.doc["KVHDID"].get<std::string>().size(), 39u);
    JsonValue all = J(R"({"GroupId":0})");
    JsonValue list = FetchList(1, 14, &all, 15);
    ASSERT_EQ(list["Hosts"].size(), 1u);
    EXPECT_EQ(list["Hosts"][0]["ComputerName"].get<std::string>().size(), 126u);
    EXPECT_EQ(ErrorCode(Call(1, 22, J(R"({"HostId":"AGENT1"})"))), 0u);
    EXPECT_EQ(ErrorCode(Call(1, 16, J(R"({"HostId":"AGENT1"})"))), 0x2070075u);
}

TEST_F(CheckInTest, AStatePostChangesOnlyTheAccountBitAndNeverTheAddress)
{
    // The cases build on each other. Value 3 is 1 and 2 together, and only the 1 is kept; value 6
    // is 2 and 4, which holds no account bit, so it clears the 1 left by the case before.
    struct Case {
        const char* post;
        int state;  // stored afterwards
    } cases[] = {
        {R"({"hostId":"AGENT1","netstate":1})", 1},
        {R"({"hostId":"AGENT1","netstate":0})", 0},
        {R"({"hostId":"AGENT1","netstate":4294967295})", 0},  // undefined bits: refused
        {R"({"hostId":"AGENT1","netstate":8})", 0},
        {R"({"hostId":"AGENT1","netstate":3})", 1},  // "no backup program" is the server's to say
        {R"({"hostId":"AGENT1","netstate":6})", 0},
    };
    for (const Case& c : cases) {
        Call(100, 24, J(c.post));
        EXPECT_EQ(Host("AGENT1")["netstate"], c.state) << c.post;
    }
    // The address is the connection's, whatever the computer names.
    Call(100, 24, J(R"({"hostId":"AGENT1","IP":"10.20.30.40"})"));
    EXPECT_EQ(Host("AGENT1")["IP"], "127.0.0.11");
    // The same post is sent again after the address of the link has changed, and the stored
    // address follows the link.
    m_center->SetAddress(100, u"127.0.53.11");
    Call(100, 24, J(R"({"hostId":"AGENT1","IP":"10.20.30.40"})"));
    EXPECT_EQ(Host("AGENT1")["IP"], "127.0.53.11");
}

TEST_F(CheckInTest, DeleteHostRemovesItAndTellsItsAgent)
{
    CallResult r = Call(1, 22, J(R"({"HostId":"AGENT1"})"));
    EXPECT_EQ(ErrorCode(r), 0u);
    auto posts = m_center->TakePosts();
    // The only post is the one to the agent of the deleted computer; no state notice of type 27
    // goes with it.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].type, 26u);
    EXPECT_EQ(posts[0].peer, u"AGENT1");
    EXPECT_EQ(ErrorCode(Call(1, 16, J(R"({"HostId":"AGENT1"})"))), 0x2070075u);
    // The link of the agent is still up, but a check-in does not bring a deleted computer back: it
    // gets the same code as a query for an unknown host.
    EXPECT_EQ(ErrorCode(CheckIn(kFull)), 0x2070075u);
}

}  // namespace
