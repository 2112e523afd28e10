// PushInstall.so's installer through its factories, against managed computers that are
// folders below a root of this test, with the real settings program PLXCSetting.exe:
// account checks, reachability, copies, programs run there (only copied ones, never through
// a shell, within their time limit), the installer's end reported to the sink, the faults
// a computer can be configured with, and the real agent package installed and started.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "IPushInstall.h"
#include "KstString.h"
#include "PackageFixtures.h"
#include "hvkos/IniFile.h"
#include "hvkos/ProcessAlive.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/Environment.h"
#include "hvktest/ObjectRef.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

// libsmbclient leaks the name of its log file each time a client context is made.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtalloc.so\n"; }

namespace {

namespace fs = std::filesystem;
using hvktest::Ref;
using pushtest::Member;

// Addresses of this test's computers and the ports of the agent it installs.
constexpr const char* kPc = "127.0.4.11";
// names.ini leads this name to kPc, so tests can reach the same computer by name or by address.
constexpr const char* kPcName = "PC11";
// Has no entry in names.ini and is reached by its address alone.
constexpr const char* kOther = "127.0.4.12";
constexpr uint16_t kAgentPort = 52301;
constexpr uint16_t kAnnouncePort = 52302;
constexpr uint16_t kReachPort = 52303;
// No test listens here, which gives a port that refuses connections.
constexpr uint16_t kDeadPort = 52304;
constexpr const char* kUser = "installer";
constexpr const char* kPassword = "Install-Pass-1";

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// Reads a fixed field up to its first zero, or up to its full length when there is none, so an
// unterminated field is never read past its end.
std::string Text(const char16_t* field, size_t units)
{
    size_t n = 0;
    while (n < units && field[n] != 0) {
        ++n;
    }
    return Utf16ToUtf8(std::u16string(field, n));
}

// The end of each started installer, as the sink receives it.
class RecordingSink : public IPushInstallSink {
public:
    // Holds copies of the texts, so a result stays valid after the call that delivered it has
    // returned.
    struct Result {
        std::string computer;
        int32_t exitCode = 0;
        std::string version;
    };
    // Called from the installer's watcher thread while the test waits on its own, hence the lock
    // around the list.
    RESULT64 OnInstallResult(const char16_t* computer, int32_t exitCode, const char16_t* versionName) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back({Utf16ToUtf8(computer), exitCode, Utf16ToUtf8(versionName)});
        m_changed.notify_all();
        return 0;
    }
    // count is the number of deliveries since the sink was made, not of new ones: a count of 3
    // returns the third result, m_results[2]. It must be at least 1. The condition is tested
    // before sleeping, so a result that came earlier is not missed. On a timeout last is left as
    // it was.
    bool WaitFor(size_t count, Result& last, int ms = 60000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_results.size() >= count; })) {
            return false;
        }
        last = m_results[count - 1];
        return true;
    }
    // The references held besides the test's own.
    int32_t Held()
    {
        // Release returns the count it leaves, and one of those is the test's own: with the test
        // and one connection holding the sink, it returns 2 and the answer is 1. Another thread
        // may let go just afterwards, so a test that expects a change polls this.
        AddRef();
        return Release() - 1;
    }

private:
    // Guards m_results, which the watcher thread fills and the test reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Result> m_results;
};

// Tries a single connection and closes it again. A program that is still starting gives false, so
// callers repeat this until a time limit.
bool Answers(const char* address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address, &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

// Gives each test a root with one computer, kPc, and an account on it. The environment members
// point the module and the programs it starts at the ini files that SetUp writes, so the files
// must be in place before a connection is made.
class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_bin = hvktest::BinFolder();
        m_root = m_folder.File("computers");
        ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("netwire.ini"),
                                           "[PushInstall]\nRoot=" + m_root + "\nRunLimitMs=30000\n"));
        ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("names.ini"),
                                           std::string("[names]\n") + kPcName + "=" + kPc + "\n"));
        m_tool = W(m_bin + "/PLXCSetting.exe");
        MakeComputer(kPc, "");
        // The new sink carries one reference, the test's own, which TearDown gives back. Held
        // leaves it out of its count.
        m_sink = new RecordingSink();
    }
    void TearDown() override
    {
        // An agent is a process of its own and outlives the installer, so it is stopped here,
        // before the temporary folder it runs from is removed.
        for (const std::string& address : {std::string(kPc), std::string(kOther)}) {
            StopAgent(Folder(address));
        }
        m_sink->Release();
    }

    // The agent an installation started there, when it still runs from that computer's disk.
    static void StopAgent(const std::string& folder)
    {
        const pid_t agent = hvkos::ProcessIdFromText(FirstLine(folder + "/hvk.pid").c_str());
        std::error_code ec;
        // The link names the program that the process really runs. A number left in hvk.pid may by
        // now belong to some other process, and the comparison with this computer's disk keeps
        // that one from being ended.
        const std::string program = agent > 0 ? fs::read_symlink("/proc/" + std::to_string(agent) + "/exe", ec).string() : "";
        if (!ec && program.rfind(folder + "/disk/", 0) == 0) {
            kill(agent, SIGTERM);
            // Waits for the end, since SIGTERM merely asks for it and the agent could still be
            // writing into the folder.
            hvktest::WaitUntil([&] { return !hvkos::ProcessIsRunning(agent); }, 10000);
        }
    }
    static std::string FirstLine(const std::string& path)
    {
        // A text without a line end comes back whole, because find then returns npos and substr
        // takes everything.
        const std::string text = hvktest::ReadTextFile(path);
        return text.substr(0, text.find('\n'));
    }
    std::string Folder(const std::string& address) const { return m_root + "/" + address; }
    // Replaces the whole file, so Root is written again with the new limit.
    void SetRunLimit(int ms)
    {
        ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("netwire.ini"), "[PushInstall]\nRoot=" + m_root +
                                                                             "\nRunLimitMs=" + std::to_string(ms) + "\n"));
    }
    // A managed computer with this test's account; extra lines go to its target.ini.
    void MakeComputer(const std::string& address, const std::string& extra)
    {
        const std::string folder = Folder(address);
        // Writes target.ini anew, so faults and ports of an earlier call are gone unless extra
        // names them again. Tests use this to change a computer between steps.
        ASSERT_TRUE(hvktest::WriteTextFile(
            folder + "/target.ini",
            std::string("[Computer]\nName=") + kPcName + "\nWorkgroup=OFFICE\nOSName=Windows 10 Pro\n" +
                "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(kAnnouncePort) + "\n" + extra));
        // The account is made once per computer; later calls change target.ini and keep it. The
        // password is handed over apart from the argument list.
        if (!fs::exists(folder + "/accounts")) {
            ASSERT_EQ(hvktest::RunProgram({m_bin + "/hvk-account", folder + "/accounts", kUser},
                                          std::string(kPassword) + "\n"),
                      0);
        }
    }
    // Goes through the calls in the order the tests need: Init with the sink, Connect, then the
    // shared folder. A function that returns a value can't use ASSERT, so failures are recorded
    // and the caller checks the returned reference itself.
    Ref<IPushInstall> Connected(const std::string& computer = kPcName)
    {
        Ref<IPushInstall> installer = hvktest::LoadRef<IPushInstall>("PushInstall.dll", "GetImpEx");
        EXPECT_TRUE(installer);
        if (!installer) {
            return installer;
        }
        // Starts at a value that no success gives, so a 0 afterwards proves that the call wrote
        // it.
        uint32_t lastError = 99;
        EXPECT_EQ(installer->Init(m_sink, &lastError), 0u);
        EXPECT_EQ(installer->Connect(W(computer).c_str(), 0, W(kUser).c_str(), W(kPassword).c_str(), &lastError), 0u);
        EXPECT_EQ(lastError, 0u);
        int32_t reserved = 0;
        EXPECT_EQ(installer->CreateShareDir(&reserved), 0u);
        return installer;
    }
    // Copies the settings program there; its path there.
    std::u16string CopyTool(IPushInstall* installer)
    {
        char16_t there[PUSH_TEXT_UNITS] = {};
        uint32_t lastError = 99;
        EXPECT_EQ(installer->CopyToClient(m_tool.c_str(), there, &lastError), 0u);
        EXPECT_EQ(lastError, 0u);
        return there;
    }
    std::u16string CopyPackage(IPushInstall* installer, const std::vector<Member>& members)
    {
        // The name is the same for each package, so a later one takes the place of the earlier
        // one, here and in the shared folder.
        const std::string package = m_folder.File("agent-setup.exe");
        EXPECT_TRUE(pushtest::WritePackage(package, members));
        char16_t there[PUSH_TEXT_UNITS] = {};
        uint32_t lastError = 99;
        EXPECT_EQ(installer->CopyToClient(W(package).c_str(), there, &lastError), 0u);
        return there;
    }
    // A package whose agent only notes how it was started, and says it runs.
    std::vector<Member> NotingPackage(const std::string& version = "1.2.3")
    {
        // HOME is the computer's folder there, so the note lands beside target.ini. The last line
        // printed matters: it is the one that the installer waits for before it reports success.
        return {{"VERSION", Member::File, version + "\n"},
                {"hvk-agent", Member::File,
                 "#!/bin/sh\necho \"$HVK_MC_LISTEN_ADDRESS $HVK_COMMON_APPDATA $HVK_NETWIRE_CONFIG\" > \"$HOME/started\"\n"
                 "echo 'hvk-agent: running; SIGTERM or SIGINT stops'\n",
                 0755}};
    }

    // Declared ahead of m_config and m_names because their initializers ask it for paths; members
    // are built in the order of declaration.
    hvktest::TempFolder m_folder{"hvk-installer-"};
    hvktest::DataRoot m_data{"hvk-installer-data-"};
    hvktest::EnvironmentScope m_config{"HVK_NETWIRE_CONFIG", m_folder.File("netwire.ini")};
    hvktest::EnvironmentScope m_names{"HVK_NAMES_FILE", m_folder.File("names.ini")};
    std::string m_bin;
    std::string m_root;
    std::u16string m_tool;
    RecordingSink* m_sink = nullptr;
};

}  // namespace

// Runs each row through both factories, which must agree on the result, on the error number and on
// whether a share can be made.
TEST_F(Installer, ConnectChecksTheComputersAccountAndItsConfiguredFaults)
{
    MakeComputer(kOther, "");
    // A wrong password, an unknown user and an empty password all give 1326, so the answer doesn't
    // tell which one was wrong. An address without a folder and a name with a semicolon give 53.
    // The fault rows use the right password, so their numbers can come from nowhere but
    // ConnectError.
    const struct {
        const char* computer;
        const char* user;
        const char* password;
        uint32_t fault;  // [Faults] ConnectError of kOther
        bool connects;
        uint32_t lastError;
    } cases[] = {
        {kPcName, kUser, kPassword, 0, true, 0},
        {kPc, kUser, kPassword, 0, true, 0},
        {kPcName, kUser, "wrong", 0, false, 1326},
        {kPcName, "nobody", kPassword, 0, false, 1326},
        {kPcName, kUser, "", 0, false, 1326},
        {"127.0.4.13", kUser, kPassword, 0, false, 53},
        {"PC11;touch x", kUser, kPassword, 0, false, 53},
        {kOther, kUser, kPassword, 1326, false, 1326},
        {kOther, kUser, kPassword, 0x80070005, false, 0x80070005},
        {kOther, kUser, kPassword, 0x80041064, false, 0x80041064},
        {kOther, kUser, kPassword, 0x800706BA, false, 0x800706BA},
    };
    for (const auto& c : cases) {
        // Written for each row, which also clears the fault of the row before. The number goes out
        // in decimal, 0x80070005 as 2147942405, and must come back with all its 32 bits.
        MakeComputer(kOther, c.fault ? "[Faults]\nConnectError=" + std::to_string(c.fault) + "\n" : "");
        for (const char* factory : {"GetImp", "GetImpEx"}) {
            Ref<IPushInstall> installer = hvktest::LoadRef<IPushInstall>("PushInstall.dll", factory);
            ASSERT_TRUE(installer);
            uint32_t lastError = 99;
            const RESULT64 r =
                installer->Connect(W(c.computer).c_str(), 0, W(c.user).c_str(), W(c.password).c_str(), &lastError);
            EXPECT_EQ(ResultKind(r), c.connects ? 0u : 1u) << c.computer << " " << c.user << " " << factory;
            EXPECT_EQ(lastError, c.lastError) << c.computer << " " << c.user;
            int32_t reserved = 0;
            EXPECT_EQ(installer->CreateShareDir(&reserved) == 0, c.connects) << "only a connection has a share";
        }
    }
}

TEST_F(Installer, AComputerIsReachableWhenItsFolderIsThereAndItsPortAnswers)
{
    Ref<IConnectionInfo> info = hvktest::LoadRef<IConnectionInfo>("PushInstall.dll", "GetConnectionInfo");
    ASSERT_TRUE(info);
    // With no ReachPort in target.ini the folder alone is enough.
    EXPECT_EQ(info->CheckReachable(W(kPcName).c_str(), 8000), 0);
    EXPECT_NE(info->CheckReachable(u"127.0.4.13", 8000), 0) << "no folder";
    // Seen from the root this path leads back to the root itself, which does exist, so it has to
    // be refused as a name.
    EXPECT_NE(info->CheckReachable(u"../computers", 8000), 0);
    EXPECT_NE(info->CheckReachable(nullptr, 8000), 0);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets the port be bound again at once when connections of an earlier run still linger on it.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kReachPort);
    inet_pton(AF_INET, kPc, &at.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Nothing accepts here; the system completes connections into the queue of a listening socket,
    // and that is enough to count as an answer.
    ASSERT_EQ(listen(listener, 4), 0);
    MakeComputer(kPc, "[Target]\nReachPort=" + std::to_string(kReachPort) + "\n");
    EXPECT_EQ(info->CheckReachable(W(kPc).c_str(), 8000), 0);
    // The first listener is still open on kReachPort, so this fails only if the port is read again
    // from the changed target.ini.
    MakeComputer(kPc, "[Target]\nReachPort=" + std::to_string(kDeadPort) + "\n");
    EXPECT_NE(info->CheckReachable(W(kPc).c_str(), 8000), 0) << "nothing listens there";
    close(listener);
}

// Covers where a copy goes, what it contains, and which numbers come back when the source is
// missing or a fault is configured.
TEST_F(Installer, CopiesGoToTheSharedFolderAndFailWithWindowsNumbers)
{
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string there = CopyTool(installer.get());
    EXPECT_EQ(Utf16ToUtf8(there), Folder(kPc) + "/share/PLXCSetting.exe");
    EXPECT_EQ(hvktest::ReadTextFile(Utf16ToUtf8(there)), hvktest::ReadTextFile(Utf16ToUtf8(m_tool)));
    EXPECT_EQ(CopyTool(installer.get()), there) << "a second copy replaces the first";

    char16_t out[PUSH_TEXT_UNITS] = {};
    uint32_t lastError = 0;
    // The source doesn't exist, which gives 2, the Windows number for a file not found.
    EXPECT_NE(ResultKind(installer->CopyToClient(W(m_folder.File("missing.exe")).c_str(), out, &lastError)), 0u);
    EXPECT_EQ(lastError, 2u);
    for (uint32_t fault : {2u, 32u, 112u}) {
        MakeComputer(kPc, "[Faults]\nCopyError=" + std::to_string(fault) + "\n");
        // A new connection for each fault, so the result doesn't hang on whether an open one
        // notices the changed target.ini.
        Ref<IPushInstall> faulty = Connected();
        ASSERT_TRUE(faulty);
        lastError = 0;
        EXPECT_NE(ResultKind(faulty->CopyToClient(m_tool.c_str(), out, &lastError)), 0u);
        EXPECT_EQ(lastError, fault);
    }
    ASSERT_EQ(installer->Disconnect(&lastError), 0u);
    EXPECT_NE(ResultKind(installer->CopyToClient(m_tool.c_str(), out, &lastError)), 0u) << "disconnected";
}

// The program's answers come back in fixed fields. The first half reads ordinary values, the
// second makes both texts too long and checks where they are cut.
TEST_F(Installer, TheSettingsProgramReportsTheOsAndTheInstalledEditionCutToTheirFields)
{
    // 250 letters must end as 199 and a zero in a field of 200, and the 300 letters of the edition
    // as 259 with the zero at index 259.
    const std::string longName(250, 'W');
    const std::string longEdition(300, 'E');
    MakeComputer(kPc, "[Target]\nOSLanguage=2052\n");
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string tool = CopyTool(installer.get());

    PUSH_SYS_INFO info{};
    // Filled with 0x55 first, so a field the call leaves untouched shows up: reserved[0] would not
    // be 0.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(installer->RunGetSysInfo((tool + u" 4 -s 127.0.4.70|127.0.4.69").c_str(), &info), 0u);
    EXPECT_EQ(Text(info.osName, 200), "Windows 10 Pro");
    EXPECT_EQ(info.language, 2052u);
    EXPECT_EQ(info.reserved[0], 0);
    char16_t text[PUSH_TEXT_UNITS];
    // Filled with x, so an empty result proves that the call wrote the closing zero.
    std::fill(std::begin(text), std::end(text), u'x');
    ASSERT_EQ(installer->RunGetText((tool + u" 2 -s 127.0.4.70").c_str(), text, nullptr), 0u);
    EXPECT_EQ(Text(text, PUSH_TEXT_UNITS), "") << "nothing is installed";

    // Written directly rather than through MakeComputer, whose OSName is fixed. The same
    // connection must report the new name, so the answer comes from the files as they are at each
    // run.
    ASSERT_TRUE(hvktest::WriteTextFile(Folder(kPc) + "/target.ini",
                                       "[Computer]\nOSName=" + longName + "\n[Target]\nOSLanguage=1033\n"));
    ASSERT_TRUE(hvktest::WriteTextFile(Folder(kPc) + "/installed.ini", "[Installed]\nVersion=" + longEdition + "\n"));
    ASSERT_EQ(installer->RunGetSysInfo((tool + u" 4 -s 127.0.4.70").c_str(), &info), 0u);
    EXPECT_EQ(Text(info.osName, 200), longName.substr(0, 199));
    EXPECT_EQ(info.osName[199], 0);
    double value = 5;
    ASSERT_EQ(installer->RunGetText((tool + u" 2 -s 127.0.4.70").c_str(), text, &value), 0u);
    EXPECT_EQ(Text(text, PUSH_TEXT_UNITS), longEdition.substr(0, 259));
    EXPECT_EQ(text[259], 0);

    // The addresses must be IPv4 texts.
    EXPECT_NE(ResultKind(installer->RunGetText((tool + u" 2 -s HVK-SERVER").c_str(), text, nullptr)), 0u);
    // The addresses are good here and the command number is not: an unknown one must fail, not
    // return an empty text that reads as nothing installed.
    EXPECT_NE(ResultKind(installer->RunGetText((tool + u" 9 -s 127.0.4.70").c_str(), text, nullptr)), 0u);
}

// A line is run only when its program is a file that this connection copied and that is still a
// regular file in the shared folder.
TEST_F(Installer, OnlyAProgramCopiedToTheSharedFolderIsRun)
{
    // Both scripts would create this file, and so would the shell line below, so its absence shows
    // that none of them ran.
    const std::string marker = m_folder.File("marker");
    const std::string script = "#!/bin/sh\ntouch " + marker + "\necho ran\n";
    ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("elsewhere.sh"), script));
    fs::permissions(m_folder.File("elsewhere.sh"), fs::perms::owner_all);
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    // Laid there by someone else, not copied by this connection.
    ASSERT_TRUE(hvktest::WriteTextFile(Folder(kPc) + "/share/planted.sh", script));
    fs::permissions(Folder(kPc) + "/share/planted.sh", fs::perms::owner_all);
    const std::u16string tool = CopyTool(installer.get());
    // The path stays one that this connection copied, but now it is a link to a script elsewhere.
    // Checking the path text alone would run that script.
    ASSERT_TRUE(fs::remove(Folder(kPc) + "/share/PLXCSetting.exe"));
    fs::create_symlink(m_folder.File("elsewhere.sh"), Folder(kPc) + "/share/PLXCSetting.exe");

    char16_t text[PUSH_TEXT_UNITS] = {};
    uint32_t lastError = 0;
    // In turn: a program outside the share, one in the share that was not copied, the copied path
    // turned into a link, a shell, the same link in quotes, and an empty line. Both ways of
    // starting a program must refuse them.
    for (const std::u16string& line :
         {W(m_folder.File("elsewhere.sh")), W(Folder(kPc) + "/share/planted.sh"), tool + u" 2 -s 127.0.4.70",
          std::u16string(u"/bin/sh -c \"touch ") + W(marker) + u"\"", u"\"" + tool + u"\" 2 -s 127.0.4.70",
          std::u16string()}) {
        EXPECT_NE(ResultKind(installer->RunGetText(line.c_str(), text, nullptr)), 0u) << Utf16ToUtf8(line);
        EXPECT_NE(ResultKind(installer->StartInstall(1, line.c_str(), &lastError)), 0u);
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(m_sink->Held(), 1) << "only the connection holds the sink; no watcher started";
}

TEST_F(Installer, AProgramPastItsTimeLimitIsEndedWithWhatItStarted)
{
    // Set before connecting, at 300 ms, far below the 120 seconds that the script would take.
    SetRunLimit(300);
    const std::string pids = m_folder.File("pids");
    const std::string script = m_folder.File("slow.sh");
    // The script starts a sleeper in the background and notes its own number and the sleeper's,
    // then waits for it. Ending just the shell would leave the sleeper running.
    ASSERT_TRUE(hvktest::WriteTextFile(script, "#!/bin/sh\nsleep 120 &\necho $$ $! > " + pids + "\nwait\n"));
    fs::permissions(script, fs::perms::owner_all);
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    char16_t there[PUSH_TEXT_UNITS] = {};
    uint32_t lastError = 0;
    ASSERT_EQ(installer->CopyToClient(W(script).c_str(), there, &lastError), 0u);
    char16_t text[PUSH_TEXT_UNITS] = {};
    EXPECT_NE(ResultKind(installer->RunGetText(there, text, nullptr)), 0u);
    const std::string started = FirstLine(pids);
    ASSERT_FALSE(started.empty());
    // The line holds two numbers with a blank between them: the shell's first, then the sleeper's.
    const pid_t shell = hvkos::ProcessIdFromText(started.substr(0, started.find(' ')).c_str());
    const pid_t sleeper = hvkos::ProcessIdFromText(started.substr(started.find(' ') + 1).c_str());
    // The shell must be gone as soon as the call returns. The sleeper is the shell's child, not
    // this process's, so its end is awaited for a while instead.
    EXPECT_FALSE(hvkos::ProcessIsRunning(shell));
    EXPECT_TRUE(hvktest::WaitUntil([&] { return !hvkos::ProcessIsRunning(sleeper); }, 10000))
        << "what the program started in its session ends with it";
}

// Follows one installation from the copied package to the report, then looks at what it left on
// the computer: the unpacked files, the agent's settings, the record of the edition and the
// started agent.
TEST_F(Installer, TheInstallerUnpacksPreparesAndStartsTheAgentAndReportsItsVersion)
{
    MakeComputer(kPc, "[Target]\nAgentPort=" + std::to_string(kAgentPort) + "\nBackupVersion=13.0\n");
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string tool = CopyTool(installer.get());
    const std::u16string package = CopyPackage(installer.get(), NotingPackage("1.2.3"));
    uint32_t lastError = 99;
    // The return value says just that the installer was started; how it ended comes later through
    // the sink. The package path and the folder are quoted because they may hold blanks.
    ASSERT_EQ(installer->StartInstall(1,
                                      (tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l " + W(kPcName) +
                                       u" -e 0 -t \"D:\\x\\Kivo Zaruvo\"")
                                          .c_str(),
                                      &lastError),
              0u);
    EXPECT_EQ(lastError, 0u);
    RecordingSink::Result result;
    ASSERT_TRUE(m_sink->WaitFor(1, result));
    EXPECT_EQ(result.computer, kPcName);
    EXPECT_EQ(result.exitCode, 0) << hvktest::ReadTextFile(Folder(kPc) + "/programs.log");
    EXPECT_EQ(result.version, "1.2.3");
    // The watcher lets the sink go just after its delivery returns, on its own thread.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return m_sink->Held() == 1; }, 10000))
        << "the watcher let the sink go once it delivered; held " << m_sink->Held();

    // D:\x\Kivo Zaruvo on the computer is this folder on its mapped disk.
    const std::string folder = Folder(kPc) + "/disk/D/x/Kivo Zaruvo";
    EXPECT_EQ(hvktest::ReadTextFile(folder + "/VERSION"), "1.2.3\n");
    const std::string product = Folder(kPc) + "/data/Orvane/HVK";
    // The default is a text that no setting has, so a missing key differs from an empty one. The
    // check of the server's ip below depends on that.
    const auto ini = [](const std::string& path, const char16_t* section, const char16_t* key) {
        return Utf16ToUtf8(hvkos::IniReadString(path, section, key, u"<none>"));
    };
    EXPECT_EQ(ini(product + "/netwire.ini", u"Adapter", u"Address"), kPc);
    // The last part, 0B, is 11 in hexadecimal, the same as the last number of kPc.
    EXPECT_EQ(ini(product + "/netwire.ini", u"Adapter", u"Mac"), "02-00-00-00-00-0B");
    EXPECT_EQ(ini(product + "/netwire.ini", u"Computer", u"Name"), kPcName);
    EXPECT_EQ(ini(product + "/netwire.ini", u"Computer", u"OSName"), "Windows 10 Pro");
    EXPECT_EQ(ini(product + "/netwire.ini", u"Broadcast", u"Port"), std::to_string(kAnnouncePort));
    EXPECT_EQ(ini(product + "/netwire.ini", u"Logon", u"AccountFile"), Folder(kPc) + "/accounts");
    EXPECT_EQ(ini(product + "/backup-program.ini", u"Program", u"Version"), "13.0");
    EXPECT_EQ(ini(product + "/ServerInfo.ini", u"PLXCSetting", u"Path"), Utf16ToUtf8(tool));
    EXPECT_EQ(ini(product + "/ServerInfo.ini", u"Server", u"ip"), "<none>") << "the agent learns its service at the join";
    EXPECT_EQ(ini(folder + "/agentcfg.txt", u"net", u"ClientPort"), std::to_string(kAgentPort));
    EXPECT_EQ(ini(Folder(kPc) + "/installed.ini", u"Installed", u"Version"), "1.2.3");
    ASSERT_TRUE(hvktest::WaitUntil([&] { return fs::exists(Folder(kPc) + "/started"); }, 10000));
    // The three values the script noted: the listen address, the data folder and the netwire.ini
    // of this computer. Values of the test process here would mean that its environment had leaked
    // through.
    EXPECT_EQ(FirstLine(Folder(kPc) + "/started"),
              std::string(kPc) + " " + Folder(kPc) + "/data " + product + "/netwire.ini");
    // Just a positive number is asked for, since the noting script may have ended by now.
    EXPECT_GT(hvkos::ProcessIdFromText(FirstLine(Folder(kPc) + "/hvk.pid").c_str()), 0);

    char16_t text[PUSH_TEXT_UNITS] = {};
    ASSERT_EQ(installer->RunGetText((tool + u" 2 -s 127.0.4.70").c_str(), text, nullptr), 0u);
    EXPECT_EQ(Text(text, PUSH_TEXT_UNITS), "1.2.3") << "the installed edition";
}

// The installation ends once the agent says it runs (its modules registered), not when its
// process has merely started: a computer added at once must find the agent serving. An agent
// that ends without saying so is an agent not started.
TEST_F(Installer, TheInstallationEndsWhenTheAgentRuns)
{
    // The first agent takes a second before it says that it runs, the second one ends with 3
    // without saying so. The installer reports that as its own 13, not as the agent's number.
    const struct {
        const char* name;
        const char* agent;
        int exitCode;
    } cases[] = {
        {"slow to run", "#!/bin/sh\nsleep 1\ntouch \"$HOME/ready\"\necho 'hvk-agent: running; SIGTERM or SIGINT stops'\n",
         0},
        {"ends first", "#!/bin/sh\necho 'hvk-agent: the message centre did not start; ending'\nexit 3\n", 13},
    };
    // Counts over the whole loop, because the one sink keeps the results of earlier cases.
    size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeComputer(kPc, "[Target]\nAgentPort=" + std::to_string(kAgentPort) + "\n");
        // The first case leaves this file behind; kept, it would make the second one look as if
        // its agent had run.
        fs::remove(Folder(kPc) + "/ready");
        // What an agent there said before does not count.
        ASSERT_TRUE(hvktest::WriteTextFile(Folder(kPc) + "/agent.log", "hvk-agent: running; SIGTERM or SIGINT stops\n"));
        Ref<IPushInstall> installer = Connected();
        ASSERT_TRUE(installer);
        const std::u16string tool = CopyTool(installer.get());
        const std::u16string package =
            CopyPackage(installer.get(), {{"VERSION", Member::File, "1.2.3\n"}, {"hvk-agent", Member::File, c.agent, 0755}});
        uint32_t lastError = 0;
        ASSERT_EQ(installer->StartInstall(1, (tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l " + W(kPcName)).c_str(),
                                          &lastError),
                  0u);
        RecordingSink::Result result;
        ASSERT_TRUE(m_sink->WaitFor(++delivered, result, 120000));
        EXPECT_EQ(result.exitCode, c.exitCode) << hvktest::ReadTextFile(Folder(kPc) + "/programs.log");
        // The slow agent makes the file just before it says that it runs. A report sent when the
        // process merely started would come about a second too early and find no file.
        EXPECT_EQ(fs::exists(Folder(kPc) + "/ready"), c.exitCode == 0) << "reported before the agent ran";
    }
}

// Tries to slip a touch command into the values after -l and -t. Whatever the installer makes of
// them, the marker must not appear.
TEST_F(Installer, NoValueOnTheCommandLineRunsASecondProgram)
{
    const std::string marker = m_folder.File("marker");
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string tool = CopyTool(installer.get());
    const std::u16string package = CopyPackage(installer.get(), NotingPackage());
    const std::u16string touch = W("touch " + marker);
    // A computer name with such characters ends the installer with 1. A folder name may hold them,
    // so those rows succeed and the text becomes plain folder names. The values after -l are put
    // in without quotes, so the blank in the touch command also splits them into further
    // arguments.
    const struct {
        std::u16string computer;  // -l
        std::u16string folder;    // -t
        int exitCode;
    } cases[] = {
        {u"PC11;" + touch, u"C:\\Kivo Zaruvo", 1},
        {u"PC11|" + touch, u"C:\\Kivo Zaruvo", 1},
        {u"$(" + touch + u")", u"C:\\Kivo Zaruvo", 1},
        {u"PC11\\\" & " + touch + u" & \\\"", u"C:\\Kivo Zaruvo", 1},
        {u"PC11", u"C:\\a; " + touch + u"\\Kivo Zaruvo", 0},
        {u"PC11", u"C:\\a| " + touch + u"\\Kivo Zaruvo", 0},
        {u"PC11", u"C:\\$(" + touch + u")\\Kivo Zaruvo", 0},
        {u"PC11", u"C:\\a' `" + touch + u"`\\Kivo Zaruvo", 0},
    };
    size_t delivered = 0;
    for (const auto& c : cases) {
        uint32_t lastError = 0;
        const std::u16string line = tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l " + c.computer + u" -t \"" +
                                    c.folder + u"\"";
        // Starting succeeds even for the rows that are refused: the installer itself finds the bad
        // name and reports it through the sink.
        ASSERT_EQ(installer->StartInstall(1, line.c_str(), &lastError), 0u);
        RecordingSink::Result result;
        ASSERT_TRUE(m_sink->WaitFor(++delivered, result));
        EXPECT_EQ(result.exitCode, c.exitCode) << Utf16ToUtf8(line);
        EXPECT_FALSE(fs::exists(marker)) << Utf16ToUtf8(line);
    }
    // The slashes in the marker's path split the name into nested folders, from "$(touch " down to
    // "marker)", and VERSION lies below them.
    EXPECT_TRUE(fs::exists(Folder(kPc) + "/disk/C/$(touch " + m_folder.Path() + "/marker)/Kivo Zaruvo/VERSION"))
        << "the folder is taken as written";
}

// A failed installation must still reach the sink, with its number and an empty version, and must
// leave no agent started.
TEST_F(Installer, ConfiguredInstallerEndsAndRefusedPackagesReachTheSink)
{
    // The InstallExit rows carry a good package, so the number can come from the fault alone. The
    // last three have no fault: a climbing member and a link in place of the agent both end with
    // 10, and a package without hvk-agent with 12.
    const struct {
        const char* faults;
        std::vector<Member> package;
        int exitCode;
    } cases[] = {
        {"InstallExit=1", NotingPackage(), 1},   {"InstallExit=5", NotingPackage(), 5},
        {"InstallExit=10", NotingPackage(), 10}, {"InstallExit=11", NotingPackage(), 11},
        {"InstallExit=12", NotingPackage(), 12}, {"InstallExit=13", NotingPackage(), 13},
        {"InstallExit=2", NotingPackage(), 2},   {"", {{"VERSION", Member::File, "1\n"}, {"../x", Member::File, "x"}}, 10},
        {"", {{"VERSION", Member::File, "1\n"}, {"hvk-agent", Member::Symlink, "/bin/sh"}}, 10},
        {"", {{"VERSION", Member::File, "1\n"}}, 12},
    };
    size_t delivered = 0;
    for (const auto& c : cases) {
        // Replaces the fault of the row before; for the rows without one the section stays empty.
        MakeComputer(kPc, std::string("[Faults]\n") + c.faults + "\n");
        Ref<IPushInstall> installer = Connected();
        ASSERT_TRUE(installer);
        const std::u16string tool = CopyTool(installer.get());
        const std::u16string package = CopyPackage(installer.get(), c.package);
        uint32_t lastError = 0;
        ASSERT_EQ(installer->StartInstall(
                      1, (tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l 127.0.4.11").c_str(), &lastError),
                  0u);
        RecordingSink::Result result;
        ASSERT_TRUE(m_sink->WaitFor(++delivered, result)) << c.faults;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.faults;
        EXPECT_EQ(result.version, "");
        EXPECT_FALSE(fs::exists(Folder(kPc) + "/started"));
        EXPECT_FALSE(fs::exists(Folder(kPc) + "/disk/C/Program Files/x"));
    }

    // A computer whose installer never reports: started, and no watcher holds the sink.
    MakeComputer(kPc, "[Faults]\nNoResult=1\n");
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string tool = CopyTool(installer.get());
    const std::u16string package = CopyPackage(installer.get(), NotingPackage());
    uint32_t lastError = 0;
    // With NoResult the start still counts as done, so the caller gets no error, just no report
    // afterwards.
    EXPECT_EQ(installer->StartInstall(1, (tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l PC11").c_str(),
                                      &lastError),
              0u);
    EXPECT_EQ(m_sink->Held(), 1) << "the connection holds it, no watcher";
}

// Installs the package built with the project instead of a script, so the agent must really load
// its modules and listen.
TEST_F(Installer, TheAgentPackageInstallsAnAgentThatAnswersOnTheComputersAddress)
{
    // The macro has to be a string literal, since it is joined to the "/" before it at compile
    // time.
    const std::string built = m_bin + "/" HVK_AGENT_PACKAGE_NAME;
    ASSERT_TRUE(fs::exists(built)) << "the agent package is built with the project";
    MakeComputer(kPc, "[Target]\nAgentPort=" + std::to_string(kAgentPort) + "\nBackupVersion=13.0\n");
    Ref<IPushInstall> installer = Connected();
    ASSERT_TRUE(installer);
    const std::u16string tool = CopyTool(installer.get());
    char16_t package[PUSH_TEXT_UNITS] = {};
    uint32_t lastError = 0;
    ASSERT_EQ(installer->CopyToClient(W(built).c_str(), package, &lastError), 0u);
    // No -t is given, so the default folder C:\Program Files\Kivo Zaruvo is used, as the check for
    // NodeMgr.so expects.
    ASSERT_EQ(installer->StartInstall(
                  1, (tool + u" 3 -s 127.0.4.70 -c \"" + package + u"\" -l " + W(kPcName)).c_str(), &lastError),
              0u);
    RecordingSink::Result result;
    // Twice the usual wait, because the real agent has to register its modules before the
    // installer ends.
    ASSERT_TRUE(m_sink->WaitFor(1, result, 120000));
    ASSERT_EQ(result.exitCode, 0) << hvktest::ReadTextFile(Folder(kPc) + "/programs.log");
    EXPECT_EQ(result.version, HVK_AGENT_PACKAGE_VERSION_NAME);
    EXPECT_TRUE(fs::exists(Folder(kPc) + "/disk/C/Program Files/Kivo Zaruvo/NodeMgr.so"));
    // The connection goes to kPc itself, not to the plain loopback address, so the agent must
    // listen on the address of its own computer. The agent's log is shown when it does not.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return Answers(kPc, kAgentPort); }, 60000))
        << hvktest::ReadTextFile(Folder(kPc) + "/agent.log");
    EXPECT_TRUE(hvktest::WaitUntil([&] { return !fs::exists(Utf16ToUtf8(tool)); }, 30000))
        << "the agent deletes the copied settings program";
}
