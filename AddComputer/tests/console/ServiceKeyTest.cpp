// The service's key at the console's login: pinned on the first successful login per
// server name and port, compared afterwards, a changed key refused before anything is
// sent, and the pins forgotten one by one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ConsoleTestSupport.h"
#include "IConsoleServicePins.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

// Runs the console's login facade against fake centre, builder, log and trust objects and checks
// how it treats the service's key. The fixture installs the fakes, then fetches the manager and
// the pins interface, two faces of one object. A test varies the presented key, the configured
// port or the pins file, logs in, and compares the result, the requests sent, the last-key record
// and the pins on disk. The fakes for centre, builder and trust write to one shared event list,
// which makes the order of steps across them visible.
extern "C" void* GetNodeMgrImp();
extern "C" void* GetServicePinsImp();

using namespace consoletest;
namespace fs = std::filesystem;

namespace {

// Both keys have 64 characters from a-f and the digits, the form accepted as a fingerprint; the
// four characters of "ab12" are refused further down.
const std::string kKeyA(64, 'a');
const std::string kKeyB = std::string(63, 'b') + "0";

std::string ConfigPath() { return hvkos::ProgramFolder() + "/MgrConfig.ini"; }

// Opening the stream truncates the old file, and leaving the function closes it, so the next login
// finds one complete setting. Tests call this between logins without a new Init.
void UsePort(uint16_t port)
{
    std::ofstream ini(ConfigPath());
    ini << "[net]\nserverPort=" << port << "\n";
}

class ServiceKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsePort(46321);
        centre = new FakeCentre();
        builder = new FakeBuilder();
        log = new FakeLog();
        trust = new FakeTrust();
        // Only a path at this point: the folder does not exist until a login pins a key or a test
        // creates it.
        trust->folder = folder.Path() + "/identity";
        trust->fingerprint = kKeyA;
        centre->events = &events;
        builder->events = &events;
        trust->events = &events;
        // The fakes have to be in place before the facade is fetched and initialised.
        InstallBuilder(builder);
        InstallLog(log);
        InstallTrust(trust);
        mgr = static_cast<IUINodeMgr*>(GetNodeMgrImp());
        ASSERT_NE(mgr, nullptr);
        pins = static_cast<IConsoleServicePins*>(GetServicePinsImp());
        ASSERT_NE(pins, nullptr);
        ASSERT_EQ(mgr->Init(centre), 0u);
        // Message 19 is the login request. Success is the default answer; a test that wants a
        // refusal replaces it.
        centre->OnJson(19, JsonValue{{"ErrorCode", 0}, {"ServerName", "CONSOLE-SVC"}});
    }
    void TearDown() override
    {
        // Logout and UnInit still run against the installed fakes, so they come before anything is
        // uninstalled.
        mgr->Logout();
        mgr->UnInit();
        // Each export handed out a reference of its own, so both pointers are released although
        // they lead to the same object.
        pins->Release();
        mgr->Release();
        // Uninstalled before the fixture drops its references, so that no installed pointer
        // outlives its fake.
        InstallBuilder(nullptr);
        InstallLog(nullptr);
        InstallTrust(nullptr);
        trust->Release();
        builder->Release();
        log->Release();
        centre->Release();
        std::remove(ConfigPath().c_str());
    }
    std::string PinsPath() const { return trust->folder + "/ServicePins.json"; }
    // The pins on file as "server port fingerprint" lines.
    std::vector<std::string> PinsOnFile() const
    {
        JsonValue doc;
        std::vector<std::string> out;
        // Text that does not parse gives an empty list, so the comparison in the test fails
        // instead of an exception ending it.
        if (!JsonParseUtf8(doc, hvktest::ReadTextFile(PinsPath()))) {
            return out;
        }
        // Keeps the order of the file, so the expected lists below also check where a new pin is
        // added.
        for (const JsonValue& pin : doc["services"]) {
            out.push_back(pin["server"].get<std::string>() + " " + std::to_string(pin["port"].get<int>()) + " " +
                          pin["fingerprint"].get<std::string>());
        }
        return out;
    }
    SERVICEKEYINFO LastKey()
    {
        SERVICEKEYINFO info{};
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(pins->GetLastLoginKey(&info), 0u);
        return info;
    }
    // A login that must send nothing: the result, the connection closed, no request.
    void ExpectRefusedUnsent(const char16_t* server, RESULT64 expected, const std::string& what)
    {
        // Drops the traces of earlier logins, so the checks below see this attempt alone.
        centre->ClearRequests();
        builder->disconnected.clear();
        EXPECT_EQ(mgr->Login(server, 0, u"admin", u"PassWord"), expected) << what;
        EXPECT_TRUE(centre->Requests().empty()) << what << ": something went to that service";
        // 7 is the number of the connection the fake builder hands out. Exactly one entry means it
        // was closed once and no other was touched.
        EXPECT_EQ(builder->disconnected, std::vector<uint64_t>{7}) << what;
        EXPECT_EQ(mgr->IsConnected(), 0) << what;
    }

    hvktest::TempFolder folder{"console_service_key_"};
    FakeCentre* centre = nullptr;
    FakeBuilder* builder = nullptr;
    FakeLog* log = nullptr;
    FakeTrust* trust = nullptr;
    IUINodeMgr* mgr = nullptr;
    IConsoleServicePins* pins = nullptr;
    // Declared in the fixture because the fakes keep its address; they are released in TearDown,
    // before the members are destroyed.
    std::vector<std::string> events;
};

TEST_F(ServiceKeyTest, FirstLoginPinsTheKeyLaterLoginsCompareItAndAChangedKeyIsRefused)
{
    EXPECT_EQ(LastKey().outcome, SERVICEKEY_NONE);
    ASSERT_EQ(mgr->Login(u"Console-SVC", 0, u"admin", u"PassWord"), 0u);
    std::vector<std::string> order = {"connect", "key", "send 5/19"};
    // A successful login may go on to record more events, and only the first three matter here.
    // The minimum keeps a shorter list from being padded with empty strings, which would blur the
    // failure message.
    events.resize(std::min<size_t>(events.size(), 3));
    EXPECT_EQ(events, order) << "the key is read before the login goes out";
    ASSERT_EQ(centre->Requests(19).size(), 1u);
    EXPECT_EQ(centre->Requests(19)[0].connection, 7u) << "the login goes on the connection whose key was read";
    EXPECT_EQ(trust->keyQueries, std::vector<uint64_t>{7});

    // The login used "Console-SVC", yet the pin is stored in lower case; this is what lets other
    // spellings find it.
    EXPECT_EQ(PinsOnFile(), std::vector<std::string>{"console-svc 46321 " + kKeyA});
    struct stat st {};
    // lstat does not follow links, so the regular-file check is about the entry itself and not a
    // target.
    ASSERT_EQ(lstat(PinsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask takes in the setuid, setgid and sticky bits as well, so the mode must be exactly
    // read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(trust->folder), fs::directory_iterator()), 1)
        << "the pins file is written without leaving another file behind";
    SERVICEKEYINFO info = LastKey();
    EXPECT_EQ(info.outcome, SERVICEKEY_PINNED);
    EXPECT_EQ(std::string(info.presented), kKeyA);
    // Empty because no pin existed when the key was compared; once a pin is found, as in the next
    // login, this field holds the stored key.
    EXPECT_EQ(std::string(info.pinned), "");
    EXPECT_EQ(info.port, 46321u);
    ASSERT_EQ(mgr->Logout(), 0u);

    // The same key under the same name in any letter case: the login goes on.
    ASSERT_EQ(mgr->Login(u"CONSOLE-svc", 0, u"admin", u"PassWord"), 0u);
    info = LastKey();
    EXPECT_EQ(info.outcome, SERVICEKEY_MATCHED);
    EXPECT_EQ(std::string(info.pinned), kKeyA);
    ASSERT_EQ(mgr->Logout(), 0u);

    // Another key at that name and port: refused, and the password never leaves.
    trust->fingerprint = kKeyB;
    ExpectRefusedUnsent(u"console-svc", MakeResult(0x6e2, KIND_MC_PEER_KEY_CHANGED), "changed key");
    info = LastKey();
    EXPECT_EQ(info.outcome, SERVICEKEY_CHANGED);
    EXPECT_EQ(std::string(info.presented), kKeyB);
    EXPECT_EQ(std::string(info.pinned), kKeyA);
    EXPECT_EQ(PinsOnFile(), std::vector<std::string>{"console-svc 46321 " + kKeyA}) << "the pin stays";

    // Each port and each name has a pin of its own.
    UsePort(46322);
    // The fake still presents kKeyB, just refused at 46321. At 46322 there is no pin to contradict
    // it, so it is accepted and pinned.
    ASSERT_EQ(mgr->Login(u"console-svc", 0, u"admin", u"PassWord"), 0u);
    EXPECT_EQ(LastKey().outcome, SERVICEKEY_PINNED);
    ASSERT_EQ(mgr->Logout(), 0u);
    // The name is taken as typed and not resolved, so an address gets its own pin next to the host
    // name's.
    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"admin", u"PassWord"), 0u);
    ASSERT_EQ(mgr->Logout(), 0u);
    EXPECT_EQ(PinsOnFile(), (std::vector<std::string>{"console-svc 46321 " + kKeyA, "console-svc 46322 " + kKeyB,
                                                      "127.0.0.1 46322 " + kKeyB}));

    // Forgetting one pin lets the next login pin the key it meets; the others stay.
    int32_t removed = -1;
    ASSERT_EQ(pins->ForgetServicePin(u"CONSOLE-SVC", 46321, &removed), 0u);
    EXPECT_EQ(removed, 1);
    // Forgetting an absent pin is a success; only the count tells it from a real removal.
    ASSERT_EQ(pins->ForgetServicePin(u"console-svc", 46321, &removed), 0u);
    EXPECT_EQ(removed, 0) << "already forgotten";
    UsePort(46321);
    ASSERT_EQ(mgr->Login(u"console-svc", 0, u"admin", u"PassWord"), 0u);
    EXPECT_EQ(LastKey().outcome, SERVICEKEY_PINNED);
    // The new pin for 46321 goes to the end instead of its old first place, and now holds kKeyB.
    EXPECT_EQ(PinsOnFile(), (std::vector<std::string>{"console-svc 46322 " + kKeyB, "127.0.0.1 46322 " + kKeyB,
                                                      "console-svc 46321 " + kKeyB}));
}

TEST_F(ServiceKeyTest, OnlyASuccessfulLoginPins)
{
    // The refusal comes in the server's answer, so here the login does go out, unlike with a
    // changed key.
    centre->OnJson(19, JsonValue{{"ErrorCode", MakeResult(0x249, KIND_PASSWORD_MISMATCH)}});
    EXPECT_EQ(ResultKind(mgr->Login(u"svc", 0, u"admin", u"wrong")), KIND_PASSWORD_MISMATCH);
    // Differs from SERVICEKEY_NONE: a key was read and judged, but not stored.
    EXPECT_EQ(LastKey().outcome, SERVICEKEY_NOT_PINNED);
    EXPECT_FALSE(fs::exists(PinsPath())) << "a refused login pins nothing";

    // So a wrong password at one key does not stop the right one at another.
    trust->fingerprint = kKeyB;
    centre->OnJson(19, JsonValue{{"ErrorCode", 0}});
    // kKeyB is accepted although the failed attempt met kKeyA, which shows that no trace of kKeyA
    // was kept for this name.
    ASSERT_EQ(mgr->Login(u"svc", 0, u"admin", u"right"), 0u);
    EXPECT_EQ(PinsOnFile(), std::vector<std::string>{"svc 46321 " + kKeyB});
}

TEST_F(ServiceKeyTest, WithoutAKnownKeyOrReadablePinsNothingIsSent)
{
    // Lies outside the identity folder, so clearing that folder between cases cannot remove it.
    // Its content is a valid, empty pins document, which leaves the link itself as the reason for
    // the refusal.
    const std::string linked = folder.Path() + "/elsewhere.json";
    ASSERT_TRUE(hvktest::WriteTextFile(linked, "{\"services\":[]}"));
    struct Case {
        const char* name;
        // Run by the loop just before the login, once the identity folder exists again; it breaks
        // one thing and leaves the rest in order.
        std::function<void()> arrange;
        RESULT64 expected;
    } cases[] = {
        {"a centre without keys", [&] { InstallTrust(nullptr); }, 0x6e00006},
        {"no handshake on that connection", [&] { trust->state = PEERKEY_NONE; }, 0x6e10016},
        {"a key that is not a fingerprint", [&] { trust->fingerprint = "ab12"; }, 0x6e10016},
        {"the centre cannot tell the key", [&] { trust->keyResult = MakeResult(0x55, KIND_MC_NO_PEER); },
         MakeResult(0x55, KIND_MC_NO_PEER)},
        {"no identity folder", [&] { trust->folderResult = MakeResult(0x56, KIND_FAILED); },
         MakeResult(0x56, KIND_FAILED)},
        {"pins file is a link", [&] { fs::create_symlink(linked, PinsPath()); }, 0x6e30001},
        {"pins file is a folder", [&] { fs::create_directories(PinsPath()); }, 0x6e30001},
        {"pins file is not JSON", [&] { hvktest::WriteTextFile(PinsPath(), "svc 46321 aaaa"); }, 0x6e50001},
        {"pins file others may write",
         [&] {
             // The content is valid in the permission cases, so only the mode bits can cause the
             // refusal.
             hvktest::WriteTextFile(PinsPath(), "{\"services\":[]}");
             fs::permissions(PinsPath(), fs::perms::others_write, fs::perm_options::add);
         },
         SERVICEPINS_E_UNSAFE_FOLDER},
        {"a folder others may write",
         [&] {
             hvktest::WriteTextFile(PinsPath(), "{\"services\":[]}");
             fs::permissions(trust->folder, fs::perms::all);
         },
         SERVICEPINS_E_UNSAFE_FOLDER},
        {"a certificate the group may write",
         [&] {
             // The pins file itself is in order here: write access for the group to a neighbouring
             // file in the folder is enough to refuse the login.
             hvktest::WriteTextFile(PinsPath(), "{\"services\":[]}");
             hvktest::WriteTextFile(trust->folder + "/identity.crt", "x");
             fs::permissions(trust->folder + "/identity.crt", fs::perms::group_write, fs::perm_options::add);
         },
         SERVICEPINS_E_UNSAFE_FOLDER},
        {"a pin without a port",
         [&] { hvktest::WriteTextFile(PinsPath(), "{\"services\":[{\"server\":\"svc\",\"fingerprint\":\"" + kKeyA + "\"}]}"); },
         0x6e50001},
        {"a pin that is not a fingerprint",
         [&] {
             hvktest::WriteTextFile(PinsPath(),
                                    "{\"services\":[{\"server\":\"svc\",\"port\":46321,\"fingerprint\":\"AA\"}]}");
         },
         0x6e50001},
    };
    for (const Case& c : cases) {
        // The previous round removed the folder, and the link and the files need a parent to be
        // created in.
        fs::create_directories(trust->folder);
        c.arrange();
        ExpectRefusedUnsent(u"svc", c.expected, c.name);
        // These logins stop before any key is compared with a pin, so no outcome is recorded, not
        // even SERVICEKEY_NOT_PINNED.
        EXPECT_EQ(LastKey().outcome, SERVICEKEY_NONE) << c.name;
        // Back to a sound state for the next case.
        InstallTrust(trust);
        // Resets every field a case may have changed, whichever one just ran, so the cases do not
        // depend on their order.
        trust->state = PEERKEY_UNPINNED;
        trust->fingerprint = kKeyA;
        trust->keyResult = 0;
        trust->folderResult = 0;
        // Takes away bad files and loosened modes together with the folder. A link is removed as a
        // link, without following it.
        fs::remove_all(trust->folder);
    }
    EXPECT_TRUE(fs::exists(linked)) << "the link's target is left alone";
    EXPECT_EQ(hvktest::ReadTextFile(linked), "{\"services\":[]}");
    // The same login works once the causes are gone, even with the folder missing, so none of the
    // refusals left the facade stuck.
    ASSERT_EQ(mgr->Login(u"svc", 0, u"admin", u"PassWord"), 0u);
}

TEST_F(ServiceKeyTest, ForgettingNeedsANameAndAPort)
{
    int32_t removed = -1;
    EXPECT_EQ(pins->ForgetServicePin(nullptr, 4700, &removed), 0x6e80002u);
    EXPECT_EQ(pins->ForgetServicePin(u"", 4700, &removed), 0x6e80002u);
    EXPECT_EQ(pins->ForgetServicePin(u"svc", 0, &removed), 0x6e80002u);
    // One above the largest 16-bit port. Cut down to 16 bits it would become 0, so the range has
    // to be checked on the wider value.
    EXPECT_EQ(pins->ForgetServicePin(u"svc", 65536, &removed), 0x6e80002u);
    EXPECT_EQ(pins->ForgetServicePin(u"svc", 4700, nullptr), 0x6e80002u);
    EXPECT_EQ(pins->GetLastLoginKey(nullptr), 0x6e80002u);
    ASSERT_EQ(pins->ForgetServicePin(u"svc", 4700, &removed), 0u) << "no folder yet: nothing to forget";
    EXPECT_EQ(removed, 0);
    // Compared through the common base, because pointers to two interfaces of one object may hold
    // different addresses.
    EXPECT_EQ(static_cast<IOVObject*>(pins), static_cast<IOVObject*>(mgr)) << "one facade behind both exports";
}

}  // namespace
