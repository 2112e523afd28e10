// Who may be on a connection, with several centres in this process over loopback: the
// identity each keeps, pins, one link per agent id, an add's connection, join candidates,
// the pipe name, posts to logged-in consoles only, and delayed replies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "KstString.h"
#include "McTestSupport.h"
#include "TlsTestClient.h"
#include "hvktest/Environment.h"

using namespace hvkmc_test;
using hvkmc::CenterRole;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 30000)
{
    for (int i = 0; i < ms / 10; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string ReadFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "(no file)";
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// SHA-256 of the certificate file's DER form, worked out apart from the centre.
std::string FingerprintOfFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        return std::string();
    }
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    unsigned char* der = nullptr;
    int n = cert ? i2d_X509(cert, &der) : -1;
    unsigned char digest[32];
    unsigned int len = 0;
    std::string hex;
    if (n > 0 && EVP_Digest(der, static_cast<size_t>(n), digest, &len, EVP_sha256(), nullptr) == 1) {
        static const char* d = "0123456789abcdef";
        for (unsigned i = 0; i < len; ++i) {
            hex.push_back(d[digest[i] >> 4]);
            hex.push_back(d[digest[i] & 15]);
        }
    }
    OPENSSL_free(der);
    X509_free(cert);
    return hex;
}

std::string NameOf(const NETHOSTID& id)
{
    size_t n = 0;
    while (n < 40 && id.id[n]) ++n;
    return Utf16ToUtf8(std::u16string(id.id, n));
}

// Module 7: echoes, or holds its reply back as many milliseconds as the text says (type 8).
class Echo : public IFuncLocalImp {
public:
    explicit Echo(IMsgCenterTrust* trust = nullptr) : IFuncLocalImp(7), m_trust(trust) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        calls++;
        RESULT64 r = 0;
        if (type == 8) {
            r = m_trust->DelayReply(static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<const char*>(json), bytes))));
        }
        if (reply) {
            uint32_t n = std::min(bytes, *replyBytes);
            if (n) std::memcpy(reply, json, n);
            *replyBytes = n;
        }
        return r;
    }
    std::atomic<int> calls{0};

private:
    IMsgCenterTrust* m_trust;
};

// Module 8: counts posts by type (1 or 2). Posts of one connection arrive in order, so
// once a later one is in, an earlier one that was delivered at all is in too.
class PostCounter : public IFuncLocalImp {
public:
    PostCounter() : IFuncLocalImp(8) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        (type == 1 ? first : second)++;
        return 0;
    }
    std::atomic<int> first{0};
    std::atomic<int> second{0};
};

// Module 5 on an agent: a join with the body "ok" promotes its connection.
class Join : public IFuncLocalImp {
public:
    explicit Join(IMsgCenterTrust* trust) : IFuncLocalImp(5), m_trust(trust) {}
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t*,
                    uint32_t*) override
    {
        if (type == 7 && std::string(reinterpret_cast<const char*>(json), bytes) == "ok") {
            return m_trust->PromoteCandidate(connection);
        }
        return 0x75e50001;
    }

private:
    IMsgCenterTrust* m_trust;
};

class Recorder : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN c) override
    {
        std::lock_guard<std::mutex> lock(m);
        connected.insert(c.connection);
    }
    void OnDisconnect(NETHOSTCONN c) override
    {
        std::lock_guard<std::mutex> lock(m);
        disconnected.insert(c.connection);
    }
    bool Connected(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m);
        return connected.count(id) != 0;
    }
    size_t Connects()
    {
        std::lock_guard<std::mutex> lock(m);
        return connected.size();
    }
    std::mutex m;
    std::set<uint64_t> connected, disconnected;
};

// Registers objects on a centre and lets go of them at the end.
struct Handlers {
    explicit Handlers(hvkmc::MsgCenter* centre) : c(centre) {}
    ~Handlers()
    {
        for (auto* h : handlers) {
            c->UnregisterFuncLocal(h);
            h->Release();
        }
        if (recorder) {
            c->UnregisterHostStateCallBack(recorder);
            recorder->Release();
        }
    }
    template <class T>
    T* Add(T* h)
    {
        c->RegisterFuncLocal(h);
        handlers.push_back(h);
        return h;
    }
    Recorder* Record()
    {
        recorder = new Recorder();
        c->RegisterHostStateCallBack(recorder);
        return recorder;
    }
    hvkmc::MsgCenter* c;
    std::vector<IFuncLocalImp*> handlers;
    Recorder* recorder = nullptr;
};

PEERKEYINFO KeyOf(hvkmc::MsgCenter* centre, uint64_t connection)
{
    PEERKEYINFO info;
    EXPECT_EQ(centre->GetConnectionKey(connection, &info), 0u);
    return info;
}

RESULT64 Echoed(hvkmc::MsgCenter* centre, uint64_t connection)
{
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    RESULT64 r = centre->SendSyncMsgTo(7, 1, connection, "hi", 2, reply, &replyBytes, 30);
    return r == 0 && std::string(reply, replyBytes) != "hi" ? 1 : r;
}

// A folder whose centre names itself as the agent of victimFolder but holds a key of its own.
void CopyId(const std::string& victimFolder, const std::string& folder)
{
    std::ofstream(folder + "/HostId.ini") << ReadFile(victimFolder + "/HostId.ini");
}

struct ServerAndAgent {
    LocalCentre server{CenterRole::Server, true, "127.0.0.1"};
    LocalCentre agent{CenterRole::Agent, true, "127.0.0.133"};
    std::u16string agentName = agent.centre->LocalName();
    NETHOSTID agentId = PeerId(Utf16ToUtf8(agentName));
};

}  // namespace

TEST(MsgCenterTrust, EachProcessKeepsOnePrivateIdentityInItsFolder)
{
    LocalCentre first(CenterRole::Agent, true, "127.0.0.134");
    ASSERT_EQ(first.init, 0u);
    const std::string folder = first.folder.Path();
    EXPECT_EQ(ModeOf(folder + "/identity.key"), 0600);
    EXPECT_EQ(ModeOf(folder + "/identity.crt"), 0600);
    EXPECT_EQ(ModeOf(folder + "/listen-agent.txt"), 0600);
    const std::string fp = first.Fingerprint();
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(fp, FingerprintOfFile(folder + "/identity.crt"));
    char path[512];
    ASSERT_EQ(first.centre->GetIdentityFolder(path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), folder);
    EXPECT_TRUE(IsKind(first.centre->GetIdentityFolder(path, static_cast<uint32_t>(folder.size())),
                       KIND_BUFFER_TOO_SMALL));

    // A second start on the folder (and a centre beside it) keeps the same key.
    const std::string key = ReadFile(folder + "/identity.key");
    LocalCentre again(CenterRole::Agent, false, "127.0.0.1", folder);
    EXPECT_EQ(again.Fingerprint(), fp);
    EXPECT_EQ(ReadFile(folder + "/identity.key"), key);

    // Another folder, another key.
    LocalCentre other;
    EXPECT_NE(other.Fingerprint(), fp);

    auto* fresh = new hvkmc::MsgCenter();
    char out[kFingerprintChars];
    EXPECT_TRUE(IsKind(fresh->GetLocalFingerprint(out), KIND_MC_NOT_STARTED));
    EXPECT_TRUE(IsKind(fresh->GetIdentityFolder(path, sizeof path), KIND_MC_NOT_STARTED));
    fresh->Release();
}

TEST(MsgCenterTrust, AnUnusableIdentityStopsTheStartAndIsLeftAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"key readable by the group", [](const std::string& f) { chmod((f + "/identity.key").c_str(), 0640); }},
        {"key writable by others", [](const std::string& f) { chmod((f + "/identity.key").c_str(), 0602); }},
        {"key damaged",
         [](const std::string& f) {
             std::ofstream(f + "/identity.key", std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nAAAA\n";
         }},
        {"key unreadable (a folder)",
         [](const std::string& f) {
             std::remove((f + "/identity.key").c_str());
             mkdir((f + "/identity.key").c_str(), 0700);
         }},
        {"certificate missing", [](const std::string& f) { std::remove((f + "/identity.crt").c_str()); }},
        {"certificate of another key",
         [](const std::string& f) {
             TempFolder other;
             LocalCentre stranger(CenterRole::Console, false, "127.0.0.1", other.Path());
             std::ofstream(f + "/identity.crt", std::ios::trunc) << ReadFile(other.Path() + "/identity.crt");
         }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        {
            LocalCentre made(CenterRole::Console, false, "127.0.0.1", folder.Path());
            ASSERT_EQ(made.init, 0u) << c.what;
        }
        c.spoil(folder.Path());
        const std::string key = ReadFile(folder.Path() + "/identity.key");
        const std::string cert = ReadFile(folder.Path() + "/identity.crt");
        LocalCentre broken(CenterRole::Console, false, "127.0.0.1", folder.Path());
        EXPECT_TRUE(IsKind(broken.init, KIND_FAILED)) << c.what;
        NETHOSTID id;
        EXPECT_TRUE(IsKind(broken.centre->GetLocalHostId(&id), KIND_MC_NOT_STARTED)) << c.what;
        // Never replaced behind the administrator's back: peers may have pinned it.
        EXPECT_EQ(ReadFile(folder.Path() + "/identity.key"), key) << c.what;
        EXPECT_EQ(ReadFile(folder.Path() + "/identity.crt"), cert) << c.what;
    }
}

TEST(MsgCenterTrust, AConsoleWithoutAFolderKeepsItsKeyInItsUsersOwn)
{
    TempFolder root;
    hvktest::EnvironmentScope data("HVK_COMMON_APPDATA", root.Path() + "/data");
    struct Case {
        const char* what;
        std::string xdg;
        std::string home;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", root.Path() + "/xdg", root.Path() + "/home", root.Path() + "/xdg/Orvane/HVK"},
        {"HOME", "", root.Path() + "/home", root.Path() + "/home/.config/Orvane/HVK"},
    };
    for (const Case& c : cases) {
        hvktest::EnvironmentScope xdg("XDG_CONFIG_HOME", c.xdg);
        hvktest::EnvironmentScope home("HOME", c.home);
        auto* centre = new hvkmc::MsgCenter();
        hvkmc::CenterSettings s;
        s.role = CenterRole::Console;
        ASSERT_EQ(centre->InitWithSettings(s), 0u) << c.what;
        char path[512];
        ASSERT_EQ(centre->GetIdentityFolder(path, sizeof path), 0u);
        EXPECT_EQ(std::string(path), c.expected) << c.what;
        EXPECT_EQ(ModeOf(c.expected), 0700) << c.what;
        EXPECT_EQ(ModeOf(c.expected + "/identity.key"), 0600) << c.what;
        centre->Stop();
        centre->Release();
    }
}

TEST(MsgCenterTrust, AServerAdmitsAPinnedAgentIdOnlyWithItsKeyAndOneLinkAtATime)
{
    ServerAndAgent sa;
    Handlers agentSide(sa.agent.centre);
    auto* echo = agentSide.Add(new Echo());
    NETHOSTID peer;
    uint64_t real = 0;
    ASSERT_EQ(sa.agent.centre->Connect(u"127.0.0.1", sa.server.centre->ListeningPort(), &peer, &real), 0u);
    uint64_t atServer = 0;
    ASSERT_EQ(sa.server.centre->GetPeerConnection(sa.agentId, &atServer), 0u);
    EXPECT_EQ(KeyOf(sa.server.centre, atServer).state, static_cast<uint32_t>(PEERKEY_UNPINNED));
    ASSERT_EQ(sa.server.centre->SetPin(sa.agentName.c_str(), sa.agent.Fingerprint().c_str()), 0u);
    PEERKEYINFO info = KeyOf(sa.server.centre, atServer);
    EXPECT_EQ(info.state, static_cast<uint32_t>(PEERKEY_PINNED));
    EXPECT_EQ(std::string(info.fingerprint), sa.agent.Fingerprint());
    EXPECT_EQ(info.flags & (PEERCONN_TRUSTED | PEERCONN_OUTGOING), PEERCONN_TRUSTED);

    // A peer with a fresh key that names the agent's id is refused; the agent keeps its link.
    TempFolder impostorFolder;
    CopyId(sa.agent.folder.Path(), impostorFolder.Path());
    LocalCentre impostor(CenterRole::Agent, false, "127.0.0.1", impostorFolder.Path());
    ASSERT_EQ(impostor.centre->LocalName(), sa.agentName);
    uint64_t fake = 0;
    EXPECT_TRUE(IsKind(impostor.centre->Connect(u"127.0.0.1", sa.server.centre->ListeningPort(), &peer, &fake),
                       KIND_MC_NO_PEER));
    uint64_t found = 0;
    ASSERT_EQ(sa.server.centre->GetPeerConnection(sa.agentId, &found), 0u);
    EXPECT_EQ(found, atServer);
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(sa.server.centre->SendSyncMsg(7, 1, &sa.agentId, &sa.agentId, "hi", 2, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(echo->calls.load(), 1);

    // A second link with the agent's own key replaces the first.
    LocalCentre twin(CenterRole::Agent, false, "127.0.0.1", sa.agent.folder.Path());
    uint64_t second = 0;
    ASSERT_EQ(twin.centre->Connect(u"127.0.0.1", sa.server.centre->ListeningPort(), &peer, &second), 0u);
    EXPECT_TRUE(WaitUntil([&] { return sa.agent.centre->CheckConnection(real, nullptr) != 0; }));
    ASSERT_EQ(sa.server.centre->GetPeerConnection(sa.agentId, &found), 0u);
    EXPECT_NE(found, atServer);

    // Without a pin, one key holds the id while its link lives; another key waits for it.
    ASSERT_EQ(sa.server.centre->ClearPin(sa.agentName.c_str()), 0u);
    EXPECT_TRUE(IsKind(impostor.centre->Connect(u"127.0.0.1", sa.server.centre->ListeningPort(), &peer, &fake),
                       KIND_MC_NO_PEER));
    twin.centre->Stop();
    EXPECT_TRUE(WaitUntil([&] { return sa.server.centre->GetPeerConnection(sa.agentId, &found) != 0; }));
    EXPECT_EQ(impostor.centre->Connect(u"127.0.0.1", sa.server.centre->ListeningPort(), &peer, &fake), 0u);
    ASSERT_EQ(sa.server.centre->GetPeerConnection(sa.agentId, &found), 0u);
    EXPECT_EQ(KeyOf(sa.server.centre, found).state, static_cast<uint32_t>(PEERKEY_UNPINNED));

    // Pinning the agent's key now closes the stranger's link.
    ASSERT_EQ(sa.server.centre->SetPin(sa.agentName.c_str(), sa.agent.Fingerprint().c_str()), 0u);
    EXPECT_TRUE(WaitUntil([&] { return impostor.centre->CheckConnection(fake, nullptr) != 0; }));
    EXPECT_TRUE(IsKind(sa.server.centre->GetPeerConnection(sa.agentId, &found), KIND_MC_NO_PEER));
}

// A running add opens its own connection: the agent's key may be any (a computer added
// again after it lost its key); it is served by id only, and it neither replaces nor is
// replaced by the agent's own link. At the agent it is a join candidate until its join
// passes.
TEST(MsgCenterTrust, AnAddsConnectionIsServedByIdAndItsJoinVouchesForTheServer)
{
    ServerAndAgent sa;
    Handlers serverSide(sa.server.centre);
    Recorder* serverStates = serverSide.Record();
    Handlers agentSide(sa.agent.centre);
    agentSide.Add(new Echo());
    agentSide.Add(new Join(sa.agent.centre));
    Recorder* agentStates = agentSide.Record();
    const unsigned short serverPort = sa.server.centre->ListeningPort();

    // The server still has the key the agent had before.
    ASSERT_EQ(sa.server.centre->SetPin(sa.agentName.c_str(), std::string(64, 'e').c_str()), 0u);
    NETHOSTID peer;
    uint64_t own = 0;
    EXPECT_TRUE(IsKind(sa.agent.centre->Connect(u"127.0.0.1", serverPort, &peer, &own), KIND_MC_NO_PEER));

    uint64_t add = 0;
    ASSERT_EQ(sa.server.centre->ConnectForAdd(u"127.0.0.133", sa.agent.centre->ListeningPort(), &peer, &add), 0u);
    EXPECT_EQ(NameOf(peer), Utf16ToUtf8(sa.agentName));
    PEERKEYINFO info = KeyOf(sa.server.centre, add);
    EXPECT_EQ(info.flags & (PEERCONN_ADD | PEERCONN_OUTGOING), PEERCONN_ADD | PEERCONN_OUTGOING);
    EXPECT_EQ(info.state, static_cast<uint32_t>(PEERKEY_UNPINNED));
    EXPECT_EQ(std::string(info.fingerprint), sa.agent.Fingerprint());
    uint64_t found = 0;
    EXPECT_TRUE(IsKind(sa.server.centre->GetPeerConnection(sa.agentId, &found), KIND_MC_NO_PEER));
    EXPECT_EQ(serverStates->Connects(), 0u);

    // At the agent: a candidate that reaches nothing but the join and is announced to no one.
    EXPECT_EQ(agentStates->Connects(), 0u);
    const NETHOSTID serverId = PeerId(Utf16ToUtf8(sa.server.centre->LocalName()));
    EXPECT_TRUE(IsKind(sa.agent.centre->GetPeerConnection(serverId, &found), KIND_MC_NO_PEER));
    EXPECT_TRUE(IsKind(Echoed(sa.server.centre, add), KIND_MC_NO_HANDLER));
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(sa.server.centre->SendSyncMsgTo(5, 7, add, "wrong", 5, reply, &replyBytes, 30), 0x75e50001u);
    EXPECT_TRUE(IsKind(Echoed(sa.server.centre, add), KIND_MC_NO_HANDLER));
    EXPECT_EQ(agentStates->Connects(), 0u);

    EXPECT_EQ(sa.server.centre->SendSyncMsgTo(5, 7, add, "ok", 2, reply, &replyBytes, 30), 0u);
    // Announced before the join returned, pinned, and reached by name from now on.
    EXPECT_EQ(agentStates->Connects(), 1u);
    uint64_t atAgent = 0;
    ASSERT_EQ(sa.agent.centre->GetPeerConnection(serverId, &atAgent), 0u);
    EXPECT_TRUE(agentStates->Connected(atAgent));
    info = KeyOf(sa.agent.centre, atAgent);
    EXPECT_EQ(info.state, static_cast<uint32_t>(PEERKEY_PINNED));
    EXPECT_EQ(std::string(info.fingerprint), sa.server.Fingerprint());
    EXPECT_EQ(info.flags & (PEERCONN_CANDIDATE | PEERCONN_TRUSTED), PEERCONN_TRUSTED);
    EXPECT_EQ(Echoed(sa.server.centre, add), 0u);

    // The server pins the agent's new key (the add stores the computer): the add's
    // connection stays, and the agent's own link comes in beside it.
    ASSERT_EQ(sa.server.centre->SetPin(sa.agentName.c_str(), sa.agent.Fingerprint().c_str()), 0u);
    ASSERT_EQ(sa.agent.centre->Connect(u"127.0.0.1", serverPort, &peer, &own), 0u);
    ASSERT_EQ(sa.server.centre->GetPeerConnection(sa.agentId, &found), 0u);
    EXPECT_NE(found, add);
    EXPECT_TRUE(serverStates->Connected(found));
    EXPECT_EQ(Echoed(sa.server.centre, add), 0u);
    EXPECT_EQ(Echoed(sa.server.centre, found), 0u);
    EXPECT_FALSE(serverStates->Connected(add));
}

// A peer that calls itself a server but holds no pinned key: its posts are dropped and its
// requests refused at once, except the join.
TEST(MsgCenterTrust, AJoinCandidateReachesNothingButTheJoin)
{
    LocalCentre agent(CenterRole::Agent, true, "127.0.0.138");
    Handlers agentSide(agent.centre);
    agentSide.Add(new Echo());
    auto* posts = agentSide.Add(new PostCounter());
    agentSide.Add(new Join(agent.centre));
    Recorder* states = agentSide.Record();

    TempFolder keys;
    TlsTestClient fake(keys.Path());
    ASSERT_TRUE(fake.Connect(agent.centre->ListeningPort(), "127.0.0.138"));
    ASSERT_TRUE(fake.Send(HelloBytes(u"{server}FAKE") + FrameBytes(hvkmc::FRAME_POST, 0, 8, 1, 0, "dropped") +
                          FrameBytes(hvkmc::FRAME_REQUEST, 0, 7, 1, 16, "x", 2) +
                          FrameBytes(hvkmc::FRAME_REQUEST, 0, 5, 7, 16, "wrong", 3)));
    hvkmc::FrameHeader h;
    std::string body;
    ASSERT_TRUE(fake.ReadFrame(h, body));
    EXPECT_EQ(h.kind, hvkmc::FRAME_HELLO);
    ASSERT_TRUE(fake.ReadFrame(h, body));
    EXPECT_EQ(h.sequence, 2u);
    EXPECT_TRUE(IsKind(h.result, KIND_MC_NO_HANDLER));
    ASSERT_TRUE(fake.ReadFrame(h, body));
    EXPECT_EQ(h.sequence, 3u);
    EXPECT_EQ(h.result, 0x75e50001u);
    EXPECT_EQ(states->Connects(), 0u);

    ASSERT_TRUE(fake.Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, 5, 7, 16, "ok", 4)));
    ASSERT_TRUE(fake.ReadFrame(h, body));
    EXPECT_EQ(h.sequence, 4u);
    EXPECT_EQ(h.result, 0u);
    EXPECT_EQ(states->Connects(), 1u);
    ASSERT_TRUE(fake.Send(FrameBytes(hvkmc::FRAME_POST, 0, 8, 2, 0, "delivered")));
    EXPECT_TRUE(WaitUntil([&] { return posts->second.load() == 1; }));
    EXPECT_EQ(posts->first.load(), 0);
}

TEST(MsgCenterTrust, AnAgentRefusesAServerWithAnotherKeyThanItsPin)
{
    LocalCentre pinned(CenterRole::Server, true, "127.0.0.1");
    LocalCentre other(CenterRole::Server, true, "127.0.0.1");
    LocalCentre agent(CenterRole::Agent, true, "127.0.0.135");
    Handlers agentSide(agent.centre);
    Recorder* agentStates = agentSide.Record();
    Handlers pinnedSide(pinned.centre);
    pinnedSide.Add(new Echo());
    ASSERT_EQ(agent.centre->SetPin(MC_SERVER_PIN_NAME, pinned.Fingerprint().c_str()), 0u);

    NETHOSTID peer;
    uint64_t link = 0;
    EXPECT_TRUE(IsKind(agent.centre->Connect(u"127.0.0.1", other.centre->ListeningPort(), &peer, &link),
                       KIND_MC_PEER_KEY_CHANGED));
    ASSERT_EQ(agent.centre->Connect(u"127.0.0.1", pinned.centre->ListeningPort(), &peer, &link), 0u);
    EXPECT_EQ(KeyOf(agent.centre, link).state, static_cast<uint32_t>(PEERKEY_PINNED));

    // The other server reaching the agent is a candidate, not the server.
    uint64_t stranger = 0;
    ASSERT_EQ(other.centre->Connect(u"127.0.0.135", agent.centre->ListeningPort(), &peer, &stranger), 0u);
    const size_t connects = agentStates->Connects();
    EXPECT_EQ(connects, 1u);

    // The pin moves (a join of the other server passed): the old server's link goes, and a
    // background link to it keeps trying until the pin comes back.
    ASSERT_EQ(agent.centre->SetPin(MC_SERVER_PIN_NAME, other.Fingerprint().c_str()), 0u);
    EXPECT_TRUE(WaitUntil([&] { return agent.centre->CheckConnection(link, nullptr) != 0; }));
    uint64_t background = 0;
    ASSERT_EQ(agent.centre->ConnectToServer(u"127.0.0.1", pinned.centre->ListeningPort(), &peer, &background), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(agent.centre->CheckConnection(background, nullptr), 0u);
    ASSERT_EQ(agent.centre->SetPin(MC_SERVER_PIN_NAME, pinned.Fingerprint().c_str()), 0u);
    EXPECT_TRUE(WaitUntil([&] { return agent.centre->CheckConnection(background, nullptr) == 0; }));
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(agent.centre->SendSyncMsg(7, 1, nullptr, nullptr, "ok", 2, reply, &replyBytes, 30), 0u);
}

TEST(MsgCenterTrust, ThePipeNameIsAdmittedOnlyWithThisComputersOwnKey)
{
    LocalCentre agent(CenterRole::Agent, true, "127.0.0.136");
    LocalCentre otherAgent(CenterRole::Agent, true, "127.0.0.137");
    auto pipeCentre = [](const std::string& idFolder, const std::string& keyFolder) {
        std::ofstream(idFolder + "/HostId.ini") << "[Host]\nId=ORVANE_HVK_PIPE_MSG\n";
        auto* c = new hvkmc::MsgCenter();
        hvkmc::CenterSettings s;
        s.role = CenterRole::Agent;
        s.dataFolder = idFolder;
        s.identityFolder = keyFolder;
        EXPECT_EQ(c->InitWithSettings(s), 0u);
        return c;
    };
    NETHOSTID pipeId = PeerId("ORVANE_HVK_PIPE_MSG");
    NETHOSTID peer;
    uint64_t conn = 0;
    uint64_t found = 0;

    // A peer elsewhere under that name is refused.
    TempFolder strangerFolder;
    auto* stranger = pipeCentre(strangerFolder.Path(), strangerFolder.Path());
    EXPECT_NE(stranger->Connect(u"127.0.0.136", agent.centre->ListeningPort(), &peer, &conn), 0u);
    EXPECT_TRUE(IsKind(agent.centre->GetPeerConnection(pipeId, &found), KIND_MC_NO_PEER));
    stranger->Stop();
    stranger->Release();

    // The program beside the agent, with the agent's key, is admitted and seen as local;
    // it talks to no agent with another key.
    TempFolder localFolder;
    auto* local = pipeCentre(localFolder.Path(), agent.folder.Path());
    ASSERT_EQ(local->Connect(u"127.0.0.136", agent.centre->ListeningPort(), &peer, &conn), 0u);
    ASSERT_EQ(agent.centre->GetPeerConnection(pipeId, &found), 0u);
    EXPECT_EQ(KeyOf(agent.centre, found).state, static_cast<uint32_t>(PEERKEY_LOCAL));
    EXPECT_EQ(KeyOf(local, conn).state, static_cast<uint32_t>(PEERKEY_LOCAL));
    EXPECT_TRUE(IsKind(local->Connect(u"127.0.0.137", otherAgent.centre->ListeningPort(), &peer, &conn),
                       KIND_MC_NO_PEER));
    local->Stop();
    local->Release();
}

TEST(MsgCenterTrust, UntargetedPostsOfAServerReachLoggedInConsolesOnly)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    LocalCentre a;
    LocalCentre b;
    Handlers aSide(a.centre);
    Handlers bSide(b.centre);
    auto* aPosts = aSide.Add(new PostCounter());
    auto* bPosts = bSide.Add(new PostCounter());
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(a.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
    ASSERT_EQ(b.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
    NETHOSTID aId = PeerId(Utf16ToUtf8(a.centre->LocalName()));
    NETHOSTID bId = PeerId(Utf16ToUtf8(b.centre->LocalName()));
    uint64_t aConn = 0, bConn = 0;
    ASSERT_EQ(server.centre->GetPeerConnection(aId, &aConn), 0u);
    ASSERT_EQ(server.centre->GetPeerConnection(bId, &bConn), 0u);
    EXPECT_EQ(KeyOf(server.centre, aConn).flags & PEERCONN_TRUSTED, 0u);

    ASSERT_EQ(server.centre->SetConsoleLogin(aConn, true), 0u);
    EXPECT_EQ(KeyOf(server.centre, aConn).flags & (PEERCONN_LOGGED_IN | PEERCONN_TRUSTED),
              PEERCONN_LOGGED_IN | PEERCONN_TRUSTED);
    ASSERT_EQ(server.centre->PostMsg(8, 1, nullptr, nullptr, "all", 3), 0u);
    // A targeted post after it on the same connection: once that is in, the first is too.
    ASSERT_EQ(server.centre->PostMsg(8, 2, &aId, &aId, "a", 1), 0u);
    ASSERT_EQ(server.centre->PostMsg(8, 2, &bId, &bId, "b", 1), 0u);
    EXPECT_TRUE(WaitUntil([&] { return aPosts->second.load() == 1 && bPosts->second.load() == 1; }));
    EXPECT_EQ(aPosts->first.load(), 1);
    EXPECT_EQ(bPosts->first.load(), 0);

    ASSERT_EQ(server.centre->SetConsoleLogin(aConn, false), 0u);
    EXPECT_EQ(KeyOf(server.centre, aConn).flags & PEERCONN_TRUSTED, 0u);
    ASSERT_EQ(server.centre->PostMsg(8, 1, nullptr, nullptr, "all", 3), 0u);
    ASSERT_EQ(server.centre->PostMsg(8, 2, &aId, &aId, "a", 1), 0u);
    EXPECT_TRUE(WaitUntil([&] { return aPosts->second.load() == 2; }));
    EXPECT_EQ(aPosts->first.load(), 1);

    // Only consoles carry a login mark; unknown connections have none.
    LocalCentre agent(CenterRole::Agent, false, "127.0.0.1");
    ASSERT_EQ(agent.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
    uint64_t agentConn = 0;
    ASSERT_EQ(server.centre->GetPeerConnection(PeerId(Utf16ToUtf8(agent.centre->LocalName())), &agentConn), 0u);
    EXPECT_TRUE(IsKind(server.centre->SetConsoleLogin(agentConn, true), KIND_BAD_ARGUMENT));
    EXPECT_TRUE(IsKind(server.centre->SetConsoleLogin(987654321, true), KIND_MC_NO_PEER));
    PEERKEYINFO info;
    EXPECT_TRUE(IsKind(server.centre->GetConnectionKey(987654321, &info), KIND_MC_NO_PEER));
    EXPECT_EQ(info.state, static_cast<uint32_t>(PEERKEY_NONE));
}

// A handler asks for its reply to wait; meanwhile the connection serves other calls, and
// a local caller whose time-out is shorter gets the time-out.
TEST(MsgCenterTrust, ADelayedReplyLeavesWithoutHoldingTheConnection)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    LocalCentre console;
    Handlers serverSide(server.centre);
    auto* echo = serverSide.Add(new Echo(server.centre));
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);

    // The reply waits 5 s: far longer than one echo takes, even on a loaded machine.
    auto delayed = std::async(std::launch::async, [&] {
        char reply[8];
        uint32_t replyBytes = sizeof reply;
        RESULT64 r = console.centre->SendSyncMsgTo(7, 8, conn, "5000", 4, reply, &replyBytes, 30);
        return r == 0 ? std::string(reply, replyBytes) : std::string("failed");
    });
    EXPECT_TRUE(WaitUntil([&] { return echo->calls.load() == 1; })) << "the delayed call reached its handler";
    EXPECT_EQ(Echoed(console.centre, conn), 0u);
    EXPECT_EQ(delayed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(delayed.get(), "5000");

    // Outside a handler there is no reply to hold.
    EXPECT_TRUE(IsKind(server.centre->DelayReply(10), KIND_BAD_ARGUMENT));
    // A call to the own id: the caller's time-out still holds.
    NETHOSTID self;
    ASSERT_EQ(server.centre->GetLocalHostId(&self), 0u);
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_TRUE(IsKind(server.centre->SendSyncMsg(7, 8, &self, &self, "5000", 4, reply, &replyBytes, 1),
                       KIND_MC_TIMEOUT));
    replyBytes = sizeof reply;
    EXPECT_EQ(server.centre->SendSyncMsg(7, 8, &self, &self, "300", 3, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "300");
}

TEST(MsgCenterTrust, PinsAreCheckedWhenTheyAreSet)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    const std::string upper(64, 'A');
    EXPECT_EQ(server.centre->SetPin(u"ABCDEF", upper.c_str()), 0u);
    struct Case {
        const char* what;
        const char16_t* name;
        std::string fingerprint;
    };
    const Case cases[] = {
        {"63 digits", u"ABCDEF", std::string(63, 'a')},
        {"65 digits", u"ABCDEF", std::string(65, 'a')},
        {"not hexadecimal", u"ABCDEF", std::string(63, 'a') + "g"},
        {"empty name", u"", std::string(64, 'a')},
        {"name too long", u"0123456789012345678901234567890123456789", std::string(64, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsKind(server.centre->SetPin(c.name, c.fingerprint.c_str()), KIND_BAD_ARGUMENT)) << c.what;
    }
    EXPECT_TRUE(IsKind(server.centre->SetPin(nullptr, upper.c_str()), KIND_BAD_ARGUMENT));
    EXPECT_TRUE(IsKind(server.centre->SetPin(u"ABCDEF", nullptr), KIND_BAD_ARGUMENT));
    EXPECT_TRUE(IsKind(server.centre->ClearPin(u""), KIND_BAD_ARGUMENT));
    EXPECT_EQ(server.centre->ClearPin(u"ABCDEF"), 0u);
}
